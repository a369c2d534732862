// The session at MQTT 5 held to the protocol's rules for a client, in tables
// of cases: the bytes it writes, and how it treats what a broker sends.
// docs/conformance.md names the rule each case stands for.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MQTTPacketEncoder.h"
#include "MQTTReasonCodes.h"
#include "MQTTSession.h"
#include "SessionSteps.h"

using namespace pelko::mqtt;

namespace {

using Lines = std::vector<std::string>;

class SessionConformanceV5Test : public ::testing::Test {
public:
  SessionConformanceV5Test() { Reset(); }
  void Reset() {
    S = std::make_unique<TSession>();
    S->Options().Host = "broker";
    S->Options().ClientID = "c";
    S->Options().Clean = true;
    S->Options().Protocol = TProtocol::V5;
  }
  TStep Up() {
    S->Activate(true);
    S->TimerFired(TTimer::Connect);
    return S->LinkUp();
  }
  TStep GoOnline(const TConnAck &aConnAck = TConnAck{false, 0, {}}) {
    Up();
    TStep step = Feed(aConnAck);
    EXPECT_TRUE(S->Online());
    return step;
  }
  template <class T>
  TStep Feed(const T &aPacket) {
    std::string bytes;
    EXPECT_EQ(Encode(aPacket, bytes, TProtocol::V5), TEncodeStatus::Ok);
    return S->BytesReceived(bytes);
  }
  TStep Received(const std::string &aHex) { return S->BytesReceived(Unhex(aHex)); }

  std::unique_ptr<TSession> S;
};

// The CONNECT: protocol name "MQTT" at level 5, its flags announcing exactly
// the fields its payload carries, in their order, and a property length
// where no properties are.
TEST_F(SessionConformanceV5Test, ConnectCarriesTheFieldsItsFlagsAnnounce) {
  struct Case {
    const char *what;
    std::string user;
    std::string password;
    std::optional<TWill> will;
    std::string connect;
  };
  const Case cases[] = {
      {"nothing but the identifier", "", "", std::nullopt, "10 0E 00 04 4D 51 54 54 05 02 00 0A 00 00 01 63"},
      {"user name and password", "u", "p", std::nullopt,
       "10 14 00 04 4D 51 54 54 05 C2 00 0A 00 00 01 63 00 01 75 00 01 70"},
      {"password alone", "", "p", std::nullopt, "10 11 00 04 4D 51 54 54 05 42 00 0A 00 00 01 63 00 01 70"},
      {"will at QoS 0", "", "", TWill{"w", "m", TQos::AtMostOnce, false, {}},
       "10 15 00 04 4D 51 54 54 05 06 00 0A 00 00 01 63 00 00 01 77 00 01 6D"},
      {"retained will at QoS 1", "", "", TWill{"w", "m", TQos::AtLeastOnce, true, {}},
       "10 15 00 04 4D 51 54 54 05 2E 00 0A 00 00 01 63 00 00 01 77 00 01 6D"},
      {"will at QoS 2, user name and password", "u", "p", TWill{"w", "m", TQos::ExactlyOnce, false, {}},
       "10 1B 00 04 4D 51 54 54 05 D6 00 0A 00 00 01 63 00 00 01 77 00 01 6D 00 01 75 00 01 70"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    S->Options().UserName = c.user;
    S->Options().Password = c.password;
    S->Options().Will = c.will;
    EXPECT_EQ(Writes(Up()), Lines{c.connect});  // the first packet of the connection
  }
  // A will at QoS 3 is never sent.
  Reset();
  S->Options().Will = TWill{"w", "m", TQos::Reserved3, false, {}};
  EXPECT_EQ(Writes(Up()), Lines{});
  EXPECT_FALSE(S->Online());
}

// Each packet the client writes: fixed-header flags, packet identifier (none
// at QoS 0; the PUBLISH's in its acknowledgements), DUP 0 on a first sending,
// a property length where properties may stand, and reason codes of the
// packet's own table.
TEST_F(SessionConformanceV5Test, SentPacketsCarryTheirFlagsIdentifiersAndReasonCodes) {
  using T = SessionConformanceV5Test;
  struct Case {
    const char *what;
    std::function<TStep(T &)> input;
    Lines written;
  };
  const Case cases[] = {
      {"PUBLISH QoS 0 (id 1 taken, not sent)",
       [](T &t) { return t.S->Publish("t", "x", TQos::AtMostOnce, false); },
       {"30 05 00 01 74 00 78"}},
      {"PUBLISH QoS 1",
       [](T &t) { return t.S->Publish("t", "x", TQos::AtLeastOnce, false); },
       {"32 07 00 01 74 00 02 00 78"}},
      {"PUBLISH QoS 2",
       [](T &t) { return t.S->Publish("t", "x", TQos::ExactlyOnce, true); },
       {"35 07 00 01 74 00 03 00 78"}},
      {"SUBSCRIBE",
       [](T &t) { return t.S->Subscribe("a/#", TQos::AtLeastOnce); },
       {"82 09 00 04 00 00 03 61 2F 23 01"}},
      {"UNSUBSCRIBE", [](T &t) { return t.S->Unsubscribe("a/#"); }, {"A2 08 00 05 00 00 03 61 2F 23"}},
      {"PUBREL for a PUBREC with a success code", [](T &t) { return t.Received("50 03 00 03 10"); }, {"62 02 00 03"}},
      {"PUBACK for a QoS 1 PUBLISH", [](T &t) { return t.Received("32 07 00 01 74 00 07 00 79"); }, {"40 02 00 07"}},
      {"PUBREC for a QoS 2 PUBLISH", [](T &t) { return t.Received("34 07 00 01 74 00 08 00 79"); }, {"50 02 00 08"}},
      {"PUBCOMP for its PUBREL", [](T &t) { return t.Received("62 02 00 08"); }, {"70 02 00 08"}},
      {"PUBCOMP for an unknown PUBREL", [](T &t) { return t.Received("62 02 00 09"); }, {"70 03 00 09 92"}},
      {"PINGREQ", [](T &t) { return t.S->Ping(); }, {"C0 00"}},
      {"DISCONNECT", [](T &t) { return t.S->Activate(false); }, {"E0 00"}},
  };
  GoOnline();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Writes(c.input(*this)), c.written);
  }
}

