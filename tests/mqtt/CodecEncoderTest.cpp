/*
 * Checks the encoding half of the codec byte for byte. A Send method of TMQTTParser builds a
 * packet and passes it to OnSend, where TEncoder copies it so that a test can compare it with hex
 * text. A table drives the accepted packets; a list of lambdas drives the refused ones, which must
 * return false and never reach the handler. Other tests cover the remaining length, topic lists
 * read back from encoded packets, the keep-alive counter, the defaults and the text tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CodecTrace.h"
#include "uMQTT.h"

namespace {

// Retry starts at -1 so that the 0 expected from a first sending can't be mistaken for a field
// that was never written.
struct TSent {
  int Count = 0;
  uint16_t ID = 0;
  int32_t Retry = -1;
  std::string Bytes;
  size_t Position = 0;
};

// A codec whose OnSend records the last packet.
struct TEncoder {
  TMQTTParser Parser;
  TSent Sent;
  // The handler holds the address of this TEncoder, so an instance must stay where it was built: a
  // copy's handler would still write to the original. The bytes are copied because aStream is only
  // a reference, and the parser reuses its buffer for the next packet.
  TEncoder() {
    Parser.OnSend = [this](TMQTTParser *Sender, uint16_t anID, int32_t Retry, TByteStream &aStream) {
      EXPECT_EQ(Sender, &Parser);
      ++Sent.Count;
      Sent.ID = anID;
      Sent.Retry = Retry;
      Sent.Bytes = aStream.Bytes();
      Sent.Position = aStream.Position();
    };
  }
};

// ID is what OnSend must receive, which isn't always on the wire: a QoS 0 PUBLISH given 5 reports
// 5 but carries no identifier. Hex has to be written exactly as Hex() prints it, in upper case
// with single spaces.
struct TPacketCase {
  const char *Name;
  std::function<bool(TMQTTParser &)> Send;
  const char *Hex;
  uint16_t ID;
};

// The second byte counts what follows it. ConnectExample has 8 bytes of protocol name with its
// length, 1 of version, 1 of flags, 2 of keep-alive and 5 of client ID: 17, or 0x11. A PUBLISH
// with QoS 5 goes out as QoS 1 in both places, header 0x32 and an identifier, so a receiver splits
// it correctly.
const TPacketCase PacketCases[] = {
    {"ConnectExample", [](TMQTTParser &p) { return p.SendConnect("abc", "", "", 10, true); },
     "10 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63", 0},
    {"Connect311",
     [](TMQTTParser &p) {
       // The protocol must be chosen before the CONNECT is built. V311 writes MQTT and 4 instead
       // of MQIsdp and 3, two bytes less, so the length falls from 0x11 to 0x0F.
       p.SetProtocol(TMQTTProtocol::V311);
       return p.SendConnect("abc", "", "", 10, true);
     },
     "10 0F 00 04 4D 51 54 54 04 02 00 0A 00 03 61 62 63", 0},
    {"BrokerConnect", [](TMQTTParser &p) { return p.SendBrokerConnect("abc", "", "", 10, true); },
     "02 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63", 0},
    {"ConnectEmptyClientID", [](TMQTTParser &p) { return p.SendConnect("", "", "", 300, false); },
     "10 0E 00 06 4D 51 49 73 64 70 03 00 01 2C 00 00", 0},
    {"ConnectPasswordOnly", [](TMQTTParser &p) { return p.SendConnect("c", "", "pw", 0, false); },
     "10 13 00 06 4D 51 49 73 64 70 03 40 00 00 00 01 63 00 02 70 77", 0},
    {"ConnectUserOnly", [](TMQTTParser &p) { return p.SendConnect("c", "u", "", 0, false); },
     "10 12 00 06 4D 51 49 73 64 70 03 80 00 00 00 01 63 00 01 75", 0},
    {"ConnectFullWill",
     [](TMQTTParser &p) {
       // The flags byte F6 is user name 80, password 40, will retain 20, will QoS 2 as 10, will 04
       // and clean session 02. The strings must follow in the order client ID, will topic, will
       // message, user name, password, since the receiver has only the flags to tell them apart.
       p.SetWill("w", "bye", TMQTTQOSType::ExactlyOnce, true);
       return p.SendConnect("c", "u", "p", 10, true);
     },
     "10 1D 00 06 4D 51 49 73 64 70 03 F6 00 0A 00 01 63 00 01 77 00 03 62 79 65 00 01 75 00 01 70", 0},
    {"ConnectWillAtLeastOnceNoRetain",
     [](TMQTTParser &p) {
       p.SetWill("w", "m", TMQTTQOSType::AtLeastOnce, false);
       return p.SendConnect("c", "", "", 10, false);
     },
     "10 15 00 06 4D 51 49 73 64 70 03 0C 00 0A 00 01 63 00 01 77 00 01 6D", 0},
    {"ConnectWillWithoutMessageIsNotSent",
     [](TMQTTParser &p) {
       // A will with a topic but no message is left out altogether: the flags stay 00 and the
       // topic isn't written.
       p.SetWill("w", "", TMQTTQOSType::ExactlyOnce, true);
       return p.SendConnect("c", "", "", 10, false);
     },
     "10 0F 00 06 4D 51 49 73 64 70 03 00 00 0A 00 01 63", 0},
    {"ConnectWillClearedByEmptyTopic",
     [](TMQTTParser &p) {
       // The second call must undo the first. If the old topic survived, the CONNECT would still
       // announce a will.
       p.SetWill("w", "m", TMQTTQOSType::ExactlyOnce, true);
       p.SetWill("", "m", TMQTTQOSType::ExactlyOnce, true);
       return p.SendConnect("c", "", "", 10, false);
     },
     "10 0F 00 06 4D 51 49 73 64 70 03 00 00 0A 00 01 63", 0},
    {"ConnAck", [](TMQTTParser &p) { return p.SendConnAck(5); }, "20 02 00 05", 0},
    {"PublishExample",
     [](TMQTTParser &p) { return p.SendPublish(10, "a/b", "hi", TMQTTQOSType::AtLeastOnce, false, false); },
     "32 09 00 03 61 2F 62 00 0A 68 69", 10},
    {"PublishQos0KeepsIDOffTheWire",
     [](TMQTTParser &p) { return p.SendPublish(5, "a/b", "hi", TMQTTQOSType::AtMostOnce, false, false); },
     "30 07 00 03 61 2F 62 68 69", 5},
    {"PublishEmptyMessageDupRetainQos2",
     [](TMQTTParser &p) { return p.SendPublish(7, "a/b", "", TMQTTQOSType::ExactlyOnce, true, true); },
     "3D 07 00 03 61 2F 62 00 07", 7},
    {"PublishOutOfRangeQosKeepsHeaderAndIDTogether",
     [](TMQTTParser &p) { return p.SendPublish(7, "a", "m", static_cast<TMQTTQOSType>(5)); }, "32 06 00 01 61 00 07 6D",
     7},
    {"PublishUtf8Topic", [](TMQTTParser &p) { return p.SendPublish(0, "\xC3\xA9", "", TMQTTQOSType::AtMostOnce); },
     "30 04 00 02 C3 A9", 0},
    {"PubAck", [](TMQTTParser &p) { return p.SendPubAck(300); }, "40 02 01 2C", 300},
    {"PubRec", [](TMQTTParser &p) { return p.SendPubRec(300); }, "50 02 01 2C", 300},
    {"PubRelDup", [](TMQTTParser &p) { return p.SendPubRel(300, true); }, "6A 02 01 2C", 300},
    {"PubRel", [](TMQTTParser &p) { return p.SendPubRel(300, false); }, "62 02 01 2C", 300},
    {"PubComp", [](TMQTTParser &p) { return p.SendPubComp(65535); }, "70 02 FF FF", 65535},
    {"SubscribeExample", [](TMQTTParser &p) { return p.SendSubscribe(1, "a/b", TMQTTQOSType::AtMostOnce); },
     "82 08 00 01 00 03 61 2F 62 00", 1},
    {"SubscribeUtf8Topic", [](TMQTTParser &p) { return p.SendSubscribe(1, "\xC3\xA9", TMQTTQOSType::AtMostOnce); },
     "82 07 00 01 00 02 C3 A9 00", 1},
    {"SubscribeListMasksTag",
     [](TMQTTParser &p) {
       // The tag 0x0102 goes out as QoS byte 02, so the higher byte of a tag never reaches the
       // wire.
       return p.SendSubscribe(7, TTaggedTextList{{"a/b", 0x0102}, {"c", 1}});
     },
     "82 0C 00 07 00 03 61 2F 62 02 00 01 63 01", 7},
    {"Unsubscribe", [](TMQTTParser &p) { return p.SendUnsubscribe(2, "a/b"); }, "A2 07 00 02 00 03 61 2F 62", 2},
    {"UnsubscribeList",
     [](TMQTTParser &p) {
       // An UNSUBSCRIBE has no QoS bytes, so the tag 9 is neither written nor refused.
       return p.SendUnsubscribe(2, TTaggedTextList{{"a/b", 9}, {"c", 0}});
     },
     "A2 0A 00 02 00 03 61 2F 62 00 01 63", 2},
    {"SubAck",
     [](TMQTTParser &p) {
       // Value 3 is accepted in a SUBACK, although SendSubscribe refuses it as a requested QoS.
       return p.SendSubAck(9, {TMQTTQOSType::AtMostOnce, TMQTTQOSType::ExactlyOnce, TMQTTQOSType::Reserved3});
     },
     "90 05 00 09 00 02 03", 9},
    {"UnsubscribeEmptyList", [](TMQTTParser &p) { return p.SendUnsubscribe(7, TTaggedTextList{}); }, "A2 02 00 07", 7},
    {"UnsubAck", [](TMQTTParser &p) { return p.SendUnsubAck(258); }, "B0 02 01 02", 258},
    {"Ping", [](TMQTTParser &p) { return p.SendPing(); }, "C0 00", 0},
    {"PingResp", [](TMQTTParser &p) { return p.SendPingResp(); }, "D0 00", 0},
    {"Disconnect", [](TMQTTParser &p) { return p.SendDisconnect(); }, "E0 00", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TPacketCase. Without it a failure would print the raw bytes of the struct instead of the case
// name.
void PrintTo(const TPacketCase &c, std::ostream *os) { *os << c.Name; }

class CodecPacket : public ::testing::TestWithParam<TPacketCase> {};

TEST_P(CodecPacket, BuildsBytesAndRaisesOnSendOnce) {
  const TPacketCase &c = GetParam();
  TEncoder e;
  e.Parser.SendPing();  // the buffer is emptied before each packet
  // Forgets the ping, which would otherwise make the count 2.
  e.Sent = {};
  ASSERT_TRUE(c.Send(e.Parser));
  EXPECT_EQ(e.Sent.Count, 1);
  EXPECT_EQ(Hex(e.Sent.Bytes), c.Hex);
  EXPECT_EQ(e.Sent.ID, c.ID);
  EXPECT_EQ(e.Sent.Retry, 0);
  // The stream arrives positioned after its last byte, so a handler that wants to read it must
  // move the position first.
  EXPECT_EQ(e.Sent.Position, e.Sent.Bytes.size());
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codec, CodecPacket, ::testing::ValuesIn(PacketCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(CodecEncoder, RemainingLengthEncoding) {
  // Seven bits go in each byte, lowest first, with the top bit set while more follow. 321 is 2 *
  // 128 + 65, giving 0x41 with the top bit, C1, then 02. The pairs on either side of 128, 16384
  // and 2097152 catch an error of one where a byte is added.
  const struct {
    uint32_t Length;
    const char *Hex;
  } cases[] = {{0, "00"},
               {127, "7F"},
               {128, "80 01"},
               {321, "C1 02"},
               {16383, "FF 7F"},
               {16384, "80 80 01"},
               {2097151, "FF FF 7F"},
               {2097152, "80 80 80 01"},
               {268435455, "FF FF FF 7F"}};
  for (const auto &c : cases) {
    TByteStream s;
    EXPECT_TRUE(WriteRemainingLength(s, c.Length));
    EXPECT_EQ(Hex(s.View()), c.Hex) << c.Length;
  }
  TByteStream s;
  // One past what four bytes can hold is refused before anything is written, so no partial length
  // is left in the stream.
  EXPECT_FALSE(WriteRemainingLength(s, 268435456));
  EXPECT_EQ(s.Size(), 0u);
}

TEST(CodecEncoder, PublishWithTwoAndThreeLengthBytes) {
  TEncoder e;
  e.Parser.SendPublish(0, "a", std::string(125, 'x'), TMQTTQOSType::AtMostOnce);  // 3 + 125 = 128
  EXPECT_EQ(Hex(e.Sent.Bytes.substr(0, 5)), "30 80 01 00 01");
  // One type byte and two length bytes precede the 128; the next packet needs a third length byte.
  EXPECT_EQ(e.Sent.Bytes.size(), 3u + 128u);
  e.Parser.SendPublish(0, "a", std::string(16381, 'x'), TMQTTQOSType::AtMostOnce);  // 16384
  EXPECT_EQ(Hex(e.Sent.Bytes.substr(0, 4)), "30 80 80 01");
  EXPECT_EQ(e.Sent.Bytes.size(), 4u + 16384u);
}

TEST(CodecEncoder, StringOfMaximumLengthIsAccepted) {
  TEncoder e;
  ASSERT_TRUE(e.Parser.SendSubscribe(1, std::string(MaxStringLength, 't'), TMQTTQOSType::AtMostOnce));
  // The remaining length is 2 for the identifier, 2 for the string length, 65535 for the topic and
  // 1 for the QoS: 65540. In groups of seven bits that is 4, 0 and 4, hence 84 80 04.
  EXPECT_EQ(Hex(e.Sent.Bytes.substr(0, 7)), "82 84 80 04 00 01 FF");
  EXPECT_EQ(e.Sent.Bytes.size(), 4u + 65540u);
}

TEST(CodecEncoder, ConnectArmsKeepAliveWithoutSender) {
  TMQTTParser p;  // no OnSend: built and dropped
  EXPECT_TRUE(p.SendConnect("c", "", "", 1, true));
  EXPECT_EQ(p.KeepAlive(), 1);
  // With a period of 1, nine checks pass and the tenth fails. The counter therefore starts with
  // the CONNECT even when no handler takes the packet.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.CheckKeepAlive());
  EXPECT_FALSE(p.CheckKeepAlive());
}

// Oversize or malformed input is refused: false, no OnSend, nothing else changed.
TEST(CodecEncoder, RefusesWhatTheWireCannotCarry) {
  // One byte more than the two-byte length prefix of an MQTT string can express.
  const std::string longText(MaxStringLength + 1, 's');
  const std::function<bool(TMQTTParser &)> refused[] = {
      [&](TMQTTParser &p) { return p.SendConnect(longText, "", "", 5, true); },
      [&](TMQTTParser &p) { return p.SendConnect("c", longText, "", 5, true); },
      [&](TMQTTParser &p) { return p.SendBrokerConnect("c", "", longText, 5, true); },
      [&](TMQTTParser &p) {
        // The refusal is expected from SendConnect, not from SetWill.
        p.SetWill(longText, "m", TMQTTQOSType::AtMostOnce, false);
        return p.SendConnect("c", "", "", 5, true);
      },
      [&](TMQTTParser &p) {
        p.SetWill("w", longText, TMQTTQOSType::AtMostOnce, false);
        return p.SendConnect("c", "", "", 5, true);
      },
      [&](TMQTTParser &p) { return p.SendPublish(1, longText, "m", TMQTTQOSType::AtLeastOnce); },
      [&](TMQTTParser &p) { return p.SendSubscribe(1, longText, TMQTTQOSType::AtMostOnce); },
      [&](TMQTTParser &p) {
        // The valid first entry matters: one bad topic must stop the whole packet, not be dropped
        // from it.
        return p.SendSubscribe(1, TTaggedTextList{{"ok", 0}, {longText, 0}});
      },
      [&](TMQTTParser &p) { return p.SendUnsubscribe(1, longText); },
      [&](TMQTTParser &p) {
        return p.SendUnsubscribe(1, TTaggedTextList{{"ok", 0}, {longText, 0}});
      },
      // Malformed MQTT that brokers answer by closing the connection.
      [&](TMQTTParser &p) { return p.SendPublish(7, "a", "m", TMQTTQOSType::Reserved3); },
      [&](TMQTTParser &p) { return p.SendPublish(7, "", "m", TMQTTQOSType::AtMostOnce); },
      [&](TMQTTParser &p) { return p.SendPublish(0, "a", "m", TMQTTQOSType::AtLeastOnce); },
      [&](TMQTTParser &p) { return p.SendSubscribe(1, "a", TMQTTQOSType::Reserved3); },
      [&](TMQTTParser &p) { return p.SendSubscribe(1, "", TMQTTQOSType::AtMostOnce); },
      [&](TMQTTParser &p) { return p.SendSubscribe(0, "a", TMQTTQOSType::AtMostOnce); },
      [&](TMQTTParser &p) { return p.SendSubscribe(7, TTaggedTextList{}); },
      [&](TMQTTParser &p) {
        return p.SendSubscribe(7, TTaggedTextList{{"a", 0}, {"b", 3}});
      },
      [&](TMQTTParser &p) {
        return p.SendSubscribe(7, TTaggedTextList{{"a", 0}, {"", 0}});
      },
      [&](TMQTTParser &p) { return p.SendUnsubscribe(2, ""); },
      [&](TMQTTParser &p) { return p.SendPubAck(0); },
      [&](TMQTTParser &p) { return p.SendPubRel(0, false); },
      [&](TMQTTParser &p) { return p.SendSubAck(0, {TMQTTQOSType::AtMostOnce}); },
      [&](TMQTTParser &p) {
        p.SetWill("w", "m", TMQTTQOSType::Reserved3, false);
        return p.SendConnect("c", "", "", 5, true);
      },
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    // A fresh parser for each case keeps a will set by one from affecting the next.
    TEncoder e;
    e.Parser.SendPing();
    e.Sent.Count = 0;
    EXPECT_FALSE(refused[i](e.Parser)) << "case " << i;
    EXPECT_EQ(e.Sent.Count, 0) << "case " << i;
    // The CONNECT cases ask for 5, so the default of 10 shows that a refused CONNECT doesn't store
    // its period.
    EXPECT_EQ(e.Parser.KeepAlive(), 10) << "case " << i;
    EXPECT_TRUE(e.Parser.CheckKeepAlive()) << "counter not armed, case " << i;
  }
}

TEST(CodecEncoder, RefusesPublishBeyondMaximumRemainingLength) {
  TEncoder e;
  // topic string 5 bytes + message = MaxRemainingLength + 1
  std::string message(MaxRemainingLength - 4, 'm');
  EXPECT_FALSE(e.Parser.SendPublish(1, "a/b", message, TMQTTQOSType::AtMostOnce));
  EXPECT_EQ(e.Sent.Count, 0);
  // At QoS 1 the identifier takes two more bytes: shorter messages are refused too.
  message.resize(MaxRemainingLength - 6);
  // 5 + 2 + (MaxRemainingLength - 6) is again one byte over the limit.
  EXPECT_FALSE(e.Parser.SendPublish(1, "a/b", message, TMQTTQOSType::AtLeastOnce));
  EXPECT_EQ(e.Sent.Count, 0);
}

TEST(CodecEncoder, TopicListIsReadBackFromAnEncodedSubscribeOrUnsubscribe) {
  TEncoder e;
  // This topic brings the remaining length to 215, so the reader must decode the length instead of
  // assuming that the body starts at the third byte.
  const std::string longTopic(200, 'l');  // two remaining-length bytes
  e.Parser.SendSubscribe(7, TTaggedTextList{{"a/b", 2}, {longTopic, 1}, {"c", 0}});
  // The stale entry must disappear: ReadTopicList replaces the contents of the list and doesn't
  // append.
  TTaggedTextList topics{{"stale", 0}};
  ASSERT_TRUE(ReadTopicList(e.Sent.Bytes, topics));
  ASSERT_EQ(topics.Count(), 3);
  EXPECT_EQ(topics[0].Text, "a/b");
  EXPECT_EQ(topics[0].Tag, 2u);
  EXPECT_EQ(topics[1].Text, longTopic);
  EXPECT_EQ(topics[1].Tag, 1u);
  EXPECT_EQ(topics[2].Text, "c");

  // The entries carry no QoS byte here, so the reader has to tell the two packet types apart.
  e.Parser.SendUnsubscribe(8, "x/y");
  ASSERT_TRUE(ReadTopicList(e.Sent.Bytes, topics));
  ASSERT_EQ(topics.Count(), 1);
  EXPECT_EQ(topics[0].Text, "x/y");

  e.Parser.SendPublish(9, "a/b", "m", TMQTTQOSType::AtLeastOnce);
  // A packet of another type gives false and also empties the list, so x/y from the previous read
  // doesn't linger.
  EXPECT_FALSE(ReadTopicList(e.Sent.Bytes, topics));
  EXPECT_EQ(topics.Count(), 0);
  EXPECT_FALSE(ReadTopicList("", topics));
}

TEST(CodecEncoder, ConstructionDefaults) {
  TMQTTParser p;
  EXPECT_EQ(p.KeepAlive(), 10);
  EXPECT_TRUE(p.CheckKeepAlive());  // counter disarmed although the period is 10
  EXPECT_EQ(p.MaxRetries(), 8);
  EXPECT_EQ(p.RetryTime(), 60);
  EXPECT_EQ(p.NosRetries, 0);
  // MQTT 3.1 has no packet of type 15, so this can't pass for a received one.
  EXPECT_EQ(p.RxMsg, TMQTTMessageType::Reserved15);
  EXPECT_EQ(p.RxQos, TMQTTQOSType::AtMostOnce);
  // This default stays off the wire while there is no will: the flags in ConnectExample are 02,
  // clean session alone.
  EXPECT_EQ(p.WillQos, TMQTTQOSType::AtLeastOnce);
  EXPECT_FALSE(p.WillFlag());
  EXPECT_FALSE(p.Clean);
  EXPECT_EQ(p.Protocol(), TMQTTProtocol::V31);
}

TEST(CodecTexts, ConnAckAndFailureReasons) {
  const char *const connAck[] = {"ACCEPTED",  "PROTOCOL UNACCEPTABLE", "IDENTIFIER REJECTED", "SERVER UNAVILABLE",
                                 "BAD LOGIN", "NOT AUTHORISED"};
  for (uint8_t c = 0; c < 6; ++c) EXPECT_EQ(ConnAckCodeText(c), connAck[c]);
  // Codes without a text of their own are shown by number, so an unexpected answer can still be
  // identified in a log.
  EXPECT_EQ(ConnAckCodeText(6), "RESERVED 6");
  EXPECT_EQ(ConnAckCodeText(255), "RESERVED 255");
  EXPECT_EQ(FailureReasonText(0), "KEEP ALIVE TIMEOUT");
  EXPECT_EQ(FailureReasonText(1), "MAX RETRIES EXCEEDED");
  EXPECT_EQ(FailureReasonText(2), "HELD MESSAGES LIMIT EXCEEDED");
  EXPECT_EQ(FailureReasonText(3), "RESERVED 3");
}

TEST(CodecTexts, NameTables) {
  // The order is the wire order, since the index is the packet type from the upper four bits of
  // the first byte. BROKERCONNECT is at 0 because SendBrokerConnect starts its packet with 02, so
  // inserting or moving a name would mislabel the others.
  const char *const msg[] = {"BROKERCONNECT", "CONNECT",  "CONNACK",    "PUBLISH",   "PUBACK",      "PUBREC",
                             "PUBREL",        "PUBCOMP",  "SUBSCRIBE",  "SUBACK",    "UNSUBSCRIBE", "UNSUBACK",
                             "PINGREQ",       "PINGRESP", "DISCONNECT", "Reserved15"};
  for (int i = 0; i < 16; ++i) {
    EXPECT_STREQ(MsgNames[i], msg[i]);
    EXPECT_STREQ(MsgName(static_cast<TMQTTMessageType>(i)), msg[i]);
  }
  EXPECT_STREQ(QOSName(TMQTTQOSType::AtMostOnce), "AT_MOST_ONCE");
  EXPECT_STREQ(QOSName(TMQTTQOSType::AtLeastOnce), "AT_LEAST_ONCE");
  EXPECT_STREQ(QOSName(TMQTTQOSType::ExactlyOnce), "EXACTLY_ONCE");
  EXPECT_STREQ(QOSName(TMQTTQOSType::Reserved3), "RESERVED");
  EXPECT_STREQ(BoolNames[false], "NO");
  EXPECT_STREQ(BoolNames[true], "YES");
}

}  // namespace
