// The session fed with inputs directly; each step's actions as text lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"
#include "MQTTSession.h"

using namespace pelko::mqtt;

namespace {

using Lines = std::vector<std::string>;

struct Text {
  const TStep &Step;
  std::string operator()(const TWrite &a) const { return "Write " + Hex(Step.Bytes(a)); }
  std::string operator()(const TStartTimer &a) const {
    return "Start " + std::to_string(static_cast<int>(a.Timer)) + " " + std::to_string(a.PeriodMs);
  }
  std::string operator()(const TStopTimer &a) const { return "Stop " + std::to_string(static_cast<int>(a.Timer)); }
  std::string operator()(const TOpenLink &) const { return "Open"; }
  std::string operator()(const TCloseLink &) const { return "Close"; }
  std::string operator()(const TMonitor &a) const { return "Mon " + a.Line; }
  std::string operator()(const TDeliver &a) const {
    return "Deliver " + a.Topic + " " + a.Payload + " q" + std::to_string(static_cast<int>(a.Qos)) +
           (a.Retain ? " r" : "") + " id" + std::to_string(a.ID);
  }
  std::string operator()(const TEnableChanged &) const { return "EnableChanged"; }
  std::string operator()(const TConnAckReceived &a) const { return "ConnAck " + std::to_string(a.Code); }
  std::string operator()(const TWentOnline &) const { return "Online"; }
  std::string operator()(const TWentOffline &a) const { return a.Graceful ? "Offline graceful" : "Offline"; }
  std::string operator()(const TConnectFailed &a) const {
    return "ConnectFailed " + std::string(StatusText(a.Status)) + ": " + a.Text;
  }
  std::string operator()(const TDelivered &a) const { return "Delivered " + std::to_string(a.ID); }
  std::string operator()(const TGivenUp &a) const { return "GivenUp " + std::to_string(a.ID); }
  std::string operator()(const TSubscriptionOutcome &a) const {
    return "Subscription " + a.Filter +
           (a.Granted ? " granted " + std::to_string(static_cast<int>(a.Qos)) : " refused");
  }
  std::string operator()(const TSubscriptionDowngrade &a) const { return "Downgrade " + a.Filter; }
  std::string operator()(const TAckMismatch &a) const { return "Mismatch " + std::to_string(a.ID); }
  std::string operator()(const TFailure &a) const { return "Failure " + std::to_string(a.Reason); }
  std::string operator()(const TUnsubscriptionOutcome &a) const {
    return "Unsubscription " + a.Filter + (a.Removed ? " removed" : " refused");
  }
  std::string operator()(const TBrokerDisconnect &a) const {
    return "BrokerDisconnect " + std::to_string(a.Reason.Code);
  }
  std::string operator()(const TEvent &a) const { return std::visit(*this, a); }
};

Lines Of(const TStep &aStep) {
  Lines out;
  for (const TAction &a : aStep.Actions) out.push_back(std::visit(Text{aStep}, a));
  return out;
}

class SessionTest : public ::testing::Test {
protected:
  SessionTest() {
    S.Options().Host = "broker";
    S.Options().ClientID = "c";
    S.Options().Clean = true;
  }
  void GoOnline() {
    S.Activate(true);
    S.TimerFired(TTimer::Connect);
    S.LinkUp();
    S.BytesReceived(Unhex("20 02 00 00"));
    ASSERT_TRUE(S.Online());
  }
  Lines Received(const std::string &aHex) { return Of(S.BytesReceived(Unhex(aHex))); }

