// The session at MQTT 5: packets in as values encoded at level 5, actions out.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTSession.h"
#include "MQTTTopics.h"
#include "SessionSteps.h"

using namespace pelko::mqtt;

namespace {

// Drives a TSession at MQTT 5 by hand: a test fires the timers, reports the link going up or down
// and feeds the broker's bytes, and reads what the session wants done from the TStep such a call
// returns. Broker packets go through the encoder and written ones back through the decoder, so
// both must agree with the session at level 5. The order that brings a session online is Activate,
// the Connect timer, LinkUp, then a CONNACK with code 0. Options, limits and subscriptions live in
// the one session of the fixture, so tests that loop over cases switch it off and take the link
// down between them.
std::vector<std::string> MonitorLines(const TStep &aStep) {
  std::vector<std::string> out;
  for (const TMonitor &m : All<TMonitor>(aStep)) out.push_back(m.Line);
  return out;
}

// The packets a step writes, decoded at level 5.
std::vector<TPacket> Written(const TStep &aStep) { return ::Written(aStep, TProtocol::V5); }

// Takes the step's single written packet as a T. A wrong count or type records a failure and
// yields a default T, because ASSERT macros cannot be used in a function that returns a value. The
// test therefore runs on, and later comparisons may fail as a result of the first.
template <class T>
T Only(const TStep &aStep) {
  const std::vector<TPacket> written = Written(aStep);
  EXPECT_EQ(written.size(), 1u);
  // The size is tested first: indexing an empty vector would be undefined.
  if (written.size() != 1 || !std::holds_alternative<T>(written[0])) {
    ADD_FAILURE() << "not the packet expected";
    return T{};
  }
  return std::get<T>(written[0]);
}

TProperties WithReason(const std::string &aText) {
  TProperties p;
  p.ReasonString = aText;
  return p;
}

// GoogleTest builds a new fixture for each test, so the options set in the constructor are
// defaults a test may change before it calls Up or GoOnline.
class SessionV5Test : public ::testing::Test {
protected:
  SessionV5Test() {
    S.Options().Host = "broker";
    S.Options().ClientID = "c";
    S.Options().Clean = true;
    S.Options().Protocol = TProtocol::V5;
  }
  // Firing the Connect timer by hand replaces the wait before a connection attempt. Only LinkUp's
  // step is returned, the one that writes the CONNECT; the steps of the two calls before it are
  // dropped.
  TStep Up() {
    S.Activate(true);
    S.TimerFired(TTimer::Connect);
    return S.LinkUp();
  }
  // Returns the step of the CONNACK, not of the CONNECT, so that callers can look at what going
  // online sets off, such as timers started and subscriptions renewed. The false says that the
  // broker holds no earlier session.
  TStep GoOnline(const TProperties &aConnAck = {}) {
    Up();
    TStep step = Feed(TConnAck{false, 0, aConnAck});
    EXPECT_TRUE(S.Online());
    return step;
  }
  // Hands the session one whole packet in a single call, as if the broker had sent it.
  template <class T>
  TStep Feed(const T &aPacket) {
    std::string bytes;
    EXPECT_EQ(Encode(aPacket, bytes, TProtocol::V5), TEncodeStatus::Ok);
    return S.BytesReceived(bytes);
  }

