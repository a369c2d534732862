/*
 * Feeds MQTT packets written as hex to a parser and compares the events it raises, rendered as
 * text lines, with the lines expected. Table rows parse a short byte string in one call, while the
 * separate tests keep one parser across calls to look at its state, keep-alive counter, reset and
 * error recovery. The last test replays a long stream cut in many ways, on the rule that chunk
 * boundaries must not change the events. Lines pile up in a trace until a test clears them.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodecTrace.h"
#include "uMQTT.h"

// Declared weak so the program also links without a sanitizer runtime; the symbol's address is
// then null, which AllocatedBytes tests before calling it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using TLines = std::vector<std::string>;

// A header line comes from the first byte alone: in 20 hex the high nibble is type 2 and the low
// nibble has all flags clear.
const std::string H_CONNACK = "Header CONNACK dup=NO qos=AT_MOST_ONCE retain=NO";
const std::string H_PINGREQ = "Header PINGREQ dup=NO qos=AT_MOST_ONCE retain=NO";
const std::string H_PINGRESP = "Header PINGRESP dup=NO qos=AT_MOST_ONCE retain=NO";
const std::string H_PUBLISH0 = "Header PUBLISH dup=NO qos=AT_MOST_ONCE retain=NO";

// Parses aChunks in order on a fresh codec and returns its trace.
TLines ParseChunks(const std::vector<std::string> &aChunks) {
  TMQTTParser p;
  TCodecTrace trace(p);
  for (const std::string &c : aChunks) p.Parse(c);
  return trace.Lines;
}

TLines ParseWhole(const std::string &aBytes) { return ParseChunks({aBytes}); }

struct TParseCase {
  const char *Name;
  const char *Hex;
  TLines Expected;
};

// A dropped packet leaves just its header line, and several rows append a valid packet to show
// that the parser found the next boundary. In PublishExample the length 0A is 10: two bytes of
// topic length, three of topic and five of message, with no identifier at QoS 0. In 3C the low
// nibble 1100 means dup set, QoS 2 and retain clear. A string that declares more bytes than are
// left reads as empty and consumes just its length bytes, so 61 62 becomes the message.
const TParseCase ParseCases[] = {
    {"ConnAck", "20 02 00 00", {H_CONNACK, "ConnAck 0"}},
    {"PingRespThenSubAck",
     "D0 00 90 03 00 01 00",
     {H_PINGRESP, "PingResp", "Header SUBACK dup=NO qos=AT_MOST_ONCE retain=NO", "SubAck 1 AT_MOST_ONCE"}},
    {"ConnAckOfWrongSizeIsDropped", "20 03 00 00 00 D0 00", {H_CONNACK, H_PINGRESP, "PingResp"}},
    {"PingRespWithBodyIsDropped", "D0 01 FF C0 00", {H_PINGRESP, H_PINGREQ, "Ping"}},
    {"PubAckWithoutBody", "40 00", {"Header PUBACK dup=NO qos=AT_MOST_ONCE retain=NO"}},
    {"Acknowledgements",
     "40 02 00 01 50 02 00 02 62 02 00 03 70 02 00 04 B0 02 01 02",
     {"Header PUBACK dup=NO qos=AT_MOST_ONCE retain=NO", "PubAck 1", "Header PUBREC dup=NO qos=AT_MOST_ONCE retain=NO",
      "PubRec 2", "Header PUBREL dup=NO qos=AT_LEAST_ONCE retain=NO", "PubRel 3",
      "Header PUBCOMP dup=NO qos=AT_MOST_ONCE retain=NO", "PubComp 4",
      "Header UNSUBACK dup=NO qos=AT_MOST_ONCE retain=NO", "UnsubAck 258"}},
    {"PublishExample",
     "30 0A 00 03 61 2F 62 68 65 6C 6C 6F",
     {H_PUBLISH0, "Publish 0 a/b [68 65 6C 6C 6F] AT_MOST_ONCE dup=NO retain=NO"}},
    {"PublishQos2EmptyMessage",
     "3C 05 00 01 61 00 09",
     {"Header PUBLISH dup=YES qos=EXACTLY_ONCE retain=NO", "Publish 9 a [] EXACTLY_ONCE dup=YES retain=NO"}},
    {"PublishQos0Retained",
     "31 05 00 01 61 68 69",
     {"Header PUBLISH dup=NO qos=AT_MOST_ONCE retain=YES", "Publish 0 a [68 69] AT_MOST_ONCE dup=NO retain=YES"}},
    {"PublishReserved3HasNoID",
     "36 04 00 01 61 7A",
     {"Header PUBLISH dup=NO qos=RESERVED retain=NO", "Publish 0 a [7A] RESERVED dup=NO retain=NO"}},
    {"PublishQos0OneByteTopicNoMessage",
     "30 03 00 01 61",
     {H_PUBLISH0, "Publish 0 a [] AT_MOST_ONCE dup=NO retain=NO"}},
    {"PublishQos1OfThreeBytesIsDropped",
     "32 03 00 01 61 C0 00",
     {"Header PUBLISH dup=NO qos=AT_LEAST_ONCE retain=NO", H_PINGREQ, "Ping"}},
    {"PublishQos0OfTwoBytesIsDropped", "30 02 00 00 C0 00", {H_PUBLISH0, H_PINGREQ, "Ping"}},
    {"PublishTopicRunningPastBodyReadsEmpty",
     "30 04 00 09 61 62",
     {H_PUBLISH0, "Publish 0  [61 62] AT_MOST_ONCE dup=NO retain=NO"}},
    {"Subscribe",
     "82 08 00 01 00 03 61 2F 62 06",
     {"Header SUBSCRIBE dup=NO qos=AT_LEAST_ONCE retain=NO", "Subscribe 1 a/b:2"}},
    {"SubscribeIgnoresShortTail",
     "82 08 00 01 00 01 61 01 00 02",
     {"Header SUBSCRIBE dup=NO qos=AT_LEAST_ONCE retain=NO", "Subscribe 1 a:1"}},
    {"Unsubscribe",
     "A2 0A 00 02 00 03 61 2F 62 00 01 63",
     {"Header UNSUBSCRIBE dup=NO qos=AT_LEAST_ONCE retain=NO", "Unsubscribe 2 a/b c"}},
    {"SubAckMasksRefusal",
     "90 04 00 05 80 01",
     {"Header SUBACK dup=NO qos=AT_MOST_ONCE retain=NO", "SubAck 5 AT_MOST_ONCE AT_LEAST_ONCE"}},
    {"SubAckOfOneByteIsDropped", "90 01 00", {"Header SUBACK dup=NO qos=AT_MOST_ONCE retain=NO"}},
    {"ConnectWithWillUserAndPassword",
     "12 1D 00 06 4D 51 49 73 64 70 03 F6 00 0A 00 01 63 00 01 77 00 03 62 79 65 00 01 75 00 01 70",
     {"Header CONNECT dup=NO qos=AT_LEAST_ONCE retain=NO", "Will w [62 79 65] EXACTLY_ONCE retain=YES",
      "Connect MQIsdp v3 id=c user=u pass=p ka=10 clean=YES"}},
    {"BrokerConnect",
     "02 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63",
     {"Header BROKERCONNECT dup=NO qos=AT_LEAST_ONCE retain=NO",
      "BrokerConnect MQIsdp v3 id=abc user= pass= ka=10 clean=YES"}},
    {"ConnectFieldsPastBodyReadEmpty",
     "10 01 00",
     {"Header CONNECT dup=NO qos=AT_MOST_ONCE retain=NO", "Connect  v0 id= user= pass= ka=0 clean=NO"}},
    {"Disconnect", "E0 00", {"Header DISCONNECT dup=NO qos=AT_MOST_ONCE retain=NO", "Disconnect"}},
    {"Type15IsAlwaysDropped",
     "F0 00 F0 01 00",
     {"Header Reserved15 dup=NO qos=AT_MOST_ONCE retain=NO", "Header Reserved15 dup=NO qos=AT_MOST_ONCE retain=NO"}},
    {"MalformedLengthThenValidPacket", "30 80 80 80 80 20 02 00 00", {H_PUBLISH0, "Malformed", H_CONNACK, "ConnAck 0"}},
    {"LargestLengthIsNotMalformed", "30 FF FF FF 7F 00", {H_PUBLISH0}},
};

void PrintTo(const TParseCase &c, std::ostream *os) { *os << c.Name; }

class CodecParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(CodecParse, RaisesEventsInOrder) {
  const TParseCase &c = GetParam();
  EXPECT_EQ(ParseWhole(Unhex(c.Hex)), c.Expected);
}

// The name becomes part of the test name, so it must be unique in the table and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codec, CodecParse, ::testing::ValuesIn(ParseCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(CodecParser, PacketSplitAcrossCallsCompletesInTheLaterCall) {
  TMQTTParser p;
  TCodecTrace trace(p);
  p.Parse(Unhex("30"));
  EXPECT_EQ(trace.Lines, TLines{H_PUBLISH0});
  p.Parse(Unhex("0A 00 03 61 2F 62 68 65 6C 6C 6F"));
  EXPECT_EQ(trace.Lines.back(), "Publish 0 a/b [68 65 6C 6C 6F] AT_MOST_ONCE dup=NO retain=NO");

  // Split between the two bytes of a two-byte length.
  std::string body = Unhex("00 01 61") + std::string(318, 'x');  // 321 bytes
  trace.Lines.clear();
  // C1 has its top bit set, so another length byte follows: 0x41 + 2 * 128 = 65 + 256 = 321, the
  // size of body.
  p.Parse(Unhex("30 C1"));
  p.Parse(Unhex("02") + body);
  ASSERT_EQ(trace.Lines.size(), 2u);
  EXPECT_EQ(trace.Lines[1].substr(0, 12), "Publish 0 a ");
}

TEST(CodecParser, StreamFormReadsFromPositionToEnd) {
  TMQTTParser p;
  TCodecTrace trace(p);
  TByteStream s(Unhex("FF FF 20 02 00 03"));
  s.SetPosition(2);
  p.Parse(s);
  EXPECT_EQ(trace.Lines, (TLines{H_CONNACK, "ConnAck 3"}));
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(CodecParser, HeaderFieldsDescribeThePacketUntilTheNextHeader) {
  TMQTTParser p;
  p.Parse(Unhex("3B 07 00 01 61 00 05 68 69"));
  EXPECT_EQ(p.RxMsg, TMQTTMessageType::Publish);
  EXPECT_TRUE(p.RxDup);
  EXPECT_EQ(p.RxQos, TMQTTQOSType::AtLeastOnce);
  EXPECT_TRUE(p.RxRetain);
  p.Parse(Unhex("20"));
  EXPECT_EQ(p.RxMsg, TMQTTMessageType::ConnAck);
  EXPECT_FALSE(p.RxRetain);
}

TEST(CodecParser, ResetDropsPartialPacketAndClearsState) {
  TMQTTParser p;
  TCodecTrace trace(p);
  TByteStream *tx = nullptr;
  // Keeps the address of the stream handed to OnSend. The test counts on that stream outliving the
  // callback, so that it can see Reset empty it.
  p.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { tx = &s; };
  p.SendPing();
  // Declares 10 body bytes but delivers two, so Reset meets a packet in the middle of its body.
  p.Parse(Unhex("3B 0A 00 03"));
  p.Reset();
  EXPECT_EQ(p.RxMsg, TMQTTMessageType::Reserved15);
  EXPECT_FALSE(p.RxDup);
  EXPECT_EQ(p.RxQos, TMQTTQOSType::AtMostOnce);
  EXPECT_FALSE(p.RxRetain);
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->Size(), 0u);
  trace.Lines.clear();
  // Had the partial body survived, these four bytes would have been consumed as part of it and no
  // ConnAck event raised.
  p.Parse(Unhex("20 02 00 00"));
  EXPECT_EQ(trace.Lines, (TLines{H_CONNACK, "ConnAck 0"}));
}

TEST(CodecParser, MalformedLengthIsReportedAndResetRecovers) {
  TMQTTParser p;
  TCodecTrace trace(p);
  // The continuation bit is set in all four length bytes, two here and two in the next call, so
  // the count of length bytes has to survive the call boundary.
  p.Parse(Unhex("30 FF FF"));
  p.Parse(Unhex("FF FF"));
  EXPECT_EQ(trace.Lines, (TLines{H_PUBLISH0, "Malformed"}));
  p.Reset();
  trace.Lines.clear();
  p.Parse(Unhex("30 05 00 01 61 68 69"));
  EXPECT_EQ(trace.Lines, (TLines{H_PUBLISH0, "Publish 0 a [68 69] AT_MOST_ONCE dup=NO retain=NO"}));
}

size_t AllocatedBytes() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

TEST(CodecParser, DeclaredLengthDoesNotAllocate) {
  TMQTTParser p;
  size_t before = AllocatedBytes();
  p.Parse(Unhex("30 FF FF FF 7F 00 05 68 65 6C 6C 6F"));  // 268,435,455 declared, 7 arrived
  size_t after = AllocatedBytes();
  // The subtraction is clamped so that a drop in usage counts as 0 and cannot wrap the unsigned
  // type. The limit is 1 MiB, far below the declared length.
  EXPECT_LT(after - std::min(after, before), size_t(1) << 20);
}

// CheckKeepAlive returns false once, when the allowance runs out. With period 1 the tenth check
// after arming reports it, and later checks return true until something arms the counter again.
TEST(CodecParser, KeepAliveCounter) {
  TMQTTParser p;
  p.SetKeepAlive(1);
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.CheckKeepAlive()) << i;
  EXPECT_FALSE(p.CheckKeepAlive());  // reported once
  EXPECT_TRUE(p.CheckKeepAlive());
  EXPECT_TRUE(p.CheckKeepAlive());

  // A received packet re-arms it.
  p.Parse(Unhex("D0 00"));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.CheckKeepAlive()) << i;
  EXPECT_FALSE(p.CheckKeepAlive());

  // So does a completed length alone, before the body has arrived.
  p.Parse(Unhex("30 05"));
  // These five checks use up part of the allowance. Nine more passing after the body show that the
  // count restarted, as otherwise the fifth of them would report.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(p.CheckKeepAlive());
  p.Parse(Unhex("00 01 61 68 69"));  // body dispatched: armed afresh
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.CheckKeepAlive()) << i;
  EXPECT_FALSE(p.CheckKeepAlive());

  // Reset neither re-arms nor disarms it.
  p.Parse(Unhex("D0 00"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(p.CheckKeepAlive());
  p.Reset();
  // Five checks before Reset and four after it make nine, so the failure on the next one shows
  // that the count ran straight through Reset.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.CheckKeepAlive());
  EXPECT_FALSE(p.CheckKeepAlive());

  // Period 0: never armed, never reports.
  p.SetKeepAlive(0);
  p.Parse(Unhex("D0 00"));
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(p.CheckKeepAlive());
}

TEST(CodecParser, UnitReaders) {
  TByteStream s(Unhex("3B 00 02 68 69 00 05 78 01"));
  TMQTTMessageType type = TMQTTMessageType::Connect;
  bool dup = false, retain = false;
  TMQTTQOSType qos = TMQTTQOSType::AtMostOnce;
  ReadFixedHeader(s, type, dup, qos, retain);
  EXPECT_EQ(type, TMQTTMessageType::Publish);
  EXPECT_TRUE(dup);
  EXPECT_EQ(qos, TMQTTQOSType::AtLeastOnce);
  EXPECT_TRUE(retain);
  std::string str = "old";
  ReadString(s, str);
  EXPECT_EQ(str, "hi");
  ReadString(s, str);  // declared 5, 2 left: empty, only the length bytes consumed
  EXPECT_EQ(str, "");
  // One header byte, 2 + 2 for the first string and 2 for the second string's length give 7.
  EXPECT_EQ(s.Position(), 7u);
  EXPECT_EQ(ReadByte(s), 0x78);
  EXPECT_EQ(ReadByte(s), 0x01);
  EXPECT_EQ(ReadByte(s), 0);  // at the end: 0, nothing read
  EXPECT_EQ(s.Position(), 9u);
}

TEST(CodecParser, HandlerMayAnswerThroughTheEncoder) {
  TMQTTParser p;
  std::vector<std::string> sent;
  std::vector<uint16_t> acked;
  p.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { sent.push_back(Hex(s.View())); };
  // Runs in the middle of Parse, with the PUBACK for 7 still unread in the same input. The reply
  // must leave the receive side untouched, or that packet would be lost.
  p.OnPublish = [&](TMQTTParser *Sender, uint16_t anID, const std::string &, const std::string &) {
    Sender->SendPubAck(anID);
  };
  p.OnPubAck = [&](TMQTTParser *, uint16_t anID) { acked.push_back(anID); };
  p.Parse(Unhex("32 07 00 01 61 00 2A 68 69 40 02 00 07"));
  EXPECT_EQ(sent, std::vector<std::string>{"40 02 00 2A"});
  EXPECT_EQ(acked, std::vector<uint16_t>{7});
}

TEST(CodecParser, ThrowingHandlerLeavesParserReadyForNextPacket) {
  TMQTTParser p;
  TCodecTrace trace(p);
  p.OnConnAck = [](TMQTTParser *, uint8_t) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(p.Parse(Unhex("20 02 00 00")), std::runtime_error);
  trace.Lines.clear();
  // The exception passes through Parse to the caller, yet the parser must already be waiting for a
  // new header, or D0 would be taken as something else.
  p.Parse(Unhex("D0 00"));
  EXPECT_EQ(trace.Lines, (TLines{H_PINGRESP, "PingResp"}));
}

TEST(CodecParser, ConnAckFlagAndRawSubAckCodesAreKeptForTheOwner) {
  TMQTTParser p;
  std::vector<std::string> seen;
  p.OnConnAck = [&](TMQTTParser *Sender, uint8_t aCode) {
    seen.push_back("ConnAck " + std::to_string(aCode) + " present=" + BoolNames[Sender->RxSessionPresent]);
  };
  // Qoss holds the codes cut down to QoS values, while RxReturnCodes keeps the raw bytes at the
  // same indexes. The refusal 80 hex thus shows as 0/128, which the QoS value alone could not tell
  // from a granted QoS 0.
  p.OnSubAck = [&](TMQTTParser *Sender, uint16_t, const std::vector<TMQTTQOSType> &Qoss) {
    std::string line = "SubAck";
    for (size_t i = 0; i < Qoss.size(); ++i)
      line += " " + std::to_string(static_cast<int>(Qoss[i])) + "/" + std::to_string(Sender->RxReturnCodes()[i]);
    seen.push_back(line);
  };
  p.Parse(Unhex("20 02 01 00 20 02 00 05 90 05 00 01 80 01 02"));
  EXPECT_EQ(seen, (TLines{"ConnAck 0 present=YES", "ConnAck 5 present=NO", "SubAck 0/128 1/1 2/2"}));
  p.Parse(Unhex("20 02 01 00"));
  p.Reset();
  EXPECT_FALSE(p.RxSessionPresent);
}

TEST(CodecParser, ReceiveStateFollowsThePacket) {
  TMQTTParser p;
  // 85 has the top bit set, so the parser stays in Length; 00 then completes the value 5 and moves
  // it to Body. A packet of length 0, such as C0 00, is back at Header when the call returns.
  const struct {
    const char *Hex;
    TMQTTRxState State;
  } steps[] = {{"30", TMQTTRxState::Length}, {"85", TMQTTRxState::Length},
               {"00", TMQTTRxState::Body},   {"00 03 61 2F 62", TMQTTRxState::Header},
               {"C0", TMQTTRxState::Length}, {"00", TMQTTRxState::Header}};
  EXPECT_EQ(p.RxState(), TMQTTRxState::Header);
  for (const auto &s : steps) {
    p.Parse(Unhex(s.Hex));
    EXPECT_EQ(p.RxState(), s.State) << s.Hex;
  }
}

TEST(CodecParser, MonPrefixesLine) {
  TMQTTParser p;
  TCodecTrace trace(p);
  p.Mon("hello");
  EXPECT_EQ(trace.Lines, TLines{"Mon P hello"});
}

// A stream of every packet type, lengths of one, two and three bytes, bodies
// that must be dropped and a malformed length at the end.
std::string MixedStream() {
  std::string out;
  TMQTTParser e;
  e.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &s) { out += s.Bytes(); };
  // The will set here goes with both connect packets that follow, so each yields a Will line
  // before its connect line.
  e.SetWill("will/t", "gone", TMQTTQOSType::AtLeastOnce, true);
  e.SendConnect("client", "user", "secret", 30, true);
  e.SendBrokerConnect("broker", "", "", 5, false);
  e.SendConnAck(0);
  e.SendPublish(0, "a/b", "hello", TMQTTQOSType::AtMostOnce, false, true);
  // Each length byte carries seven bits. This body has 2 + 3 + 2 + 200 = 207 bytes, more than the
  // 127 that one byte can express; the next has 17007, more than the 16383 of two.
  e.SendPublish(11, "a/b", std::string(200, 'p'), TMQTTQOSType::AtLeastOnce);          // two length bytes
  e.SendPublish(12, "big", std::string(17000, 'q'), TMQTTQOSType::ExactlyOnce, true);  // three length bytes
  out += Unhex("20 03 00 00 00");                                                      // CONNACK of wrong size: dropped
  e.SendPubAck(11);
  e.SendPubRec(12);
  e.SendPubRel(12, true);
  e.SendPubComp(12);
  out += Unhex("32 03 00 01 61");  // QoS 1 PUBLISH too short: dropped
  out += Unhex("30 03 00 01 7A");  // shortest QoS 0 PUBLISH
  e.SendSubscribe(3, TTaggedTextList{{"x/#", 1}, {"y/+", 2}});
  e.SendSubAck(3, {TMQTTQOSType::AtLeastOnce, TMQTTQOSType::ExactlyOnce});
  e.SendUnsubscribe(4, TTaggedTextList{{"x/#", 0}, {"y/+", 0}});
  e.SendUnsubAck(4);
  e.SendPing();
  out += Unhex("D0 02 01 02");  // PINGRESP with a body: dropped
  e.SendPingResp();
  out += Unhex("40 00 F0 00");  // no body / reserved type
  e.SendDisconnect();
  out += Unhex("30 80 80 80 80");  // malformed length
  e.SendConnAck(5);
  return out;
}

TEST(CodecParser, EverySplitOfAMixedStreamGivesTheSameEvents) {
  const std::string stream = MixedStream();
  const TLines whole = ParseWhole(stream);
  // A fixed count catches an event lost in the whole and the split parse alike, which comparing
  // the two could not show.
  ASSERT_EQ(whole.size(), 47u);
  EXPECT_EQ(whole[1], "Will will/t [67 6F 6E 65] AT_LEAST_ONCE retain=YES");
  EXPECT_EQ(whole[2], "Connect MQIsdp v3 id=client user=user pass=secret ka=30 clean=YES");
  EXPECT_EQ(whole[5], "BrokerConnect MQIsdp v3 id=broker user= pass= ka=5 clean=NO");
  EXPECT_EQ(whole.back(), "ConnAck 5");
  EXPECT_EQ(whole[whole.size() - 3], "Malformed");

  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(ParseChunks(bytes), whole) << "byte by byte";

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TLines split = ParseChunks({stream.substr(0, cut), stream.substr(cut)});
    ASSERT_EQ(split, whole) << "split at " << cut;
  }

  std::mt19937 rng(1);
  for (int run = 0; run < 200; ++run) {
    std::vector<std::string> chunks;
    for (size_t pos = 0; pos < stream.size();) {
      // A draw of 0 adds an empty chunk and leaves pos where it is. A draw past the end is cut
      // short by substr, and pos then exceeds the size and ends the loop.
      size_t n = std::uniform_int_distribution<size_t>(0, 40)(rng);
      chunks.push_back(stream.substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(ParseChunks(chunks), whole) << "random run " << run;
  }
}

}  // namespace
