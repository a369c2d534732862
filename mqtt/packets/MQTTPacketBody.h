#pragma once

// Decoding one received packet from its fixed-header byte and its whole body.
// At levels 3 and 4 lenient as MQTT 3.1 peers expect: fields that run past the
// end of the body read as 0 or empty (a string whose length runs past the end
// consumes only its two length bytes), fixed-header flags other than
// PUBLISH's and PUBREL's, SUBSCRIBE's and UNSUBSCRIBE's DUP are ignored, and a
// body that breaks its packet's size rule is dropped with the reason.
// At level 5 strict, as MQTT 5 asks: a field running past the body, bytes
// after the last field, reserved bits set, and a property that is unknown for
// its packet, repeated or malformed all drop the packet with the reason. A
// CONNACK of two bytes is taken, without properties: it is how a broker that
// speaks only 3.1.1 refuses level 5 (return code 1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MQTTPackets.h"

namespace pelko::mqtt {

// Why a received packet was dropped.
enum class TMalformed : uint8_t {
  None,
  LengthTooLong,  // a fifth remaining-length byte: the stream's framing is lost
  ReservedType,   // packet type 15
  WrongLength,    // a packet of fixed size (2, or 0 for PINGREQ, PINGRESP, DISCONNECT) with another length
  TooShort,       // a body shorter than its packet's least: empty, or a PUBLISH without room for its fields
  // Set by the decoder's maximum packet size, at any level; the body is skipped.
  PacketTooLarge,
  // MQTT 5 only.
  ReservedTypeZero,    // packet type 0
  ReservedBits,        // fixed-header flags, CONNECT flags or subscription options with reserved values
  TrailingBytes,       // bytes after the packet's last field
  BadVariableInteger,  // a variable byte integer with a fifth byte
  NoTopicFilter,       // a SUBSCRIBE or UNSUBSCRIBE without a topic filter
  PropertyNotAllowed,  // a property unknown, or not allowed in its packet
  PropertyRepeated,    // a property given twice where it may stand once
  PropertyOutOfRange,  // see PropertyValueValid
  PropertyOverrun,     // a property running past the property length
  BadUtf8              // a property's text not well-formed UTF-8, or holding U+0000
};

std::string_view MalformedText(TMalformed aReason);
// Whether a fixed-header byte carries the flags its packet type fixes (MQTT
// 3.1.1 and 5; 3.1 leaves them loose): PUBLISH any but QoS 3, PUBREL,
// SUBSCRIBE and UNSUBSCRIBE 0010, the others 0000.
bool FixedHeaderFlagsValid(uint8_t aHeader);
// Whether the next packet can no longer be found: the owner should drop the connection.
bool FramingLost(TMalformed aReason);

// The outcome of one received packet: its value, or why it was dropped.
struct TDecoded {
  uint8_t Header = 0;  // the fixed-header byte as received
  TMalformed Malformed = TMalformed::None;
  std::optional<TPacket> Packet;      // present exactly when Malformed is None
  uint8_t Property = 0;               // the property identifier a Property* or BadUtf8 reason concerns; else 0
  TProtocol Level = TProtocol::V311;  // the level it was decoded at; V311 for 3.1 and 3.1.1 alike

  bool Ok() const { return Malformed == TMalformed::None; }
};

// Decodes into aOut, replacing what it held; a caller that decodes packet
// after packet into one TDecoded builds no outcome afresh.
void DecodeBody(uint8_t aHeader, std::string_view aBody, TDecoded &aOut);
// The same at a protocol level: 3 and 4 decode as above. At 5, a CONNECT
// whose level byte is not 5 is decoded as above as well.
void DecodeBody(uint8_t aHeader, std::string_view aBody, TDecoded &aOut, TProtocol aProtocol);

// A PUBLISH whose payload is gathered apart from its fields: the size of the
// fields part (topic and identifier) of a body of aBodySize bytes whose topic
// length field reads aTopicLength; and the decoding of that part, leaving the
// payload to the caller, who sets it. Null when the body is dropped.
size_t PublishFieldsSize(uint8_t aHeader, uint16_t aTopicLength, size_t aBodySize);
TPublish *DecodePublishFields(uint8_t aHeader, std::string_view aFields, size_t aBodySize, TDecoded &aOut);
// The same at a protocol level; at 5 the fields part ends with the properties.
// The size is known as far as aGathered, the front of the fields part, tells
// it: gather up to the size returned and ask again until it no longer grows.
size_t PublishFieldsSize(uint8_t aHeader, std::string_view aGathered, size_t aBodySize, TProtocol aProtocol);
TPublish *DecodePublishFields(uint8_t aHeader, std::string_view aFields, size_t aBodySize, TDecoded &aOut,
                              TProtocol aProtocol);

}  // namespace pelko::mqtt