  TSession S;
};

TEST_F(SessionV5Test, ConnectCarriesTheOptionsPropertiesButNoTopicAliasMaximum) {
  TProperties p;
  p.SessionExpiryInterval = 3600;
  p.ReceiveMaximum = 20;
  p.MaximumPacketSize = 4096;
  p.RequestProblemInformation = false;
  p.TopicAliasMaximum = 10;
  p.UserProperties = {{"k", "v"}};
  S.Options().ConnectProperties = p;
  TProperties will;
  will.WillDelayInterval = 5;
  will.ContentType = "text/plain";
  // The will's properties come from this option: the TWill below leaves its last field empty, yet
  // the will in the CONNECT must carry them.
  S.Options().WillProperties = will;
  S.Options().Will = TWill{"w", "gone", TQos::AtLeastOnce, false, {}};
  // MQTT 5 carries a password without a user name.
  S.Options().Password = "pw";

  const TConnect connect = Only<TConnect>(Up());
  EXPECT_EQ(connect.ProtocolName, "MQTT");
  EXPECT_EQ(connect.ProtocolLevel, 5);
  EXPECT_TRUE(connect.Clean);
  EXPECT_EQ(connect.Password, std::optional<std::string>("pw"));
  // The expected set is p less the alias maximum. Comparing whole sets also catches a property
  // that was lost or added on the way.
  TProperties sent = p;
  sent.TopicAliasMaximum.reset();
  EXPECT_EQ(connect.Properties, sent);
  ASSERT_TRUE(connect.Will);
  EXPECT_EQ(connect.Will->Properties, will);
}

TEST_F(SessionV5Test, RefusedConnAckReportsItsReasonAndSwitchesOff) {
  // 0x01 is what a broker of 3.1.1 only answers a CONNECT of version 5 with:
  // no success code of version 5 either.
  const struct {
    uint8_t Code;
    const char *Name;
    const char *Line;
  } cases[] = {{0x87, "Not authorized", "Connection refused: Not authorized (no entry)"},
               {0x01, "", "Connection refused: reason code 1 (no entry)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Line);
    // Both cases share one session, so the second needs the link of the first taken down before Up
    // can start a new attempt.
    S.Activate(false);
    S.LinkDown(TLinkError::None, "");
    Up();
    const TStep step = Feed(TConnAck{false, c.Code, WithReason("no entry")});
    const std::vector<TConnAckReceived> acks = All<TConnAckReceived>(step);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].Code, c.Code);
    EXPECT_EQ(acks[0].Reason.Name(), c.Name);
    EXPECT_EQ(acks[0].Reason.String, "no entry");
    // Only the first line is fixed; others may follow it.
    EXPECT_EQ(MonitorLines(step).front(), c.Line);
    // A refusal switches the session off, not just the link, so a new attempt takes another
    // Activate(true), which Up makes.
    EXPECT_FALSE(S.Enabled());
    EXPECT_FALSE(Has<TWentOnline>(step));
  }
}

TEST_F(SessionV5Test, AcceptedConnAckAssignsIdentifierAndKeepAlive) {
  // With no identifier of its own, the session has to take over the one the broker assigns.
  S.Options().ClientID = "";
  S.Options().KeepAlive = 10;
  TProperties p;
  p.AssignedClientIdentifier = "auto-1";
  p.ServerKeepAlive = 30;
  p.ServerReference = "other:1883";
  const TStep step = GoOnline(p);
  EXPECT_EQ(S.Options().ClientID, "auto-1");
  EXPECT_TRUE(S.ClientIDAssigned());
  EXPECT_EQ(S.Options().KeepAlive, 10);  // the user's value stays
  EXPECT_EQ(S.ConnAckProperties(), p);
  bool pingOnBrokersKeepAlive = false;
  // The ping period is three quarters of the keep alive in milliseconds: the broker's 30 s give 30
  // * 750 = 22500. The user's 10 s would give 7500 and fail the test.
  for (const TStartTimer &t : All<TStartTimer>(step))
    if (t.Timer == TTimer::Ping) pingOnBrokersKeepAlive = t.PeriodMs == 30u * 750u;
  EXPECT_TRUE(pingOnBrokersKeepAlive);
  const std::vector<std::string> lines = MonitorLines(step);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Server reference: other:1883"), lines.end());
  // The assigned identifier is the one of the next connection.
  S.LinkDown(TLinkError::ClosedByPeer, "");
  // Losing the link leaves the session enabled, so the timer alone starts the next attempt,
  // without Activate.
  S.TimerFired(TTimer::Connect);
  EXPECT_EQ(Only<TConnect>(S.LinkUp()).ClientID, "auto-1");
}