// The DISCONNECT of a switch-off carries a reason code of the DISCONNECT
// table, and fits the broker's maximum packet size: a Reason String or User
// Property that would not fit is left out, not the packet.
TEST_F(SessionConformanceV5Test, DisconnectCarriesADefinedReasonWithinTheBrokersSize) {
  for (const uint8_t code : {0x00, 0x04, 0x03, 0x10, 0x84}) {
    SCOPED_TRACE(static_cast<int>(code));
    Reset();
    S->Options().DisconnectCode = code;
    GoOnline();
    const Lines written = Writes(S->Activate(false));
    ASSERT_EQ(written.size(), 1u);
    const std::string bytes = Unhex(written[0]);
    ASSERT_EQ(bytes[0], '\xE0');
    const uint8_t sent = bytes.size() > 2 ? static_cast<uint8_t>(bytes[2]) : 0;
    EXPECT_TRUE(ReasonCodeDefined(sent, TPacketType::Disconnect)) << static_cast<int>(sent);
  }
  TProperties reason;
  reason.ReasonString = std::string(40, 'r');
  TProperties user;
  user.UserProperties = {{"key", std::string(40, 'v')}};
  for (const TProperties &p : {reason, user}) {
    Reset();
    S->Options().DisconnectCode = 0x04;
    S->Options().DisconnectProperties = p;
    TProperties limits;
    limits.MaximumPacketSize = 20;
    GoOnline(TConnAck{false, 0, limits});
    const Lines written = Writes(S->Activate(false));
    ASSERT_EQ(written.size(), 1u);
    const std::string bytes = Unhex(written[0]);
    EXPECT_LE(bytes.size(), 20u);
    EXPECT_EQ(bytes[0], '\xE0');
    if (bytes.size() > 2) {
      EXPECT_EQ(bytes[2], '\x04');
    }
  }
}

