#pragma once

// Encoding a packet value: a pure function that appends the packet's bytes
// to the caller's buffer, or refuses a value the wire cannot carry and
// leaves the buffer as it was.

#include <cstdint>
#include <string>
#include <string_view>

#include "MQTTPackets.h"

namespace pelko::mqtt {

enum class TEncodeStatus : uint8_t {
  Ok,
  StringTooLong,   // a string over MaxStringLength bytes
  PacketTooLarge,  // a remaining length over MaxRemainingLength
  EmptyTopic,      // a PUBLISH topic, will topic or topic filter without characters
  EmptyTopicList,  // a SUBSCRIBE or UNSUBSCRIBE without a topic filter
  ReservedQos,     // QoS 3 in a PUBLISH, a will or a subscription
  ZeroPacketID     // packet identifier 0 where one goes on the wire
};

std::string_view EncodeStatusText(TEncodeStatus aStatus);

// One overload per packet, so that encoding a PUBLISH never copies its payload
// into a TPacket first.
TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut);
TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut);
TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut);
TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut);
TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut);
TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut);
TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPingReq &aPacket, std::string &aOut);
TEncodeStatus Encode(const TPingResp &aPacket, std::string &aOut);
TEncodeStatus Encode(const TDisconnect &aPacket, std::string &aOut);
// The PUBLISH of aFields with aPayload in place of aFields.Payload, for a
// caller whose payload lies elsewhere.
TEncodeStatus EncodePublish(const TPublish &aFields, std::string_view aPayload, std::string &aOut);

}  // namespace pelko::mqtt