TEST_F(SessionV5Test, PublishesTheBrokerRulesOutAreNotSent) {
  TProperties limits;
  limits.ReceiveMaximum = 1;
  limits.MaximumQos = 1;
  limits.RetainAvailable = false;
  // The payload of 40 bytes fills the limit by itself; topic, property length and fixed header
  // bring the packet to 46.
  limits.MaximumPacketSize = 40;
  GoOnline(limits);
  struct Case {
    const char *what;
    std::string payload;
    TQos qos;
    bool retain;
    TMQTTStatus status;
  };
  // Each row breaks one limit only, so the status shows which check refused it. The retained and
  // the oversized publish use QoS 0 to stay clear of the other limits.
  const Case cases[] = {
      {"above maximum QoS", "x", TQos::ExactlyOnce, false, TMQTTStatus::QosNotSupported},
      {"retained", "x", TQos::AtMostOnce, true, TMQTTStatus::RetainNotSupported},
      {"too large", std::string(40, 'x'), TQos::AtMostOnce, false, TMQTTStatus::PacketTooLarge},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TStep step = S.Publish("t", c.payload, c.qos, c.retain);
    EXPECT_EQ(step.Status, c.status);
    EXPECT_FALSE(Has<TWrite>(step));
  }
  // A refused publish must not keep a place in flight, or the receive maximum of 1 would already
  // be used up for the publishes below.
  EXPECT_EQ(S.InFlightCount(), 0u);

  // Receive maximum 1: one QoS 1 publish in flight at a time; QoS 0 is not counted.
  const TStep first = S.Publish("t", "1", TQos::AtLeastOnce, false);
  ASSERT_EQ(first.Status, TMQTTStatus::Ok);
  const TStep second = S.Publish("t", "2", TQos::AtLeastOnce, false);
  EXPECT_EQ(second.Status, TMQTTStatus::ReceiveMaximum);
  EXPECT_FALSE(Has<TWrite>(second));
  EXPECT_EQ(S.Publish("t", "0", TQos::AtMostOnce, false).Status, TMQTTStatus::Ok);
  // The PUBACK frees the only place, so the next QoS 1 publish goes out.
  Feed(TPubAck{first.ID, 0, {}});
  EXPECT_EQ(S.Publish("t", "3", TQos::AtLeastOnce, false).Status, TMQTTStatus::Ok);
}

TEST_F(SessionV5Test, PublishCarriesItsProperties) {
  GoOnline();
  TProperties p;
  p.ContentType = "application/json";
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  p.CorrelationData = std::string("\x00\x01", 2);
  p.ResponseTopic = "reply/here";
  p.MessageExpiryInterval = 60;
  p.PayloadFormatIndicator = 1;
  // The same key twice: both pairs must arrive, in this order.
  p.UserProperties = {{"a", "1"}, {"a", "2"}};
  const TPublish sent = Only<TPublish>(S.Publish("t", "{}", TQos::AtLeastOnce, true, p));
  EXPECT_EQ(sent.Properties, p);
  EXPECT_TRUE(sent.Retain);

  // A topic alias given by the caller is refused with a status, and nothing is written.
  TProperties alias;
  alias.TopicAlias = 1;
  const TStep refused = S.Publish("t", "x", TQos::AtMostOnce, false, alias);
  EXPECT_EQ(refused.Status, TMQTTStatus::BadProperty);
  EXPECT_FALSE(Has<TWrite>(refused));
}