// With the broker's Receive Maximum reached only QoS 1 and 2 PUBLISHes wait:
// every other packet, and the answers to what the broker sends, still go.
TEST_F(SessionConformanceV5Test, OnlyPublishesWaitForTheReceiveMaximum) {
  using T = SessionConformanceV5Test;
  TProperties limits;
  limits.ReceiveMaximum = 1;
  GoOnline(TConnAck{false, 0, limits});
  ASSERT_EQ(Writes(S->Publish("t", "x", TQos::ExactlyOnce, false)).size(), 1u);  // id 1
  struct Case {
    const char *what;
    std::function<TStep(T &)> input;
    size_t writes;
  };
  const Case cases[] = {
      {"another QoS 1 PUBLISH waits", [](T &t) { return t.S->Publish("t", "x", TQos::AtLeastOnce, false); }, 0},
      {"QoS 0 PUBLISH", [](T &t) { return t.S->Publish("t", "x", TQos::AtMostOnce, false); }, 1},
      {"SUBSCRIBE", [](T &t) { return t.S->Subscribe("a", TQos::AtMostOnce); }, 1},
      {"UNSUBSCRIBE", [](T &t) { return t.S->Unsubscribe("a"); }, 1},
      {"PINGREQ", [](T &t) { return t.S->Ping(); }, 1},
      {"PUBACK", [](T &t) { return t.Received("32 07 00 01 74 00 09 00 79"); }, 1},
      {"PUBREC", [](T &t) { return t.Received("34 07 00 01 74 00 0A 00 79"); }, 1},
      {"PUBCOMP", [](T &t) { return t.Received("62 02 00 0A"); }, 1},
      {"PUBREL", [](T &t) { return t.Received("50 02 00 01"); }, 1},
      {"still waiting until the PUBCOMP", [](T &t) { return t.S->Publish("t", "x", TQos::AtLeastOnce, false); }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Writes(c.input(*this)).size(), c.writes);
  }
  Received("70 02 00 01");
  EXPECT_EQ(Writes(S->Publish("t", "x", TQos::AtLeastOnce, false)).size(), 1u);
}

// What a client may not put into a PUBLISH stays unsent: a topic alias (none
// was offered), a subscription identifier, a response topic with wildcards,
// texts that are not well-formed UTF-8 or hold U+0000.
TEST_F(SessionConformanceV5Test, PublishCarriesOnlyWhatAClientMaySend) {
  struct Case {
    const char *what;
    std::string topic;
    std::function<void(TProperties &)> set;
    bool sent;
  };
  const Case cases[] = {
      {"plain", "t", [](TProperties &) {}, true},
      {"response topic, content type, user property", "t",
       [](TProperties &p) {
         p.ResponseTopic = "r/x";
         p.ContentType = "text/plain";
         p.UserProperties = {{"k", "v"}};
       },
       true},
      {"topic alias", "t", [](TProperties &p) { p.TopicAlias = 1; }, false},
      {"subscription identifier", "t", [](TProperties &p) { p.SubscriptionIdentifiers = {1}; }, false},
      {"response topic with +", "t", [](TProperties &p) { p.ResponseTopic = "r/+"; }, false},
      {"response topic with #", "t", [](TProperties &p) { p.ResponseTopic = "r/#"; }, false},
      {"response topic not UTF-8", "t", [](TProperties &p) { p.ResponseTopic = "\xED\xA0\x80"; }, false},
      {"content type with U+0000", "t", [](TProperties &p) { p.ContentType = std::string("a\0b", 3); }, false},
      {"user property name not UTF-8", "t",
       [](TProperties &p) {
         p.UserProperties = {{"\xFF", "v"}};
       },
       false},
      {"user property value with U+0000", "t",
       [](TProperties &p) {
         p.UserProperties = {{"k", std::string("\0", 1)}};
       },
       false},
      {"topic with +", "a/+", [](TProperties &) {}, false},
      {"topic with #", "#", [](TProperties &) {}, false},
      {"topic not UTF-8", "\xC0\x80", [](TProperties &) {}, false},
      {"topic with U+0000", std::string("a\0b", 3), [](TProperties &) {}, false},
      {"empty topic", "", [](TProperties &) {}, false},
      {"topic of 65536 bytes", std::string(65536, 'x'), [](TProperties &) {}, false},
  };
  GoOnline();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TProperties p;
    c.set(p);
    const TStep step = S->Publish(c.topic, "x", TQos::AtLeastOnce, false, p);
    EXPECT_EQ(Writes(step).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(step.Status == TMQTTStatus::Ok, c.sent) << StatusText(step.Status);
  }
  // QoS 3 does not exist.
  EXPECT_EQ(Writes(S->Publish("t", "x", TQos::Reserved3, false)), Lines{});
}

