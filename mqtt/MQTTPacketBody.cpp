#include "MQTTPacketBody.h"

#include <algorithm>
#include <utility>

namespace pelko::mqtt {

namespace {

// Reads a body front to back; past its end a byte reads as 0 and a string as empty.
class TReader {
public:
  explicit TReader(std::string_view aData) : FData(aData) {}

  size_t Remaining() const { return FData.size() - FPosition; }
  bool AtEnd() const { return FPosition == FData.size(); }

  uint8_t Byte() { return AtEnd() ? 0 : static_cast<uint8_t>(FData[FPosition++]); }

  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>((high << 8) | Byte());
  }

  // A length that runs past the end leaves the string empty; only the two
  // length bytes are consumed.
  std::string String() {
    std::string s;
    String(s);
    return s;
  }
  void String(std::string &aTo) {
    const size_t n = Word();
    if (n > Remaining()) return aTo.clear();
    aTo.assign(FData.substr(FPosition, n));
    FPosition += n;
  }

private:
  std::string_view FData;
  size_t FPosition = 0;
};

TPacketType TypeOfHeader(uint8_t aHeader) { return static_cast<TPacketType>(aHeader >> 4); }
TQos QosOfHeader(uint8_t aHeader) { return static_cast<TQos>((aHeader >> 1) & 0x03); }
bool DupOfHeader(uint8_t aHeader) { return (aHeader & 0x08) != 0; }
bool HasPacketID(uint8_t aHeader) {
  return QosOfHeader(aHeader) == TQos::AtLeastOnce || QosOfHeader(aHeader) == TQos::ExactlyOnce;
}

// Makes aOut a default TValue of aHeader's packet, to be filled in place.
template <class TValue>
TValue &Emplace(TDecoded &aOut, uint8_t aHeader) {
  aOut.Header = aHeader;
  aOut.Malformed = TMalformed::None;
  if (!aOut.Packet) return std::get<TValue>(aOut.Packet.emplace(std::in_place_type<TValue>));
  return aOut.Packet->emplace<TValue>();
}

// Like Emplace, but a TValue already in aOut is kept with its buffers, for
// a caller that overwrites every field.
template <class TValue>
TValue &Reuse(TDecoded &aOut, uint8_t aHeader) {
  if (aOut.Packet && std::holds_alternative<TValue>(*aOut.Packet)) {
    aOut.Header = aHeader;
    aOut.Malformed = TMalformed::None;
    return std::get<TValue>(*aOut.Packet);
  }
  return Emplace<TValue>(aOut, aHeader);
}

template <class TValue>
void Set(TDecoded &aOut, uint8_t aHeader, TValue aValue) {
  Emplace<TValue>(aOut, aHeader) = std::move(aValue);
}

void Drop(TDecoded &aOut, uint8_t aHeader, TMalformed aReason) {
  aOut.Header = aHeader;
  aOut.Malformed = aReason;
  aOut.Packet.reset();
}

void DecodeConnect(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TConnect &c = Emplace<TConnect>(aOut, aHeader);
  c.ProtocolName = aBody.String();
  c.ProtocolLevel = aBody.Byte();
  const uint8_t flags = aBody.Byte();
  c.KeepAlive = aBody.Word();
  c.ClientID = aBody.String();
  if (flags & 0x04) {
    c.Will.emplace();
    c.Will->Topic = aBody.String();
    c.Will->Message = aBody.String();
    c.Will->Qos = static_cast<TQos>((flags >> 3) & 0x03);
    c.Will->Retain = (flags & 0x20) != 0;
  }
  if (flags & 0x80) c.UserName = aBody.String();
  if (flags & 0x40) c.Password = aBody.String();
  c.Clean = (flags & 0x02) != 0;
  c.Broker = TypeOfHeader(aHeader) == TPacketType::BrokerConnect;
}

void DecodeSubscribe(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TSubscribe &s = Emplace<TSubscribe>(aOut, aHeader);
  s.PacketID = aBody.Word();
  s.Dup = DupOfHeader(aHeader);
  while (aBody.Remaining() >= 3) {
    std::string filter = aBody.String();
    s.Subscriptions.push_back({std::move(filter), static_cast<TQos>(aBody.Byte() & 0x03)});
  }
}

void DecodeSubAck(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TSubAck &s = Emplace<TSubAck>(aOut, aHeader);
  s.PacketID = aBody.Word();
  s.ReturnCodes.reserve(aBody.Remaining());
  while (!aBody.AtEnd()) s.ReturnCodes.push_back(aBody.Byte());
}

void DecodeUnsubscribe(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TUnsubscribe &u = Emplace<TUnsubscribe>(aOut, aHeader);
  u.PacketID = aBody.Word();
  u.Dup = DupOfHeader(aHeader);
  while (aBody.Remaining() >= 2) u.Filters.push_back(aBody.String());
}

// PUBACK, PUBREC, PUBREL, PUBCOMP, UNSUBACK: exactly a packet identifier.
void DecodeIDPacket(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  if (aBody.size() != 2) return Drop(aOut, aHeader, TMalformed::WrongLength);
  const uint16_t id = TReader(aBody).Word();
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PubAck: return Set(aOut, aHeader, TPubAck{id});
    case TPacketType::PubRec: return Set(aOut, aHeader, TPubRec{id});
    case TPacketType::PubRel: return Set(aOut, aHeader, TPubRel{id, DupOfHeader(aHeader)});
    case TPacketType::PubComp: return Set(aOut, aHeader, TPubComp{id});
    default: return Set(aOut, aHeader, TUnsubAck{id});
  }
}

