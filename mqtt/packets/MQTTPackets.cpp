/*
 * Names, classifies and compares the MQTT packet values. A packet's type comes from the
 * alternative its variant holds, except that a flag in the connect packet selects the broker
 * connect type. Protocol names and levels are set as a pair, and a type name can depend on the
 * protocol level. The equality operators compare field by field; comparing two TPacket values
 * relies on them once both hold the same alternative. The functions keep no state between calls,
 * so they need no call order.
 */
#include "MQTTPackets.h"

#include <iterator>
#include <tuple>

namespace pelko::mqtt {

namespace {

// The packet type of each TPacket alternative, in variant order.
constexpr TPacketType AlternativeTypes[] = {TPacketType::Connect,     TPacketType::ConnAck,    TPacketType::Publish,
                                            TPacketType::PubAck,      TPacketType::PubRec,     TPacketType::PubRel,
                                            TPacketType::PubComp,     TPacketType::Subscribe,  TPacketType::SubAck,
                                            TPacketType::Unsubscribe, TPacketType::UnsubAck,   TPacketType::PingReq,
                                            TPacketType::PingResp,    TPacketType::Disconnect, TPacketType::Auth};
// Checks the count only: two swapped entries would still compile and give wrong types, so a change
// to the variant's order has to be repeated in the table.
static_assert(std::size(AlternativeTypes) == std::variant_size_v<TPacket>);

}  // namespace

// The view points at a string literal, so it stays valid after the call.
std::string_view ProtocolName(TProtocol aProtocol) { return aProtocol == TProtocol::V31 ? "MQIsdp" : "MQTT"; }

std::string_view PacketTypeName(TPacketType aType) {
  static constexpr std::string_view names[16] = {
      "BROKERCONNECT", "CONNECT", "CONNACK",     "PUBLISH",  "PUBACK",  "PUBREC",   "PUBREL",     "PUBCOMP",
      "SUBSCRIBE",     "SUBACK",  "UNSUBSCRIBE", "UNSUBACK", "PINGREQ", "PINGRESP", "DISCONNECT", "Reserved15"};
  // The mask keeps the index within the 16 entries even for a value cast from a whole byte: 0x13
  // gives 3, "PUBLISH".
  return names[static_cast<uint8_t>(aType) & 0x0F];
}

std::string_view PacketTypeName(TPacketType aType, TProtocol aProtocol) {
  // Auth and Reserved15 are both 15, so either one gives "AUTH" at level 5 and "Reserved15" at 3
  // or 4.
  if (aType == TPacketType::Auth && aProtocol == TProtocol::V5) return "AUTH";
  return PacketTypeName(aType);
}

// Changes name and level together so that they agree: V31 gives "MQIsdp" and 3, V5 gives "MQTT"
// and 5. Other fields, properties included, stay as they were.
void SetProtocol(TConnect &aConnect, TProtocol aProtocol) {
  aConnect.ProtocolName = ProtocolName(aProtocol);
  aConnect.ProtocolLevel = static_cast<uint8_t>(aProtocol);
}

TPacketType TypeOf(const TPacket &aPacket) {
  // The index alone cannot tell the two connects apart: both are alternative 0, which the table
  // maps to Connect.
  if (const auto *connect = std::get_if<TConnect>(&aPacket); connect && connect->Broker)
    return TPacketType::BrokerConnect;
  return AlternativeTypes[aPacket.index()];
}

// std::tie builds tuples of references, so no string is copied. A new field must go into both
// lists at the same position, or values differing only there compare equal.
bool operator==(const TWill &a, const TWill &b) {
  return std::tie(a.Topic, a.Message, a.Qos, a.Retain, a.Properties) ==
         std::tie(b.Topic, b.Message, b.Qos, b.Retain, b.Properties);
}

// An absent user name or password differs from a present empty one, just as their flags differ on
// the wire.
bool operator==(const TConnect &a, const TConnect &b) {
  return std::tie(a.ProtocolName, a.ProtocolLevel, a.ClientID, a.Will, a.UserName, a.Password, a.KeepAlive, a.Clean,
                  a.Broker, a.Properties) == std::tie(b.ProtocolName, b.ProtocolLevel, b.ClientID, b.Will, b.UserName,
                                                      b.Password, b.KeepAlive, b.Clean, b.Broker, b.Properties);
}

bool operator==(const TConnAck &a, const TConnAck &b) {
  return a.SessionPresent == b.SessionPresent && a.ReturnCode == b.ReturnCode && a.Properties == b.Properties;
}

// Dup and PacketID count at every QoS, so a resent PUBLISH with Dup set is unequal to its first
// sending.
bool operator==(const TPublish &a, const TPublish &b) {
  return std::tie(a.Topic, a.Payload, a.Qos, a.Retain, a.Dup, a.PacketID, a.Properties) ==
         std::tie(b.Topic, b.Payload, b.Qos, b.Retain, b.Dup, b.PacketID, b.Properties);
}

bool operator==(const TPubAck &a, const TPubAck &b) {
  return std::tie(a.PacketID, a.ReasonCode, a.Properties) == std::tie(b.PacketID, b.ReasonCode, b.Properties);
}
bool operator==(const TPubRec &a, const TPubRec &b) {
  return std::tie(a.PacketID, a.ReasonCode, a.Properties) == std::tie(b.PacketID, b.ReasonCode, b.Properties);
}
bool operator==(const TPubRel &a, const TPubRel &b) {
  return std::tie(a.PacketID, a.Dup, a.ReasonCode, a.Properties) ==
         std::tie(b.PacketID, b.Dup, b.ReasonCode, b.Properties);
}
bool operator==(const TPubComp &a, const TPubComp &b) {
  return std::tie(a.PacketID, a.ReasonCode, a.Properties) == std::tie(b.PacketID, b.ReasonCode, b.Properties);
}
bool operator==(const TUnsubAck &a, const TUnsubAck &b) {
  return std::tie(a.PacketID, a.ReasonCodes, a.Properties) == std::tie(b.PacketID, b.ReasonCodes, b.Properties);
}

bool operator==(const TSubscription &a, const TSubscription &b) {
  return std::tie(a.Filter, a.Qos, a.NoLocal, a.RetainAsPublished, a.RetainHandling) ==
         std::tie(b.Filter, b.Qos, b.NoLocal, b.RetainAsPublished, b.RetainHandling);
}

// Subscriptions compare in order: filters "a", "b" are unequal to "b", "a".
bool operator==(const TSubscribe &a, const TSubscribe &b) {
  return std::tie(a.PacketID, a.Subscriptions, a.Dup, a.Properties) ==
         std::tie(b.PacketID, b.Subscriptions, b.Dup, b.Properties);
}

bool operator==(const TSubAck &a, const TSubAck &b) {
  return std::tie(a.PacketID, a.ReturnCodes, a.Properties) == std::tie(b.PacketID, b.ReturnCodes, b.Properties);
}

bool operator==(const TUnsubscribe &a, const TUnsubscribe &b) {
  return std::tie(a.PacketID, a.Filters, a.Dup, a.Properties) == std::tie(b.PacketID, b.Filters, b.Dup, b.Properties);
}

bool operator==(const TDisconnect &a, const TDisconnect &b) {
  return a.ReasonCode == b.ReasonCode && a.Properties == b.Properties;
}
bool operator==(const TAuth &a, const TAuth &b) { return a.ReasonCode == b.ReasonCode && a.Properties == b.Properties; }

}  // namespace pelko::mqtt