  TSession S;
};

TEST_F(SessionTest, ConnectionRunsThroughItsStates) {
  EXPECT_EQ(Of(S.Activate(true)), (Lines{"Start 1 100", "EnableChanged"}));
  EXPECT_EQ(S.Activate(true).Status, TMQTTStatus::Unchanged);
  EXPECT_EQ(Of(S.TimerFired(TTimer::Connect)), (Lines{"Stop 1", "Mon Connecting to broker on Port 1883", "Open"}));
  EXPECT_EQ(S.State(), TConnectionState::Connecting);
  EXPECT_EQ(Of(S.LinkUp()),
            (Lines{"Start 2 7500", "Write 10 0F 00 06 4D 51 49 73 64 70 03 02 00 0A 00 01 63", "Start 6 10000"}));
  EXPECT_TRUE(S.AwaitingConnAck());
  EXPECT_EQ(Received("20 02 00 00"),
            (Lines{"Start 5 7500", "Stop 6", "Mon Connection ACCEPTED", "ConnAck 0", "Start 3 100", "Online"}));
  EXPECT_EQ(Of(S.Activate(false)), (Lines{"Start 2 7500", "Write E0 00", "Close", "Stop 1", "Stop 2", "Stop 3",
                                          "Stop 4", "Stop 5", "Stop 6", "EnableChanged"}));
  EXPECT_TRUE(S.Online());  // until the link reports the close
  EXPECT_EQ(Of(S.LinkDown(TLinkError::None, "")),
            (Lines{"Stop 2", "Stop 3", "Stop 4", "Stop 5", "Stop 6", "Offline graceful"}));
  EXPECT_EQ(S.State(), TConnectionState::Down);
}

TEST_F(SessionTest, AttemptsThatEndBeforeOnlineSayWhy) {
  struct Case {
    bool linkUp;
    TLinkError cause;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {false, TLinkError::Refused, "connection refused", "ConnectFailed connection refused: connection refused"},
      {false, TLinkError::None, "", "ConnectFailed the connection could not be made: the connection could not be made"},
      {true, TLinkError::None, "",
       "ConnectFailed closed by the broker before it accepted the connection: closed by the broker before it "
       "accepted the connection"},
      {true, TLinkError::Tls, "certificate expired", "ConnectFailed TLS handshake failed: certificate expired"},
  };
  S.Activate(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    S.TimerFired(TTimer::Connect);
    if (c.linkUp) S.LinkUp();
    const Lines down = Of(S.LinkDown(c.cause, c.text));
    ASSERT_GE(down.size(), 2u);
    EXPECT_EQ(down[down.size() - 2], "Start 1 6000");
    EXPECT_EQ(down.back(), c.expected);
  }
  // The session's own causes.
  S.Options().Password = "secret";
  const Lines own = Of(S.TimerFired(TTimer::Connect));
  EXPECT_EQ(own.back(),
            "ConnectFailed a password needs a user name: no CONNECT sent: a password needs a user name: "
            "no CONNECT sent");
  for (const std::string &line : own) EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(SessionAckRule, EachStageTakesOnlyItsAcknowledgement) {
  using S = TOutboundStage;
  using P = TPacketType;
  using E = TAckEffect;
  struct Case {
    S stage;
    P ack;
    E effect;
  };
  const Case cases[] = {
      {S::AwaitingPubAck, P::PubAck, E::Complete},       {S::AwaitingPubAck, P::PubRec, E::Mismatch},
      {S::AwaitingPubAck, P::PubComp, E::Mismatch},      {S::AwaitingPubRec, P::PubRec, E::Recorded},
      {S::AwaitingPubRec, P::PubAck, E::CompleteAsQos1}, {S::AwaitingPubRec, P::PubComp, E::Mismatch},
      {S::AwaitingPubComp, P::PubComp, E::Complete},     {S::AwaitingPubComp, P::PubRec, E::RecRepeated},
      {S::AwaitingPubComp, P::PubAck, E::Mismatch},      {S::AwaitingSubAck, P::SubAck, E::Complete},
      {S::AwaitingSubAck, P::UnsubAck, E::Mismatch},     {S::AwaitingUnsubAck, P::UnsubAck, E::Complete},
      {S::AwaitingUnsubAck, P::PubAck, E::Mismatch},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage) * 100 + static_cast<int>(c.ack));
    EXPECT_EQ(AckEffect(c.stage, c.ack), c.effect);
  }
  EXPECT_EQ(StageAfter(S::AwaitingPubRec, E::Recorded), S::AwaitingPubComp);
}

TEST_F(SessionTest, InboundQos2IsHeldUntilItsReleaseAcrossAnyChunking) {
  GoOnline();
  const std::string stream = Unhex("34 08 00 01 74 00 0C 6F 6E 65  34 08 00 01 74 00 0C 74 77 6F  62 02 00 0C");
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Lines all = Of(S.BytesReceived(std::string_view(stream).substr(0, cut)));
    for (const std::string &line : Of(S.BytesReceived(std::string_view(stream).substr(cut)))) all.push_back(line);
    Lines wanted;
    for (const std::string &line : all)
      if (line.rfind("Start", 0) != 0) wanted.push_back(line);
    EXPECT_EQ(wanted,
              (Lines{"Write 50 02 00 0C", "Mon Message 12 stored and idle.", "Write 50 02 00 0C",
                     "Mon Message 12 already stored.", "Mon REL Message 12 publishing @ EXACTLY_ONCE",
                     "Deliver t one q2 id12", "Mon REL Message 12 removed from storage.", "Write 70 02 00 0C"}));
    EXPECT_EQ(S.HeldCount(), 0u);
  }
}

