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
  ZeroPacketID,    // packet identifier 0 where one goes on the wire
  // MQTT 5
  PropertyNotAllowed,      // a property its packet (or the will) cannot carry
  PropertyRepeated,        // more than one subscription identifier in a SUBSCRIBE
  PropertyOutOfRange,      // see PropertyValueValid
  BadUtf8,                 // a property's text not well-formed UTF-8, or holding U+0000
  ReservedRetainHandling,  // retain handling 3 in a subscription
  OverMaximumPacketSize,   // larger than the maximum packet size given
  NotInProtocol            // AUTH, or the broker connect, at a level that has no such packet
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
TEncodeStatus Encode(const TAuth &aPacket, std::string &aOut);  // NotInProtocol: AUTH is MQTT 5 only

// Encoding at the protocol level of a connection. The fields of MQTT 5
// (reason codes, properties, subscription options) go on the wire at
// TProtocol::V5 only; at 3 and 4 these give the bytes of the overloads above.
// A CONNECT takes the layout of MQTT 5 when its ProtocolLevel is 5 as well.
// At MQTT 5 an acknowledgement, DISCONNECT and AUTH take their shortest form:
// reason code 0 and no properties are left off. aMaximumPacketSize, when not
// 0, is the most bytes the peer takes in one packet; a larger packet is
// refused with OverMaximumPacketSize.
TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut, TProtocol aProtocol,
                     uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut, TProtocol aProtocol,
                     uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPingReq &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TPingResp &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TDisconnect &aPacket, std::string &aOut, TProtocol aProtocol,
                     uint32_t aMaximumPacketSize = 0);
TEncodeStatus Encode(const TAuth &aPacket, std::string &aOut, TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);

// The PUBLISH of aFields with aPayload in place of aFields.Payload, for a
// caller whose payload lies elsewhere.
TEncodeStatus EncodePublish(const TPublish &aFields, std::string_view aPayload, std::string &aOut);
// The same from a topic and a payload that lie elsewhere; appends to aOut.
TEncodeStatus EncodePublish(std::string_view aTopic, std::string_view aPayload, TQos aQos, bool aRetain, bool aDup,
                            uint16_t aPacketID, std::string &aOut);

// Sets or clears the DUP bit (bit 3 of the first byte) of an encoded
// packet; nothing for an empty one.
void SetDup(std::string &aPacket, bool aDup);
// Whether a packet of aType that is sent again carries the DUP bit: a
// PUBLISH always; a PUBREL, SUBSCRIBE or UNSUBSCRIBE only on MQTT 3.1 (3.1.1
// wants their flag bits fixed).
bool DupOnResend(TPacketType aType, TProtocol aProtocol);

}  // namespace pelko::mqtt