// A failure code at any of the three acknowledgements gives the message up: one TGivenUp with the
// broker's reason, no TDelivered, and the place in flight is freed.
TEST_F(SessionV5Test, FailureCodeInAnAcknowledgementEndsTheMessage) {
  struct Case {
    TQos qos;
    bool recFirst;  // PUBREC succeeds, the PUBCOMP fails
    uint8_t code;
    TPacketType packet;
    const char *refusal;  // of the monitor line
  };
  const Case cases[] = {
      {TQos::AtLeastOnce, false, 0x87, TPacketType::PubAck, "ACK Message N refused: Not authorized (why)."},
      {TQos::ExactlyOnce, false, 0x97, TPacketType::PubRec, "REC Message N refused: Quota exceeded (why)."},
      {TQos::ExactlyOnce, true, 0x92, TPacketType::PubComp,
       "COMP Message N refused: Packet Identifier not found (why)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.refusal);
    // The session is restarted for each case, as the cases share it.
    S.Activate(false);
    S.LinkDown(TLinkError::None, "");
    GoOnline();
    const uint16_t id = S.Publish("t", "x", c.qos, false).ID;
    ASSERT_NE(id, 0);
    std::string line = c.refusal;
    // The packet identifier takes the place of the first N. That works because no capital N comes
    // before it in these lines; the one in "Not authorized" comes later.
    line.replace(line.find('N'), 1, std::to_string(id));
    // Moves the QoS 2 message on to waiting for its PUBCOMP. The step is dropped, so a PUBREL it
    // writes does not count in the check for writes below.
    if (c.recFirst) Feed(TPubRec{id, 0, {}});
    TProperties properties = WithReason("why");
    properties.UserProperties = {{"k", "v"}};
    TStep step;
    if (c.packet == TPacketType::PubAck) step = Feed(TPubAck{id, c.code, properties});
    if (c.packet == TPacketType::PubRec) step = Feed(TPubRec{id, c.code, properties});
    if (c.packet == TPacketType::PubComp) step = Feed(TPubComp{id, c.code, properties});
    const std::vector<TGivenUp> given = All<TGivenUp>(step);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].ID, id);
    EXPECT_EQ(given[0].Reason.Code, c.code);
    EXPECT_EQ(given[0].Reason.Packet, c.packet);
    EXPECT_EQ(given[0].Reason.String, "why");
    ASSERT_TRUE(given[0].Reason.Properties);
    EXPECT_EQ(*given[0].Reason.Properties, properties);  // all the broker said with it
    EXPECT_FALSE(Has<TDelivered>(step));
    EXPECT_FALSE(Has<TWrite>(step));  // no PUBREL after a failed PUBREC
    EXPECT_EQ(MonitorLines(step), std::vector<std::string>{line});
    EXPECT_EQ(S.InFlightCount(), 0u);  // the identifier is free again
  }
  // A success code other than 0 completes the message.
  const uint16_t id = S.Publish("t", "x", TQos::AtLeastOnce, false).ID;
  const TStep step = Feed(TPubAck{id, 0x10, {}});
  EXPECT_EQ(All<TDelivered>(step).size(), 1u);
  EXPECT_FALSE(Has<TGivenUp>(step));
}

TEST_F(SessionV5Test, ReceivedPropertiesReachTheDeliveryAlsoAfterHolding) {
  GoOnline();
  TProperties p;
  p.ContentType = "text/plain";
  p.UserProperties = {{"k", "v"}};
  p.SubscriptionIdentifiers = {7};
  // QoS 1 is delivered in the step that receives it, with the properties attached.
  const std::vector<TDeliver> now = All<TDeliver>(Feed(TPublish{"t", "m", TQos::AtLeastOnce, false, false, 3, p}));
  ASSERT_EQ(now.size(), 1u);
  ASSERT_TRUE(now[0].Properties);
  EXPECT_EQ(*now[0].Properties, p);

  // QoS 2 is held until the PUBREL with the same identifier, 4, arrives. The properties have to be
  // stored with the message, as the PUBREL does not repeat them.
  EXPECT_FALSE(Has<TDeliver>(Feed(TPublish{"t", "m2", TQos::ExactlyOnce, false, false, 4, p})));
  const std::vector<TDeliver> released = All<TDeliver>(Feed(TPubRel{4, false, 0, {}}));
  ASSERT_EQ(released.size(), 1u);
  ASSERT_TRUE(released[0].Properties);
  EXPECT_EQ(*released[0].Properties, p);

  // Without properties, the delivery's Properties is unset rather than an empty set, so a reader
  // has to test it before use.
  const std::vector<TDeliver> plain = All<TDeliver>(Feed(TPublish{"t", "m3", TQos::AtMostOnce, false, false, 0, {}}));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].Properties);
}

// The CONNECT never announces a topic alias maximum, which leaves the broker no right to use an
// alias. The message is dropped, and a DISCONNECT with 0x94 goes out before the link closes.
TEST_F(SessionV5Test, TopicAliasFromTheBrokerClosesWithItsReasonCode) {
  GoOnline();
  TProperties p;
  p.TopicAlias = 1;
  const TStep step = Feed(TPublish{"t", "m", TQos::AtMostOnce, false, false, 0, p});
  EXPECT_FALSE(Has<TDeliver>(step));
  EXPECT_EQ(Only<TDisconnect>(step).ReasonCode, 0x94);
  EXPECT_TRUE(Has<TCloseLink>(step));
}

