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
    const size_t n = Word();
    if (n > Remaining()) return {};
    std::string s(FData.substr(FPosition, n));
    FPosition += n;
    return s;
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

template <class TValue>
TDecoded Decoded(uint8_t aHeader, TValue &&aValue) {
  return TDecoded{aHeader, TMalformed::None, TPacket(std::forward<TValue>(aValue))};
}

TDecoded Dropped(uint8_t aHeader, TMalformed aReason) { return TDecoded{aHeader, aReason, std::nullopt}; }

TDecoded DecodeConnect(uint8_t aHeader, TReader aBody) {
  TConnect c;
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
  return Decoded(aHeader, std::move(c));
}

TDecoded DecodeSubscribe(uint8_t aHeader, TReader aBody) {
  TSubscribe s;
  s.PacketID = aBody.Word();
  s.Dup = DupOfHeader(aHeader);
  while (aBody.Remaining() >= 3) {
    std::string filter = aBody.String();
    s.Subscriptions.push_back({std::move(filter), static_cast<TQos>(aBody.Byte() & 0x03)});
  }
  return Decoded(aHeader, std::move(s));
}

TDecoded DecodeSubAck(uint8_t aHeader, TReader aBody) {
  TSubAck s;
  s.PacketID = aBody.Word();
  s.ReturnCodes.reserve(aBody.Remaining());
  while (!aBody.AtEnd()) s.ReturnCodes.push_back(aBody.Byte());
  return Decoded(aHeader, std::move(s));
}

TDecoded DecodeUnsubscribe(uint8_t aHeader, TReader aBody) {
  TUnsubscribe u;
  u.PacketID = aBody.Word();
  u.Dup = DupOfHeader(aHeader);
  while (aBody.Remaining() >= 2) u.Filters.push_back(aBody.String());
  return Decoded(aHeader, std::move(u));
}

// PUBACK, PUBREC, PUBREL, PUBCOMP, UNSUBACK: exactly a packet identifier.
TDecoded DecodeIDPacket(uint8_t aHeader, std::string_view aBody) {
  if (aBody.size() != 2) return Dropped(aHeader, TMalformed::WrongLength);
  const uint16_t id = TReader(aBody).Word();
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PubAck: return Decoded(aHeader, TPubAck{id});
    case TPacketType::PubRec: return Decoded(aHeader, TPubRec{id});
    case TPacketType::PubRel: return Decoded(aHeader, TPubRel{id, DupOfHeader(aHeader)});
    case TPacketType::PubComp: return Decoded(aHeader, TPubComp{id});
    default: return Decoded(aHeader, TUnsubAck{id});
  }
}

// PINGREQ, PINGRESP, DISCONNECT: no body at all.
TDecoded DecodeEmptyPacket(uint8_t aHeader, std::string_view aBody) {
  if (!aBody.empty()) return Dropped(aHeader, TMalformed::WrongLength);
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PingReq: return Decoded(aHeader, TPingReq{});
    case TPacketType::PingResp: return Decoded(aHeader, TPingResp{});
    default: return Decoded(aHeader, TDisconnect{});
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

TDecoded DecodePublish(uint8_t aHeader, std::string_view aFields, std::string aPayload) {
  // Without an identifier a one-byte topic and no payload make 3 bytes.
  const bool hasID = HasPacketID(aHeader);
  if (aFields.size() + aPayload.size() < (hasID ? 4u : 3u)) return Dropped(aHeader, TMalformed::TooShort);
  TReader fields(aFields);
  TPublish p;
  p.Topic = fields.String();
  p.PacketID = hasID ? fields.Word() : 0;
  p.Payload = std::move(aPayload);
  p.Qos = QosOfHeader(aHeader);
  p.Retain = (aHeader & 0x01) != 0;
  p.Dup = DupOfHeader(aHeader);
  return Decoded(aHeader, std::move(p));
}

TDecoded DecodeBody(uint8_t aHeader, std::string_view aBody) {
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::BrokerConnect:
    case TPacketType::Connect:
      if (aBody.empty()) return Dropped(aHeader, TMalformed::TooShort);
      return DecodeConnect(aHeader, TReader(aBody));
    case TPacketType::ConnAck: {
      if (aBody.size() != 2) return Dropped(aHeader, TMalformed::WrongLength);
      TReader body(aBody);
      const bool present = (body.Byte() & 0x01) != 0;
      return Decoded(aHeader, TConnAck{present, body.Byte()});
    }
    case TPacketType::Publish: {
      if (aBody.size() < 3) return Dropped(aHeader, TMalformed::TooShort);
      const size_t fields = PublishFieldsSize(aHeader, TReader(aBody).Word(), aBody.size());
      return DecodePublish(aHeader, aBody.substr(0, fields), std::string(aBody.substr(fields)));
    }
    case TPacketType::PubAck:
    case TPacketType::PubRec:
    case TPacketType::PubRel:
    case TPacketType::PubComp:
    case TPacketType::UnsubAck: return DecodeIDPacket(aHeader, aBody);
    case TPacketType::Subscribe:
    case TPacketType::SubAck:
    case TPacketType::Unsubscribe: {
      if (aBody.size() < 2) return Dropped(aHeader, TMalformed::TooShort);
      const TReader body(aBody);
      if (TypeOfHeader(aHeader) == TPacketType::Subscribe) return DecodeSubscribe(aHeader, body);
      if (TypeOfHeader(aHeader) == TPacketType::SubAck) return DecodeSubAck(aHeader, body);
      return DecodeUnsubscribe(aHeader, body);
    }
    case TPacketType::PingReq:
    case TPacketType::PingResp:
    case TPacketType::Disconnect: return DecodeEmptyPacket(aHeader, aBody);
    case TPacketType::Reserved15: break;
  }
  return Dropped(aHeader, TMalformed::ReservedType);
}

}  // namespace pelko::mqtt
