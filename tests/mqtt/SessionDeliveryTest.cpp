// Delivery across session state, re-sending and re-entrant handlers: each
// accepted QoS 1 or 2 publish ends once, each held message is delivered once
// and is the one the broker sent, and nothing goes out that the connection
// does not allow.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClientFakes.h"
#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTSession.h"
#include "SessionSteps.h"

using namespace pelko::mqtt;

namespace {

// A QoS 1 PUBLISH with any topic bytes, which the encoder would refuse.
std::string RawPublish(const std::string &aTopic, uint16_t anID, bool aV5) {
  std::string body;
  body += static_cast<char>(aTopic.size() >> 8);
  body += static_cast<char>(aTopic.size() & 0xFF);
  body += aTopic;
  body += static_cast<char>(anID >> 8);
  body += static_cast<char>(anID & 0xFF);
  if (aV5) body += '\0';  // no properties
  body += 'm';
  return std::string{'\x32', static_cast<char>(body.size())} + body;
}

const char *Named(TProtocol aProtocol) {
  return aProtocol == TProtocol::V5 ? "5" : aProtocol == TProtocol::V311 ? "3.1.1" : "3.1";
}

class SessionDeliveryTest : public ::testing::Test {
protected:
  SessionDeliveryTest() {
    S.Options().Host = "broker";
    S.Options().ClientID = "c";
    S.Options().Clean = false;
  }
  void Use(TProtocol aProtocol) { S.Options().Protocol = aProtocol; }
  bool V5() const { return S.ConnectionProtocol() == TProtocol::V5; }

  // The broker's packets, at the level of the connection.
  template <class T>
  TStep Feed(const T &aPacket) {
    std::string bytes;
    EXPECT_EQ(V5() ? Encode(aPacket, bytes, TProtocol::V5) : Encode(aPacket, bytes), TEncodeStatus::Ok);
    return S.BytesReceived(bytes);
  }
  // The packets a step writes, decoded at the level of the connection.
  TProtocol Level() const { return V5() ? TProtocol::V5 : TProtocol::V311; }
  std::vector<TPacket> Written(const TStep &aStep) const { return ::Written(aStep, Level()); }
  template <class T>
  std::vector<T> WrittenOf(const TStep &aStep) const {
    return ::WrittenOf<T>(aStep, Level());
  }
  std::vector<uint16_t> PublishIDs(const TStep &aStep) const {
    std::vector<uint16_t> ids;
    for (const TPublish &p : WrittenOf<TPublish>(aStep)) ids.push_back(p.PacketID);
    return ids;
  }

  TStep Up() {
    if (!S.Enabled()) S.Activate(true);
    S.TimerFired(TTimer::Connect);
    return S.LinkUp();
  }
  TStep Connect(bool aSessionPresent = false, const TProperties &aConnAck = {}) {
    Up();
    return Feed(TConnAck{aSessionPresent, 0, aConnAck});
  }
  TStep Reconnect(bool aSessionPresent, const TProperties &aConnAck = {}) {
    S.LinkDown(TLinkError::ClosedByPeer, {});
    return Connect(aSessionPresent, aConnAck);
  }

  TSession S;
};

TEST_F(SessionDeliveryTest, BrokerWithoutSessionIsBelieved) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    S.Options().Protocol = protocol;
    Connect();
    const uint16_t out = S.Publish("t", "unanswered", TQos::AtLeastOnce, false).ID;
    EXPECT_EQ(WrittenOf<TPubRec>(Feed(TPublish{"t", "old", TQos::ExactlyOnce, false, false, 1, {}})).size(), 1u);
    EXPECT_EQ(S.HeldCount(), 1u);

    // The broker restarted: no session, and a new message under identifier 1.
    const TStep connAck = Reconnect(false);
    const std::vector<TGivenUp> given = All<TGivenUp>(connAck);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].ID, out);
    EXPECT_EQ(given[0].Status, TMQTTStatus::SessionNotKept);
    EXPECT_TRUE(WrittenOf<TPublish>(connAck).empty());
    EXPECT_EQ(S.HeldCount(), 0u);
    EXPECT_EQ(S.InFlightCount(), 0u);
    Feed(TPublish{"t", "new", TQos::ExactlyOnce, false, false, 1, {}});
    const std::vector<TDeliver> delivered = All<TDeliver>(Feed(TPubRel{1, false, 0, {}}));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].Payload, "new");
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
  }
}

