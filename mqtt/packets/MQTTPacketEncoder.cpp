#include "MQTTPacketEncoder.h"

#include <algorithm>

namespace pelko::mqtt {

namespace {

bool HasPacketID(TQos aQos) { return aQos == TQos::AtLeastOnce || aQos == TQos::ExactlyOnce; }
bool Reserved(TQos aQos) { return static_cast<uint8_t>(aQos) > 2; }

// Measures a body and collects the first reason it cannot be sent, before
// anything is written.
class TBody {
public:
  // aLimit, when not 0, is the most bytes the whole packet may take.
  explicit TBody(uint32_t aLimit = 0) : FLimit(aLimit) {}

  void String(std::string_view aStr) {
    if (aStr.size() > MaxStringLength) Refuse(TEncodeStatus::StringTooLong);
    FSize += 2 + aStr.size();
  }
  void Topic(std::string_view aTopic) {
    if (aTopic.empty()) Refuse(TEncodeStatus::EmptyTopic);
    String(aTopic);
  }
  void Bytes(size_t aCount) { FSize += aCount; }
  void Qos(TQos aQos) {
    if (Reserved(aQos)) Refuse(TEncodeStatus::ReservedQos);
  }
  void PacketID(uint16_t anID) {
    if (anID == 0) Refuse(TEncodeStatus::ZeroPacketID);
    FSize += 2;
  }
  void Refuse(TEncodeStatus aStatus) {
    if (FStatus == TEncodeStatus::Ok) FStatus = aStatus;
  }
  TEncodeStatus Status() const {
    if (FStatus != TEncodeStatus::Ok) return FStatus;
    if (FSize > MaxRemainingLength) return TEncodeStatus::PacketTooLarge;
    if (FLimit != 0 && 1 + VarIntSize(FSize) + FSize > FLimit) return TEncodeStatus::OverMaximumPacketSize;
    return TEncodeStatus::Ok;
  }
  size_t Size() const { return FSize; }

  static size_t VarIntSize(size_t aValue) {
    return aValue < 0x80 ? 1 : aValue < 0x4000 ? 2 : aValue < 0x200000 ? 3 : 4;
  }

private:
  size_t FSize = 0;
  TEncodeStatus FStatus = TEncodeStatus::Ok;
  uint32_t FLimit = 0;
};

void PutByte(std::string &aOut, uint8_t aByte) { aOut.push_back(static_cast<char>(aByte)); }

void PutWord(std::string &aOut, uint16_t aWord) {
  PutByte(aOut, static_cast<uint8_t>(aWord >> 8));
  PutByte(aOut, static_cast<uint8_t>(aWord & 0xFF));
}

void PutString(std::string &aOut, std::string_view aStr) {
  PutWord(aOut, static_cast<uint16_t>(aStr.size()));
  aOut.append(aStr);
}

void PutLong(std::string &aOut, uint32_t aLong) {
  PutWord(aOut, static_cast<uint16_t>(aLong >> 16));
  PutWord(aOut, static_cast<uint16_t>(aLong & 0xFFFF));
}

void PutVarInt(std::string &aOut, size_t aValue) {
  do {
    uint8_t b = aValue & 0x7F;
    aValue >>= 7;
    if (aValue > 0) b |= 0x80;
    PutByte(aOut, b);
  } while (aValue > 0);
}

// The fixed-header byte and the remaining length, with room for the body.
// The buffer still grows geometrically when packets are appended one by one.
void PutHeader(std::string &aOut, uint8_t aFirst, size_t aLength) {
  const size_t need = aOut.size() + 5 + aLength;
  if (need > aOut.capacity()) aOut.reserve(std::max(need, 2 * aOut.capacity()));
  PutByte(aOut, aFirst);
  PutVarInt(aOut, aLength);
}

uint8_t QosBits(TQos aQos, unsigned aShift) { return static_cast<uint8_t>(static_cast<uint8_t>(aQos) << aShift); }

TEncodeStatus PutIDPacket(uint8_t aFirst, uint16_t anID, std::string &aOut) {
  if (anID == 0) return TEncodeStatus::ZeroPacketID;
  PutHeader(aOut, aFirst, 2);
  PutWord(aOut, anID);
  return TEncodeStatus::Ok;
}

TEncodeStatus PutEmptyPacket(uint8_t aFirst, std::string &aOut) {
  PutHeader(aOut, aFirst, 0);
  return TEncodeStatus::Ok;
}

uint8_t ConnectFlags(const TConnect &aPacket) {
  uint8_t flags = aPacket.Clean ? 0x02 : 0;
  if (aPacket.Will) flags |= 0x04 | QosBits(aPacket.Will->Qos, 3) | (aPacket.Will->Retain ? 0x20 : 0);
  if (aPacket.Password) flags |= 0x40;
  if (aPacket.UserName) flags |= 0x80;
  return flags;
}

// MQTT 5 properties: measured (and refused where they cannot go on the wire)
// before anything is written, then written in identifier order.
class TPropertyMeasure {
public:
  TPropertyMeasure(TBody &aBody, TPropertyContext aContext) : FBody(aBody), FContext(aContext) {}

