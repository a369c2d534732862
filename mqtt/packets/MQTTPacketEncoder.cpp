#include "MQTTPacketEncoder.h"

#include <algorithm>

namespace pelko::mqtt {

namespace {

bool HasPacketID(TQos aQos) { return aQos == TQos::AtLeastOnce || aQos == TQos::ExactlyOnce; }
bool Reserved(TQos aQos) { return static_cast<uint8_t>(aQos) > 2; }

size_t VarIntSize(size_t aValue) { return aValue < 0x80 ? 1 : aValue < 0x4000 ? 2 : aValue < 0x200000 ? 3 : 4; }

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

// MQTT 5 properties: the size of their values, and the first reason they
// cannot go on the wire.
class TPropertyMeasure {
public:
  explicit TPropertyMeasure(TPropertyContext aContext) : FContext(aContext) {}

  template <class TValue>
  void operator()(TPropertyID aID, const std::optional<TValue> &aValue) {
    if (!aValue) return;
    Allowed(aID);
    Value(aID, *aValue);
  }
  void operator()(TPropertyID aID, const std::vector<uint32_t> &aValues) {
    if (aValues.empty()) return;
    Allowed(aID);
    if (aValues.size() > 1 && !PropertyRepeatable(aID, FContext)) Refuse(TEncodeStatus::PropertyRepeated);
    for (uint32_t v : aValues) {
      Range(aID, v);
      FSize += 1 + VarIntSize(v);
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
  TEncodeStatus Status() const { return FStatus; }

private:
  void Refuse(TEncodeStatus aStatus) {
    if (FStatus == TEncodeStatus::Ok) FStatus = aStatus;
  }
  void Allowed(TPropertyID aID) {
    if (!PropertyAllowed(aID, FContext)) Refuse(TEncodeStatus::PropertyNotAllowed);
  }
  void Range(TPropertyID aID, uint32_t aValue) {
    if (!PropertyValueValid(aID, aValue)) Refuse(TEncodeStatus::PropertyOutOfRange);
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
    if (!ValidMqttText(aText)) Refuse(TEncodeStatus::BadUtf8);
    Binary(aText);
  }
  void Binary(const std::string &aData) {
    if (aData.size() > MaxStringLength) Refuse(TEncodeStatus::StringTooLong);
    FSize += 2 + aData.size();
  }

  TPropertyContext FContext;
  size_t FSize = 0;
  TEncodeStatus FStatus = TEncodeStatus::Ok;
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

// Each packet's body is described once, as a function of a body: first
// over a TMeasure, which sizes it and collects the first reason it cannot
// be sent, then, when it can, over a TWriter, which appends its bytes. The
// checks (Topic, Qos, PacketID, Refuse) only count in the measure.
constexpr size_t MaxPropertyBlocks = 2;  // a CONNECT's and its will's

class TMeasure {
public:
  // aLimit, when not 0, is the most bytes the whole packet may take.
  explicit TMeasure(uint32_t aLimit) : FLimit(aLimit) {}

  void Byte(uint8_t) { FSize += 1; }
  void Word(uint16_t) { FSize += 2; }
  void String(std::string_view aStr) {
    if (aStr.size() > MaxStringLength) Refuse(TEncodeStatus::StringTooLong);
    FSize += 2 + aStr.size();
  }
  void Topic(std::string_view aTopic) {
    if (aTopic.empty()) Refuse(TEncodeStatus::EmptyTopic);
    String(aTopic);
  }
  void Raw(std::string_view aBytes) { FSize += aBytes.size(); }
  template <class TBytes>
  void Each(const TBytes &aBytes) {
    FSize += aBytes.size();
  }
  void PacketID(uint16_t anID) {
    if (anID == 0) Refuse(TEncodeStatus::ZeroPacketID);
    FSize += 2;
  }
  void Qos(TQos aQos) {
    if (Reserved(aQos)) Refuse(TEncodeStatus::ReservedQos);
  }
  void Properties(const TProperties &aProperties, TPropertyContext aContext) {
    const size_t size = aProperties.Empty() ? 0 : Measured(aProperties, aContext);
    FPropertySizes[FBlocks++] = size;
    FSize += VarIntSize(size) + size;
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
  size_t PropertySize(size_t aBlock) const { return FPropertySizes[aBlock]; }

private:
  // Kept out of line, so that a packet without properties stays small.
  [[gnu::noinline]] size_t Measured(const TProperties &aProperties, TPropertyContext aContext) {
    TPropertyMeasure measure(aContext);
    aProperties.ForEach(measure);
    if (measure.Status() != TEncodeStatus::Ok) Refuse(measure.Status());
    return measure.Size();
  }

  size_t FSize = 0;
  TEncodeStatus FStatus = TEncodeStatus::Ok;
  uint32_t FLimit = 0;
  size_t FPropertySizes[MaxPropertyBlocks] = {};
  size_t FBlocks = 0;
};

class TWriter {
public:
  // The sizes of the property blocks come from the measure.
  TWriter(std::string &aOut, const TMeasure &aMeasure)
      : FOut(aOut), FPropertySizes{aMeasure.PropertySize(0), aMeasure.PropertySize(1)} {}

  void Byte(uint8_t aByte) { PutByte(FOut, aByte); }
  void Word(uint16_t aWord) { PutWord(FOut, aWord); }
  void String(std::string_view aStr) { PutString(FOut, aStr); }
  void Topic(std::string_view aTopic) { PutString(FOut, aTopic); }
  void Raw(std::string_view aBytes) { FOut.append(aBytes); }
  template <class TBytes>
  void Each(const TBytes &aBytes) {
    for (uint8_t b : aBytes) PutByte(FOut, b);
  }
  void PacketID(uint16_t anID) { PutWord(FOut, anID); }
  void Qos(TQos) {}
  void Properties(const TProperties &aProperties, TPropertyContext) {
    const size_t size = FPropertySizes[FBlocks++];
    PutVarInt(FOut, size);
    if (size != 0) aProperties.ForEach(TPropertyWriter{FOut});
  }
  void Refuse(TEncodeStatus) {}

private:
  std::string &FOut;
  size_t FPropertySizes[MaxPropertyBlocks];
  size_t FBlocks = 0;
};

// A packet whose first byte is aFirst and whose body aDescribe(body) gives.
template <class TDescribe>
[[gnu::always_inline]] inline TEncodeStatus Emit(uint8_t aFirst, std::string &aOut, uint32_t aLimit,
                                                 const TDescribe &aDescribe) {
  TMeasure measure(aLimit);
  aDescribe(measure);
  if (measure.Status() != TEncodeStatus::Ok) return measure.Status();
  PutHeader(aOut, aFirst, measure.Size());
  TWriter writer(aOut, measure);
  aDescribe(writer);
  return TEncodeStatus::Ok;
}

uint8_t ConnectFlags(const TConnect &aPacket) {
  uint8_t flags = aPacket.Clean ? 0x02 : 0;
  if (aPacket.Will) flags |= 0x04 | QosBits(aPacket.Will->Qos, 3) | (aPacket.Will->Retain ? 0x20 : 0);
  if (aPacket.Password) flags |= 0x40;
  if (aPacket.UserName) flags |= 0x80;
  return flags;
}

uint8_t SubscriptionOptions(const TSubscription &aSubscription) {
  return static_cast<uint8_t>(static_cast<uint8_t>(aSubscription.Qos) | (aSubscription.NoLocal ? 0x04 : 0) |
                              (aSubscription.RetainAsPublished ? 0x08 : 0) |
                              (static_cast<uint8_t>(aSubscription.RetainHandling) << 4));
}

uint8_t PublishFirst(TQos aQos, bool aRetain, bool aDup) {
  return static_cast<uint8_t>(0x30 | (aDup ? 0x08 : 0) | QosBits(aQos, 1) | (aRetain ? 0x01 : 0));
}

bool V5(TProtocol aProtocol) { return aProtocol == TProtocol::V5; }

// The layouts, one per packet; aV5 adds the fields of MQTT 5.

TEncodeStatus Connect(const TConnect &aPacket, bool aV5, std::string &aOut, uint32_t aLimit) {
  // CONNECT's flag bits are 0; the broker connect keeps QoS field 1.
  return Emit(aPacket.Broker && !aV5 ? 0x02 : 0x10, aOut, aLimit, [&](auto &aBody) {
    if (aV5 && aPacket.Broker) aBody.Refuse(TEncodeStatus::NotInProtocol);
    aBody.String(aPacket.ProtocolName);
    aBody.Byte(aPacket.ProtocolLevel);
    aBody.Byte(ConnectFlags(aPacket));
    aBody.Word(aPacket.KeepAlive);
    if (aV5) aBody.Properties(aPacket.Properties, TPropertyContext::Connect);
    aBody.String(aPacket.ClientID);
    if (aPacket.Will) {
      if (aV5) aBody.Properties(aPacket.Will->Properties, TPropertyContext::Will);
      aBody.Topic(aPacket.Will->Topic);
      aBody.String(aPacket.Will->Message);
      aBody.Qos(aPacket.Will->Qos);
    }
    if (aPacket.UserName) aBody.String(*aPacket.UserName);
    if (aPacket.Password) aBody.String(*aPacket.Password);
  });
}

TEncodeStatus ConnAck(const TConnAck &aPacket, bool aV5, std::string &aOut, uint32_t aLimit) {
  return Emit(0x20, aOut, aLimit, [&](auto &aBody) {
    aBody.Byte(aPacket.SessionPresent ? 1 : 0);
    aBody.Byte(aPacket.ReturnCode);
    if (aV5) aBody.Properties(aPacket.Properties, TPropertyContext::ConnAck);
  });
}

// The most frequent packet, laid out for each level apart (aProperties is
// read at MQTT 5 only).
template <bool aV5>
TEncodeStatus Publish(std::string_view aTopic, std::string_view aPayload, TQos aQos, bool aRetain, bool aDup,
                      uint16_t aPacketID, const TProperties &aProperties, std::string &aOut, uint32_t aLimit) {
  const bool hasID = HasPacketID(aQos);
  return Emit(PublishFirst(aQos, aRetain, aDup), aOut, aLimit, [&](auto &aBody) {
    if (aV5 && aProperties.TopicAlias)  // a topic alias may stand for the topic
      aBody.String(aTopic);
    else
      aBody.Topic(aTopic);
    aBody.Qos(aQos);
    if (hasID) aBody.PacketID(aPacketID);
    if (aV5) aBody.Properties(aProperties, TPropertyContext::Publish);
    aBody.Raw(aPayload);
  });
}

// PUBACK, PUBREC, PUBREL, PUBCOMP; at MQTT 5 reason code 0 and empty
// properties are left off.
TEncodeStatus Ack(uint8_t aFirst, uint16_t anID, bool aV5, uint8_t aReasonCode, const TProperties &aProperties,
                  TPropertyContext aContext, std::string &aOut, uint32_t aLimit) {
  const bool withProperties = aV5 && !aProperties.Empty();
  const bool withCode = aV5 && (aReasonCode != 0 || withProperties);
  return Emit(aFirst, aOut, aLimit, [&](auto &aBody) {
    aBody.PacketID(anID);
    if (withCode) aBody.Byte(aReasonCode);
    if (withProperties) aBody.Properties(aProperties, aContext);
  });
}

// SUBACK, UNSUBACK: an identifier, (MQTT 5) properties, a code per filter
// (none in an UNSUBACK below 5).
TEncodeStatus CodeList(uint8_t aFirst, uint16_t anID, bool aV5, const std::vector<uint8_t> &aCodes,
                       const TProperties &aProperties, TPropertyContext aContext, std::string &aOut, uint32_t aLimit) {
  return Emit(aFirst, aOut, aLimit, [&](auto &aBody) {
    aBody.PacketID(anID);
    if (aV5) aBody.Properties(aProperties, aContext);
    aBody.Each(aCodes);
  });
}

TEncodeStatus Subscribe(const TSubscribe &aPacket, bool aV5, std::string &aOut, uint32_t aLimit) {
  return Emit(aPacket.Dup && !aV5 ? 0x8A : 0x82, aOut, aLimit, [&](auto &aBody) {
    aBody.PacketID(aPacket.PacketID);
    if (aV5) aBody.Properties(aPacket.Properties, TPropertyContext::Subscribe);
    if (aPacket.Subscriptions.empty()) aBody.Refuse(TEncodeStatus::EmptyTopicList);
    for (const TSubscription &s : aPacket.Subscriptions) {
      aBody.Topic(s.Filter);
      aBody.Qos(s.Qos);
      if (aV5 && s.RetainHandling == TRetainHandling::Reserved3) aBody.Refuse(TEncodeStatus::ReservedRetainHandling);
      aBody.Byte(aV5 ? SubscriptionOptions(s) : static_cast<uint8_t>(s.Qos));
    }
  });
}

TEncodeStatus Unsubscribe(const TUnsubscribe &aPacket, bool aV5, std::string &aOut, uint32_t aLimit) {
  return Emit(aPacket.Dup && !aV5 ? 0xAA : 0xA2, aOut, aLimit, [&](auto &aBody) {
    aBody.PacketID(aPacket.PacketID);
    if (aV5) aBody.Properties(aPacket.Properties, TPropertyContext::Unsubscribe);
    if (aPacket.Filters.empty()) aBody.Refuse(TEncodeStatus::EmptyTopicList);
    for (const std::string &f : aPacket.Filters) aBody.Topic(f);
  });
}

// PINGREQ, PINGRESP, DISCONNECT, AUTH; at MQTT 5 what is 0 or empty at the
// end of a DISCONNECT or AUTH is left off, and AUTH's reason code only goes
// with its properties.
TEncodeStatus Closing(uint8_t aFirst, bool aV5, uint8_t aReasonCode, const TProperties &aProperties,
                      TPropertyContext aContext, std::string &aOut, uint32_t aLimit) {
  const bool withProperties = aV5 && (!aProperties.Empty() || (aContext == TPropertyContext::Auth && aReasonCode != 0));
  const bool withCode = aV5 && (aReasonCode != 0 || withProperties);
  return Emit(aFirst, aOut, aLimit, [&](auto &aBody) {
    if (withCode) aBody.Byte(aReasonCode);
    if (withProperties) aBody.Properties(aProperties, aContext);
  });
}

const TProperties NoProperties;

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

TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut) { return Connect(aPacket, false, aOut, 0); }
TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut) { return ConnAck(aPacket, false, aOut, 0); }

TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut) {
  return EncodePublish(aPacket, aPacket.Payload, aOut);
}

TEncodeStatus EncodePublish(const TPublish &aPacket, std::string_view aPayload, std::string &aOut) {
  return EncodePublish(aPacket.Topic, aPayload, aPacket.Qos, aPacket.Retain, aPacket.Dup, aPacket.PacketID, aOut);
}

TEncodeStatus EncodePublish(std::string_view aTopic, std::string_view aPayload, TQos aQos, bool aRetain, bool aDup,
                            uint16_t aPacketID, std::string &aOut) {
  return Publish<false>(aTopic, aPayload, aQos, aRetain, aDup, aPacketID, NoProperties, aOut, 0);
}

TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut) { return Subscribe(aPacket, false, aOut, 0); }
TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut) { return Unsubscribe(aPacket, false, aOut, 0); }
TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TPingReq &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TPingResp &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TDisconnect &aPacket, std::string &aOut) { return Encode(aPacket, aOut, TProtocol::V311); }
TEncodeStatus Encode(const TAuth &, std::string &) { return TEncodeStatus::NotInProtocol; }

TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return std::visit([&](const auto &p) { return Encode(p, aOut, aProtocol, aMaximumPacketSize); }, aPacket);
}

TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  const bool v5 = V5(aProtocol) && aPacket.ProtocolLevel == static_cast<uint8_t>(TProtocol::V5);
  return Connect(aPacket, v5, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return ConnAck(aPacket, V5(aProtocol), aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return V5(aProtocol) ? Publish<true>(aPacket.Topic, aPacket.Payload, aPacket.Qos, aPacket.Retain, aPacket.Dup,
                                       aPacket.PacketID, aPacket.Properties, aOut, aMaximumPacketSize)
                       : Publish<false>(aPacket.Topic, aPacket.Payload, aPacket.Qos, aPacket.Retain, aPacket.Dup,
                                        aPacket.PacketID, aPacket.Properties, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Ack(0x40, aPacket.PacketID, V5(aProtocol), aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubAck,
             aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Ack(0x50, aPacket.PacketID, V5(aProtocol), aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubRec,
             aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  const bool v5 = V5(aProtocol);
  return Ack(aPacket.Dup && !v5 ? 0x6A : 0x62, aPacket.PacketID, v5, aPacket.ReasonCode, aPacket.Properties,
             TPropertyContext::PubRel, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Ack(0x70, aPacket.PacketID, V5(aProtocol), aPacket.ReasonCode, aPacket.Properties, TPropertyContext::PubComp,
             aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Subscribe(aPacket, V5(aProtocol), aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return CodeList(0x90, aPacket.PacketID, V5(aProtocol), aPacket.ReturnCodes, aPacket.Properties,
                  TPropertyContext::SubAck, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Unsubscribe(aPacket, V5(aProtocol), aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  static const std::vector<uint8_t> none;
  const bool v5 = V5(aProtocol);
  return CodeList(0xB0, aPacket.PacketID, v5, v5 ? aPacket.ReasonCodes : none, aPacket.Properties,
                  TPropertyContext::UnsubAck, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPingReq &, std::string &aOut, TProtocol, uint32_t aMaximumPacketSize) {
  return Closing(0xC0, false, 0, NoProperties, TPropertyContext::Disconnect, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TPingResp &, std::string &aOut, TProtocol, uint32_t aMaximumPacketSize) {
  return Closing(0xD0, false, 0, NoProperties, TPropertyContext::Disconnect, aOut, aMaximumPacketSize);
}

TEncodeStatus Encode(const TDisconnect &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  return Closing(0xE0, V5(aProtocol), aPacket.ReasonCode, aPacket.Properties, TPropertyContext::Disconnect, aOut,
                 aMaximumPacketSize);
}

void SetDup(std::string &aPacket, bool aDup) {
  if (aPacket.empty()) return;
  aPacket[0] = static_cast<char>((static_cast<uint8_t>(aPacket[0]) & ~0x08u) | (aDup ? 0x08u : 0u));
}

bool DupOnResend(TPacketType aType, TProtocol aProtocol) {
  return aType == TPacketType::Publish || aProtocol == TProtocol::V31;
}

TEncodeStatus Encode(const TAuth &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize) {
  if (!V5(aProtocol)) return TEncodeStatus::NotInProtocol;
  return Closing(0xF0, true, aPacket.ReasonCode, aPacket.Properties, TPropertyContext::Auth, aOut, aMaximumPacketSize);
}

}  // namespace pelko::mqtt