// The texts of the CONNECT and of an UNSUBSCRIBE are well-formed UTF-8
// without U+0000, or the packet stays unsent.
TEST_F(SessionConformanceV5Test, TextsTheClientSendsAreWellFormed) {
  const std::string bad[] = {std::string("a\0b", 3), "\xC0\x80", "\xED\xA0\x80", "\xFF"};
  const char *fields[] = {"client identifier", "will topic", "user name", "unsubscribed filter"};
  for (const std::string field : fields) {
    for (const std::string &text : bad) {
      SCOPED_TRACE(field + ": " + Hex(text));
      Reset();
      if (field == "client identifier") S->Options().ClientID = text;
      if (field == "will topic") S->Options().Will = TWill{text, "m", TQos::AtMostOnce, false, {}};
      if (field == "user name") S->Options().UserName = text;
      Lines written;
      if (field == "unsubscribed filter") {
        GoOnline();
        written = Writes(S->Unsubscribe(text));
      } else {
        written = Writes(Up());
      }
      bool carried = false;
      for (const std::string &w : written) carried = carried || w.find(Hex(text)) != std::string::npos;
      EXPECT_FALSE(carried);
    }
  }
}

// Filters: wildcards as at every level, shared subscriptions as
// "$share/<name>/<filter>" with a name free of "/", "+" and "#", and never
// with No Local.
TEST_F(SessionConformanceV5Test, FiltersAreSentOnlyWhenWellFormed) {
  struct Case {
    std::string filter;
    bool noLocal;
    bool sent;
  };
  const Case cases[] = {
      {"a/#", false, true},
      {"a/#", true, true},
      {"+/b", false, true},
      {"$share/g/a/#", false, true},
      {"$share/g/+", false, true},
      {"a#", false, false},
      {"a/#/b", false, false},
      {"a+/b", false, false},
      {"$share//a", false, false},
      {"$share/g", false, false},
      {"$share/g/", false, false},
      {"$share/g+/a", false, false},
      {"$share/g#/a", false, false},
      {"$share/g/a/#", true, false},
      {std::string("a\0", 2), false, false},
      {"", false, false},
      {std::string(65536, 'x'), false, false},
  };
  GoOnline();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter.substr(0, 20) + (c.noLocal ? " no local" : ""));
    TSubscription s;
    s.Filter = c.filter;
    s.NoLocal = c.noLocal;
    const TStep step = S->Subscribe(std::vector<TSubscription>{s});
    EXPECT_EQ(Writes(step).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(step.Status == TMQTTStatus::Ok, c.sent) << StatusText(step.Status);
    if (c.noLocal) continue;
    EXPECT_EQ(Writes(S->Unsubscribe(c.filter)).size(), c.sent ? 1u : 0u);
  }
  EXPECT_EQ(Writes(S->Subscribe(std::vector<TSubscription>{})), Lines{});
  EXPECT_EQ(Writes(S->Unsubscribe(std::vector<std::string>{})), Lines{});
}

// A packet with fixed-header flags other than its type's, a PUBLISH at QoS
// 3, or a string pair that is not UTF-8, is malformed: DISCONNECT 0x81 and
// the connection closes.
TEST_F(SessionConformanceV5Test, MalformedPacketsCloseWithTheirReasonCode) {
  const char *cases[] = {
      "60 02 00 01",                                // PUBREL without its 0010
      "42 02 00 01",                                // PUBACK with a flag
      "91 04 00 01 00 00",                          // SUBACK with a flag
      "36 07 00 01 74 00 01 00 78",                 // PUBLISH at QoS 3
      "E1 00",                                      // DISCONNECT with a flag
      "F1 00",                                      // AUTH with a flag
      "30 0C 00 01 74 07 26 00 01 FF 00 01 76 78",  // user property name not UTF-8
  };
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    Reset();
    GoOnline();
    const TStep step = Received(c);
    EXPECT_EQ(Writes(step), Lines{"E0 01 81"});
    EXPECT_TRUE(Has<TCloseLink>(step));
    EXPECT_FALSE(Has<TDeliver>(step));
  }
  // A byte order mark is kept as it came.
  Reset();
  GoOnline();
  EXPECT_EQ(Deliveries(Received("30 08 00 04 EF BB BF 74 00 78")), Lines{"\xEF\xBB\xBFt=x q0 id0"});
}