  template <class TValue>
  void operator()(TPropertyID aID, const std::optional<TValue> &aValue) {
    if (!aValue) return;
    Allowed(aID);
    Value(aID, *aValue);
  }
  void operator()(TPropertyID aID, const std::vector<uint32_t> &aValues) {
    if (aValues.empty()) return;
    Allowed(aID);
    if (aValues.size() > 1 && !PropertyRepeatable(aID, FContext)) FBody.Refuse(TEncodeStatus::PropertyRepeated);
    for (uint32_t v : aValues) {
      Range(aID, v);
      FSize += 1 + TBody::VarIntSize(v);
    }
  }
  void operator()(TPropertyID aID, const std::vector<TUserProperty> &aPairs) {
    if (aPairs.empty()) return;
    Allowed(aID);
    for (const TUserProperty &p : aPairs) {
      Text(p.first);
      Text(p.second);
      FSize += 1;
    }
  }

  size_t Size() const { return FSize; }

private:
  void Allowed(TPropertyID aID) {
    if (!PropertyAllowed(aID, FContext)) FBody.Refuse(TEncodeStatus::PropertyNotAllowed);
  }
  void Range(TPropertyID aID, uint32_t aValue) {
    if (!PropertyValueValid(aID, aValue)) FBody.Refuse(TEncodeStatus::PropertyOutOfRange);
  }
  void Value(TPropertyID aID, uint8_t aValue) {
    Range(aID, aValue);
    FSize += 2;
  }
  void Value(TPropertyID, bool) { FSize += 2; }
  void Value(TPropertyID aID, uint16_t aValue) {
    Range(aID, aValue);
    FSize += 3;
  }
  void Value(TPropertyID aID, uint32_t aValue) {
    Range(aID, aValue);
    FSize += 5;
  }
  void Value(TPropertyID aID, const std::string &aValue) {
    if (PropertyType(aID) == TPropertyType::Utf8)
      Text(aValue);
    else
      Binary(aValue);
    FSize += 1;
  }
  void Text(const std::string &aText) {
    if (!ValidMqttText(aText)) FBody.Refuse(TEncodeStatus::BadUtf8);
    Binary(aText);
  }
  void Binary(const std::string &aData) {
    if (aData.size() > MaxStringLength) FBody.Refuse(TEncodeStatus::StringTooLong);
    FSize += 2 + aData.size();
  }

  TBody &FBody;
  TPropertyContext FContext;
  size_t FSize = 0;
};

struct TPropertyWriter {
  std::string &Out;

