#pragma once

// MQTT 3.1 / 3.1.1 / 5 control packets as plain values: one struct per packet
// type with every field of the wire, and TPacket holding any one of them.
// Members are appended, never reordered: the fields of version 5 (reason
// codes, properties, subscription options) come last, with defaults that
// leave the values of 3.1 and 3.1.1 as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MQTTProperties.h"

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
  Reserved15 = 15,
  Auth = 15  // MQTT 5 only
};

// Quality-of-service levels; the value is the QoS number on the wire.
enum class TQos : uint8_t { AtMostOnce = 0, AtLeastOnce = 1, ExactlyOnce = 2, Reserved3 = 3 };

// Wire limits.
constexpr size_t MaxStringLength = 65535;           // bytes in one string
constexpr uint32_t MaxRemainingLength = 268435455;  // four remaining-length bytes

// Protocol versions, by their level byte in CONNECT.
enum class TProtocol : uint8_t { V31 = 3, V311 = 4, V5 = 5 };

// "MQIsdp" for 3.1, "MQTT" for 3.1.1 and 5.
std::string_view ProtocolName(TProtocol aProtocol);
// "CONNECT", "PUBLISH", ... as the monitor lines name them; "BROKERCONNECT" for type 0.
std::string_view PacketTypeName(TPacketType aType);
// The same at a protocol level: at 5, type 15 is "AUTH".
std::string_view PacketTypeName(TPacketType aType, TProtocol aProtocol);

struct TWill {
  std::string Topic;
  std::string Message;
  TQos Qos = TQos::AtMostOnce;
  bool Retain = false;
  TProperties Properties{};  // MQTT 5: will delay, message expiry, content type, ...
};

struct TConnect {
  std::string ProtocolName = "MQIsdp";
  uint8_t ProtocolLevel = 3;
  std::string ClientID;
  std::optional<TWill> Will;
  std::optional<std::string> UserName;  // present: flag 0x80 and the string, even when empty
  std::optional<std::string> Password;  // present: flag 0x40 and the string, even when empty
  uint16_t KeepAlive = 0;               // seconds
  bool Clean = false;                   // clean start at MQTT 5
  bool Broker = false;                  // sent as packet type 0, the broker connect
  TProperties Properties{};             // MQTT 5
};

// Sets the protocol name and level of aConnect.
void SetProtocol(TConnect &aConnect, TProtocol aProtocol);

struct TConnAck {
  bool SessionPresent = false;
  uint8_t ReturnCode = 0;    // the reason code at MQTT 5
  TProperties Properties{};  // MQTT 5
};

struct TPublish {
  std::string Topic;
  std::string Payload;
  TQos Qos = TQos::AtMostOnce;
  bool Retain = false;
  bool Dup = false;
  uint16_t PacketID = 0;     // on the wire at QoS 1 and 2 only; 0 when decoded at QoS 0
  TProperties Properties{};  // MQTT 5
};

// MQTT 5 acknowledgements carry a reason code (0, success, is left off the
// wire with empty properties) and properties.
struct TPubAck {
  uint16_t PacketID = 0;
  uint8_t ReasonCode = 0;
  TProperties Properties{};
};

struct TPubRec {
  uint16_t PacketID = 0;
  uint8_t ReasonCode = 0;
  TProperties Properties{};
};

struct TPubRel {
  uint16_t PacketID = 0;
  bool Dup = false;  // 3.1 only: MQTT 5 fixes the flags of PUBREL
  uint8_t ReasonCode = 0;
  TProperties Properties{};
};

struct TPubComp {
  uint16_t PacketID = 0;
  uint8_t ReasonCode = 0;
  TProperties Properties{};
};

// Which retained messages a subscription gets (MQTT 5).
enum class TRetainHandling : uint8_t { SendOnSubscribe = 0, SendOnNewSubscribe = 1, DoNotSend = 2, Reserved3 = 3 };

struct TSubscription {
  std::string Filter;
  TQos Qos = TQos::AtMostOnce;  // requested
  // MQTT 5 subscription options.
  bool NoLocal = false;            // not our own publishes
  bool RetainAsPublished = false;  // the retain flag as the publisher set it
  TRetainHandling RetainHandling = TRetainHandling::SendOnSubscribe;
};

struct TSubscribe {
  uint16_t PacketID = 0;
  std::vector<TSubscription> Subscriptions;
  bool Dup = false;          // 3.1 only: MQTT 5 fixes the flags of SUBSCRIBE
  TProperties Properties{};  // MQTT 5: a subscription identifier, user properties
};

// SUBACK return code of a refused subscription (MQTT 3.1.1).
constexpr uint8_t SubAckFailure = 0x80;

struct TSubAck {
  uint16_t PacketID = 0;
  std::vector<uint8_t> ReturnCodes;  // as on the wire: granted QoS 0-2, or SubAckFailure; reason codes at MQTT 5
  TProperties Properties{};          // MQTT 5
};

struct TUnsubscribe {
  uint16_t PacketID = 0;
  std::vector<std::string> Filters;
  bool Dup = false;          // 3.1 only: MQTT 5 fixes the flags of UNSUBSCRIBE
  TProperties Properties{};  // MQTT 5
};

struct TUnsubAck {
  uint16_t PacketID = 0;
  std::vector<uint8_t> ReasonCodes{};  // MQTT 5: one per filter
  TProperties Properties{};            // MQTT 5
};

struct TPingReq {};
struct TPingResp {};

struct TDisconnect {
  uint8_t ReasonCode = 0;    // MQTT 5; 0 is a normal disconnection
  TProperties Properties{};  // MQTT 5
};

// MQTT 5 authentication exchange.
struct TAuth {
  uint8_t ReasonCode = 0;
  TProperties Properties{};
};

using TPacket = std::variant<TConnect, TConnAck, TPublish, TPubAck, TPubRec, TPubRel, TPubComp, TSubscribe, TSubAck,
                             TUnsubscribe, TUnsubAck, TPingReq, TPingResp, TDisconnect, TAuth>;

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
bool operator==(const TDisconnect &a, const TDisconnect &b);
bool operator==(const TAuth &a, const TAuth &b);

}  // namespace pelko::mqtt