TEST_F(SessionV5Test, BrokerEndsTheAttemptOrTheConnectionWithAReason) {
  // Before the CONNACK: the attempt fails with the broker's reason.
  Up();
  TStep step = Feed(TDisconnect{0x8E, WithReason("elsewhere")});
  ASSERT_EQ(All<TBrokerDisconnect>(step).size(), 1u);
  EXPECT_EQ(All<TBrokerDisconnect>(step)[0].Reason.Code, 0x8E);
  EXPECT_TRUE(Has<TCloseLink>(step));
  // The failure is reported when the link goes down, not when the DISCONNECT arrives, so the
  // session must remember the broker's reason between the two.
  std::vector<TConnectFailed> failed = All<TConnectFailed>(S.LinkDown(TLinkError::None, ""));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Status, TMQTTStatus::DisconnectedByBroker);
  EXPECT_EQ(failed[0].Text, "the broker disconnected: Session taken over (elsewhere)");
  EXPECT_EQ(failed[0].Reason.Name(), "Session taken over");

  // Online: offline with the reason; the CONNACK's properties stay.
  S.TimerFired(TTimer::Connect);
  S.LinkUp();
  TProperties connAck;
  connAck.ReceiveMaximum = 5;
  Feed(TConnAck{false, 0, connAck});
  step = Feed(TDisconnect{0x8B, {}});
  // With no reason string from the broker, the line has no part in brackets.
  EXPECT_EQ(MonitorLines(step), std::vector<std::string>{"The broker disconnected: Server shutting down."});
  EXPECT_EQ(S.ConnAckProperties(), connAck);
  // The reason the broker gave earlier outlives the link's own cause, ClosedByPeer.
  const std::vector<TWentOffline> offline = All<TWentOffline>(S.LinkDown(TLinkError::ClosedByPeer, ""));
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].Reason.Code, 0x8B);
  EXPECT_FALSE(offline[0].Graceful);

  // AUTH: no method was offered, so the connection ends.
  S.TimerFired(TTimer::Connect);
  S.LinkUp();
  step = Feed(TAuth{0x18, {}});
  EXPECT_EQ(Only<TDisconnect>(step).ReasonCode, 0x82);
  failed = All<TConnectFailed>(S.LinkDown(TLinkError::None, ""));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Status, TMQTTStatus::AuthNotSupported);
}

TEST_F(SessionV5Test, SwitchingOffSendsTheReasonGiven) {
  TProperties p;
  p.UserProperties = {{"bye", "now"}};
  S.Options().DisconnectCode = 0x04;
  S.Options().DisconnectProperties = p;
  GoOnline();
  // The DISCONNECT is written in the step of Activate(false) itself, with the code and properties
  // taken from the options.
  const TDisconnect sent = Only<TDisconnect>(S.Activate(false));
  EXPECT_EQ(sent.ReasonCode, 0x04);
  EXPECT_EQ(sent.Properties, p);
}

TEST_F(SessionV5Test, PacketOverOurMaximumSizeClosesTheConnection) {
  TProperties p;
  // The limit announced in the CONNECT is also the one the session enforces on what it receives:
  // 64 bytes of payload exceed 32.
  p.MaximumPacketSize = 32;
  S.Options().ConnectProperties = p;
  GoOnline();
  const TStep step = Feed(TPublish{"t", std::string(64, 'x'), TQos::AtMostOnce, false, false, 0, {}});
  EXPECT_FALSE(Has<TDeliver>(step));
  EXPECT_EQ(Only<TDisconnect>(step).ReasonCode, 0x95);
  EXPECT_TRUE(Has<TCloseLink>(step));
}

