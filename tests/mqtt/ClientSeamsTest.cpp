// Where the client's mechanisms meet: keep-alive and sending, the CONNACK
// wait and reconnection, acknowledgements and the in-flight stages, a
// switch-off and what would follow it.

#include "ClientFakes.h"

using T = TMQTTClient;

namespace {

using Lines_ = std::vector<std::string>;

std::string Failed(TLinkError anError, const std::string &aText) {
  return "ConnectFailed " + std::to_string(static_cast<int>(anError)) + " " + aText;
}

// The broker's answer to each packet the client wrote: PINGRESP to PINGREQ,
// PUBACK to a QoS 1 PUBLISH.
std::string Answers(const std::vector<std::string> &aWritten) {
  std::string hex;
  for (const std::string &p : aWritten) {
    if (PacketType(p) == TMQTTMessageType::PingReq) hex += " D0 00";
    if (PacketType(p) == TMQTTMessageType::Publish && (static_cast<uint8_t>(p[0]) & 6) == 2)
      hex += " 40 02 " + Hex(p.substr(p.size() - 2));  // identifier, then an empty payload
  }
  return hex;
}

TEST_F(ClientTest, KeepAliveWatchSparesASenderAndEndsASilentBroker) {
  Client->SetKeepAlive(2);  // watch: 3 s
  Client->SetKeepAliveWatch(true);
  for (const TMQTTQOSType qos : {TMQTTQOSType::AtMostOnce, TMQTTQOSType::AtLeastOnce}) {
    for (const uint64_t every : {300u, 1000u, 1400u, 2500u}) {
      SCOPED_TRACE("QoS " + std::to_string(static_cast<int>(qos)) + " every " + std::to_string(every) + " ms");
      GoOnline();
      Failures.clear();
      uint64_t lastReceived = Timers->Now;
      const uint64_t start = Timers->Now;
      // 30 s of sending to a broker that answers.
      while (Timers->Now < start + 30000) {
        Timers->Advance(100);
        if ((Timers->Now - start) % every == 0) Client->Publish("t", "", qos, false);
        const std::string answers = Answers(Link->Written);
        Link->Written.clear();
        if (!answers.empty()) {
          Link->Deliver(answers);
          lastReceived = Timers->Now;
        }
      }
      EXPECT_TRUE(Failures.empty());
      EXPECT_TRUE(Client->Online());
      // The broker goes silent while the client keeps sending.
      while (Failures.empty() && Timers->Now < lastReceived + 60000) {
        Timers->Advance(100);
        if ((Timers->Now - start) % every == 0) Client->Publish("t", "", qos, false);
      }
      EXPECT_EQ(Failures, std::vector<int32_t>{0});
      EXPECT_LE(Timers->Now, lastReceived + 3000);
      Link->ReportClosed();
      EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
      Client->Activate(false);
    }
  }
}

// Before the CONNACK the connect timeout alone decides: neither the watch
// nor a ping of the keep-alive comes first.
TEST_F(ClientTest, BeforeTheConnAckOnlyTheConnectTimeoutDecides) {
  Client->SetKeepAlive(2);
  Client->SetKeepAliveWatch(true);
  Client->SetConnAckTimeout(4);
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Forget();
  Timers->Advance(3999);
  EXPECT_TRUE(Outcomes.empty());
  EXPECT_TRUE(Link->Written.empty());  // no PINGREQ before the CONNACK
  EXPECT_EQ(Link->CloseRequests, 0);
  Timers->Advance(1);
  EXPECT_EQ(Link->CloseRequests, 1);
  Link->Error = TLinkError::ClosedByPeer;  // what the link sees of the close
  Link->ReportClosed();
  EXPECT_EQ(Outcomes, Lines_{Failed(TLinkError::TimedOut, "no answer to CONNECT within 4 s")});
}

TEST_F(ClientTest, NoConnAckWithinTheTimeoutEndsTheAttemptAndTriesAgain) {
  EXPECT_EQ(Client->ConnAckTimeout(), 10u);
  for (const uint32_t timeout : {10u, 4u}) {
    SCOPED_TRACE(timeout);
    Client->SetConnAckTimeout(timeout);
    const std::string seconds = std::to_string(timeout);
    Client->Activate(true);
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    Forget();
    const int closeRequests = Link->CloseRequests;
    Timers->Advance(timeout * 1000 - 1);
    EXPECT_EQ(Link->CloseRequests, closeRequests);
    Timers->Advance(1);
    EXPECT_EQ(Link->CloseRequests, closeRequests + 1);
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "No answer to CONNECT within " + seconds + " s: closing the connection.");
    Link->Error = TLinkError::ClosedByPeer;
    Link->ReportClosed();
    Link->Error = TLinkError::None;
    EXPECT_EQ(Outcomes, Lines_{Failed(TLinkError::TimedOut, "no answer to CONNECT within " + seconds + " s")});
    EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
    // The next attempt is answered in time: the wait ends with the CONNACK.
    Timers->Advance(6000);
    Link->Accept();
    Link->Deliver("20 02 00 00");
    EXPECT_TRUE(Client->Online());
    EXPECT_FALSE(Timers->IsPending(TTimer::ConnAck));
    Client->Activate(false);
    Link->ReportClosed();
  }
  Client->SetConnAckTimeout(0);  // waits as long as the link stays up
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  EXPECT_FALSE(Timers->IsPending(TTimer::ConnAck));
}

