/*
 * Tells which reason codes a packet may carry and what they are called there. Both lookups scan
 * one table whose rows join a code, the set of packets it is defined for as bits, and a name. A
 * code whose meaning depends on the packet has several rows, as 0x00 does.
 */
#include "MQTTReasonCodes.h"

namespace pelko::mqtt {

namespace {

// The enumerator value is the bit number, so it must stay below 16 or the cast drops the bit.
constexpr uint16_t Bit(TPacketType aType) { return static_cast<uint16_t>(1u << static_cast<unsigned>(aType)); }

constexpr uint16_t ConnAck = Bit(TPacketType::ConnAck);
constexpr uint16_t PubAck = Bit(TPacketType::PubAck);
constexpr uint16_t PubRec = Bit(TPacketType::PubRec);
constexpr uint16_t PubRel = Bit(TPacketType::PubRel);
constexpr uint16_t PubComp = Bit(TPacketType::PubComp);
constexpr uint16_t SubAck = Bit(TPacketType::SubAck);
constexpr uint16_t UnsubAck = Bit(TPacketType::UnsubAck);
constexpr uint16_t Disconnect = Bit(TPacketType::Disconnect);
constexpr uint16_t Auth = Bit(TPacketType::Auth);
// Changing this set changes the rows for 0x80, 0x83, 0x87 and 0x91 together.
constexpr uint16_t Acks = PubAck | PubRec | SubAck | UnsubAck;  // where most failures of a request stand

struct TReason {
  uint8_t Code;
  uint16_t Packets;
  std::string_view Name;
};

// Rows that share a code must have no packet in common, since the lookups take the first match.
// From 0x80 on each code has a single row, which the fallback in ReasonCodeName relies on.
constexpr TReason Reasons[] = {
    {0x00, ConnAck | PubAck | PubRec | PubRel | PubComp | UnsubAck | Auth, "Success"},
    {0x00, Disconnect, "Normal disconnection"},
    {0x00, SubAck, "Granted QoS 0"},
    {0x01, SubAck, "Granted QoS 1"},
    {0x02, SubAck, "Granted QoS 2"},
    {0x04, Disconnect, "Disconnect with Will Message"},
    {0x10, PubAck | PubRec, "No matching subscribers"},
    {0x11, UnsubAck, "No subscription existed"},
    {0x18, Auth, "Continue authentication"},
    {0x19, Auth, "Re-authenticate"},
    {0x80, ConnAck | Acks | Disconnect, "Unspecified error"},
    {0x81, ConnAck | Disconnect, "Malformed Packet"},
    {0x82, ConnAck | Disconnect, "Protocol Error"},
    {0x83, ConnAck | Acks | Disconnect, "Implementation specific error"},
    {0x84, ConnAck, "Unsupported Protocol Version"},
    {0x85, ConnAck, "Client Identifier not valid"},
    {0x86, ConnAck, "Bad User Name or Password"},
    {0x87, ConnAck | Acks | Disconnect, "Not authorized"},
    {0x88, ConnAck, "Server unavailable"},
    {0x89, ConnAck | Disconnect, "Server busy"},
    {0x8A, ConnAck, "Banned"},
    {0x8B, Disconnect, "Server shutting down"},
    {0x8C, ConnAck | Disconnect, "Bad authentication method"},
    {0x8D, Disconnect, "Keep Alive timeout"},
    {0x8E, Disconnect, "Session taken over"},
    {0x8F, SubAck | UnsubAck | Disconnect, "Topic Filter invalid"},
    {0x90, ConnAck | PubAck | PubRec | Disconnect, "Topic Name invalid"},
    {0x91, Acks, "Packet Identifier in use"},
    {0x92, PubRel | PubComp, "Packet Identifier not found"},
    {0x93, Disconnect, "Receive Maximum exceeded"},
    {0x94, Disconnect, "Topic Alias invalid"},
    {0x95, ConnAck | Disconnect, "Packet too large"},
    {0x96, Disconnect, "Message rate too high"},
    {0x97, ConnAck | PubAck | PubRec | SubAck | Disconnect, "Quota exceeded"},
    {0x98, Disconnect, "Administrative action"},
    {0x99, ConnAck | PubAck | PubRec | Disconnect, "Payload format invalid"},
    {0x9A, ConnAck | Disconnect, "Retain not supported"},
    {0x9B, ConnAck | Disconnect, "QoS not supported"},
    {0x9C, ConnAck | Disconnect, "Use another server"},
    {0x9D, ConnAck | Disconnect, "Server moved"},
    {0x9E, SubAck | Disconnect, "Shared Subscriptions not supported"},
    {0x9F, ConnAck | Disconnect, "Connection rate exceeded"},
    {0xA0, Disconnect, "Maximum connect time"},
    {0xA1, SubAck | Disconnect, "Subscription Identifiers not supported"},
    {0xA2, SubAck | Disconnect, "Wildcard Subscriptions not supported"},
};

}  // namespace

// Code and packet must match in the same row: for 0x00 in a SUBACK the first two rows have the
// code but not the bit, and the third decides.
bool ReasonCodeDefined(uint8_t aCode, TPacketType aPacket) {
  for (const TReason &r : Reasons)
    if (r.Code == aCode && (r.Packets & Bit(aPacket))) return true;
  return false;
}

std::string_view ReasonCodeName(uint8_t aCode, TPacketType aPacket) {
  // Remembers the name of a row with the right code but another packet, in case no row fits
  // exactly.
  std::string_view any;
  for (const TReason &r : Reasons) {
    if (r.Code != aCode) continue;
    if (r.Packets & Bit(aPacket)) return r.Name;
    any = r.Name;
  }
  // Only failures may borrow a name from other packets: 0x8E asked for a PUBACK gives "Session
  // taken over", while 0x01 gives "" because its meaning belongs to SUBACK. A failure code without
  // a row, such as 0xFF, also gives "".
  return ReasonCodeFailed(aCode) ? any : std::string_view();
}

}  // namespace pelko::mqtt
