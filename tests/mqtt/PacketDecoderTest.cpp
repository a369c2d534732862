#include <gtest/gtest.h>

#include <malloc.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "CodecTrace.h"
#include "MQTTPacketDecoder.h"
#include "PacketTestSupport.h"
#include "uMQTT.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace pelko::mqtt;
using TLines = std::vector<std::string>;

std::string Dropped(const char *aHeaderHex, TMalformed aReason) {
  return std::string("malformed ") + aHeaderHex + ": " + std::string(MalformedText(aReason));
}

struct TDecodeCase {
  const char *Name;
  const char *Hex;
  TLines Expected;
};

// Dropped packets name their reason, and the packet after them is decoded.
// Fields that run past a body read as 0 or empty, as MQTT 3.1 peers expect.
const TDecodeCase DecodeCases[] = {
    {"ConnAckOfWrongLength", "20 03 00 00 00 D0 00", {Dropped("20", TMalformed::WrongLength), "PINGRESP"}},
    {"PingRespWithBody", "D0 01 FF C0 00", {Dropped("D0", TMalformed::WrongLength), "PINGREQ"}},
    {"PubAckWithoutBody",
     "40 00 40 03 00 01 00",
     {Dropped("40", TMalformed::WrongLength), Dropped("40", TMalformed::WrongLength)}},
    {"ConnectWithoutBody", "10 00", {Dropped("10", TMalformed::TooShort)}},
    {"PublishQos1OfThreeBytes", "32 03 00 01 61", {Dropped("32", TMalformed::TooShort)}},
    {"PublishQos0OfTwoBytes", "30 02 00 00", {Dropped("30", TMalformed::TooShort)}},
    {"SubAckOfOneByte", "90 01 00", {Dropped("90", TMalformed::TooShort)}},
    {"UnsubscribeWithoutBody", "A2 00", {Dropped("A2", TMalformed::TooShort)}},
    {"ReservedType",
     "F0 00 F2 01 00",
     {Dropped("F0", TMalformed::ReservedType), Dropped("F2", TMalformed::ReservedType)}},
    {"FifthLengthByteThenNextPacket",
     "30 80 80 80 80 20 02 00 00",
     {Dropped("30", TMalformed::LengthTooLong), "CONNACK present=NO code=0"}},
    {"PublishQos0OneByteTopicNoPayload", "30 03 00 01 61", {"PUBLISH a [] AT_MOST_ONCE id=0 dup=NO retain=NO"}},
    {"PublishTopicRunningPastBodyReadsEmpty",
     "30 04 00 09 61 62",
     {"PUBLISH  [61 62] AT_MOST_ONCE id=0 dup=NO retain=NO"}},
    {"PublishQos3HasNoID", "36 04 00 01 61 7A", {"PUBLISH a [7A] RESERVED id=0 dup=NO retain=NO"}},
    {"SubscribeIgnoresShortTailAndMasksQos",
     "82 0B 00 01 00 01 61 05 00 01 62 02 00 02",
     {"SUBSCRIBE 1 dup=NO a:AT_LEAST_ONCE b:EXACTLY_ONCE"}},
    {"ConnectFieldsPastBodyReadEmpty", "10 01 00", {"CONNECT  v0 id= user=none pass=none ka=0 clean=NO"}},
    {"ConnAckReadsOnlyTheSessionPresentBit",
     "20 02 FE 00 20 02 FF 80",
     {"CONNACK present=NO code=0", "CONNACK present=YES code=128"}},
};

void PrintTo(const TDecodeCase &c, std::ostream *os) { *os << c.Name; }

class PacketDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(PacketDecode, GivesValuesOrTheReasonForDropping) {
  const TDecodeCase &c = GetParam();
  const std::string bytes = Unhex(c.Hex);
  EXPECT_EQ(DecodeChunks({bytes}), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Packets, PacketDecode, ::testing::ValuesIn(DecodeCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(PacketDecoder, EveryReasonHasItsOwnTextAndOnlyTheLengthLosesFraming) {
  std::set<std::string_view> texts;
  for (uint8_t r = 0; r <= static_cast<uint8_t>(TMalformed::TooShort); ++r) {
    const auto reason = static_cast<TMalformed>(r);
    texts.insert(MalformedText(reason));
    EXPECT_EQ(FramingLost(reason), reason == TMalformed::LengthTooLong);
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(TMalformed::TooShort) + 1);
}

// Every packet type, lengths of one to three bytes, payloads beyond the first
// reservation, dropped bodies and a malformed length.
std::string MixedStream() {
  TConnect connect;
  connect.ClientID = "client";
  connect.Will = TWill{"will/t", "gone", TQos::AtLeastOnce, true};
  connect.UserName = "user";
  connect.Password = "secret";
  connect.KeepAlive = 30;
  TConnect broker;
  broker.Broker = true;
  SetProtocol(broker, TProtocol::V311);

  std::string out;
  for (const TPacket &p : std::vector<TPacket>{
           connect, broker, TConnAck{true, 0}, TPublish{"a/b", "hello", TQos::AtMostOnce, true, false, 0},
           TPublish{"a/b", std::string(200, 'p'), TQos::AtLeastOnce, false, false, 11},
           TPublish{"big", std::string(17000, 'q'), TQos::ExactlyOnce, false, true, 12},
           TPublish{"huge", std::string(70000, 'h'), TQos::AtLeastOnce, true, false, 13}})
    out += Encoded(p);
  out += Unhex("20 03 00 00 00");        // CONNACK of wrong length
  out += Unhex("32 03 00 01 61");        // QoS 1 PUBLISH too short
  out += Unhex("30 03 00 01 7A");        // shortest QoS 0 PUBLISH
  out += Unhex("30 05 00 09 61 62 63");  // topic running past the body
  for (const TPacket &p :
       std::vector<TPacket>{TPubAck{11}, TPubRec{12}, TPubRel{12, true}, TPubComp{12},
                            TSubscribe{3, {{"x/#", TQos::AtLeastOnce}, {"y/+", TQos::ExactlyOnce}}},
                            TSubAck{3, {1, SubAckFailure}}, TUnsubscribe{4, {"x/#", "y/+"}}, TUnsubAck{4}, TPingReq{}})
    out += Encoded(p);
  out += Unhex("D0 02 01 02 40 00 F0 00");  // PINGRESP with a body, PUBACK without, type 15
  out += Encoded(TDisconnect{});
  out += Unhex("30 80 80 80 80");  // malformed length
  out += Encoded(TConnAck{false, 5});
  return out;
}

TEST(PacketDecoder, EverySplitOfAStreamGivesTheSameOutcomes) {
  const std::string stream = MixedStream();
  const std::string_view view = stream;
  const TLines whole = DecodeChunks({view});
  ASSERT_EQ(whole.size(), 26u);
  EXPECT_EQ(whole.back(), "CONNACK present=NO code=5");

  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < view.size(); ++i) bytes.push_back(view.substr(i, 1));
  EXPECT_EQ(DecodeChunks(bytes), whole) << "byte by byte";

  // Every cut among the short packets at both ends, a sample inside the payloads.
  for (size_t cut = 0; cut <= view.size(); cut += cut < 300 || cut + 300 > view.size() ? 1 : 251)
    ASSERT_EQ(DecodeChunks({view.substr(0, cut), view.substr(cut)}), whole) << "split at " << cut;

  std::mt19937 rng(1);
  for (int run = 0; run < 100; ++run) {
    std::vector<std::string_view> chunks;
    const size_t most = run % 2 ? 40 : 9000;
    for (size_t pos = 0; pos < view.size();) {
      const size_t n = std::uniform_int_distribution<size_t>(0, most)(rng);
      chunks.push_back(view.substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(DecodeChunks(chunks), whole) << "random run " << run;
  }
}

TLines ParserTrace(const std::string &aBytes) {
  TMQTTParser parser;
  TCodecTrace trace(parser);
  parser.Parse(aBytes);
  return trace.Lines;
}

// The decoder accepts and drops exactly what the receive parser does: the
// parser's events and the decoder's values give the same trace, for a stream
// of every packet and for damaged copies of it.
TEST(PacketDecoder, AcceptsWhatTheReceiveParserAccepts) {
  const std::string stream = MixedStream();
  ASSERT_EQ(DecoderTrace(stream), ParserTrace(stream));

  std::mt19937 rng(7);
  const std::string head = stream.substr(0, 400);  // the short packets, before the large payloads
  for (int run = 0; run < 3000; ++run) {
    std::string damaged = run % 3 ? head : stream.substr(stream.size() - 120);
    const int changes = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int i = 0; i < changes; ++i) {
      const size_t at = std::uniform_int_distribution<size_t>(0, damaged.size() - 1)(rng);
      damaged[at] = static_cast<char>(rng());
    }
    damaged.resize(std::uniform_int_distribution<size_t>(damaged.size() / 2, damaged.size())(rng));
    ASSERT_EQ(DecoderTrace(damaged), ParserTrace(damaged)) << "run " << run << ": " << Hex(damaged);
  }
}

size_t AllocatedBytes() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

TEST(PacketDecoder, DeclaredLengthAloneReservesLittle) {
  TPacketDecoder decoder;
  const std::string bytes = Unhex("30 FF FF FF 7F 00 05 68 65 6C 6C 6F 21");  // 268,435,455 declared
  std::string_view input = bytes;
  const size_t before = AllocatedBytes();
  TDecoded d;
  EXPECT_FALSE(decoder.Next(input, d));
  const size_t after = AllocatedBytes();
  EXPECT_LT(after - std::min(after, before), size_t(1) << 20);
  EXPECT_EQ(decoder.Stage(), TPacketDecoder::TStage::Body);
}

TEST(PacketDecoder, StopsAfterEachPacketAndResetDropsAPartialOne) {
  TPacketDecoder decoder;
  const std::string bytes = Unhex("D0 00 3B 0A 00 03");
  std::string_view input = bytes;
  TDecoded d;
  ASSERT_TRUE(decoder.Next(input, d));
  EXPECT_EQ(Describe(d), "PINGRESP");
  EXPECT_EQ(input.size(), 4u);  // the rest is left for the next call
  EXPECT_EQ(decoder.Stage(), TPacketDecoder::TStage::Header);
  EXPECT_FALSE(decoder.Next(input, d));
  EXPECT_EQ(Describe(d), "PINGRESP");  // left alone
  EXPECT_EQ(decoder.Stage(), TPacketDecoder::TStage::Body);
  EXPECT_EQ(decoder.Header(), 0x3B);

  decoder.Reset();
  EXPECT_EQ(decoder.Stage(), TPacketDecoder::TStage::Header);
  const std::string next = Unhex("20 02 00 00");
  input = next;
  ASSERT_TRUE(decoder.Next(input, d));
  EXPECT_EQ(Describe(d), "CONNACK present=NO code=0");
}

}  // namespace