TEST_F(SessionDeliveryTest, SessionPresentToCleanClientCloses) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    Use(protocol);
    S.Options().Clean = true;
    Up();
    const TStep step = Feed(TConnAck{true, 0, {}});
    EXPECT_FALSE(S.Online());
    EXPECT_FALSE(Has<TWentOnline>(step));
    EXPECT_TRUE(Has<TCloseLink>(step));
    if (protocol == TProtocol::V5) {
      const std::vector<TDisconnect> sent = WrittenOf<TDisconnect>(step);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].ReasonCode, static_cast<uint8_t>(TReasonCode::ProtocolError));
    }
    const std::vector<TConnectFailed> failed = All<TConnectFailed>(S.LinkDown(TLinkError::None, {}));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Status, TMQTTStatus::ProtocolError);
    S.Activate(false);
  }
}

// MQTT 5 sends PUBLISH and PUBREL again only on a resumed session; 3.1.1
// does so on a resumed session too, at once, besides its retry timer.
TEST_F(SessionDeliveryTest, ResendOnlyOnReconnection) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    Use(protocol);
    S.Options().RetryTime = 1;
    const TStep online = Connect();
    EXPECT_EQ(std::find_if(online.Actions.begin(), online.Actions.end(),
                           [](const TAction &a) {
                             const TStartTimer *t = ActionAs<TStartTimer>(a);
                             return t && t->Timer == TTimer::Retry;
                           }) != online.Actions.end(),
              protocol != TProtocol::V5);
    const uint16_t q1 = S.Publish("a", "1", TQos::AtLeastOnce, false).ID;
    const uint16_t q2 = S.Publish("b", "2", TQos::ExactlyOnce, false).ID;
    Feed(TPubRec{q2, 0, {}});
    if (protocol == TProtocol::V5) {
      for (int tick = 0; tick < 100; ++tick) EXPECT_TRUE(Written(S.TimerFired(TTimer::Retry)).empty());
    }

    const TStep resumed = Reconnect(true);
    const std::vector<TPublish> publishes = WrittenOf<TPublish>(resumed);
    ASSERT_EQ(publishes.size(), 1u);
    EXPECT_EQ(publishes[0].PacketID, q1);
    EXPECT_TRUE(publishes[0].Dup);
    const std::vector<TPubRel> releases = WrittenOf<TPubRel>(resumed);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].PacketID, q2);
    EXPECT_TRUE(Has<TDelivered>(Feed(TPubAck{q1, 0, {}})));
    EXPECT_TRUE(Has<TDelivered>(Feed(TPubComp{q2, 0, {}})));
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
  }
}

TEST_F(SessionDeliveryTest, ResendInOriginalOrder) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    Use(protocol);
    S.Options().RetryTime = 1;
    Connect();
    std::vector<uint16_t> sent;
    for (int i = 0; i < 4; ++i) sent.push_back(S.Publish("t", "m", TQos::AtLeastOnce, false).ID);
    if (protocol != TProtocol::V5) {
      EXPECT_EQ(PublishIDs(S.TimerFired(TTimer::Retry)), sent);
    }
    EXPECT_EQ(PublishIDs(Reconnect(true)), sent);
    for (const uint16_t id : sent) Feed(TPubAck{id, 0, {}});
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
  }
}

TEST_F(SessionDeliveryTest, RetryCountsFromWrittenOut) {
  Use(TProtocol::V311);
  S.Options().RetryTime = 2;
  Connect();
  S.Publish("t", std::string(6 << 20, 'x'), TQos::AtLeastOnce, false);
  // Still queued in the link: the countdown has not begun.
  S.SetLinkBacklog(5 << 20);
  for (int tick = 0; tick < 50; ++tick) EXPECT_TRUE(Written(S.TimerFired(TTimer::Retry)).empty());
  S.SetLinkBacklog(0);
  EXPECT_TRUE(Written(S.TimerFired(TTimer::Retry)).empty());
  EXPECT_EQ(WrittenOf<TPublish>(S.TimerFired(TTimer::Retry)).size(), 1u);
  // The copy is queued behind nothing, but queued: no second copy behind it.
  S.SetLinkBacklog(1 << 20);
  for (int tick = 0; tick < 50; ++tick) EXPECT_TRUE(Written(S.TimerFired(TTimer::Retry)).empty());
  EXPECT_EQ(S.InFlightCount(), 1u);
}

TEST_F(SessionDeliveryTest, ExhaustedRecordEnds) {
  Use(TProtocol::V311);
  S.Options().RetryTime = 1;
  S.Options().MaxRetries = 1;
  Connect();
  const uint16_t id = S.Publish("t", "m", TQos::ExactlyOnce, false).ID;
  EXPECT_EQ(WrittenOf<TPublish>(S.TimerFired(TTimer::Retry)).size(), 1u);
  const TStep last = S.TimerFired(TTimer::Retry);
  const std::vector<TGivenUp> given = All<TGivenUp>(last);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].ID, id);
  EXPECT_EQ(given[0].Status, TMQTTStatus::NoAcknowledgement);
  S.AnswerFailure(false);
  EXPECT_EQ(S.InFlightCount(), 0u);  // its identifier is free again
  EXPECT_TRUE(Written(S.TimerFired(TTimer::Retry)).empty());
}