TEST_F(ClientTest, PasswordWithoutUserNameIsNeverSent) {
  for (const TMQTTProtocol protocol : {TMQTTProtocol::V31, TMQTTProtocol::V311}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    Client->SetProtocol(protocol);
    Client->SetPassword("pw");
    Client->Activate(true);
    Forget();
    const int connects = Link->Connects;
    Timers->Tick(TTimer::Connect);
    EXPECT_EQ(Link->Connects, connects);
    EXPECT_TRUE(Link->Written.empty());
    EXPECT_EQ(Lines, Lines_{"CONNECT not sent: a password needs a user name."});
    EXPECT_EQ(Outcomes, Lines_{Failed(TLinkError::Network, "a password needs a user name: no CONNECT sent")});
    EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
    Client->SetUsername("u");
    Forget();
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    ASSERT_EQ(Link->Written.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(Link->Written[0][protocol == TMQTTProtocol::V31 ? 11 : 9]) & 0xC0, 0xC0);
    Client->Activate(false);
    Link->ReportClosed();
    Client->SetUsername("");
  }
}

TEST_F(ClientTest, AcknowledgementsOfTheWrongTypeDeleteNothing) {
  std::vector<std::string> mismatches;
  Client->OnAckMismatch = [&](TMQTTClient *, uint16_t anID, TMQTTMessageType aReceived, TMQTTMessageType anAwaited) {
    mismatches.push_back(std::to_string(anID) + " " + MsgName(aReceived) + " " + MsgName(anAwaited));
  };
  GoOnline();
  Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);  // 1: awaits PUBACK
  Client->Publish("b", "", TMQTTQOSType::ExactlyOnce, false);  // 2: awaits PUBREC
  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);            // 3: awaits SUBACK
  Client->Unsubscribe("u");                                    // 4: awaits UNSUBACK
  Client->Publish("c", "", TMQTTQOSType::ExactlyOnce, false);  // 5: awaits PUBCOMP after its PUBREC
  Link->Deliver("50 02 00 05");
  Forget();
  Link->Deliver(
      "90 03 00 01 00  B0 02 00 03  40 02 00 03  70 02 00 01  50 02 00 01  40 02 00 05  70 02 00 02  90 03 00 04 "
      "00  B0 02 00 02");
  EXPECT_EQ(mismatches,
            (Lines_{"1 SUBACK PUBACK", "3 UNSUBACK SUBACK", "3 PUBACK SUBACK", "1 PUBCOMP PUBACK", "1 PUBREC PUBACK",
                    "5 PUBACK PUBCOMP", "2 PUBCOMP PUBREC", "4 SUBACK UNSUBACK", "2 UNSUBACK PUBREC"}));
  EXPECT_EQ(Lines[0], "SUBACK for Message 1 ignored: it awaits PUBACK.");
  EXPECT_EQ(Client->InFlightCount(), 5u);
  EXPECT_TRUE(Link->Written.empty());  // no PUBREL for the PUBREC of a QoS 1 message
  EXPECT_TRUE(Outcomes.empty());
  // The right ones still complete each exchange.
  Link->Deliver("40 02 00 01  90 03 00 03 00  B0 02 00 04  70 02 00 05  50 02 00 02  70 02 00 02");
  EXPECT_EQ(Client->InFlightCount(), 0u);
  EXPECT_EQ(Outcomes, (Lines_{"Delivered 1", "Subscription s granted 0", "Delivered 5", "Delivered 2"}));
}

TEST_F(ClientTest, PubAckForQos2CountsAsDeliveredAtQos1) {
  // RabbitMQ grants at most QoS 1 and answers a QoS 2 PUBLISH with PUBACK.
  GoOnline();
  Client->Publish("a", "", TMQTTQOSType::ExactlyOnce, false);
  Forget();
  Link->Deliver("40 02 00 01");
  EXPECT_EQ(Lines, (Lines_{"ACK Message 1 disposed of.", "Message 1 acknowledged by the broker as QoS 1."}));
  EXPECT_EQ(Outcomes, Lines_{"Delivered 1"});
  EXPECT_EQ(Client->InFlightCount(), 0u);
}

