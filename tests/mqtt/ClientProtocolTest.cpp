// What changes on an MQTT 3.1.1 connection, next to the same steps on 3.1.

#include "ClientFakes.h"

using T = TMQTTClient;

namespace {

using Lines_ = std::vector<std::string>;

// A fresh client per protocol.
class ClientProtocolTest : public ClientTest, public ::testing::WithParamInterface<TMQTTProtocol> {
protected:
  // Set before the test body runs, so the CONNECT of each test already uses the protocol under
  // test.
  ClientProtocolTest() { Client->SetProtocol(GetParam()); }
  bool V311() const { return GetParam() == TMQTTProtocol::V311; }
};

TEST_P(ClientProtocolTest, ConnectAndTheSessionFlag) {
  Client->SetClientID("abc");
  Client->SetClean(false);
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  // The remaining length follows the protocol name: 2+4 name, 1 level, 1 flags, 2 keep-alive and
  // 2+3 client identifier make 15 (0F); the six-letter name of 3.1 makes 17 (11). The flags byte
  // is 00 because clean is off.
  EXPECT_EQ(Link->WrittenHex(),
            std::vector<std::string>{V311() ? "10 0F 00 04 4D 51 54 54 04 00 00 0A 00 03 61 62 63"
                                            : "10 11 00 06 4D 51 49 73 64 70 03 00 00 0A 00 03 61 62 63"});
  // Only 3.1.1 defines bit 0 of the first CONNACK byte, so on 3.1 the same bytes must leave the
  // flag false.
  Link->Deliver("20 02 01 00");  // session present
  EXPECT_EQ(Client->SessionPresent(), V311());
  EXPECT_EQ(Outcomes, Lines_{V311() ? "ConnAck 0 present" : "ConnAck 0"});
  EXPECT_EQ(Lines.back(), "Connection ACCEPTED");
  EXPECT_TRUE(Client->Online());
}

TEST_P(ClientProtocolTest, ResentPacketsCarryDupOn31AndOnlyPublishDoesOn311) {
  GoOnline();
  Client->Publish("p", "", TMQTTQOSType::AtLeastOnce, false);
  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);
  Client->Unsubscribe("s");
  Client->Publish("q", "", TMQTTQOSType::ExactlyOnce, false);
  Link->Deliver("50 02 00 04");  // PUBREC: the PUBREL is what is repeated
  // Drops the first sends, the first PUBREL included, so that the comparison below sees repeats
  // alone.
  Forget();
  Timers->Ticks(TTimer::Retry, 60);
  // In the order first sent.
  const Lines_ v31{"3A 05 00 01 70 00 01", "8A 06 00 02 00 01 73 00", "AA 05 00 03 00 01 73", "6A 02 00 04"};
  // DUP is bit 3 of the first byte: 32 becomes 3A on both protocols. 3.1.1 fixes the low four bits
  // of SUBSCRIBE, UNSUBSCRIBE and PUBREL at 0010, so 82, A2 and 62 must be repeated unchanged,
  // where 3.1 sends 8A, AA and 6A.
  const Lines_ v311{"3A 05 00 01 70 00 01", "82 06 00 02 00 01 73 00", "A2 05 00 03 00 01 73", "62 02 00 04"};
  EXPECT_EQ(Link->WrittenHex(), V311() ? v311 : v31);
}

TEST_P(ClientProtocolTest, SubAckRefusalIsReportedOn311AndReadAsQos0On31) {
  GoOnline();
  TTaggedTextList topics{{"a", 1}, {"b", 2}};
  Client->Subscribe(&topics);  // identifier 1
  Forget();
  // Return codes come in the order of the topics: 01 for a, 80 for b. 80 is a failure code only in
  // 3.1.1; its low two bits are 0, hence QoS 0 on 3.1.
  Link->Deliver("90 04 00 01 01 80");
  if (V311()) {
    EXPECT_EQ(Lines, (Lines_{"Message 1 disposed of.", "Subscription to b refused."}));
    EXPECT_EQ(Outcomes, (Lines_{"Subscription a granted 1", "Subscription b refused"}));
    EXPECT_EQ(Entries(*Client), Lines_{"a granted q1"});  // b left the list
  } else {
    EXPECT_EQ(Lines, (Lines_{"Message 1 disposed of.", "Subscription to b granted at QoS 0, not 2."}));
    EXPECT_EQ(Outcomes, (Lines_{"Subscription a granted 1", "Subscription b granted 0"}));
    EXPECT_EQ(Entries(*Client), (Lines_{"a granted q1", "b granted q0"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Client, ClientProtocolTest, ::testing::Values(TMQTTProtocol::V31, TMQTTProtocol::V311),
                         [](const auto &info) { return info.param == TMQTTProtocol::V311 ? "V311" : "V31"; });

TEST_F(ClientTest, AutoSubscribeDoesNotAskAgainForARefusedFilter) {
  Client->SetProtocol(TMQTTProtocol::V311);
  Client->SetAutoSubscribe(true);
  Client->Subscribe("a", TMQTTQOSType::AtLeastOnce);  // offline: only recorded
  Client->Subscribe("b", TMQTTQOSType::AtMostOnce);
  GoOnline();                       // asks for both with identifiers 1 and 2
  Link->Deliver("90 03 00 02 80");  // b refused, named from the SUBSCRIBE sent
  EXPECT_EQ(Lines, (Lines_{"Message 2 disposed of.", "Subscription to b refused."}));
  // Identifier 1 was never answered, so a stays listed without a grant.
  EXPECT_EQ(Entries(*Client), Lines_{"a untracked q1"});
  Link->ReportClosed();
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Written.clear();
  Link->Deliver("20 02 00 00");
  // One SUBSCRIBE with the next identifier, 3, carries a at QoS 1; b is absent.
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"82 06 00 03 00 01 61 01"});
}

}  // namespace