  template <class TValue>
  void operator()(TPropertyID aID, const std::optional<TValue> &aValue) const {
    if (!aValue) return;
    PutByte(Out, static_cast<uint8_t>(aID));
    Value(*aValue);
  }
  void operator()(TPropertyID aID, const std::vector<uint32_t> &aValues) const {
    for (uint32_t v : aValues) {
      PutByte(Out, static_cast<uint8_t>(aID));
      PutVarInt(Out, v);
    }
  }
  void operator()(TPropertyID aID, const std::vector<TUserProperty> &aPairs) const {
    for (const TUserProperty &p : aPairs) {
      PutByte(Out, static_cast<uint8_t>(aID));
      PutString(Out, p.first);
      PutString(Out, p.second);
    }
  }
  void Value(uint8_t aValue) const { PutByte(Out, aValue); }
  void Value(bool aValue) const { PutByte(Out, aValue ? 1 : 0); }
  void Value(uint16_t aValue) const { PutWord(Out, aValue); }
  void Value(uint32_t aValue) const { PutLong(Out, aValue); }
  void Value(const std::string &aValue) const { PutString(Out, aValue); }
};

// The size of aProperties without their length, counted into aBody with it.
size_t MeasureProperties(TBody &aBody, const TProperties &aProperties, TPropertyContext aContext) {
  if (aProperties.Empty()) {
    aBody.Bytes(1);
    return 0;
  }
  TPropertyMeasure measure(aBody, aContext);
  aProperties.ForEach(measure);
  aBody.Bytes(TBody::VarIntSize(measure.Size()) + measure.Size());
  return measure.Size();
}

void PutProperties(std::string &aOut, const TProperties &aProperties, size_t aSize) {
  PutVarInt(aOut, aSize);
  if (aSize != 0) aProperties.ForEach(TPropertyWriter{aOut});
}

// A value encoded at level 3 or 4, refused when larger than aLimit.
template <class TValue>
TEncodeStatus EncodeUpTo(const TValue &aPacket, std::string &aOut, uint32_t aLimit) {
  const size_t before = aOut.size();
  const TEncodeStatus status = Encode(aPacket, aOut);
  if (status != TEncodeStatus::Ok || aLimit == 0 || aOut.size() - before <= aLimit) return status;
  aOut.resize(before);
  return TEncodeStatus::OverMaximumPacketSize;
}

uint8_t SubscriptionOptions(const TSubscription &aSubscription) {
  return static_cast<uint8_t>(static_cast<uint8_t>(aSubscription.Qos) | (aSubscription.NoLocal ? 0x04 : 0) |
                              (aSubscription.RetainAsPublished ? 0x08 : 0) |
                              (static_cast<uint8_t>(aSubscription.RetainHandling) << 4));
}

TEncodeStatus Connect5(const TConnect &aPacket, std::string &aOut, uint32_t aLimit) {
  TBody body(aLimit);
  if (aPacket.Broker) body.Refuse(TEncodeStatus::NotInProtocol);
  body.String(aPacket.ProtocolName);
  body.Bytes(4);  // level, flags, keep-alive
  const size_t properties = MeasureProperties(body, aPacket.Properties, TPropertyContext::Connect);
  body.String(aPacket.ClientID);
  size_t willProperties = 0;
  if (aPacket.Will) {
    willProperties = MeasureProperties(body, aPacket.Will->Properties, TPropertyContext::Will);
    body.Topic(aPacket.Will->Topic);
    body.String(aPacket.Will->Message);
    body.Qos(aPacket.Will->Qos);
  }
  if (aPacket.UserName) body.String(*aPacket.UserName);
  if (aPacket.Password) body.String(*aPacket.Password);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0x10, body.Size());
  PutString(aOut, aPacket.ProtocolName);
  PutByte(aOut, aPacket.ProtocolLevel);
  PutByte(aOut, ConnectFlags(aPacket));
  PutWord(aOut, aPacket.KeepAlive);
  PutProperties(aOut, aPacket.Properties, properties);
  PutString(aOut, aPacket.ClientID);
  if (aPacket.Will) {
    PutProperties(aOut, aPacket.Will->Properties, willProperties);
    PutString(aOut, aPacket.Will->Topic);
    PutString(aOut, aPacket.Will->Message);
  }
  if (aPacket.UserName) PutString(aOut, *aPacket.UserName);
  if (aPacket.Password) PutString(aOut, *aPacket.Password);
  return TEncodeStatus::Ok;
}

// PUBACK, PUBREC, PUBREL, PUBCOMP: reason code 0 and empty properties are left off.
TEncodeStatus Ack5(uint8_t aFirst, uint16_t anID, uint8_t aReasonCode, const TProperties &aProperties,
                   TPropertyContext aContext, std::string &aOut, uint32_t aLimit) {
  TBody body(aLimit);
  body.PacketID(anID);
  const bool withProperties = !aProperties.Empty();
  const size_t properties = withProperties ? MeasureProperties(body, aProperties, aContext) : 0;
  if (aReasonCode != 0 || withProperties) body.Bytes(1);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aFirst, body.Size());
  PutWord(aOut, anID);
  if (aReasonCode != 0 || withProperties) PutByte(aOut, aReasonCode);
  if (withProperties) PutProperties(aOut, aProperties, properties);
  return TEncodeStatus::Ok;
}