TEST_F(ClientTest, SubAckGrantingLessSaysSo) {
  std::vector<std::string> downgrades;
  Client->OnSubscriptionDowngraded = [&](TMQTTClient *, const std::string &aFilter, TMQTTQOSType aRequested,
                                         TMQTTQOSType aGranted) {
    downgrades.push_back(aFilter + " " + std::to_string(static_cast<int>(aRequested)) + ">" +
                         std::to_string(static_cast<int>(aGranted)));
  };
  GoOnline();
  TTaggedTextList topics{{"a", 2}, {"b", 1}, {"c", 0}, {"d", 2}};
  Client->Subscribe(&topics);
  Forget();
  Link->Deliver("90 06 00 01 01 01 00 00");
  EXPECT_EQ(Lines, (Lines_{"Message 1 disposed of.", "Subscription to a granted at QoS 1, not 2.",
                           "Subscription to d granted at QoS 0, not 2."}));
  EXPECT_EQ(downgrades, (Lines_{"a 2>1", "d 2>0"}));
  EXPECT_EQ(Outcomes, (Lines_{"Subscription a granted 1", "Subscription b granted 1", "Subscription c granted 0",
                              "Subscription d granted 0"}));
}

TEST_F(ClientTest, NothingIsWrittenAfterTheDisconnect) {
  // A handler of OnOnline switches the client off: no renewal follows.
  Client->SetAutoSubscribe(true);
  Keep("a", TMQTTQOSType::AtLeastOnce);
  Client->OnOnline = [](TMQTTClient *Sender) { Sender->Activate(false); };
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Written.clear();
  Link->Deliver("20 02 00 00");
  EXPECT_EQ(Link->WrittenHex(), Lines_{"E0 00"});
  Link->ReportClosed();
  Client->OnOnline = nullptr;

  // A refused CONNACK and more packets in the same chunk.
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Written.clear();
  Link->Deliver("20 02 00 05  32 07 00 01 74 00 05 68 69  62 02 00 0C");
  EXPECT_EQ(Link->WrittenHex(), Lines_{"E0 00"});
  EXPECT_TRUE(Msgs.empty());
  Link->ReportClosed();

  // A failure handler switches off in the middle of a retransmission scan.
  Client->SetRetryTime(1);
  Client->SetMaxRetries(1);
  Client->SetAutoSubscribe(false);
  GoOnline();
  const uint16_t a = Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false).ID;
  Client->Publish("b", "", TMQTTQOSType::AtLeastOnce, false);
  Timers->Tick(TTimer::Retry);  // both sent again; a, the first, is visited first next time, out of retries
  Client->OnFailure = [](TMQTTClient *Sender, int32_t, bool &) { Sender->Activate(false); };
  Forget();
  Timers->Tick(TTimer::Retry);
  EXPECT_EQ(Link->WrittenHex(), Lines_{"E0 00"});
  EXPECT_EQ(Outcomes, Lines_{"GivenUp " + std::to_string(a)});
}

TEST_F(ClientTest, HeldQos2MessagesAreCappedInBytes) {
  EXPECT_EQ(Client->MaxHeldBytes(), uint64_t{64} << 20);
  Client->SetMaxHeldBytes(10);  // topic and payload bytes of the messages awaiting PUBREL
  GoOnline();
  Link->Deliver("34 08 00 01 74 00 01 61 62 63");  // 1: "t" "abc", 4 bytes
  Link->Deliver("34 08 00 01 74 00 02 64 65 66");  // 2: 8 bytes held
  Link->Deliver("34 08 00 01 74 00 01 61 62 63");  // 1 again: already held, nothing more
  EXPECT_EQ(Link->WrittenHex(), (Lines_{"50 02 00 01", "50 02 00 02", "50 02 00 01"}));
  Forget();
  Link->Deliver("34 07 00 01 74 00 03 67 68");  // 3: would make 11
  EXPECT_TRUE(Link->Written.empty());           // no PUBREC: the broker still owns it
  EXPECT_EQ(Lines, Lines_{"Message 3 not stored: held QoS 2 messages would pass 10 bytes; closing the connection."});
  EXPECT_EQ(Outcomes, Lines_{"Failure 2"});
  EXPECT_EQ(FailureReasonText(2), "HELD MESSAGES LIMIT EXCEEDED");
  EXPECT_EQ(Link->CloseRequests, 1);
  EXPECT_EQ(Client->HeldCount(), 2u);  // what was held stays
  Link->ReportClosed();
  // The next session of a lasting one releases what was held, and room is made.
  Client->SetClean(false);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Deliver("20 02 00 00  62 02 00 01  62 02 00 02  34 07 00 01 74 00 03 67 68");
  EXPECT_EQ(Msgs.size(), 2u);
  EXPECT_EQ(Link->WrittenHex().back(), "50 02 00 03");
}

}  // namespace
