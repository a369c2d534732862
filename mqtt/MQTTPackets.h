#pragma once

// MQTT 3.1 / 3.1.1 control packets as plain values: one struct per packet
// type with every field of the wire, and TPacket holding any one of them.
// Members are appended, never reordered, so later protocol versions can add
// fields (reason codes, properties) with defaults that leave these as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelko::mqtt {

// Control packet types; the value is the type number on the wire (bits 7-4
// of the first byte). Type 0 is this system's broker connect.
enum class TPacketType : uint8_t {
  BrokerConnect = 0,
  Connect = 1,
  ConnAck = 2,
  Publish = 3,
  PubAck = 4,
  PubRec = 5,
  PubRel = 6,
  PubComp = 7,
  Subscribe = 8,
  SubAck = 9,
  Unsubscribe = 10,
  UnsubAck = 11,
  PingReq = 12,
  PingResp = 13,
  Disconnect = 14,
  Reserved15 = 15
};

// Quality-of-service levels; the value is the QoS number on the wire.
enum class TQos : uint8_t { AtMostOnce = 0, AtLeastOnce = 1, ExactlyOnce = 2, Reserved3 = 3 };

// Wire limits.
constexpr size_t MaxStringLength = 65535;           // bytes in one string
constexpr uint32_t MaxRemainingLength = 268435455;  // four remaining-length bytes

// Protocol versions, by their level byte in CONNECT.
enum class TProtocol : uint8_t { V31 = 3, V311 = 4 };

// "MQIsdp" for 3.1, "MQTT" for 3.1.1.
std::string_view ProtocolName(TProtocol aProtocol);
// "CONNECT", "PUBLISH", ... as the monitor lines name them; "BROKERCONNECT" for type 0.
std::string_view PacketTypeName(TPacketType aType);

struct TWill {
  std::string Topic;
  std::string Message;
  TQos Qos = TQos::AtMostOnce;
  bool Retain = false;
};

struct TConnect {
  std::string ProtocolName = "MQIsdp";
  uint8_t ProtocolLevel = 3;
  std::string ClientID;
  std::optional<TWill> Will;
  std::optional<std::string> UserName;  // present: flag 0x80 and the string, even when empty
  std::optional<std::string> Password;  // present: flag 0x40 and the string, even when empty
  uint16_t KeepAlive = 0;               // seconds
  bool Clean = false;
  bool Broker = false;  // sent as packet type 0, the broker connect
};

// Sets the protocol name and level of aConnect.
void SetProtocol(TConnect &aConnect, TProtocol aProtocol);

struct TConnAck {
  bool SessionPresent = false;
  uint8_t ReturnCode = 0;
};

struct TPublish {
  std::string Topic;
  std::string Payload;
  TQos Qos = TQos::AtMostOnce;
  bool Retain = false;
  bool Dup = false;
  uint16_t PacketID = 0;  // on the wire at QoS 1 and 2 only; 0 when decoded at QoS 0
};

struct TPubAck {
  uint16_t PacketID = 0;
};

struct TPubRec {
  uint16_t PacketID = 0;
};

struct TPubRel {
  uint16_t PacketID = 0;
  bool Dup = false;
};

struct TPubComp {
  uint16_t PacketID = 0;
};

struct TSubscription {
  std::string Filter;
  TQos Qos = TQos::AtMostOnce;  // requested
};

struct TSubscribe {
  uint16_t PacketID = 0;
  std::vector<TSubscription> Subscriptions;
  bool Dup = false;
};

// SUBACK return code of a refused subscription (MQTT 3.1.1).
constexpr uint8_t SubAckFailure = 0x80;

struct TSubAck {
  uint16_t PacketID = 0;
  std::vector<uint8_t> ReturnCodes;  // as on the wire: granted QoS 0-2, or SubAckFailure
};

struct TUnsubscribe {
  uint16_t PacketID = 0;
  std::vector<std::string> Filters;
  bool Dup = false;
};

struct TUnsubAck {
  uint16_t PacketID = 0;
};

struct TPingReq {};
struct TPingResp {};
struct TDisconnect {};

using TPacket = std::variant<TConnect, TConnAck, TPublish, TPubAck, TPubRec, TPubRel, TPubComp, TSubscribe, TSubAck,
                             TUnsubscribe, TUnsubAck, TPingReq, TPingResp, TDisconnect>;

// The packet type on the wire; BrokerConnect for a TConnect with Broker set.
TPacketType TypeOf(const TPacket &aPacket);

bool operator==(const TWill &a, const TWill &b);
bool operator==(const TConnect &a, const TConnect &b);
bool operator==(const TConnAck &a, const TConnAck &b);
bool operator==(const TPublish &a, const TPublish &b);
bool operator==(const TPubAck &a, const TPubAck &b);
bool operator==(const TPubRec &a, const TPubRec &b);
bool operator==(const TPubRel &a, const TPubRel &b);
bool operator==(const TPubComp &a, const TPubComp &b);
bool operator==(const TSubscription &a, const TSubscription &b);
bool operator==(const TSubscribe &a, const TSubscribe &b);
bool operator==(const TSubAck &a, const TSubAck &b);
bool operator==(const TUnsubscribe &a, const TUnsubscribe &b);
bool operator==(const TUnsubAck &a, const TUnsubAck &b);
inline bool operator==(const TPingReq &, const TPingReq &) { return true; }
inline bool operator==(const TPingResp &, const TPingResp &) { return true; }
inline bool operator==(const TDisconnect &, const TDisconnect &) { return true; }

}  // namespace pelko::mqtt
