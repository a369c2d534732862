#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "CodecTrace.h"
#include "MQTTPacketEncoder.h"
#include "PacketTestSupport.h"
#include "uMQTT.h"

namespace {

using namespace pelko::mqtt;

TConnect Connect(std::string aClientID, uint16_t aKeepAlive, bool aClean) {
  TConnect c;
  c.ClientID = std::move(aClientID);
  c.KeepAlive = aKeepAlive;
  c.Clean = aClean;
  return c;
}

TConnect FullConnect311() {
  TConnect c = Connect("c", 10, true);
  SetProtocol(c, TProtocol::V311);
  c.Will = TWill{"w", "bye", TQos::ExactlyOnce, true};
  c.UserName = "u";
  c.Password = "p";
  return c;
}

TPublish Publish(std::string aTopic, std::string aPayload, TQos aQos, uint16_t anID, bool aDup = false,
                 bool aRetain = false) {
  return TPublish{std::move(aTopic), std::move(aPayload), aQos, aRetain, aDup, anID};
}

// A value, its bytes on the wire, and back: the table of every packet type.
struct TBytesCase {
  const char *Name;
  std::function<TPacket()> Value;
  const char *Hex;
};

const TBytesCase BytesCases[] = {
    {"ConnectExample", [] { return Connect("abc", 10, true); },
     "10 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63"},
    {"Connect311WillUserPassword", [] { return FullConnect311(); },
     "10 1B 00 04 4D 51 54 54 04 F6 00 0A 00 01 63 00 01 77 00 03 62 79 65 00 01 75 00 01 70"},
    {"ConnectEmptyPasswordIsSentWhenPresent",
     [] {
       TConnect c = Connect("c", 0, false);
       c.UserName = "u";
       c.Password = "";
       return c;
     },
     "10 14 00 06 4D 51 49 73 64 70 03 C0 00 00 00 01 63 00 01 75 00 00"},
    {"BrokerConnect",
     [] {
       TConnect c = Connect("abc", 10, true);
       c.Broker = true;
       return c;
     },
     "02 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63"},
    {"ConnAckSessionPresent",
     [] {
       return TConnAck{true, 0};
     },
     "20 02 01 00"},
    {"ConnAckRefused",
     [] {
       return TConnAck{false, 5};
     },
     "20 02 00 05"},
    {"PublishExample", [] { return Publish("a/b", "hi", TQos::AtLeastOnce, 10); }, "32 09 00 03 61 2F 62 00 0A 68 69"},
    {"PublishQos2DupRetainEmptyPayload", [] { return Publish("a/b", "", TQos::ExactlyOnce, 7, true, true); },
     "3D 07 00 03 61 2F 62 00 07"},
    {"PublishQos0Retained", [] { return Publish("a", "hi", TQos::AtMostOnce, 0, false, true); },
     "31 05 00 01 61 68 69"},
    {"PublishUtf8TopicBinaryPayload", [] { return Publish("\xC3\xA9", std::string("\0\xFF", 2), TQos::AtMostOnce, 0); },
     "30 06 00 02 C3 A9 00 FF"},
    {"PubAck", [] { return TPubAck{300}; }, "40 02 01 2C"},
    {"PubRec", [] { return TPubRec{300}; }, "50 02 01 2C"},
    {"PubRelExampleWithDup",
     [] {
       return TPubRel{300, true};
     },
     "6A 02 01 2C"},
    {"PubRel",
     [] {
       return TPubRel{300, false};
     },
     "62 02 01 2C"},
    {"PubComp", [] { return TPubComp{65535}; }, "70 02 FF FF"},
    {"SubscribeExample",
     [] {
       return TSubscribe{1, {{"a/b", TQos::AtMostOnce}}};
     },
     "82 08 00 01 00 03 61 2F 62 00"},
    {"SubscribeTwoFiltersDup",
     [] {
       return TSubscribe{7, {{"a/b", TQos::ExactlyOnce}, {"c", TQos::AtLeastOnce}}, true};
     },
     "8A 0C 00 07 00 03 61 2F 62 02 00 01 63 01"},
    {"SubAckWithRefusal",
     [] {
       return TSubAck{9, {0, 2, SubAckFailure}};
     },
     "90 05 00 09 00 02 80"},
    {"Unsubscribe",
     [] {
       return TUnsubscribe{2, {"a/b", "c"}};
     },
     "A2 0A 00 02 00 03 61 2F 62 00 01 63"},
    {"UnsubscribeDup",
     [] {
       return TUnsubscribe{2, {"c"}, true};
     },
     "AA 05 00 02 00 01 63"},
    {"UnsubAck", [] { return TUnsubAck{258}; }, "B0 02 01 02"},
    {"PingReq", [] { return TPingReq{}; }, "C0 00"},
    {"PingResp", [] { return TPingResp{}; }, "D0 00"},
    {"Disconnect", [] { return TDisconnect{}; }, "E0 00"},
};

void PrintTo(const TBytesCase &c, std::ostream *os) { *os << c.Name; }

class PacketBytes : public ::testing::TestWithParam<TBytesCase> {};

TEST_P(PacketBytes, EncodesToTheWireAndDecodesBack) {
  const TBytesCase &c = GetParam();
  const TPacket value = c.Value();
  EXPECT_EQ(Hex(Encoded(value)), c.Hex);

  std::string bytes = Unhex(c.Hex);
  std::string_view input = bytes;
  TPacketDecoder decoder;
  TDecoded decoded;
  ASSERT_TRUE(decoder.Next(input, decoded));
  ASSERT_TRUE(decoded.Ok()) << Describe(decoded);
  EXPECT_EQ(*decoded.Packet, value);
  EXPECT_EQ(decoded.Header, static_cast<uint8_t>(bytes[0]));
  EXPECT_EQ(TypeOf(value), static_cast<TPacketType>(static_cast<uint8_t>(bytes[0]) >> 4));
  EXPECT_TRUE(input.empty());
}

INSTANTIATE_TEST_SUITE_P(Packets, PacketBytes, ::testing::ValuesIn(BytesCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(PacketEncoder, RemainingLengthAtEachByteBoundary) {
  const struct {
    size_t Length;
    const char *Hex;
  } cases[] = {{127, "7F"},         {128, "80 01"},        {16383, "FF 7F"},
               {16384, "80 80 01"}, {2097151, "FF FF 7F"}, {2097152, "80 80 80 01"}};
  for (const auto &c : cases) {
    const TPublish p = Publish("a", std::string(c.Length - 3, 'x'), TQos::AtMostOnce, 0);
    const std::string bytes = Encoded(p);
    const size_t lengthBytes = bytes.size() - 1 - c.Length;
    EXPECT_EQ(Hex(std::string_view(bytes).substr(1, lengthBytes)), c.Hex) << c.Length;
    std::string_view input = bytes;
    TPacketDecoder decoder;
    TDecoded decoded;
    ASSERT_TRUE(decoder.Next(input, decoded) && decoded.Ok()) << c.Length;
    EXPECT_EQ(std::get<TPublish>(*decoded.Packet), p) << c.Length;
  }
}

// What cannot go on the wire is refused with its reason, and nothing is written.
struct TRefusalCase {
  const char *Name;
  std::function<TPacket()> Value;
  TEncodeStatus Status;
};

const std::string LongText(pelko::mqtt::MaxStringLength + 1, 's');

const TRefusalCase RefusalCases[] = {
    {"PublishEmptyTopic", [] { return Publish("", "m", TQos::AtMostOnce, 0); }, TEncodeStatus::EmptyTopic},
    {"PublishTopicTooLong", [] { return Publish(LongText, "m", TQos::AtMostOnce, 0); }, TEncodeStatus::StringTooLong},
    {"PublishQos3", [] { return Publish("a", "m", TQos::Reserved3, 1); }, TEncodeStatus::ReservedQos},
    {"PublishQos1WithoutID", [] { return Publish("a", "m", TQos::AtLeastOnce, 0); }, TEncodeStatus::ZeroPacketID},
    {"ConnectClientIDTooLong", [] { return Connect(LongText, 10, true); }, TEncodeStatus::StringTooLong},
    {"ConnectPasswordTooLong",
     [] {
       TConnect c = Connect("c", 10, true);
       c.Password = LongText;
       return c;
     },
     TEncodeStatus::StringTooLong},
    {"ConnectWillWithoutTopic",
     [] {
       TConnect c = Connect("c", 10, true);
       c.Will = TWill{"", "m", TQos::AtMostOnce, false};
       return c;
     },
     TEncodeStatus::EmptyTopic},
    {"ConnectWillQos3",
     [] {
       TConnect c = Connect("c", 10, true);
       c.Will = TWill{"w", "m", TQos::Reserved3, false};
       return c;
     },
     TEncodeStatus::ReservedQos},
    {"SubscribeWithoutFilter",
     [] {
       return TSubscribe{1, {}};
     },
     TEncodeStatus::EmptyTopicList},
    {"SubscribeEmptyFilter",
     [] {
       return TSubscribe{1, {{"a", TQos::AtMostOnce}, {"", TQos::AtMostOnce}}};
     },
     TEncodeStatus::EmptyTopic},
    {"SubscribeQos3",
     [] {
       return TSubscribe{1, {{"a", TQos::Reserved3}}};
     },
     TEncodeStatus::ReservedQos},
    {"SubscribeFilterTooLong",
     [] {
       return TSubscribe{1, {{LongText, TQos::AtMostOnce}}};
     },
     TEncodeStatus::StringTooLong},
    {"SubscribeWithoutID",
     [] {
       return TSubscribe{0, {{"a", TQos::AtMostOnce}}};
     },
     TEncodeStatus::ZeroPacketID},
    {"UnsubscribeWithoutFilter",
     [] {
       return TUnsubscribe{1, {}};
     },
     TEncodeStatus::EmptyTopicList},
    {"UnsubscribeEmptyFilter",
     [] {
       return TUnsubscribe{1, {""}};
     },
     TEncodeStatus::EmptyTopic},
    {"PubAckWithoutID", [] { return TPubAck{0}; }, TEncodeStatus::ZeroPacketID},
    {"PubRecWithoutID", [] { return TPubRec{0}; }, TEncodeStatus::ZeroPacketID},
    {"PubRelWithoutID",
     [] {
       return TPubRel{0, true};
     },
     TEncodeStatus::ZeroPacketID},
    {"PubCompWithoutID", [] { return TPubComp{0}; }, TEncodeStatus::ZeroPacketID},
    {"SubAckWithoutID",
     [] {
       return TSubAck{0, {0}};
     },
     TEncodeStatus::ZeroPacketID},
    {"UnsubAckWithoutID", [] { return TUnsubAck{0}; }, TEncodeStatus::ZeroPacketID},
};

void PrintTo(const TRefusalCase &c, std::ostream *os) { *os << c.Name; }

class PacketRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(PacketRefusal, ReturnsTheReasonAndLeavesTheBufferAlone) {
  const TRefusalCase &c = GetParam();
  std::string out = "kept";
  EXPECT_EQ(Encode(c.Value(), out), c.Status);
  EXPECT_EQ(out, "kept");
}

INSTANTIATE_TEST_SUITE_P(Packets, PacketRefusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(PacketEncoder, PacketBeyondFourLengthBytesIsRefused) {
  // Topic string 3 bytes + payload = one byte more than four length bytes carry.
  TPublish p = Publish("a", std::string(pelko::mqtt::MaxRemainingLength - 2, 'm'), TQos::AtMostOnce, 0);
  std::string out;
  EXPECT_EQ(Encode(p, out), TEncodeStatus::PacketTooLarge);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(out.capacity(), std::string().capacity());  // nothing reserved either
}

TEST(PacketEncoder, PacketsAppendToTheCallersBuffer) {
  std::string out;
  EXPECT_EQ(Encode(TPingReq{}, out), TEncodeStatus::Ok);
  EXPECT_EQ(Encode(TPubAck{0}, out), TEncodeStatus::ZeroPacketID);
  EXPECT_EQ(Encode(TPacket(TPubAck{7}), out), TEncodeStatus::Ok);
  EXPECT_EQ(Hex(out), "C0 00 40 02 00 07");
}

TEST(PacketEncoder, EveryStatusHasItsOwnText) {
  std::set<std::string_view> texts;
  for (uint8_t s = 0; s <= static_cast<uint8_t>(TEncodeStatus::ZeroPacketID); ++s)
    texts.insert(EncodeStatusText(static_cast<TEncodeStatus>(s)));
  EXPECT_EQ(texts.size(), static_cast<size_t>(TEncodeStatus::ZeroPacketID) + 1);
  EXPECT_EQ(texts.count(""), 0u);
}

// The same packet built by the receive parser's encoder and from a value.
struct TLegacyCase {
  const char *Name;
  std::function<TPacket()> Value;
  std::function<bool(TMQTTParser &)> Send;
};

const TLegacyCase LegacyCases[] = {
    {"Connect", [] { return Connect("abc", 10, true); },
     [](TMQTTParser &p) { return p.SendConnect("abc", "", "", 10, true); }},
    {"Connect311WillUserPassword", [] { return FullConnect311(); },
     [](TMQTTParser &p) {
       p.SetProtocol(TMQTTProtocol::V311);
       p.SetWill("w", "bye", TMQTTQOSType::ExactlyOnce, true);
       return p.SendConnect("c", "u", "p", 10, true);
     }},
    {"ConnectPasswordOnlyWillAtLeastOnce",
     [] {
       TConnect c = Connect("c", 0, false);
       c.Will = TWill{"w", "m", TQos::AtLeastOnce, false};
       c.Password = "pw";
       return c;
     },
     [](TMQTTParser &p) {
       p.SetWill("w", "m", TMQTTQOSType::AtLeastOnce, false);
       return p.SendConnect("c", "", "pw", 0, false);
     }},
    {"BrokerConnect",
     [] {
       TConnect c = Connect("", 300, false);
       c.Broker = true;
       return c;
     },
     [](TMQTTParser &p) { return p.SendBrokerConnect("", "", "", 300, false); }},
    {"ConnAck",
     [] {
       return TConnAck{false, 5};
     },
     [](TMQTTParser &p) { return p.SendConnAck(5); }},
    {"PublishQos0IDOffTheWire", [] { return Publish("a/b", "hi", TQos::AtMostOnce, 5); },
     [](TMQTTParser &p) { return p.SendPublish(5, "a/b", "hi", TMQTTQOSType::AtMostOnce); }},
    {"PublishQos1", [] { return Publish("a/b", "hi", TQos::AtLeastOnce, 10); },
     [](TMQTTParser &p) { return p.SendPublish(10, "a/b", "hi", TMQTTQOSType::AtLeastOnce); }},
    {"PublishQos2DupRetainEmpty", [] { return Publish("a/b", "", TQos::ExactlyOnce, 7, true, true); },
     [](TMQTTParser &p) { return p.SendPublish(7, "a/b", "", TMQTTQOSType::ExactlyOnce, true, true); }},
    {"PublishTwoLengthBytes", [] { return Publish("t", std::string(200, 'p'), TQos::AtLeastOnce, 11); },
     [](TMQTTParser &p) { return p.SendPublish(11, "t", std::string(200, 'p'), TMQTTQOSType::AtLeastOnce); }},
    {"PublishThreeLengthBytes", [] { return Publish("big", std::string(17000, 'q'), TQos::AtMostOnce, 0); },
     [](TMQTTParser &p) { return p.SendPublish(0, "big", std::string(17000, 'q'), TMQTTQOSType::AtMostOnce); }},
    {"PubAck", [] { return TPubAck{1}; }, [](TMQTTParser &p) { return p.SendPubAck(1); }},
    {"PubRec", [] { return TPubRec{2}; }, [](TMQTTParser &p) { return p.SendPubRec(2); }},
    {"PubRel",
     [] {
       return TPubRel{3, false};
     },
     [](TMQTTParser &p) { return p.SendPubRel(3, false); }},
    {"PubRelDup",
     [] {
       return TPubRel{3, true};
     },
     [](TMQTTParser &p) { return p.SendPubRel(3, true); }},
    {"PubComp", [] { return TPubComp{4}; }, [](TMQTTParser &p) { return p.SendPubComp(4); }},
    {"SubscribeOne",
     [] {
       return TSubscribe{1, {{"a/b", TQos::ExactlyOnce}}};
     },
     [](TMQTTParser &p) { return p.SendSubscribe(1, "a/b", TMQTTQOSType::ExactlyOnce); }},
    {"SubscribeList",
     [] {
       return TSubscribe{7, {{"x/#", TQos::AtLeastOnce}, {"\xC3\xA9/+", TQos::AtMostOnce}}};
     },
     [](TMQTTParser &p) {
       return p.SendSubscribe(7, TTaggedTextList{{"x/#", 1}, {"\xC3\xA9/+", 0}});
     }},
    {"SubAck",
     [] {
       return TSubAck{9, {0, 2, 1}};
     },
     [](TMQTTParser &p) {
       return p.SendSubAck(9, {TMQTTQOSType::AtMostOnce, TMQTTQOSType::ExactlyOnce, TMQTTQOSType::AtLeastOnce});
     }},
    {"UnsubscribeOne",
     [] {
       return TUnsubscribe{2, {"a/b"}};
     },
     [](TMQTTParser &p) { return p.SendUnsubscribe(2, "a/b"); }},
    {"UnsubscribeList",
     [] {
       return TUnsubscribe{2, {"a/b", "c"}};
     },
     [](TMQTTParser &p) {
       return p.SendUnsubscribe(2, TTaggedTextList{{"a/b", 0}, {"c", 0}});
     }},
    {"UnsubAck", [] { return TUnsubAck{258}; }, [](TMQTTParser &p) { return p.SendUnsubAck(258); }},
    {"PingReq", [] { return TPingReq{}; }, [](TMQTTParser &p) { return p.SendPing(); }},
    {"PingResp", [] { return TPingResp{}; }, [](TMQTTParser &p) { return p.SendPingResp(); }},
    {"Disconnect", [] { return TDisconnect{}; }, [](TMQTTParser &p) { return p.SendDisconnect(); }},
};

void PrintTo(const TLegacyCase &c, std::ostream *os) { *os << c.Name; }

class PacketLikeParser : public ::testing::TestWithParam<TLegacyCase> {};

TEST_P(PacketLikeParser, EncodesTheSameBytesAsTheParsersSend) {
  const TLegacyCase &c = GetParam();
  TMQTTParser parser;
  std::string sent;
  parser.OnSend = [&sent](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { sent = s.Bytes(); };
  ASSERT_TRUE(c.Send(parser));
  EXPECT_EQ(Hex(Encoded(c.Value())), Hex(sent));
}

INSTANTIATE_TEST_SUITE_P(Packets, PacketLikeParser, ::testing::ValuesIn(LegacyCases),
                         [](const auto &info) { return std::string(info.param.Name); });

}  // namespace