// Every PUBLISH is answered as its QoS asks, for a topic no subscription
// names too, in the order the PUBLISHes came; an identifier acknowledged is a
// new message when it comes again; a QoS 2 repeat before its PUBREL is
// answered again but delivered once; an expiry interval does not cut a QoS 2
// exchange short.
TEST_F(SessionConformanceV5Test, ReceivedPublishesAreAnsweredInTheirOrder) {
  GoOnline();
  const TStep step = Received(
      "30 05 00 01 74 00 30"                       // QoS 0
      "32 07 00 01 74 00 01 00 31"                 // QoS 1, id 1
      "34 07 00 01 74 00 03 00 33"                 // QoS 2, id 3
      "32 07 00 01 74 00 02 00 32"                 // QoS 1, id 2
      "34 0C 00 01 74 00 04 05 02 00 00 00 01 34"  // QoS 2, id 4, expiring after 1 s
      "3A 07 00 01 74 00 01 00 35"                 // QoS 1, id 1 again, DUP: a new message
      "3C 07 00 01 74 00 03 00 33");               // QoS 2, id 3 again before its PUBREL
  EXPECT_EQ(Writes(step),
            (Lines{"40 02 00 01", "50 02 00 03", "40 02 00 02", "50 02 00 04", "40 02 00 01", "50 02 00 03"}));
  EXPECT_EQ(Deliveries(step), (Lines{"t=0 q0 id0", "t=1 q1 id1", "t=2 q1 id2", "t=5 q1 id1"}));
  const TStep released = Received("62 02 00 04  62 02 00 03  62 02 00 03");
  EXPECT_EQ(Writes(released), (Lines{"70 02 00 04", "70 02 00 03", "70 03 00 03 92"}));
  EXPECT_EQ(Deliveries(released), (Lines{"t=4 q2 id4", "t=3 q2 id3"}));
  // After its PUBCOMP, id 3 is a new message.
  EXPECT_EQ(Writes(Received("34 07 00 01 74 00 03 00 36")), Lines{"50 02 00 03"});
  EXPECT_EQ(Deliveries(Received("62 02 00 03")), Lines{"t=6 q2 id3"});
}

// Outbound QoS 2: a PUBREL answers each successful PUBREC, in the order the
// PUBRECs came; the exchange stays open until its PUBCOMP, and once its
// PUBREL is out the PUBLISH is not sent again, on a resumed session either.
TEST_F(SessionConformanceV5Test, PubRelsFollowThePubRecsAndReplaceThePublish) {
  S->Options().Clean = false;
  S->Options().RetryTime = 1;
  TProperties expiry;
  expiry.SessionExpiryInterval = 60;
  S->Options().ConnectProperties = expiry;
  GoOnline();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(S->Publish("t", "x", TQos::ExactlyOnce, false).ID, i + 1);
  EXPECT_EQ(Writes(Received("50 02 00 02  50 03 00 03 10  50 02 00 01")),
            (Lines{"62 02 00 02", "62 02 00 03", "62 02 00 01"}));
  EXPECT_EQ(S->InFlightCount(), 3u);
  S->LinkDown(TLinkError::ClosedByPeer, "");
  S->TimerFired(TTimer::Connect);
  S->LinkUp();
  Lines written = Writes(Feed(TConnAck{true, 0, {}}));
  for (const std::string &w : Writes(S->TimerFired(TTimer::Retry))) written.push_back(w);
  EXPECT_FALSE(written.empty());  // the PUBRELs go again
  for (const std::string &w : written) EXPECT_EQ(w.substr(0, 2), "62") << w;
  EXPECT_EQ(S->InFlightCount(), 3u);
  const TStep done = Received("70 02 00 01  70 02 00 02  70 02 00 03");
  EXPECT_EQ(All<TDelivered>(done).size(), 3u);
  EXPECT_EQ(S->InFlightCount(), 0u);
}