// SUBACK, UNSUBACK: an identifier, properties, a reason code per filter.
TEncodeStatus CodeList5(uint8_t aFirst, uint16_t anID, const std::vector<uint8_t> &aCodes,
                        const TProperties &aProperties, TPropertyContext aContext, std::string &aOut, uint32_t aLimit) {
  TBody body(aLimit);
  body.PacketID(anID);
  const size_t properties = MeasureProperties(body, aProperties, aContext);
  body.Bytes(aCodes.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aFirst, body.Size());
  PutWord(aOut, anID);
  PutProperties(aOut, aProperties, properties);
  for (uint8_t code : aCodes) PutByte(aOut, code);
  return TEncodeStatus::Ok;
}

// DISCONNECT, AUTH: what is 0 or empty at the end is left off; AUTH's reason
// code only goes with its properties.
TEncodeStatus Closing5(uint8_t aFirst, uint8_t aReasonCode, const TProperties &aProperties, TPropertyContext aContext,
                       std::string &aOut, uint32_t aLimit) {
  TBody body(aLimit);
  const bool withProperties = !aProperties.Empty() || (aContext == TPropertyContext::Auth && aReasonCode != 0);
  const size_t properties = withProperties ? MeasureProperties(body, aProperties, aContext) : 0;
  if (aReasonCode != 0 || withProperties) body.Bytes(1);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aFirst, body.Size());
  if (aReasonCode != 0 || withProperties) PutByte(aOut, aReasonCode);
  if (withProperties) PutProperties(aOut, aProperties, properties);
  return TEncodeStatus::Ok;
}

}  // namespace

std::string_view EncodeStatusText(TEncodeStatus aStatus) {
  switch (aStatus) {
    case TEncodeStatus::Ok: return "encoded";
    case TEncodeStatus::StringTooLong: return "a string is longer than 65535 bytes";
    case TEncodeStatus::PacketTooLarge: return "the packet is larger than 268435455 bytes";
    case TEncodeStatus::EmptyTopic: return "a topic or topic filter is empty";
    case TEncodeStatus::EmptyTopicList: return "no topic filter is given";
    case TEncodeStatus::ReservedQos: return "QoS 3 is reserved";
    case TEncodeStatus::ZeroPacketID: return "packet identifier 0 is not allowed";
    case TEncodeStatus::PropertyNotAllowed: return "a property is not allowed in this packet";
    case TEncodeStatus::PropertyRepeated: return "a property is given more than once";
    case TEncodeStatus::PropertyOutOfRange: return "a property value is out of range";
    case TEncodeStatus::BadUtf8: return "a string is not well-formed UTF-8";
    case TEncodeStatus::ReservedRetainHandling: return "retain handling 3 is reserved";
    case TEncodeStatus::OverMaximumPacketSize: return "the packet is larger than the maximum packet size";
    case TEncodeStatus::NotInProtocol: return "the packet does not exist at this protocol level";
  }
  return "unknown encoding status";
}

TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut) {
  return std::visit([&aOut](const auto &p) { return Encode(p, aOut); }, aPacket);
}

TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut) {
  TBody body;
  body.String(aPacket.ProtocolName);
  body.Bytes(4);  // level, flags, keep-alive
  body.String(aPacket.ClientID);
  if (aPacket.Will) {
    body.Topic(aPacket.Will->Topic);
    body.String(aPacket.Will->Message);
    body.Qos(aPacket.Will->Qos);
  }
  if (aPacket.UserName) body.String(*aPacket.UserName);
  if (aPacket.Password) body.String(*aPacket.Password);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  // CONNECT's flag bits are 0; the broker connect keeps QoS field 1.
  PutHeader(aOut, aPacket.Broker ? 0x02 : 0x10, body.Size());
  PutString(aOut, aPacket.ProtocolName);
  PutByte(aOut, aPacket.ProtocolLevel);
  PutByte(aOut, ConnectFlags(aPacket));
  PutWord(aOut, aPacket.KeepAlive);
  PutString(aOut, aPacket.ClientID);
  if (aPacket.Will) {
    PutString(aOut, aPacket.Will->Topic);
    PutString(aOut, aPacket.Will->Message);
  }
  if (aPacket.UserName) PutString(aOut, *aPacket.UserName);
  if (aPacket.Password) PutString(aOut, *aPacket.Password);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut) {
  PutHeader(aOut, 0x20, 2);
  PutByte(aOut, aPacket.SessionPresent ? 1 : 0);
  PutByte(aOut, aPacket.ReturnCode);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut) {
  return EncodePublish(aPacket, aPacket.Payload, aOut);
}

TEncodeStatus EncodePublish(const TPublish &aPacket, std::string_view aPayload, std::string &aOut) {
  return EncodePublish(aPacket.Topic, aPayload, aPacket.Qos, aPacket.Retain, aPacket.Dup, aPacket.PacketID, aOut);
}