// Every accepted QoS 1 or 2 publish ends in exactly one outcome, whatever
// comes after its first.
TEST_F(SessionDeliveryTest, OneOutcomePerPublish) {
  struct Case {
    const char *What;
    TProtocol Protocol;
    int Retries;  // -1: no retry before the next steps
    bool Clean;
    bool LateAck;
    bool SessionPresent;
    bool Refused;  // the broker refuses it (PUBACK 0x80) before the reconnection
  };
  for (const Case &c : {Case{"given up, then acknowledged late", TProtocol::V311, 0, false, true, true, false},
                        Case{"given up, then a clean reconnection", TProtocol::V311, 0, true, false, false, false},
                        Case{"given up, then the session lost", TProtocol::V311, 0, false, false, false, false},
                        Case{"session lost, then acknowledged", TProtocol::V5, -1, false, true, false, false},
                        Case{"refused, then acknowledged again", TProtocol::V5, -1, false, true, true, true}}) {
    SCOPED_TRACE(c.What);
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
    Use(c.Protocol);
    S.Options().RetryTime = 1;
    S.Options().MaxRetries = static_cast<uint16_t>(std::max(c.Retries, 0));
    S.Options().Clean = false;
    Connect();
    const uint16_t id = S.Publish("t", "m", TQos::AtLeastOnce, false).ID;
    int outcomes = 0;
    auto count = [&](const TStep &aStep) {
      for (const TAction &a : aStep.Actions) {
        if (const TGivenUp *g = ActionAs<TGivenUp>(a)) outcomes += g->ID == id;
        if (const TDelivered *d = ActionAs<TDelivered>(a)) outcomes += d->ID == id;
      }
    };
    if (c.Retries >= 0) {
      count(S.TimerFired(TTimer::Retry));
      count(S.AnswerFailure(false));
    }
    if (c.Refused) count(Feed(TPubAck{id, 0x80, {}}));
    S.Options().Clean = c.Clean;
    S.LinkDown(TLinkError::ClosedByPeer, {});
    S.TimerFired(TTimer::Connect);
    count(S.LinkUp());
    count(Feed(TConnAck{c.SessionPresent, 0, {}}));
    if (c.LateAck) count(Feed(TPubAck{id, 0, {}}));
    EXPECT_EQ(outcomes, 1);
  }
}

TEST_F(SessionDeliveryTest, ResendHonoursCurrentConnection) {
  // The broker now takes one publish at a time and packets of 30 bytes.
  Use(TProtocol::V5);
  Connect();
  const uint16_t small1 = S.Publish("t", "one", TQos::AtLeastOnce, false).ID;
  const uint16_t large = S.Publish("t", std::string(40, 'x'), TQos::AtLeastOnce, false).ID;
  const uint16_t small2 = S.Publish("t", "two", TQos::AtLeastOnce, false).ID;
  TProperties limits;
  limits.ReceiveMaximum = 1;
  limits.MaximumPacketSize = 30;
  const TStep resumed = Reconnect(true, limits);
  EXPECT_EQ(PublishIDs(resumed), std::vector<uint16_t>{small1});
  EXPECT_EQ(S.Publish("t", "new", TQos::AtLeastOnce, false).Status, TMQTTStatus::ReceiveMaximum);
  const TStep next = Feed(TPubAck{small1, 0, {}});
  const std::vector<TGivenUp> given = All<TGivenUp>(next);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].ID, large);
  EXPECT_EQ(given[0].Status, TMQTTStatus::PacketTooLarge);
  EXPECT_EQ(PublishIDs(next), std::vector<uint16_t>{small2});
  for (const TWrite &w : All<TWrite>(next)) EXPECT_LE(w.Size, 30u);

  // A SUBSCRIBE kept from a 3.1 or 3.1.1 connection goes out in the form of 5.
  for (const TProtocol before : {TProtocol::V31, TProtocol::V311}) {
    SCOPED_TRACE(Named(before));
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
    Use(before);
    Connect();
    const uint16_t id = S.Subscribe("s/#", TQos::AtLeastOnce).ID;
    Use(TProtocol::V5);
    const std::vector<TSubscribe> again = WrittenOf<TSubscribe>(Reconnect(true));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].PacketID, id);
    ASSERT_EQ(again[0].Subscriptions.size(), 1u);
    EXPECT_EQ(again[0].Subscriptions[0].Filter, "s/#");
    EXPECT_EQ(again[0].Subscriptions[0].Qos, TQos::AtLeastOnce);
    Feed(TSubAck{id, {1}, {}});
  }
}