// The keep-alive in force is the broker's Server Keep Alive when it sends
// one, else the client's: every write restarts the ping timer at 0.75 of it,
// and 0 sends no ping.
TEST_F(SessionConformanceV5Test, PingKeepsTheGapsWithinTheKeepAliveInForce) {
  struct Case {
    uint16_t keepAlive;
    std::optional<uint16_t> server;
    Lines timers;  // ping timer actions of a publish
  };
  const Case cases[] = {
      {10, std::nullopt, {"Start 7500"}},
      {10, 20, {"Start 15000"}},
      {10, 0, {"Stop"}},
      {0, 30, {"Start 22500"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keepAlive);
    Reset();
    S->Options().KeepAlive = c.keepAlive;
    TProperties p;
    p.ServerKeepAlive = c.server;
    GoOnline(TConnAck{false, 0, p});
    Lines timers;
    const TStep step = S->Publish("t", "x", TQos::AtMostOnce, false);
    for (const TAction &a : step.Actions) {
      if (const TStartTimer *t = ActionAs<TStartTimer>(a); t && t->Timer == TTimer::Ping)
        timers.push_back("Start " + std::to_string(t->PeriodMs));
      if (const TStopTimer *t = ActionAs<TStopTimer>(a); t && t->Timer == TTimer::Ping) timers.push_back("Stop");
    }
    EXPECT_EQ(timers, c.timers);
    if (timers != Lines{"Stop"}) {
      EXPECT_EQ(Writes(S->TimerFired(TTimer::Ping)), Lines{"C0 00"});
    }
  }
}

// A DISCONNECT, sent or received, and a refusing CONNACK end the connection:
// the link is closed and nothing more is written on it.
TEST_F(SessionConformanceV5Test, ConnectionEndsAtADisconnectOrRefusal) {
  using T = SessionConformanceV5Test;
  struct Case {
    const char *what;
    std::function<TStep(T &)> end;
  };
  const Case cases[] = {
      {"switched off", [](T &t) { return t.S->Activate(false); }},
      {"the broker's DISCONNECT", [](T &t) { return t.Received("E0 01 8B"); }},
      {"our DISCONNECT for a broker's fault", [](T &t) { return t.Received("60 02 00 01"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    GoOnline();
    S->Publish("t", "x", TQos::AtLeastOnce, false);
    Received("34 07 00 01 74 00 05 00 79");
    const TStep end = c.end(*this);
    EXPECT_TRUE(Has<TCloseLink>(end));
    const std::function<TStep()> later[] = {
        [&] { return S->Publish("t", "x", TQos::AtLeastOnce, false); },
        [&] { return S->Subscribe("a", TQos::AtMostOnce); },
        [&] { return S->Ping(); },
        [&] { return S->TimerFired(TTimer::Ping); },
        [&] { return S->TimerFired(TTimer::Retry); },
        [&] { return S->TimerFired(TTimer::Idle); },
        [&] { return Received("32 07 00 01 74 00 02 00 78  62 02 00 05  50 02 00 01"); },
    };
    for (const auto &input : later) EXPECT_EQ(Writes(input()), Lines{});
  }
  // A CONNACK with a failure code: closed.
  Reset();
  Up();
  const TStep refused = Feed(TConnAck{false, 0x87, {}});
  EXPECT_TRUE(Has<TCloseLink>(refused));
  EXPECT_FALSE(S->Online());
}

// Clean Start drops the last session's state at the new connection; with
// Clean Start 0 and a session expiry the state is kept for the broker's kept
// session.
TEST_F(SessionConformanceV5Test, SessionStateLastsAsCleanStartAndExpirySay) {
  for (const bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "clean start" : "kept");
    Reset();
    S->Options().Clean = clean;
    TProperties expiry;
    expiry.SessionExpiryInterval = 60;
    if (!clean) S->Options().ConnectProperties = expiry;
    GoOnline();
    const uint16_t id = S->Publish("t", "out", TQos::AtLeastOnce, false).ID;
    Received("34 08 00 01 74 00 05 00 69 6E");  // held until its PUBREL
    S->LinkDown(TLinkError::ClosedByPeer, "");
    S->TimerFired(TTimer::Connect);
    const TStep up = S->LinkUp();
    const TStep online = Feed(TConnAck{!clean, 0, {}});
    const bool givenUp = !All<TGivenUp>(up).empty() || !All<TGivenUp>(online).empty();
    EXPECT_EQ(givenUp, clean);
    EXPECT_EQ(S->InFlightCount(), clean ? 0u : 1u);
    const TStep released = Received("62 02 00 05");
    EXPECT_EQ(Writes(released), Lines{clean ? "70 03 00 05 92" : "70 02 00 05"});
    EXPECT_EQ(Deliveries(released), clean ? Lines{} : Lines{"t=in q2 id5"});
    if (!clean) {
      EXPECT_EQ(All<TDelivered>(Feed(TPubAck{id, 0, {}})).size(), 1u);
    }
  }
}

}  // namespace