TEST_F(SessionV5Test, SubscribeCarriesOptionsAndSubAckCodesNameEachOutcome) {
  GoOnline();
  TSubscription a{"a/#", TQos::ExactlyOnce, true, true, TRetainHandling::DoNotSend};
  TSubscription b{"secret", TQos::AtLeastOnce};
  TProperties p;
  p.SubscriptionIdentifiers = {42};
  const TStep sent = S.Subscribe({a, b}, p);
  const TSubscribe subscribe = Only<TSubscribe>(sent);
  EXPECT_EQ(subscribe.Subscriptions, (std::vector<TSubscription>{a, b}));
  EXPECT_EQ(subscribe.Properties, p);

  // Codes answer the filters by position. 0x01 grants "a/#" at QoS 1 though QoS 2 was asked for,
  // and 0x87 refuses "secret". The packet's one reason string goes with the refusal.
  const TStep step = Feed(TSubAck{sent.ID, {0x01, 0x87}, WithReason("acl")});
  const std::vector<TSubscriptionOutcome> outcomes = All<TSubscriptionOutcome>(step);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].Granted);
  EXPECT_EQ(outcomes[0].Qos, TQos::AtLeastOnce);
  EXPECT_FALSE(outcomes[1].Granted);
  EXPECT_EQ(outcomes[1].Reason.Code, 0x87);
  EXPECT_EQ(outcomes[1].Reason.String, "acl");
  const std::vector<std::string> lines = MonitorLines(step);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Subscription to secret refused: Not authorized (acl)."),
            lines.end());
  // The refused filter leaves the list, while the granted one keeps the options it was asked with.
  ASSERT_EQ(S.Subscriptions().size(), 1u);
  EXPECT_EQ(S.Subscriptions()[0].Filter, "a/#");
  EXPECT_TRUE(S.Subscriptions()[0].NoLocal);
}

TEST_F(SessionV5Test, UnsubAckCodesNameEachOutcomeAndARefusalKeepsTheFilter) {
  GoOnline();
  const TStep sub = S.Subscribe({TSubscription{"a", TQos::AtLeastOnce}, TSubscription{"b", TQos::AtLeastOnce}});
  Feed(TSubAck{sub.ID, {1, 1}, {}});
  TProperties p;
  p.UserProperties = {{"why", "done"}};
  const TStep unsub = S.Unsubscribe(std::vector<std::string>{"a", "b"}, p);
  EXPECT_EQ(Only<TUnsubscribe>(unsub).Properties, p);
  // The filters leave the list as soon as the UNSUBSCRIBE is sent. The refusal of "b" then has to
  // put it back, which the last two checks confirm.
  EXPECT_TRUE(S.Subscriptions().empty());
  const std::vector<TUnsubscriptionOutcome> outcomes =
      All<TUnsubscriptionOutcome>(Feed(TUnsubAck{unsub.ID, {0x00, 0x87}, {}}));
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Filter, "a");
  EXPECT_TRUE(outcomes[0].Removed);
  EXPECT_EQ(outcomes[1].Filter, "b");
  EXPECT_FALSE(outcomes[1].Removed);
  EXPECT_EQ(outcomes[1].Reason.Name(), "Not authorized");
  ASSERT_EQ(S.Subscriptions().size(), 1u);
  EXPECT_EQ(S.Subscriptions()[0].Filter, "b");
}

TEST_F(SessionV5Test, UnsubscribeSentAgainStillKeepsARefusedFilter) {
  // Without a clean start the session keeps the unanswered UNSUBSCRIBE over the loss of the link.
  S.Options().Clean = false;
  GoOnline();
  const TStep sub = S.Subscribe({TSubscription{"a", TQos::AtLeastOnce}});
  Feed(TSubAck{sub.ID, {1}, {}});
  const TStep unsub = S.Unsubscribe(std::vector<std::string>{"a"});
  S.LinkDown(TLinkError::ClosedByPeer, {});
  S.TimerFired(TTimer::Connect);
  S.LinkUp();
  // The true says that the broker still has the session, so the request goes out again under its
  // old identifier. What is needed to restore a refused filter must survive the reconnect too.
  EXPECT_EQ(Only<TUnsubscribe>(Feed(TConnAck{true, 0, {}})).PacketID, unsub.ID);  // sent again
  Feed(TUnsubAck{unsub.ID, {0x87}, {}});
  ASSERT_EQ(S.Subscriptions().size(), 1u);
  EXPECT_EQ(S.Subscriptions()[0].Filter, "a");
}