TEncodeStatus EncodePublish(std::string_view aTopic, std::string_view aPayload, TQos aQos, bool aRetain, bool aDup,
                            uint16_t aPacketID, std::string &aOut) {
  const bool hasID = HasPacketID(aQos);
  TBody body;
  body.Topic(aTopic);
  body.Qos(aQos);
  if (hasID) body.PacketID(aPacketID);
  body.Bytes(aPayload.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  const uint8_t first = 0x30 | (aDup ? 0x08 : 0) | QosBits(aQos, 1) | (aRetain ? 0x01 : 0);
  PutHeader(aOut, first, body.Size());
  PutString(aOut, aTopic);
  if (hasID) PutWord(aOut, aPacketID);
  aOut.append(aPayload);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut) { return PutIDPacket(0x40, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut) { return PutIDPacket(0x50, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut) {
  return PutIDPacket(aPacket.Dup ? 0x6A : 0x62, aPacket.PacketID, aOut);
}
TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut) { return PutIDPacket(0x70, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut) { return PutIDPacket(0xB0, aPacket.PacketID, aOut); }

TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  if (aPacket.Subscriptions.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const TSubscription &s : aPacket.Subscriptions) {
    body.Topic(s.Filter);
    body.Qos(s.Qos);
    body.Bytes(1);
  }
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aPacket.Dup ? 0x8A : 0x82, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (const TSubscription &s : aPacket.Subscriptions) {
    PutString(aOut, s.Filter);
    PutByte(aOut, static_cast<uint8_t>(s.Qos));
  }
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  body.Bytes(aPacket.ReturnCodes.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0x90, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (uint8_t code : aPacket.ReturnCodes) PutByte(aOut, code);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  if (aPacket.Filters.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const std::string &f : aPacket.Filters) body.Topic(f);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aPacket.Dup ? 0xAA : 0xA2, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (const std::string &f : aPacket.Filters) PutString(aOut, f);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPingReq &, std::string &aOut) { return PutEmptyPacket(0xC0, aOut); }
TEncodeStatus Encode(const TPingResp &, std::string &aOut) { return PutEmptyPacket(0xD0, aOut); }
TEncodeStatus Encode(const TDisconnect &, std::string &aOut) { return PutEmptyPacket(0xE0, aOut); }

}  // namespace pelko::mqtt

namespace pelko::mqtt {

TEncodeStatus Encode(const TAuth &, std::string &) { return TEncodeStatus::NotInProtocol; }

TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return std::visit([&](const auto &p) { return Encode(p, aOut, aProtocol, aMaximumPacketSize); }, aPacket);
}

TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol == TProtocol::V5 && aPacket.ProtocolLevel == static_cast<uint8_t>(TProtocol::V5))
    return Connect5(aPacket, aOut, aMaximumPacketSize);
  return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  TBody body(aMaximumPacketSize);
  body.Bytes(2);
  const size_t properties = MeasureProperties(body, aPacket.Properties, TPropertyContext::ConnAck);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0x20, body.Size());
  PutByte(aOut, aPacket.SessionPresent ? 1 : 0);
  PutByte(aOut, aPacket.ReturnCode);
  PutProperties(aOut, aPacket.Properties, properties);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  const bool hasID = HasPacketID(aPacket.Qos);
  TBody body(aMaximumPacketSize);
  if (aPacket.Properties.TopicAlias)  // a topic alias may stand for the topic
    body.String(aPacket.Topic);
  else
    body.Topic(aPacket.Topic);
  body.Qos(aPacket.Qos);
  if (hasID) body.PacketID(aPacket.PacketID);
  const size_t properties = MeasureProperties(body, aPacket.Properties, TPropertyContext::Publish);
  body.Bytes(aPacket.Payload.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  const uint8_t first = 0x30 | (aPacket.Dup ? 0x08 : 0) | QosBits(aPacket.Qos, 1) | (aPacket.Retain ? 0x01 : 0);
  PutHeader(aOut, first, body.Size());
  PutString(aOut, aPacket.Topic);
  if (hasID) PutWord(aOut, aPacket.PacketID);
  PutProperties(aOut, aPacket.Properties, properties);
  aOut.append(aPacket.Payload);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return Ack5(0x40, aPacket.PacketID, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubAck, aOut,
              aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return Ack5(0x50, aPacket.PacketID, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubRec, aOut,
              aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return Ack5(0x62, aPacket.PacketID, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubRel, aOut,
              aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return Ack5(0x70, aPacket.PacketID, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubComp, aOut,
              aMaximumPacketSize);
}

TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  TBody body(aMaximumPacketSize);
  body.PacketID(aPacket.PacketID);
  const size_t properties = MeasureProperties(body, aPacket.Properties, TPropertyContext::Subscribe);
  if (aPacket.Subscriptions.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const TSubscription &s : aPacket.Subscriptions) {
    body.Topic(s.Filter);
    body.Qos(s.Qos);
    if (s.RetainHandling == TRetainHandling::Reserved3) body.Refuse(TEncodeStatus::ReservedRetainHandling);
    body.Bytes(1);
  }
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0x82, body.Size());
  PutWord(aOut, aPacket.PacketID);
  PutProperties(aOut, aPacket.Properties, properties);
  for (const TSubscription &s : aPacket.Subscriptions) {
    PutString(aOut, s.Filter);
    PutByte(aOut, SubscriptionOptions(s));
  }
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return CodeList5(0x90, aPacket.PacketID, aPacket.ReturnCodes, aPacket.Properties, TPropertyContext::SubAck, aOut,
                   aMaximumPacketSize);
}

TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  TBody body(aMaximumPacketSize);
  body.PacketID(aPacket.PacketID);
  const size_t properties = MeasureProperties(body, aPacket.Properties, TPropertyContext::Unsubscribe);
  if (aPacket.Filters.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const std::string &f : aPacket.Filters) body.Topic(f);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0xA2, body.Size());
  PutWord(aOut, aPacket.PacketID);
  PutProperties(aOut, aPacket.Properties, properties);
  for (const std::string &f : aPacket.Filters) PutString(aOut, f);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return CodeList5(0xB0, aPacket.PacketID, aPacket.ReasonCodes, aPacket.Properties, TPropertyContext::UnsubAck, aOut,
                   aMaximumPacketSize);
}

TEncodeStatus Encode(const TPingReq &aPacket, std::string &aOut, TProtocol, uint32_t aMaximumPacketSize) {
  return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPingResp &aPacket, std::string &aOut, TProtocol, uint32_t aMaximumPacketSize) {
  return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TDisconnect &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return EncodeUpTo(aPacket, aOut, aMaximumPacketSize);
  return Closing5(0xE0, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::Disconnect, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TAuth &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (aProtocol != TProtocol::V5) return TEncodeStatus::NotInProtocol;
  return Closing5(0xF0, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::Auth, aOut, aMaximumPacketSize);
}

}  // namespace pelko::mqtt
