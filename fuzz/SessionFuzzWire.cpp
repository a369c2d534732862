#include "SessionFuzzWire.h"

#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTTopics.h"

namespace pelko::mqtt::fuzz {

namespace {

std::string TypeText(uint8_t aHeader) { return std::string(PacketTypeName(static_cast<TPacketType>(aHeader >> 4))); }

bool ClientSends(TPacketType aType, TProtocol aLevel) {
  switch (aType) {
    case TPacketType::Connect:
    case TPacketType::Publish:
    case TPacketType::PubAck:
    case TPacketType::PubRec:
    case TPacketType::PubRel:
    case TPacketType::PubComp:
    case TPacketType::Subscribe:
    case TPacketType::Unsubscribe:
    case TPacketType::PingReq:
    case TPacketType::Disconnect: return true;
    case TPacketType::Auth: return aLevel == TProtocol::V5;
    default: return false;
  }
}

// What the fields of a decoded client packet break, beyond what the decoder
// and the byte-exact re-encoding catch.
std::string FieldFault(const TPacket &aPacket, TProtocol aLevel) {
  if (const auto *c = std::get_if<TConnect>(&aPacket)) {
    if (!ValidMqttText(c->ClientID)) return "CONNECT client identifier not UTF-8";
    if (c->Will && CheckPublishTopic(c->Will->Topic) != TTopicFault::None) return "CONNECT will topic invalid";
    if (c->UserName && !ValidMqttText(*c->UserName)) return "CONNECT user name not UTF-8";
    if (c->Password && !c->UserName && aLevel != TProtocol::V5) return "CONNECT password without user name";
    return {};
  }
  if (const auto *p = std::get_if<TPublish>(&aPacket)) {
    if (CheckPublishTopic(p->Topic) != TTopicFault::None) return "PUBLISH topic \"" + p->Topic + "\" invalid";
    if (p->Qos == TQos::AtMostOnce && p->Dup) return "PUBLISH at QoS 0 with DUP";
    if (p->Qos == TQos::Reserved3) return "PUBLISH at QoS 3";
    if (p->Qos != TQos::AtMostOnce && p->PacketID == 0) return "PUBLISH without identifier";
    if (p->Properties.TopicAlias) return "PUBLISH with a topic alias the broker never allowed";
    if (!p->Properties.SubscriptionIdentifiers.empty()) return "PUBLISH from the client with a subscription identifier";
    return {};
  }
  if (const auto *a = std::get_if<TPubAck>(&aPacket)) return a->PacketID ? "" : "PUBACK with identifier 0";
  if (const auto *a = std::get_if<TPubRec>(&aPacket)) return a->PacketID ? "" : "PUBREC with identifier 0";
  if (const auto *a = std::get_if<TPubRel>(&aPacket)) return a->PacketID ? "" : "PUBREL with identifier 0";
  if (const auto *a = std::get_if<TPubComp>(&aPacket)) return a->PacketID ? "" : "PUBCOMP with identifier 0";
  if (const auto *s = std::get_if<TSubscribe>(&aPacket)) {
    if (s->PacketID == 0) return "SUBSCRIBE with identifier 0";
    if (s->Subscriptions.empty()) return "SUBSCRIBE without a filter";
    for (const TSubscription &f : s->Subscriptions) {
      if (CheckTopicFilter(f.Filter) != TTopicFault::None) return "SUBSCRIBE filter \"" + f.Filter + "\" invalid";
      if (f.Qos == TQos::Reserved3) return "SUBSCRIBE at QoS 3";
      if (f.RetainHandling == TRetainHandling::Reserved3) return "SUBSCRIBE with retain handling 3";
      if (aLevel == TProtocol::V5 && f.NoLocal && f.Filter.rfind("$share/", 0) == 0)
        return "SUBSCRIBE with No Local on a shared subscription";
    }
    return {};
  }
  if (const auto *u = std::get_if<TUnsubscribe>(&aPacket)) {
    if (u->PacketID == 0) return "UNSUBSCRIBE with identifier 0";
    if (u->Filters.empty()) return "UNSUBSCRIBE without a filter";
    for (const std::string &f : u->Filters)
      if (CheckTopicFilter(f) != TTopicFault::None) return "UNSUBSCRIBE filter \"" + f + "\" invalid";
    return {};
  }
  return {};
}

}  // namespace

TWritten ReadWritten(std::string_view aBytes, TProtocol aLevel) {
  TWritten out;
  if (aBytes.empty()) {
    out.Fault = "an empty write";
    return out;
  }
  const uint8_t header = static_cast<uint8_t>(aBytes[0]);
  const auto type = static_cast<TPacketType>(header >> 4);
  out.Dup = (header & 0x08) != 0;
  const bool connect = type == TPacketType::Connect;
  // At 5 a CONNECT whose level byte is not 5 is read as 3.1 / 3.1.1.
  TPacketDecoder decoder(connect || aLevel == TProtocol::V5 ? TProtocol::V5 : TProtocol::V311);
  std::string_view input = aBytes;
  TDecoded decoded;
  if (!decoder.Next(input, decoded)) {
    out.Fault = TypeText(header) + " cut short";
    return out;
  }
  if (!input.empty()) {
    out.Fault = TypeText(header) + " followed by " + std::to_string(input.size()) + " more bytes in one write";
    return out;
  }
  if (!decoded.Ok()) {
    out.Fault = TypeText(header) + " malformed: " + std::string(MalformedText(decoded.Malformed));
    return out;
  }
  TProtocol level = aLevel;
  if (const auto *c = std::get_if<TConnect>(&*decoded.Packet)) {
    if (c->ProtocolLevel < 3 || c->ProtocolLevel > 5) {
      out.Fault = "CONNECT of level " + std::to_string(c->ProtocolLevel);
      return out;
    }
    level = static_cast<TProtocol>(c->ProtocolLevel);
  }
  if (!ClientSends(type, level)) {
    out.Fault = TypeText(header) + " is not a client's packet";
    return out;
  }
  // 3.1.1 and 5 fix the flags of PUBREL, SUBSCRIBE and UNSUBSCRIBE at 0010.
  const bool fixedFlags =
      type == TPacketType::PubRel || type == TPacketType::Subscribe || type == TPacketType::Unsubscribe;
  if (fixedFlags && level != TProtocol::V31 && (header & 0x0F) != 0x02) {
    out.Fault = TypeText(header) + " with flags " + std::to_string(header & 0x0F) + " at level " +
                std::to_string(static_cast<int>(level));
    return out;
  }
  // The decoder of 3.1 / 3.1.1 is lenient: the encoder's bytes of what it
  // read must be the bytes written.
  std::string again;
  if (Encode(*decoded.Packet, again, level) != TEncodeStatus::Ok || again != aBytes) {
    out.Fault = TypeText(header) + " does not encode back to its own bytes (stray bits or bytes)";
    return out;
  }
  out.Fault = FieldFault(*decoded.Packet, level);
  if (out.Fault.empty()) out.Packet = std::move(decoded.Packet);
  return out;
}

}  // namespace pelko::mqtt::fuzz