TEST_F(SessionTest, FailureWaitsForItsAnswerAndTheRestGoesOnOnlyWhenKept) {
  S.Options().RetryTime = 1;
  S.Options().MaxRetries = 0;
  GoOnline();
  S.Publish("a", "", TQos::AtLeastOnce, false);  // 1, visited first
  S.Publish("b", "", TQos::AtLeastOnce, false);  // 2
  const TStep failed = S.TimerFired(TTimer::Retry);
  EXPECT_EQ(Of(failed), (Lines{"Stop 3", "GivenUp 1", "Failure 1"}));
  EXPECT_TRUE(failed.AwaitsAnswer);
  EXPECT_EQ(failed.Status, TMQTTStatus::NoAcknowledgement);
  EXPECT_EQ(Of(S.AnswerFailure(false)), (Lines{"GivenUp 2", "Failure 1"}));
  const TStep closed = S.AnswerFailure(true);
  EXPECT_EQ(Of(closed), (Lines{"Close", "Start 3 100"}));
  EXPECT_FALSE(closed.AwaitsAnswer);
  EXPECT_EQ(closed.Status, TMQTTStatus::Ok);
  EXPECT_EQ(S.InFlightCount(), 0u);  // given up: the exchanges end
}

TEST_F(SessionTest, HeldLimitStopsTheStreamUntilAnswered) {
  S.Options().MaxHeldBytes = 4;
  GoOnline();
  const Lines first = Received("34 08 00 01 74 00 01 61 62 63  34 07 00 01 74 00 02 64 65  30 04 00 01 74 78");
  EXPECT_EQ(first.back(), "Failure 2");
  EXPECT_EQ(Of(S.AnswerFailure(false)), (Lines{"Deliver t x q0 id0"}));
  Received("34 07 00 01 74 00 03 64 65");
  EXPECT_EQ(Of(S.AnswerFailure(true)), (Lines{"Close"}));
  EXPECT_EQ(Received("30 04 00 01 74 78"), Lines{});  // closing: the rest is noise
}

// A read of a thousand PUBACKs, and a scan with a thousand records due, go on
// over steps of bounded size; nothing is lost or done twice between them.
TEST_F(SessionTest, LongReadsAndScansGoOnOverBoundedSteps) {
  constexpr int N = 1000;
  constexpr size_t Bound = 256 + 8;
  S.Options().RetryTime = 1;
  GoOnline();
  for (int i = 0; i < N; ++i) S.Publish("t", "x", TQos::AtLeastOnce, false);
  std::string acks;
  for (int id = 1; id <= N; ++id)
    acks += std::string{'\x40', '\x02', static_cast<char>(id >> 8), static_cast<char>(id)};

  std::vector<int> delivered;
  int steps = 0;
  for (std::string_view rest = acks; !rest.empty(); ++steps) {
    TStep step = S.BytesReceived(rest);
    ASSERT_GT(step.Taken, 0u);
    EXPECT_LE(step.Actions.size(), Bound);
    for (const TAction &a : step.Actions)
      if (auto *d = ActionAs<TDelivered>(a)) delivered.push_back(d->ID);
    rest.remove_prefix(step.Taken);
  }
  EXPECT_GT(steps, 1);
  ASSERT_EQ(delivered.size(), size_t{N});
  EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
  EXPECT_EQ(S.InFlightCount(), 0u);

  for (int i = 0; i < N; ++i) S.Publish("t", "x", TQos::AtLeastOnce, false);
  std::vector<int> resent;
  steps = 0;
  for (TStep step = S.TimerFired(TTimer::Retry);; step = S.Continue()) {
    ++steps;
    EXPECT_LE(step.Actions.size(), Bound);
    for (const TAction &a : step.Actions)
      if (auto *w = ActionAs<TWrite>(a)) {
        const std::string_view bytes = step.Bytes(*w);
        EXPECT_EQ(bytes.substr(0, 1), "\x3A");  // sent again, with DUP
        resent.push_back((static_cast<uint8_t>(bytes[5]) << 8) | static_cast<uint8_t>(bytes[6]));
      }
    if (!step.More) break;
  }
  EXPECT_GT(steps, 1);
  std::sort(resent.begin(), resent.end());
  EXPECT_EQ(std::adjacent_find(resent.begin(), resent.end()), resent.end());
  EXPECT_EQ(resent.size(), size_t{N});
  EXPECT_EQ(Of(S.Continue()), Lines{});  // the scan is done
}

TEST(SessionStatus, EveryLinkCauseHasItsOwnText) {
  const TLinkError causes[] = {TLinkError::None,     TLinkError::HostNotFound, TLinkError::Refused,
                               TLinkError::TimedOut, TLinkError::ClosedByPeer, TLinkError::Tls,
                               TLinkError::Network,  TLinkError::Upgrade};
  std::vector<std::string> texts;
  for (TLinkError c : causes) {
    const std::string text(StatusText(StatusOf(c)));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    texts.push_back(text);
  }
}

}  // namespace