TEST_F(SessionV5Test, RenewedSubscriptionsKeepTheirOptions) {
  S.Options().AutoSubscribe = true;
  const TSubscription filter{"a/+", TQos::AtLeastOnce, true, true, TRetainHandling::DoNotSend};
  // Subscribing while offline only records the filter. It is sent once the CONNACK arrives,
  // because AutoSubscribe is on.
  EXPECT_EQ(S.Subscribe({filter}).Status, TMQTTStatus::Recorded);
  const TStep online = GoOnline();
  std::vector<TSubscription> renewed;
  // Picks the SUBSCRIBE out of whatever else going online writes.
  for (const TPacket &p : Written(online))
    if (const TSubscribe *s = std::get_if<TSubscribe>(&p)) renewed = s->Subscriptions;
  EXPECT_EQ(renewed, std::vector<TSubscription>{filter});
}

// An UNSUBACK of MQTT 3.1.1 carries no codes, so each filter of the request must be reported as
// removed, with code 0.
TEST(SessionUnsubAck, EveryVersionReportsEachFilter) {
  TSession s;
  s.Options().Host = "broker";
  s.Options().ClientID = "c";
  s.Options().Protocol = TProtocol::V311;
  s.Activate(true);
  s.TimerFired(TTimer::Connect);
  s.LinkUp();
  // An accepting CONNACK in 3.1.1 form, written by hand since Feed encodes at level 5. The length
  // keeps its zero bytes.
  s.BytesReceived(std::string("\x20\x02\x00\x00", 4));
  const TStep unsub = s.Unsubscribe(std::vector<std::string>{"x", "y"});
  // The identifier's high byte is written as 0 and only its low byte is taken from the request,
  // which fits identifiers up to 255.
  const std::vector<TUnsubscriptionOutcome> outcomes =
      All<TUnsubscriptionOutcome>(s.BytesReceived(std::string("\xB0\x02\x00", 3) + static_cast<char>(unsub.ID)));
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].Filter, "x");
  EXPECT_EQ(outcomes[1].Filter, "y");
  EXPECT_TRUE(outcomes[0].Removed && outcomes[1].Removed);
  EXPECT_EQ(outcomes[1].Reason.Code, 0);
}

TEST_F(SessionV5Test, SharedSubscriptionsMatchAsTheirFilterAndNoLocalStopsTheBounce) {
  struct Case {
    const char *filter;
    const char *topic;
    bool matches;
  };
  // A shared filter is matched by what follows its group: "$share/g/a/+" acts as "a/+". The fourth
  // row shows that the prefix is no part of the match, since "a" does not match the topic
  // "$share/g/a".
  const Case cases[] = {
      {"$share/g/a/+", "a/b", true},       {"$share/g/#", "x/y", true}, {"$share/g/a/+", "b/b", false},
      {"$share/g/a", "$share/g/a", false}, {"a/+", "a/b", true},
  };
  for (const Case &c : cases) EXPECT_EQ(TopicMatches(c.filter, c.topic), c.matches) << c.filter << " " << c.topic;
  EXPECT_EQ(CheckTopicFilter("$share/group/a/#"), TTopicFault::None);

  // With LocalBounce on, Publish itself delivers to a matching subscription of this session. No
  // SUBACK is fed here, so the subscription counts as soon as it is requested.
  S.Options().LocalBounce = true;
  GoOnline();
  S.Subscribe({TSubscription{"$share/g/a/+", TQos::AtMostOnce}});
  EXPECT_EQ(All<TDeliver>(S.Publish("a/b", "m", TQos::AtMostOnce, false)).size(), 1u);
  // A shared subscription cannot be No Local; a plain one can, and stops the bounce.
  EXPECT_EQ(S.Subscribe({TSubscription{"$share/g/a/+", TQos::AtMostOnce, true}}).Status, TMQTTStatus::BadProperty);
  // The shared filter has to go first: it also matches "a/b" and would still bounce the message,
  // hiding the effect of No Local.
  S.Unsubscribe("$share/g/a/+");
  S.Subscribe({TSubscription{"a/+", TQos::AtMostOnce, true}});
  EXPECT_TRUE(All<TDeliver>(S.Publish("a/b", "m", TQos::AtMostOnce, false)).empty());
}

}  // namespace