// PINGREQ, PINGRESP, DISCONNECT: no body at all.
void DecodeEmptyPacket(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  if (!aBody.empty()) return Drop(aOut, aHeader, TMalformed::WrongLength);
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PingReq: return Set(aOut, aHeader, TPingReq{});
    case TPacketType::PingResp: return Set(aOut, aHeader, TPingResp{});
    default: return Set(aOut, aHeader, TDisconnect{});
  }
}

}  // namespace

std::string_view MalformedText(TMalformed aReason) {
  switch (aReason) {
    case TMalformed::None: return "well-formed";
    case TMalformed::LengthTooLong: return "remaining length longer than four bytes";
    case TMalformed::ReservedType: return "reserved packet type 15";
    case TMalformed::WrongLength: return "remaining length differs from the packet's fixed size";
    case TMalformed::TooShort: return "body too short for the packet";
  }
  return "unknown fault";
}

bool FramingLost(TMalformed aReason) { return aReason == TMalformed::LengthTooLong; }

size_t PublishFieldsSize(uint8_t aHeader, uint16_t aTopicLength, size_t aBodySize) {
  size_t fields = 2;
  if (2 + size_t{aTopicLength} <= aBodySize) fields += aTopicLength;  // else the topic reads empty
  if (HasPacketID(aHeader)) fields += 2;
  return std::min(fields, aBodySize);
}

TPublish *DecodePublishFields(uint8_t aHeader, std::string_view aFields, size_t aBodySize, TDecoded &aOut) {
  // Without an identifier a one-byte topic and no payload make 3 bytes.
  const bool hasID = HasPacketID(aHeader);
  if (aBodySize < (hasID ? 4u : 3u)) {
    Drop(aOut, aHeader, TMalformed::TooShort);
    return nullptr;
  }
  TReader fields(aFields);
  TPublish &p = Reuse<TPublish>(aOut, aHeader);  // the payload's buffer serves again
  fields.String(p.Topic);
  p.PacketID = hasID ? fields.Word() : 0;
  p.Qos = QosOfHeader(aHeader);
  p.Retain = (aHeader & 0x01) != 0;
  p.Dup = DupOfHeader(aHeader);
  return &p;
}

void DecodeBody(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::BrokerConnect:
    case TPacketType::Connect:
      if (aBody.empty()) return Drop(aOut, aHeader, TMalformed::TooShort);
      return DecodeConnect(aHeader, TReader(aBody), aOut);
    case TPacketType::ConnAck: {
      if (aBody.size() != 2) return Drop(aOut, aHeader, TMalformed::WrongLength);
      TReader body(aBody);
      const bool present = (body.Byte() & 0x01) != 0;
      return Set(aOut, aHeader, TConnAck{present, body.Byte()});
    }
    case TPacketType::Publish: {
      if (aBody.size() < 3) return Drop(aOut, aHeader, TMalformed::TooShort);
      const size_t fields = PublishFieldsSize(aHeader, TReader(aBody).Word(), aBody.size());
      if (TPublish *p = DecodePublishFields(aHeader, aBody.substr(0, fields), aBody.size(), aOut))
        p->Payload.assign(aBody.substr(fields));
      return;
    }
    case TPacketType::PubAck:
    case TPacketType::PubRec:
    case TPacketType::PubRel:
    case TPacketType::PubComp:
    case TPacketType::UnsubAck: return DecodeIDPacket(aHeader, aBody, aOut);
    case TPacketType::Subscribe:
    case TPacketType::SubAck:
    case TPacketType::Unsubscribe: {
      if (aBody.size() < 2) return Drop(aOut, aHeader, TMalformed::TooShort);
      const TReader body(aBody);
      if (TypeOfHeader(aHeader) == TPacketType::Subscribe) return DecodeSubscribe(aHeader, body, aOut);
      if (TypeOfHeader(aHeader) == TPacketType::SubAck) return DecodeSubAck(aHeader, body, aOut);
      return DecodeUnsubscribe(aHeader, body, aOut);
    }
    case TPacketType::PingReq:
    case TPacketType::PingResp:
    case TPacketType::Disconnect: return DecodeEmptyPacket(aHeader, aBody, aOut);
    case TPacketType::Reserved15: break;
  }
  Drop(aOut, aHeader, TMalformed::ReservedType);
}

}  // namespace pelko::mqtt