TEST_F(SessionDeliveryTest, PacketBeforeConnAckCloses) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    Use(protocol);
    Up();
    const TStep step = Feed(TPublish{"t", "early", TQos::AtMostOnce, false, false, 0, {}});
    EXPECT_FALSE(Has<TDeliver>(step));
    EXPECT_TRUE(Has<TCloseLink>(step));
    const std::vector<TConnectFailed> failed = All<TConnectFailed>(S.LinkDown(TLinkError::None, {}));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Status, TMQTTStatus::ProtocolError);
    S.Activate(false);
  }
}

TEST_F(SessionDeliveryTest, SecondConnAckCloses) {
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    SCOPED_TRACE(Named(protocol));
    Use(protocol);
    S.Options().AutoSubscribe = true;
    S.Subscribe("s", TQos::AtMostOnce);  // renewed by each going online
    Connect();
    const TStep step = Feed(TConnAck{false, 0, {}});
    EXPECT_FALSE(Has<TWentOnline>(step));
    EXPECT_FALSE(Has<TConnAckReceived>(step));
    EXPECT_TRUE(WrittenOf<TSubscribe>(step).empty());
    EXPECT_TRUE(Has<TCloseLink>(step));
    S.Activate(false);
    S.LinkDown(TLinkError::None, {});
  }
}

TEST_F(SessionDeliveryTest, ReceivedTopicChecked) {
  struct Case {
    std::string Topic;
    TReasonCode Code;
  };
  for (const TProtocol protocol : {TProtocol::V311, TProtocol::V5}) {
    for (const Case &c : {Case{"a/+", TReasonCode::TopicNameInvalid}, Case{"#", TReasonCode::TopicNameInvalid},
                          Case{"", TReasonCode::ProtocolError}, Case{"a\xC3", TReasonCode::MalformedPacket},
                          Case{std::string("a\0b", 3), TReasonCode::MalformedPacket}}) {
      SCOPED_TRACE(std::string(Named(protocol)) + " " + c.Topic);
      Use(protocol);
      Connect();
      const TStep step = S.BytesReceived(RawPublish(c.Topic, 7, protocol == TProtocol::V5));
      EXPECT_FALSE(Has<TDeliver>(step));
      EXPECT_TRUE(WrittenOf<TPubAck>(step).empty());
      EXPECT_TRUE(Has<TCloseLink>(step));
      if (protocol == TProtocol::V5) {
        const std::vector<TDisconnect> sent = WrittenOf<TDisconnect>(step);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ReasonCode, static_cast<uint8_t>(c.Code));
      }
      S.Activate(false);
      S.LinkDown(TLinkError::None, {});
    }
  }
}

// With an authentication method in play MQTT 5 allows nothing but AUTH and
// DISCONNECT before the CONNACK; a ping that fell due goes out after it.
TEST_F(SessionDeliveryTest, NoPingBeforeConnAck) {
  Use(TProtocol::V5);
  S.Options().KeepAlive = 2;
  S.Options().ConnectProperties.AuthenticationMethod = "SCRAM-SHA-1";
  Up();
  EXPECT_TRUE(Written(S.TimerFired(TTimer::Ping)).empty());
  EXPECT_TRUE(Written(S.TimerFired(TTimer::Idle)).empty());
  EXPECT_TRUE(Written(S.Ping()).empty());
  const std::vector<TPacket> after = Written(Feed(TConnAck{false, 0, {}}));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TPingReq>(after[0]));
}

// A handler that switches the client off while a read is carried out: what
// the read's step consumed (held messages, acknowledgements, the close) is
// carried out all the same; only the old connection's writes and timers go.
using SessionDeliveryClientTest = ClientTest;

TEST_F(SessionDeliveryClientTest, HandlerSwitchOffMidRead) {
  Client->SetClean(false);
  GoOnline();
  const uint16_t out = Client->Publish("o", "", TMQTTQOSType::AtLeastOnce, false).ID;
  Link->Deliver("34 06 00 01 74 00 01 61  34 06 00 01 74 00 02 62");  // two held until their PUBREL
  Client->OnMsg = [&](TMQTTClient *Sender, const std::string &, const std::string &aMessage, TMQTTQOSType, bool) {
    Msgs.push_back({"t", aMessage, TMQTTQOSType::ExactlyOnce, false});
    Sender->Activate(false);
  };
  Forget();
  // PUBREL 1, PUBREL 2, the PUBACK of ours, and a second CONNACK that closes.
  Link->Deliver("62 02 00 01  62 02 00 02  40 02 00 0" + std::to_string(out) + "  20 02 00 00");
  ASSERT_EQ(Msgs.size(), 2u);
  EXPECT_EQ(Msgs[0].Message, "a");
  EXPECT_EQ(Msgs[1].Message, "b");
  EXPECT_EQ(std::count(Outcomes.begin(), Outcomes.end(), "Delivered " + std::to_string(out)), 1);
  EXPECT_EQ(Link->CloseRequests, 1);
  EXPECT_EQ(Client->HeldCount(), 0u);
}

}  // namespace
