/*
 * Pins MQTT 5 packets to literal wire bytes in both directions, then checks how the decoder and
 * encoder treat input that breaks the standard. Small builders make packet values, and tables of
 * cases feed parameterized tests. The table of valid packets also supplies the stream that is cut
 * into chunks and the comparison with MQTT 3.1.1. Decoder outcomes are mostly compared as lines of
 * text, so a case lists what a whole byte sequence yields, dropped packets included. Further tests
 * cover size limits, memory use while skipping, and the names of reason codes.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CodecTrace.h"
#include "MQTTPacketDecoder.h"
#include "MQTTReasonCodes.h"
#include "PacketTestSupport.h"

// Weak, so the program links without a sanitizer runtime; the address is then null, and
// AllocatedBytes() tests it before calling.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace pelko::mqtt;
using TLines = std::vector<std::string>;

constexpr TProtocol V5 = TProtocol::V5;

// Encodes at MQTT 5 and returns the bytes. A refusal is a non-fatal failure that names the packet
// and the status, so the caller goes on with whatever is in the string.
std::string Encoded5(const TPacket &aPacket, uint32_t aMaximumPacketSize = 0) {
  std::string out;
  const TEncodeStatus status = Encode(aPacket, out, V5, aMaximumPacketSize);
  EXPECT_EQ(status, TEncodeStatus::Ok) << Describe(aPacket) << ": " << EncodeStatusText(status);
  return out;
}

// Feeds the bytes as a single chunk to a fresh decoder at MQTT 5, so no state carries over between
// calls. A maximum of 0 is the default, used where a test sets no limit.
TLines Decode5(std::string_view aBytes, uint32_t aMaximumPacketSize = 0) {
  return DecodeChunks({aBytes}, V5, aMaximumPacketSize);
}

// The CONNECT value carries its own protocol level, set here first; it is separate from the level
// passed to Encode().
TConnect Connect5(std::string aClientID, uint16_t aKeepAlive, bool aCleanStart) {
  TConnect c;
  SetProtocol(c, V5);
  c.ClientID = std::move(aClientID);
  c.KeepAlive = aKeepAlive;
  c.Clean = aCleanStart;
  return c;
}

// Fills both property sets of a CONNECT, its own and the will's. TopicAliasMaximum is set to 0 on
// purpose: a property that is present with value 0 still goes on the wire, as 22 00 00 in the
// expected bytes, unlike one left unset.
TConnect FullConnect5() {
  TConnect c = Connect5("c", 10, true);
  c.Properties.SessionExpiryInterval = 3600;
  c.Properties.ReceiveMaximum = 20;
  c.Properties.MaximumPacketSize = 1048576;
  c.Properties.TopicAliasMaximum = 0;
  c.Properties.RequestProblemInformation = true;
  c.Properties.UserProperties = {{"a", "b"}};
  c.Will = TWill{"w", "bye", TQos::AtLeastOnce, true};
  c.Will->Properties.WillDelayInterval = 10;
  c.Will->Properties.PayloadFormatIndicator = 1;
  c.Will->Properties.ContentType = "t";
  c.UserName = "u";
  c.Password = "p";
  return c;
}

// At QoS 0 the callers pass packet identifier 0, and the expected bytes then hold none: topic "a"
// with payload "x" is 30 05 00 01 61 00 78, where the 00 before 78 is the property length.
TPublish Publish(std::string aTopic, std::string aPayload, TQos aQos, uint16_t anID) {
  TPublish p;
  p.Topic = std::move(aTopic);
  p.Payload = std::move(aPayload);
  p.Qos = aQos;
  p.PacketID = anID;
  return p;
}

// The encoded size, 51 bytes, is relied on by the maximum packet size test, so a change here moves
// the limits there too. The two user properties share the name "k" because repeats of this
// property are legal and must survive in order.
TPublish FullPublish5() {
  TPublish p = Publish("a/b", "hi", TQos::AtLeastOnce, 10);
  p.Properties.PayloadFormatIndicator = 1;
  p.Properties.MessageExpiryInterval = 60;
  p.Properties.ContentType = "t";
  p.Properties.ResponseTopic = "r";
  // The explicit length keeps the leading NUL; built from the literal alone, the string would be
  // empty.
  p.Properties.CorrelationData = std::string("\0\1", 2);
  // One identifier on each side of the one-byte limit of 127: 1 is written as 01, and 200 = 72 + 1
  // * 128 as C8 01.
  p.Properties.SubscriptionIdentifiers = {1, 200};
  p.Properties.UserProperties = {{"k", "v"}, {"k", "w"}};
  return p;
}

// A property set holding just a reason string, short enough to sit inside a braced packet value.
TProperties ReasonString(std::string aText) {
  TProperties p;
  p.ReasonString = std::move(aText);
  return p;
}

TProperties UserProperty(std::string aName, std::string aValue) {
  TProperties p;
  p.UserProperties = {{std::move(aName), std::move(aValue)}};
  return p;
}

// A value at MQTT 5, its bytes on the wire, and back: every packet type, with
// the shortest forms of the acknowledgements, DISCONNECT and AUTH.
struct TBytesCase {
  // Becomes part of the gtest test name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char *Name;
  // Builds a new value on each call, so tests that share the table can't alter one another's
  // packets.
  std::function<TPacket()> Value;
  // Compared as text with the output of Hex(), so it must keep the same form: upper-case digit
  // pairs with single spaces between them.
  const char *Hex;
};

// Three tests walk this table, so an entry must encode at MQTT 5, decode to exactly one packet and
// stay within MixedMaximum. The short forms differ by type: an acknowledgement or DISCONNECT with
// a reason but no properties ends at the reason code (E0 01 04), while AUTH still adds a zero
// property length (F0 02 19 00).
const TBytesCase BytesCases[] = {
    {"ConnectMinimal", [] { return Connect5("abc", 60, true); },
     "10 10 00 04 4D 51 54 54 05 02 00 3C 00 00 03 61 62 63"},
    {"ConnectPropertiesWillUserPassword", [] { return FullConnect5(); },
     "10 41 00 04 4D 51 54 54 05 EE 00 0A 19 11 00 00 0E 10 17 01 21 00 14 22 00 00 26 00 01 61 00 01 62 27 00 10 "
     "00 00 00 01 63 0B 01 01 03 00 01 74 18 00 00 00 0A 00 01 77 00 03 62 79 65 00 01 75 00 01 70"},
    {"ConnectPasswordWithoutUserName",
     [] {
       // MQTT 5 allows a password without a user name, which 3.1.1 forbids. The flags byte is then
       // 0x40 alone, as clean start is off too.
       TConnect c = Connect5("", 0, false);
       c.Password = "p";
       return c;
     },
     "10 10 00 04 4D 51 54 54 05 40 00 00 00 00 00 00 01 70"},
    {"ConnAckEveryServerProperty",
     [] {
       // The booleans mix true and false so that a property present as false is seen on the wire:
       // 25 00 for RetainAvailable, 29 00 for SubscriptionIdentifierAvailable.
       TConnAck c{true, 0};
       c.Properties.AssignedClientIdentifier = "id1";
       c.Properties.ServerKeepAlive = 30;
       c.Properties.ReceiveMaximum = 10;
       c.Properties.TopicAliasMaximum = 5;
       c.Properties.MaximumQos = 1;
       c.Properties.RetainAvailable = false;
       c.Properties.MaximumPacketSize = 65536;
       c.Properties.WildcardSubscriptionAvailable = true;
       c.Properties.SubscriptionIdentifierAvailable = false;
       c.Properties.SharedSubscriptionAvailable = true;
       return c;
     },
     "20 21 01 00 1E 12 00 03 69 64 31 13 00 1E 21 00 0A 22 00 05 24 01 25 00 27 00 01 00 00 28 01 29 00 2A 01"},
    {"ConnAckRefusedWithReasonAndReference",
     [] {
       // The reason string is assigned first, yet the server reference comes first on the wire (1C
       // before 1F): properties are expected in ascending order of identifier, whatever the order
       // of assignment.
       TConnAck c{false, 0x87};
       c.Properties.ReasonString = "no";
       c.Properties.ServerReference = "s";
       return c;
     },
     "20 0C 00 87 09 1C 00 01 73 1F 00 02 6E 6F"},
    {"ConnAckWithoutProperties",
     [] {
       // CONNACK has no shortened form at MQTT 5, so the zero property length stays even on
       // success.
       return TConnAck{false, 0};
     },
     "20 03 00 00 00"},
    {"PublishEveryMessageProperty", [] { return FullPublish5(); },
     "32 31 00 03 61 2F 62 00 0A 27 01 01 02 00 00 00 3C 03 00 01 74 08 00 01 72 09 00 02 00 01 0B 01 0B C8 01 26 00 "
     "01 6B 00 01 76 26 00 01 6B 00 01 77 68 69"},
    {"PublishQos0WithoutProperties", [] { return Publish("a", "x", TQos::AtMostOnce, 0); }, "30 05 00 01 61 00 78"},
    {"PublishFourByteSubscriptionIdentifierAndFourByteCharacter",
     [] {
       // 268435455 is the largest value four bytes of a variable byte integer can hold, written FF
       // FF FF 7F. The content type counts five bytes for two characters, since string lengths on
       // the wire are in bytes.
       TPublish p = Publish("a", "x", TQos::AtMostOnce, 0);
       p.Properties.ContentType = "A\xF0\xAA\x9B\x94";  // U+0041 U+2A6D4
       p.Properties.SubscriptionIdentifiers = {268435455};
       return p;
     },
     "30 12 00 01 61 0D 03 00 05 41 F0 AA 9B 94 0B FF FF FF 7F 78"},
    {"PublishTopicAliasWithoutTopic",
     [] {
       // An empty topic is legal here because an alias takes its place; without one the encoder
       // refuses it, as the EmptyTopicWithoutAlias case checks.
       TPublish p = Publish("", "", TQos::AtMostOnce, 0);
       p.Properties.TopicAlias = 3;
       return p;
     },
     "30 06 00 00 03 23 00 03"},
    {"PubAckSuccessShortest", [] { return TPubAck{7}; }, "40 02 00 07"},
    {"PubAckReasonOnly",
     [] {
       return TPubAck{7, 0x10};
     },
     "40 03 00 07 10"},
    {"PubAckReasonString",
     [] {
       // With properties present the property length appears: 04 covers identifier 1F, the two
       // length bytes and "x".
       return TPubAck{7, 0x87, ReasonString("x")};
     },
     "40 08 00 07 87 04 1F 00 01 78"},
    {"PubRecFailure",
     [] {
       return TPubRec{8, 0x80};
     },
     "50 03 00 08 80"},
    {"PubRelNotFound",
     [] {
       // The second member is the DUP flag and the reason code comes third, unlike in the other
       // acknowledgements. Leaving out the false would put 0x92 in the flag's place.
       return TPubRel{9, false, 0x92};
     },
     "62 03 00 09 92"},
    {"PubCompSuccessWithUserProperty",
     [] {
       // Success is normally left out, but the reason code 00 must be written here because the
       // properties come after it.
       return TPubComp{9, 0, UserProperty("a", "b")};
     },
     "70 0B 00 09 00 07 26 00 01 61 00 01 62"},
    {"SubscribeOptionsAndIdentifier",
     [] {
       // The options bytes add up from the fields: QoS 1, 0x04 and 0x08 for the two flags, and
       // retain handling 2 shifted left by four give 0x2D; QoS 2 with retain handling 1 gives
       // 0x12.
       TSubscribe s{1,
                    {{"a/b", TQos::AtLeastOnce, true, true, TRetainHandling::DoNotSend},
                     {"c", TQos::ExactlyOnce, false, false, TRetainHandling::SendOnNewSubscribe}}};
       s.Properties.SubscriptionIdentifiers = {5};
       return s;
     },
     "82 0F 00 01 02 0B 05 00 03 61 2F 62 2D 00 01 63 12"},
    {"SubAckReasonCodes",
     [] {
       return TSubAck{1, {0x01, 0x02, 0x87, 0x9E}, ReasonString("r")};
     },
     "90 0B 00 01 04 1F 00 01 72 01 02 87 9E"},
    {"Unsubscribe",
     [] {
       // The false is the DUP flag, which MQTT 5 doesn't use; the test on fixed header flags sets
       // it to true.
       return TUnsubscribe{2, {"a/b", "c"}, false, UserProperty("a", "b")};
     },
     "A2 12 00 02 07 26 00 01 61 00 01 62 00 03 61 2F 62 00 01 63"},
    {"UnsubAckReasonCodes",
     [] {
       return TUnsubAck{2, {0x00, 0x11}};
     },
     "B0 05 00 02 00 00 11"},
    {"PingReq", [] { return TPingReq{}; }, "C0 00"},
    {"PingResp", [] { return TPingResp{}; }, "D0 00"},
    {"DisconnectNormalShortest", [] { return TDisconnect{}; }, "E0 00"},
    {"DisconnectWithWillReasonOnly", [] { return TDisconnect{0x04}; }, "E0 01 04"},
    {"DisconnectSessionTakenOver",
     [] {
       TDisconnect d{0x8E, ReasonString("taken")};
       d.Properties.ServerReference = "s";
       return d;
     },
     "E0 0E 8E 0C 1C 00 01 73 1F 00 05 74 61 6B 65 6E"},
    {"AuthSuccessShortest", [] { return TAuth{}; }, "F0 00"},
    {"AuthReasonCodeTakesAPropertyLength", [] { return TAuth{0x19}; }, "F0 02 19 00"},
    {"AuthContinue",
     [] {
       TAuth a{0x18};
       a.Properties.AuthenticationMethod = "SCRAM";
       a.Properties.AuthenticationData = "\x01";
       return a;
     },
     "F0 0E 18 0C 15 00 05 53 43 52 41 4D 16 00 01 01"},
};

// Found by gtest through argument-dependent lookup, so it must stay in the namespace of
// TBytesCase. It makes a failure print the case's name in place of a raw dump of the struct.
void PrintTo(const TBytesCase &c, std::ostream *os) { *os << c.Name; }

class Packet5Bytes : public ::testing::TestWithParam<TBytesCase> {};

// Encoding and decoding are each held against the literal bytes. A round trip alone would pass if
// both sides shared the same mistake.
TEST_P(Packet5Bytes, EncodesToTheWireAndDecodesBack) {
  const TBytesCase &c = GetParam();
  const TPacket value = c.Value();
  EXPECT_EQ(Hex(Encoded5(value)), c.Hex);

  const std::string bytes = Unhex(c.Hex);
  // A view into bytes, which must outlive it. Next() moves it forward past what it consumes, so an
  // empty view at the end shows that the packet was taken to its last byte.
  std::string_view input = bytes;
  TPacketDecoder decoder(V5);
  TDecoded decoded;
  // Both checks are fatal because the next comparison dereferences the packet, which a malformed
  // outcome doesn't have.
  ASSERT_TRUE(decoder.Next(input, decoded));
  ASSERT_TRUE(decoded.Ok()) << Describe(decoded);
  EXPECT_EQ(*decoded.Packet, value);
  // The packet type is the high half of the first byte. The cast to uint8_t comes before the shift
  // because char may be signed: 0x82 would be -126 and shift to -8 instead of 8.
  EXPECT_EQ(TypeOf(value), static_cast<TPacketType>(static_cast<uint8_t>(bytes[0]) >> 4));
  EXPECT_TRUE(input.empty());
}

INSTANTIATE_TEST_SUITE_P(Packets, Packet5Bytes, ::testing::ValuesIn(BytesCases),
                         [](const auto &info) { return std::string(info.param.Name); });

// Builds the line expected for a dropped packet, for example "malformed 40: ... (property 0x05)".
// The reason's wording comes from MalformedText(), so cases don't depend on it; the header byte
// and property are spelled out by the case. Without a property the suffix is left out.
std::string Dropped(const char *aHeaderHex, TMalformed aReason, const char *aProperty = nullptr) {
  return std::string("malformed ") + aHeaderHex + ": " + std::string(MalformedText(aReason)) +
         (aProperty ? std::string(" (property ") + aProperty + ")" : "");
}

// Where a length is wrong, the reason depends on which limit is crossed. In 40 05 00 07 00 09 1F
// the property length 9 exceeds the single byte left in the body: TooShort, with no property
// named. In 40 08 00 07 00 04 1F 00 05 61 the four property bytes fit, but the string inside
// claims five bytes where one is left: PropertyOverrun, naming 0x1F.
struct TDecodeCase {
  const char *Name;
  // May hold several packets in a row, which go to the decoder in one chunk.
  const char *Hex;
  // One line per outcome, in order. The lists are compared whole, so an extra or missing outcome
  // fails as well as a wrong one.
  TLines Expected;
};

// What MQTT 5 makes malformed, with the reason and the property concerned;
// the packet after a dropped one is decoded. Longer forms than the shortest
// are accepted.
const TDecodeCase DecodeCases[] = {
    {"AckLongFormsOfSuccess",
     "40 04 00 07 00 00 62 04 00 09 92 00 E0 02 00 00 F0 02 00 00",
     {"PUBACK 7", "PUBREL 9 dup=NO rc=0x92", "DISCONNECT", "AUTH"}},
    {"ConnAckOfABrokerWithout5", "20 02 00 01", {"CONNACK present=NO code=1"}},
    {"UnknownProperty",
     "40 06 00 07 00 02 05 00 D0 00",
     {Dropped("40", TMalformed::PropertyNotAllowed, "0x05"), "PINGRESP"}},
    {"TwoBytePropertyIdentifier", "40 06 00 07 00 02 81 01", {Dropped("40", TMalformed::PropertyNotAllowed, "0x81")}},
    {"ReasonStringInPublish", "30 08 00 01 61 04 1F 00 01 78", {Dropped("30", TMalformed::PropertyNotAllowed, "0x1F")}},
    {"WillDelayInPublish", "30 09 00 01 61 05 18 00 00 00 01", {Dropped("30", TMalformed::PropertyNotAllowed, "0x18")}},
    {"WillDelayInConnect",
     "10 12 00 04 4D 51 54 54 05 00 00 00 05 18 00 00 00 01 00 00",
     {Dropped("10", TMalformed::PropertyNotAllowed, "0x18")}},
    {"ContentTypeTwice",
     "30 0C 00 01 61 08 03 00 01 61 03 00 01 62",
     {Dropped("30", TMalformed::PropertyRepeated, "0x03")}},
    {"TwoSubscriptionIdentifiersInSubscribe",
     "82 0B 00 01 04 0B 01 0B 02 00 01 61 00",
     {Dropped("82", TMalformed::PropertyRepeated, "0x0B")}},
    {"PayloadFormatIndicator2", "30 06 00 01 61 02 01 02", {Dropped("30", TMalformed::PropertyOutOfRange, "0x01")}},
    {"MaximumQos2", "20 05 00 00 02 24 02", {Dropped("20", TMalformed::PropertyOutOfRange, "0x24")}},
    {"RetainAvailable2", "20 05 00 00 02 25 02", {Dropped("20", TMalformed::PropertyOutOfRange, "0x25")}},
    {"ReceiveMaximum0", "20 06 00 00 03 21 00 00", {Dropped("20", TMalformed::PropertyOutOfRange, "0x21")}},
    {"MaximumPacketSize0", "20 08 00 00 05 27 00 00 00 00", {Dropped("20", TMalformed::PropertyOutOfRange, "0x27")}},
    {"TopicAlias0", "30 07 00 01 61 03 23 00 00", {Dropped("30", TMalformed::PropertyOutOfRange, "0x23")}},
    {"SubscriptionIdentifier0", "30 06 00 01 61 02 0B 00", {Dropped("30", TMalformed::PropertyOutOfRange, "0x0B")}},
    {"ReasonStringNotUtf8", "40 09 00 07 80 05 1F 00 02 C3 28", {Dropped("40", TMalformed::BadUtf8, "0x1F")}},
    {"ContentTypeWithNul", "30 08 00 01 61 04 03 00 01 00", {Dropped("30", TMalformed::BadUtf8, "0x03")}},
    {"UserPropertyNameSurrogate",
     "40 0C 00 07 00 08 26 00 03 ED A0 80 00 00",
     {Dropped("40", TMalformed::BadUtf8, "0x26")}},
    {"StringPastPropertyLength", "40 08 00 07 00 04 1F 00 05 61", {Dropped("40", TMalformed::PropertyOverrun, "0x1F")}},
    {"IntegerPastPropertyLength", "20 05 00 00 02 13 00", {Dropped("20", TMalformed::PropertyOverrun, "0x13")}},
    {"PropertyLengthPastBody", "40 05 00 07 00 09 1F", {Dropped("40", TMalformed::TooShort)}},
    {"PropertyLengthOfFiveBytes", "40 08 00 07 00 80 80 80 80 01", {Dropped("40", TMalformed::BadVariableInteger)}},
    {"BytesAfterTheLastField",
     "40 05 00 07 00 00 FF 20 04 00 00 00 FF",
     {Dropped("40", TMalformed::TrailingBytes), Dropped("20", TMalformed::TrailingBytes)}},
    {"ConnectCutShort", "10 07 00 04 4D 51 54 54 05", {Dropped("10", TMalformed::TooShort)}},
    {"AuthReasonWithoutPropertyLength", "F0 01 18", {Dropped("F0", TMalformed::TooShort)}},
    {"SubscriptionOptionsReserved",
     "82 07 00 01 00 00 01 61 40 82 07 00 01 00 00 01 61 30 82 07 00 01 00 00 01 61 03",
     {Dropped("82", TMalformed::ReservedBits), Dropped("82", TMalformed::ReservedBits),
      Dropped("82", TMalformed::ReservedBits)}},
    {"NoTopicFilter",
     "82 03 00 01 00 A2 03 00 01 00",
     {Dropped("82", TMalformed::NoTopicFilter), Dropped("A2", TMalformed::NoTopicFilter)}},
    {"FixedHeaderFlags",
     "41 02 00 07 60 02 00 07 8A 06 00 01 00 00 01 61 36 04 00 01 61 00 E1 00 D0 00",
     {Dropped("41", TMalformed::ReservedBits), Dropped("60", TMalformed::ReservedBits),
      Dropped("8A", TMalformed::ReservedBits), Dropped("36", TMalformed::ReservedBits),
      Dropped("E1", TMalformed::ReservedBits), "PINGRESP"}},
    {"ConnectFlags",
     "10 0D 00 04 4D 51 54 54 05 01 00 00 00 00 00 10 0D 00 04 4D 51 54 54 05 0A 00 00 00 00 00",
     {Dropped("10", TMalformed::ReservedBits), Dropped("10", TMalformed::ReservedBits)}},
    {"ConnAckFlags", "20 03 02 00 00", {Dropped("20", TMalformed::ReservedBits)}},
    {"TypeZero", "00 00 C0 00", {Dropped("00", TMalformed::ReservedTypeZero), "PINGREQ"}},
};

void PrintTo(const TDecodeCase &c, std::ostream *os) { *os << c.Name; }

class Packet5Decode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(Packet5Decode, GivesValuesOrTheReasonForDropping) {
  const TDecodeCase &c = GetParam();
  const std::string bytes = Unhex(c.Hex);
  EXPECT_EQ(Decode5(bytes), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Packets, Packet5Decode, ::testing::ValuesIn(DecodeCases),
                         [](const auto &info) { return std::string(info.param.Name); });

// The other tests compare reasons by their text, so two reasons with the same text could be
// mistaken for one another without a failure.
TEST(Packet5Decoder, EveryReasonHasItsOwnText) {
  std::set<std::string_view> texts;
  // Relies on the values running from 0 without gaps and on BadUtf8 being the last. A reason added
  // after it needs this bound and the count below moved.
  for (uint8_t r = 0; r <= static_cast<uint8_t>(TMalformed::BadUtf8); ++r)
    texts.insert(MalformedText(static_cast<TMalformed>(r)));
  EXPECT_EQ(texts.size(), static_cast<size_t>(TMalformed::BadUtf8) + 1);
  // A single reason with this text would still be unique in the set, so the count above can't
  // catch it.
  EXPECT_EQ(texts.count("unknown fault"), 0u);
}

// At MQTT 5 a broker's decoder takes a CONNECT of 3.1.1 by its level byte;
// a decoder of level 3 or 4 knows no properties.
TEST(Packet5Decoder, ConnectOfAnotherLevelAndLevelsBelow5) {
  // A 3.1.1 CONNECT has no property length, neither for itself nor for its will, so the decoder
  // must stop expecting them once it has read the level.
  TConnect c311;
  SetProtocol(c311, TProtocol::V311);
  c311.ClientID = "c";
  c311.Will = TWill{"w", "m", TQos::AtLeastOnce, false};
  EXPECT_EQ(Decode5(Encoded(c311)), TLines{Describe(c311)});

  const std::string ack = Unhex("40 03 00 07 10");  // a PUBACK of MQTT 5 with a reason code
  // Without a level argument the decoder works below MQTT 5, where the body of a PUBACK is exactly
  // two bytes; this one has three.
  EXPECT_EQ(DecodeChunks({ack}), TLines{Dropped("40", TMalformed::WrongLength)});
  const std::string auth = Unhex("F0 00");
  // Packet type 15 became AUTH in MQTT 5 and is reserved before that.
  EXPECT_EQ(DecodeChunks({auth}), TLines{Dropped("F0", TMalformed::ReservedType)});
}

// One outcome reused across levels keeps nothing of the packet before.
TEST(Packet5Decoder, AReusedOutcomeKeepsNoPropertiesOfTheLastPacket) {
  const std::string v5 = Encoded5(FullPublish5());
  const std::string v311 = Encoded(Publish("a/b", "hi", TQos::AtLeastOnce, 10));
  TDecoded d;
  TPacketDecoder decoder(V5);
  std::string_view input = v5;
  ASSERT_TRUE(decoder.Next(input, d));
  // Shows that the outcome holds properties before it is reused; otherwise the next comparison
  // would prove nothing.
  ASSERT_FALSE(std::get<TPublish>(*d.Packet).Properties.Empty());

  // The level changes between two complete packets, when the decoder holds no partial one.
  decoder.SetProtocol(TProtocol::V311);
  input = v311;
  ASSERT_TRUE(decoder.Next(input, d));
  EXPECT_EQ(std::get<TPublish>(*d.Packet), Publish("a/b", "hi", TQos::AtLeastOnce, 10));
  // Going back to level 5 checks the refill too: lists that were appended to and not replaced
  // would show up as extra entries.
  decoder.SetProtocol(V5);
  input = v5;
  ASSERT_TRUE(decoder.Next(input, d));
  EXPECT_EQ(std::get<TPublish>(*d.Packet), FullPublish5());
}

// Every packet type, properties in the fields of a PUBLISH split across
// chunks, a payload beyond the first reservation, dropped bodies, an oversized
// packet skipped and a malformed length.
std::string MixedStream5() {
  // After the table's packets come eight more, each giving one outcome. The split test counts them
  // and looks up the oversized one by position, so adding or moving one here means adjusting the
  // indices there.
  TPublish big = FullPublish5();
  big.Payload = std::string(5000, 'b');
  // Replaces the two user properties of FullPublish5(). Each entry takes 1 + 2 + 4 + 2 + 300 = 309
  // bytes, so the eight take 2472.
  big.Properties.UserProperties.assign(8, {"name", std::string(300, 'v')});  // fields of some 2.5k bytes

  std::string out;
  for (const TBytesCase &c : BytesCases) out += Encoded5(c.Value());
  out += Encoded5(big);
  out += Unhex("40 06 00 07 00 02 05 00");        // unknown property
  out += Unhex("30 08 00 01 61 08 03 00 01 61");  // PUBLISH whose properties run past the body
  out += Unhex("30 07 00 01 61 80 80 80 80");     // property length of five bytes
  out += Unhex("82 03 00 01 00");                 // SUBSCRIBE without a filter
  // B0 EA 01 is 48 + 106 * 128 + 1 * 16384 = 30000.
  out += Unhex("32 B0 EA 01");                    // 30000 bytes declared: over the maximum below
  out += std::string(30000, 'z');
  // The fourth length byte still announces another, which the standard forbids. The DISCONNECT
  // after it must decode, so the decoder has to resume right behind that byte.
  out += Unhex("30 80 80 80 80");  // malformed length
  out += Encoded5(TDisconnect{0x8B, ReasonString("bye")});
  return out;
}

// Equal to the declared body of the oversized PUBLISH, which is over the limit just by its four
// header bytes: 30004 in total. The large PUBLISH, some 7.5k, stays below it.
constexpr uint32_t MixedMaximum = 30000;

TEST(Packet5Decoder, EverySplitOfAStreamGivesTheSameOutcomes) {
  const std::string stream = MixedStream5();
  const std::string_view view = stream;
  // The stream in one chunk is the reference for the splits. The checks after it tie the reference
  // to known outcomes, so that a mistake common to all the splits has less room to hide.
  const TLines whole = DecodeChunks({view}, V5, MixedMaximum);
  ASSERT_EQ(whole.size(), std::size(BytesCases) + 8);
  // Position 5 after the table: the large PUBLISH and four malformed packets come before it.
  EXPECT_EQ(whole[std::size(BytesCases) + 5], Dropped("32", TMalformed::PacketTooLarge));
  EXPECT_EQ(whole.back(), "DISCONNECT rc=0x8B {Reason String=bye}");

  std::vector<std::string_view> bytes;
  // The views point into stream, so no bytes are copied and stream must live as long as they do.
  for (size_t i = 0; i < view.size(); ++i) bytes.push_back(view.substr(i, 1));
  EXPECT_EQ(DecodeChunks(bytes, V5, MixedMaximum), whole) << "byte by byte";

  // Every cut among the short packets and through the large PUBLISH's fields, a sample elsewhere.
  size_t shortEnd = 0;
  // Where the large PUBLISH starts. Its payload begins 2509 bytes later, so the 2600 in the loop
  // below takes single-byte steps through its header and properties and a little way into the
  // payload; from there on the step is 997. A cut at 0 also tries an empty first chunk.
  for (const TBytesCase &c : BytesCases) shortEnd += Encoded5(c.Value()).size();
  for (size_t cut = 0; cut <= view.size(); cut += cut < shortEnd + 2600 ? 1 : 997)
    ASSERT_EQ(DecodeChunks({view.substr(0, cut), view.substr(cut)}, V5, MixedMaximum), whole) << "split at " << cut;

  // The fixed seed makes a failing run number repeatable with the same standard library.
  std::mt19937 rng(5);
  for (int run = 0; run < 100; ++run) {
    std::vector<std::string_view> chunks;
    // Odd runs use small chunks that split fields; even runs use large ones that can hold several
    // packets at once.
    const size_t most = run % 2 ? 40 : 9000;
    for (size_t pos = 0; pos < view.size();) {
      // Zero is allowed, so empty chunks turn up in mid-stream and must change nothing. A length
      // beyond the end is cut off by substr(), and pos then passes the end and stops the loop.
      const size_t n = std::uniform_int_distribution<size_t>(0, most)(rng);
      chunks.push_back(view.substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(DecodeChunks(chunks, V5, MixedMaximum), whole) << "random run " << run;
  }
}

// A sanitizer replaces the allocator, so its own counter is asked when it is linked in; otherwise
// the figure comes from glibc.
size_t AllocatedBytes() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

// The limit counts the whole packet; what is over it is reported when its
// length is read and never gathered, at any level.
TEST(PacketDecoderMaximum, ReportsAnOversizedPacketBeforeItsBodyAndSkipsIt) {
  const std::string publish = Encoded5(FullPublish5());  // 51 bytes
  // The limits 51 and 50 below depend on this size. At 51 the packet is accepted, so the maximum
  // is inclusive.
  ASSERT_EQ(publish.size(), 51u);
  EXPECT_EQ(Decode5(publish, 51), TLines{Describe(FullPublish5())});
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(Decode5(publish + Unhex("D0 00"), 50), (TLines{Dropped("32", TMalformed::PacketTooLarge), "PINGRESP"}));

  for (TProtocol level : {TProtocol::V311, V5}) {
    TPacketDecoder decoder(level, 1000);
    const std::string header = Unhex("30 FF FF FF 7F");  // 268,435,455 declared
    // Allocated before the first measurement, as are the header and decoder, so that the
    // difference leaves them out.
    const std::string chunk(1 << 20, 'x');
    std::string_view input = header;
    TDecoded d;
    const size_t before = AllocatedBytes();
    ASSERT_TRUE(decoder.Next(input, d));
    EXPECT_EQ(Describe(d), Dropped("30", TMalformed::PacketTooLarge));
    EXPECT_EQ(decoder.Stage(), TPacketDecoder::TStage::Skip);
    // Eight chunks of 1 MiB remain far below the declared length, so the decoder is still skipping
    // at the end. It must take each chunk whole and report nothing more.
    for (int i = 0; i < 8; ++i) {
      input = chunk;
      EXPECT_FALSE(decoder.Next(input, d));
      EXPECT_TRUE(input.empty());
    }
    const size_t after = AllocatedBytes();
    // Gathering the body would add about 8 MiB against the 64 KiB allowed. The min() turns a drop
    // in memory into 0, where a plain unsigned subtraction would wrap to a huge number.
    EXPECT_LT(after - std::min(after, before), size_t(1) << 16);

    decoder.Reset();  // a reset ends the skipping
    const std::string ping = Unhex("C0 00");
    // Some 260 million bytes of the skipped packet are still due, so without the reset these two
    // bytes would be swallowed as part of its body.
    input = ping;
    ASSERT_TRUE(decoder.Next(input, d));
    EXPECT_EQ(Describe(d), "PINGREQ");
  }
}

// What MQTT 5 cannot carry is refused with its reason, and nothing is written.
struct TRefusalCase {
  const char *Name;
  std::function<TPacket()> Value;
  // May be Ok: the binary correlation data case shows that bytes refused in a text property are
  // accepted in a binary one.
  TEncodeStatus Status;
  TProtocol Level = V5;
};

// Makes a case from a valid base value and one change. The base is captured by copy and copied
// again on each call, so the change doesn't reach the shared constants. The type has to be given
// explicitly, as in With<TPublish>, because it can't be deduced from a lambda.
template <class TValue>
std::function<TPacket()> With(TValue aValue, std::function<void(TValue &)> aChange) {
  return [=] {
    TValue v = aValue;
    aChange(v);
    return TPacket(v);
  };
}

// These two must stay above RefusalCases: objects in one source are initialized in order, and
// With() copies them while that table is built. They must also encode without error as they are,
// so that a refusal comes from the change alone.
const TPublish PlainPublish = Publish("a", "m", TQos::AtLeastOnce, 1);
const TConnect PlainConnect = Connect5("c", 10, true);

// Several cases sit one step past a value that is accepted: 268435456 follows the largest
// four-byte identifier, which BytesCases encodes, and the long reason string exceeds
// MaxStringLength by one.
const TRefusalCase RefusalCases[] = {
    {"ReasonStringInConnect", With<TConnect>(PlainConnect, [](auto &c) { c.Properties.ReasonString = "r"; }),
     TEncodeStatus::PropertyNotAllowed},
    {"SessionExpiryInWill",
     With<TConnect>(PlainConnect,
                    [](auto &c) {
                      c.Will = TWill{"w", "m"};
                      // Legal in the CONNECT itself, where FullConnect5() sets it, but not in the
                      // will: the two property sets are checked against different lists.
                      c.Will->Properties.SessionExpiryInterval = 1;
                    }),
     TEncodeStatus::PropertyNotAllowed},
    {"WillDelayInPublish", With<TPublish>(PlainPublish, [](auto &p) { p.Properties.WillDelayInterval = 1; }),
     TEncodeStatus::PropertyNotAllowed},
    {"PayloadFormatIndicator2", With<TPublish>(PlainPublish, [](auto &p) { p.Properties.PayloadFormatIndicator = 2; }),
     TEncodeStatus::PropertyOutOfRange},
    {"ReceiveMaximum0", With<TConnect>(PlainConnect, [](auto &c) { c.Properties.ReceiveMaximum = 0; }),
     TEncodeStatus::PropertyOutOfRange},
    {"MaximumPacketSize0", With<TConnect>(PlainConnect, [](auto &c) { c.Properties.MaximumPacketSize = 0; }),
     TEncodeStatus::PropertyOutOfRange},
    {"MaximumQos2",
     [] {
       TConnAck c;
       c.Properties.MaximumQos = 2;
       return TPacket(c);
     },
     TEncodeStatus::PropertyOutOfRange},
    {"TopicAlias0", With<TPublish>(PlainPublish, [](auto &p) { p.Properties.TopicAlias = 0; }),
     TEncodeStatus::PropertyOutOfRange},
    {"SubscriptionIdentifier0",
     With<TPublish>(PlainPublish, [](auto &p) { p.Properties.SubscriptionIdentifiers = {0}; }),
     TEncodeStatus::PropertyOutOfRange},
    {"SubscriptionIdentifierOverFourBytes",
     With<TPublish>(PlainPublish, [](auto &p) { p.Properties.SubscriptionIdentifiers = {268435456}; }),
     TEncodeStatus::PropertyOutOfRange},
    {"TwoSubscriptionIdentifiersInSubscribe",
     [] {
       // A PUBLISH may carry several identifiers, as FullPublish5() does, but a SUBSCRIBE just
       // one.
       TSubscribe s{1, {{"a", TQos::AtMostOnce}}};
       s.Properties.SubscriptionIdentifiers = {1, 2};
       return TPacket(s);
     },
     TEncodeStatus::PropertyRepeated},
    {"ContentTypeNotUtf8", With<TPublish>(PlainPublish, [](auto &p) { p.Properties.ContentType = "\xC3"; }),
     TEncodeStatus::BadUtf8},
    {"UserPropertyWithNul",
     With<TPublish>(PlainPublish,
                    [](auto &p) {
                      // The length of 3 keeps the NUL inside the value; without it the string
                      // would end at "b" and be valid.
                      p.Properties.UserProperties = {{"a", std::string("b\0c", 3)}};
                    }),
     TEncodeStatus::BadUtf8},
    {"CorrelationDataIsBinary",
     With<TPublish>(PlainPublish, [](auto &p) { p.Properties.CorrelationData = std::string("\0\xC3", 2); }),
     TEncodeStatus::Ok},
    {"ReasonStringTooLong",
     With<TPubAck>(TPubAck{1, 0x80},
                   [](auto &a) { a.Properties.ReasonString = std::string(pelko::mqtt::MaxStringLength + 1, 'r'); }),
     TEncodeStatus::StringTooLong},
    {"RetainHandling3",
     [] {
       return TPacket(TSubscribe{1, {{"a", TQos::AtMostOnce, false, false, TRetainHandling::Reserved3}}});
     },
     TEncodeStatus::ReservedRetainHandling},
    {"EmptyTopicWithoutAlias", [] { return TPacket(Publish("", "m", TQos::AtMostOnce, 0)); },
     TEncodeStatus::EmptyTopic},
    {"BrokerConnect", With<TConnect>(PlainConnect, [](auto &c) { c.Broker = true; }), TEncodeStatus::NotInProtocol},
    {"AuthAt311", [] { return TPacket(TAuth{}); }, TEncodeStatus::NotInProtocol, TProtocol::V311},
};

void PrintTo(const TRefusalCase &c, std::ostream *os) { *os << c.Name; }

class Packet5Refusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(Packet5Refusal, ReturnsTheReasonAndLeavesTheBufferAlone) {
  const TRefusalCase &c = GetParam();
  // Encode() appends to the buffer, so text already in it shows whether a refused packet left
  // anything behind.
  std::string out = "kept";
  EXPECT_EQ(Encode(c.Value(), out, c.Level), c.Status);
  if (c.Status != TEncodeStatus::Ok) {
    EXPECT_EQ(out, "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Packets, Packet5Refusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto &info) { return std::string(info.param.Name); });

// Works like the check of the decoder's reasons: NotInProtocol has to be the last status, with no
// gaps before it.
TEST(Packet5Encoder, EveryStatusHasItsOwnText) {
  std::set<std::string_view> texts;
  for (uint8_t s = 0; s <= static_cast<uint8_t>(TEncodeStatus::NotInProtocol); ++s)
    texts.insert(EncodeStatusText(static_cast<TEncodeStatus>(s)));
  EXPECT_EQ(texts.size(), static_cast<size_t>(TEncodeStatus::NotInProtocol) + 1);
  EXPECT_EQ(texts.count("unknown encoding status"), 0u);
}

// A packet larger than the peer takes is refused before anything is written.
TEST(Packet5Encoder, MaximumPacketSizeCountsTheWholePacket) {
  for (TProtocol level : {TProtocol::V311, V5}) {
    // A payload of 200 bytes pushes the remaining length to two bytes, so the limit is tried on a
    // packet with a longer header. The size is measured and not written out because level 5 adds a
    // property length byte: 208 bytes at 3.1.1, 209 at 5.
    const TPublish p = Publish("a", std::string(200, 'm'), TQos::AtLeastOnce, 1);
    std::string exact;
    ASSERT_EQ(Encode(p, exact, level), TEncodeStatus::Ok);
    std::string out = "kept";
    // The buffer already holds four bytes, yet a limit of exactly the packet's size is enough: it
    // applies to the packet and not to the buffer.
    EXPECT_EQ(Encode(TPacket(p), out, level, static_cast<uint32_t>(exact.size())), TEncodeStatus::Ok);
    EXPECT_EQ(out, "kept" + exact);
    out = "kept";
    EXPECT_EQ(Encode(p, out, level, static_cast<uint32_t>(exact.size() - 1)), TEncodeStatus::OverMaximumPacketSize);
    EXPECT_EQ(out, "kept");
  }
}

// Below MQTT 5 the fields of 5 stay off the wire: the bytes of 3.1.1.
TEST(Packet5Encoder, LevelsBelow5LeaveTheFieldsOf5Out) {
  for (const TBytesCase &c : BytesCases) {
    const TPacket value = c.Value();
    // AUTH has no form below MQTT 5; its refusal is a case of its own above.
    if (std::holds_alternative<TAuth>(value)) continue;
    std::string at311, plain;
    // Statuses are compared as well as bytes, so a value refused at 3.1.1 has to be refused in the
    // same way when no level is given.
    EXPECT_EQ(Encode(value, at311, TProtocol::V311), Encode(value, plain)) << c.Name;
    EXPECT_EQ(Hex(at311), Hex(plain)) << c.Name;
  }
  // Reason code and properties vanish, leaving the packet identifier alone.
  EXPECT_EQ(Hex(Encoded(TPubAck{7, 0x87, ReasonString("x")})), "40 02 00 07");
  // The options byte shrinks to the QoS, 01; the same fields give 2D at MQTT 5. The property
  // length is gone too.
  EXPECT_EQ(Hex(Encoded(TSubscribe{1, {{"a", TQos::AtLeastOnce, true, true, TRetainHandling::DoNotSend}}})),
            "82 06 00 01 00 01 61 01");
}

// MQTT 5 fixes the flags of PUBREL, SUBSCRIBE and UNSUBSCRIBE: the DUP of 3.1
// stays off the wire, or the peer would drop the packet as malformed.
TEST(Packet5Encoder, FixedHeaderFlagsIgnoreTheDupOf31) {
  // DUP is bit 0x08 of the first byte, so writing it would give 6A here and 8A and AA below. The
  // decoder drops 8A for its reserved bits in the FixedHeaderFlags case.
  EXPECT_EQ(Hex(Encoded5(TPubRel{9, true})), "62 02 00 09");
  EXPECT_EQ(Hex(Encoded5(TSubscribe{1, {{"a", TQos::AtMostOnce}}, true})), "82 07 00 01 00 00 01 61 00");
  EXPECT_EQ(Hex(Encoded5(TUnsubscribe{1, {"a"}, true})), "A2 06 00 01 00 00 01 61");
}

// Name and Defined are separate answers: 0x8E in a PUBACK still gets its name for display,
// although that packet doesn't define it.
struct TReasonCase {
  uint8_t Code;
  TPacketType Packet;
  const char *Name;
  bool Defined;
};

// The packet type is part of the lookup because one code can have several names: 0x00 is "Success"
// in CONNACK, "Normal disconnection" in DISCONNECT and "Granted QoS 0" in SUBACK.
TEST(ReasonCodes, NamedAsTheStandardNamesThemInEachPacket) {
  const TReasonCase cases[] = {
      {0x00, TPacketType::ConnAck, "Success", true},
      {0x00, TPacketType::PubRel, "Success", true},
      {0x00, TPacketType::Auth, "Success", true},
      {0x00, TPacketType::Disconnect, "Normal disconnection", true},
      {0x00, TPacketType::SubAck, "Granted QoS 0", true},
      {0x02, TPacketType::SubAck, "Granted QoS 2", true},
      {0x04, TPacketType::Disconnect, "Disconnect with Will Message", true},
      {0x10, TPacketType::PubRec, "No matching subscribers", true},
      {0x11, TPacketType::UnsubAck, "No subscription existed", true},
      {0x18, TPacketType::Auth, "Continue authentication", true},
      {0x80, TPacketType::SubAck, "Unspecified error", true},
      {0x84, TPacketType::ConnAck, "Unsupported Protocol Version", true},
      {0x86, TPacketType::ConnAck, "Bad User Name or Password", true},
      {0x87, TPacketType::PubAck, "Not authorized", true},
      {0x8E, TPacketType::Disconnect, "Session taken over", true},
      {0x92, TPacketType::PubComp, "Packet Identifier not found", true},
      {0x94, TPacketType::Disconnect, "Topic Alias invalid", true},
      {0x97, TPacketType::SubAck, "Quota exceeded", true},
      {0x9E, TPacketType::SubAck, "Shared Subscriptions not supported", true},
      {0xA2, TPacketType::Disconnect, "Wildcard Subscriptions not supported", true},
      // Outside the packets that define them: failures keep their names, successes have none.
      {0x8E, TPacketType::PubAck, "Session taken over", false},
      {0x87, TPacketType::PubRel, "Not authorized", false},
      {0x01, TPacketType::PubAck, "", false},
      {0x04, TPacketType::ConnAck, "", false},
      {0x00, TPacketType::Publish, "", false},
      {0xA3, TPacketType::Disconnect, "", false},
      {0xFF, TPacketType::ConnAck, "", false},
  };
  for (const TReasonCase &c : cases) {
    // The cast to int prints the code as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(ReasonCodeName(c.Code, c.Packet), c.Name) << int(c.Code) << " in " << PacketTypeName(c.Packet, V5);
    EXPECT_EQ(ReasonCodeDefined(c.Code, c.Packet), c.Defined) << int(c.Code) << " in " << PacketTypeName(c.Packet, V5);
  }
  EXPECT_EQ(PacketTypeName(TPacketType::Auth, V5), "AUTH");
  // The name of type 15 depends on the level, just as the decoder's handling of it does.
  EXPECT_EQ(PacketTypeName(TPacketType::Auth, TProtocol::V311), "Reserved15");
  EXPECT_EQ(ProtocolName(V5), "MQTT");
}

}  // namespace
