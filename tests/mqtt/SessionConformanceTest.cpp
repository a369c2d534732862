// The session at MQTT 3.1.1 held to the protocol's rules for a client, in
// tables of cases: the bytes it writes, and how it treats what a broker sends.
// docs/conformance.md names the rule each case stands for.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MQTTSession.h"
#include "SessionSteps.h"

using namespace pelko::mqtt;

namespace {

using Lines = std::vector<std::string>;

class SessionConformanceTest : public ::testing::Test {
public:
  SessionConformanceTest() { Reset(); }
  void Reset() {
    S = std::make_unique<TSession>();
    S->Options().Host = "broker";
    S->Options().ClientID = "c";
    S->Options().Clean = true;
    S->Options().Protocol = TProtocol::V311;
  }
  TStep Up() {
    S->Activate(true);
    S->TimerFired(TTimer::Connect);
    return S->LinkUp();
  }
  TStep GoOnline(const char *aConnAck = "20 02 00 00") {
    Up();
    TStep step = S->BytesReceived(Unhex(aConnAck));
    EXPECT_TRUE(S->Online());
    return step;
  }
  TStep Received(const std::string &aHex) { return S->BytesReceived(Unhex(aHex)); }

  std::unique_ptr<TSession> S;
};

// The CONNECT: its flags announce exactly the fields its payload carries, in
// the order client identifier, will topic, will message, user name, password.
TEST_F(SessionConformanceTest, ConnectCarriesTheFieldsItsFlagsAnnounce) {
  struct Case {
    const char *what;
    std::string user;
    std::string password;
    std::optional<TWill> will;
    bool clean;
    std::string connect;
  };
  const Case cases[] = {
      {"nothing but the identifier", "", "", std::nullopt, true, "10 0D 00 04 4D 51 54 54 04 02 00 0A 00 01 63"},
      {"a kept session", "", "", std::nullopt, false, "10 0D 00 04 4D 51 54 54 04 00 00 0A 00 01 63"},
      {"user name", "u", "", std::nullopt, true, "10 10 00 04 4D 51 54 54 04 82 00 0A 00 01 63 00 01 75"},
      {"user name and password", "u", "p", std::nullopt, true,
       "10 13 00 04 4D 51 54 54 04 C2 00 0A 00 01 63 00 01 75 00 01 70"},
      {"will at QoS 0", "", "", TWill{"w", "m", TQos::AtMostOnce, false, {}}, true,
       "10 13 00 04 4D 51 54 54 04 06 00 0A 00 01 63 00 01 77 00 01 6D"},
      {"retained will at QoS 1", "", "", TWill{"w", "m", TQos::AtLeastOnce, true, {}}, true,
       "10 13 00 04 4D 51 54 54 04 2E 00 0A 00 01 63 00 01 77 00 01 6D"},
      {"will at QoS 2, user name and password", "u", "p", TWill{"w", "m", TQos::ExactlyOnce, false, {}}, true,
       "10 19 00 04 4D 51 54 54 04 D6 00 0A 00 01 63 00 01 77 00 01 6D 00 01 75 00 01 70"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    S->Options().UserName = c.user;
    S->Options().Password = c.password;
    S->Options().Will = c.will;
    S->Options().Clean = c.clean;
    EXPECT_EQ(Writes(Up()), Lines{c.connect});  // the first packet of the connection
  }

  // Never sent: a password without a user name, a will at QoS 3.
  struct Refusal {
    const char *what;
    std::function<void(TSessionOptions &)> set;
  };
  const Refusal refusals[] = {
      {"password without user name", [](TSessionOptions &o) { o.Password = "p"; }},
      {"will at QoS 3",
       [](TSessionOptions &o) {
         o.Will = TWill{"w", "m", TQos::Reserved3, false, {}};
       }},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    Reset();
    r.set(S->Options());
    S->Activate(true);
    TStep attempt = S->TimerFired(TTimer::Connect);
    const TStep up = S->LinkUp();
    EXPECT_EQ(Writes(attempt), Lines{});
    EXPECT_EQ(Writes(up), Lines{});
    EXPECT_FALSE(S->Online());
  }
}

// Every text the client sends is well-formed UTF-8 without U+0000: a client
// identifier, will topic, user name, topic or filter that is not stays unsent.
TEST_F(SessionConformanceTest, TextsTheClientSendsAreWellFormed) {
  const std::string bad[] = {std::string("a\0b", 3), "\xC0\x80", "\xED\xA0\x80", "\xFF"};
  const char *fields[] = {"client identifier", "will topic", "user name", "topic", "filter", "unsubscribed filter"};
  for (const std::string field : fields) {
    for (const std::string &text : bad) {
      SCOPED_TRACE(field + ": " + Hex(text));
      Reset();
      if (field == "client identifier") S->Options().ClientID = text;
      if (field == "will topic") S->Options().Will = TWill{text, "m", TQos::AtMostOnce, false, {}};
      if (field == "user name") S->Options().UserName = text;
      Lines written;
      if (S->Options().ClientID != "c" || S->Options().Will || !S->Options().UserName.empty()) {
        written = Writes(Up());
      } else {
        GoOnline();
        if (field == "topic") written = Writes(S->Publish(text, "x", TQos::AtLeastOnce, false));
        if (field == "filter") written = Writes(S->Subscribe(text, TQos::AtMostOnce));
        if (field == "unsubscribed filter") written = Writes(S->Unsubscribe(text));
      }
      bool carried = false;
      for (const std::string &w : written) carried = carried || w.find(Hex(text)) != std::string::npos;
      EXPECT_FALSE(carried);
    }
  }
}

// Topics to publish to and filters to subscribe to: wildcards only in
// filters, "#" alone and last, "+" a whole level, 1 to 65535 bytes.
TEST_F(SessionConformanceTest, TopicsAndFiltersAreSentOnlyWhenWellFormed) {
  enum Kind { Publish, Subscribe, Unsubscribe };
  struct Case {
    Kind kind;
    std::string text;
    bool sent;
  };
  const Case cases[] = {
      {Publish, "a/b", true},
      {Publish, "/", true},
      {Publish, std::string(65535, 'x'), true},
      {Publish, "a/+", false},
      {Publish, "#", false},
      {Publish, "a/b#", false},
      {Publish, "", false},
      {Publish, std::string(65536, 'x'), false},
      {Subscribe, "a/#", true},
      {Subscribe, "#", true},
      {Subscribe, "+", true},
      {Subscribe, "a/+/b", true},
      {Subscribe, "+/+/#", true},
      {Subscribe, "a#", false},
      {Subscribe, "a/#/b", false},
      {Subscribe, "a/b#", false},
      {Subscribe, "a+", false},
      {Subscribe, "a/+b", false},
      {Subscribe, "+a/b", false},
      {Subscribe, "", false},
      {Subscribe, std::string(65536, 'x'), false},
      {Unsubscribe, "a/+", true},
      {Unsubscribe, "a/#/b", false},
      {Unsubscribe, "a+", false},
      {Unsubscribe, "", false},
  };
  GoOnline();
  for (const Case &c : cases) {
    static const char *const kinds[] = {"publish", "subscribe", "unsubscribe"};
    SCOPED_TRACE(std::string(kinds[c.kind]) + " " + c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) + ")");
    TStep step;
    if (c.kind == Publish) step = S->Publish(c.text, "", TQos::AtMostOnce, false);
    if (c.kind == Subscribe) step = S->Subscribe(c.text, TQos::AtMostOnce);
    if (c.kind == Unsubscribe) step = S->Unsubscribe(c.text);
    EXPECT_EQ(Writes(step).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(step.Status == TMQTTStatus::Ok, c.sent) << StatusText(step.Status);
  }
  // A SUBSCRIBE or UNSUBSCRIBE carries at least one filter.
  EXPECT_EQ(Writes(S->Subscribe(std::vector<TSubscription>{})), Lines{});
  EXPECT_EQ(Writes(S->Unsubscribe(std::vector<std::string>{})), Lines{});
  // QoS 3 does not exist.
  EXPECT_EQ(Writes(S->Publish("t", "x", TQos::Reserved3, false)), Lines{});
}

// Each packet the client writes, with its fixed-header flags, its packet
// identifier (none at QoS 0; the PUBLISH's in its acknowledgements) and DUP 0
// on a first sending.
TEST_F(SessionConformanceTest, SentPacketsCarryTheirFlagsAndIdentifiers) {
  struct Case {
    const char *what;
    std::function<TStep(SessionConformanceTest &)> input;
    Lines written;
  };
  const Case cases[] = {
      {"PUBLISH QoS 0 (id 1 taken, not sent)",
       [](SessionConformanceTest &t) { return t.S->Publish("t", "x", TQos::AtMostOnce, false); },
       {"30 04 00 01 74 78"}},
      {"PUBLISH QoS 1",
       [](SessionConformanceTest &t) { return t.S->Publish("t", "x", TQos::AtLeastOnce, false); },
       {"32 06 00 01 74 00 02 78"}},
      {"PUBLISH QoS 2",
       [](SessionConformanceTest &t) { return t.S->Publish("t", "x", TQos::ExactlyOnce, true); },
       {"35 06 00 01 74 00 03 78"}},
      {"SUBSCRIBE",
       [](SessionConformanceTest &t) { return t.S->Subscribe("a/#", TQos::AtLeastOnce); },
       {"82 08 00 04 00 03 61 2F 23 01"}},
      {"UNSUBSCRIBE",
       [](SessionConformanceTest &t) { return t.S->Unsubscribe("a/#"); },
       {"A2 07 00 05 00 03 61 2F 23"}},
      {"PUBREL for the broker's PUBREC",
       [](SessionConformanceTest &t) { return t.Received("50 02 00 03"); },
       {"62 02 00 03"}},
      {"PUBACK for a QoS 1 PUBLISH",
       [](SessionConformanceTest &t) { return t.Received("32 06 00 01 74 00 07 79"); },
       {"40 02 00 07"}},
      {"PUBREC for a QoS 2 PUBLISH",
       [](SessionConformanceTest &t) { return t.Received("34 06 00 01 74 00 08 79"); },
       {"50 02 00 08"}},
      {"PUBCOMP for its PUBREL", [](SessionConformanceTest &t) { return t.Received("62 02 00 08"); }, {"70 02 00 08"}},
      {"PINGREQ", [](SessionConformanceTest &t) { return t.S->Ping(); }, {"C0 00"}},
      {"DISCONNECT", [](SessionConformanceTest &t) { return t.S->Activate(false); }, {"E0 00"}},
  };
  GoOnline();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Writes(c.input(*this)), c.written);
  }
}

// A malformed packet closes the connection: fixed-header flags other than
// those of the packet type, a PUBLISH at QoS 3, a length its type does not
// have, a reserved type.
TEST_F(SessionConformanceTest, ReceivedMalformedPacketCloses) {
  const char *cases[] = {
      "60 02 00 01",              // PUBREL without its 0010
      "42 02 00 01",              // PUBACK with a flag
      "91 03 00 01 00",           // SUBACK with a flag
      "36 06 00 01 74 00 01 78",  // PUBLISH at QoS 3
      "D1 00",                    // PINGRESP with a flag
      "B8 02 00 01",              // UNSUBACK with a flag
      "40 03 00 01 00",           // PUBACK one byte too long
      "F0 00",                    // reserved type 15
  };
  for (const char *c : cases) {
    SCOPED_TRACE(c);
    Reset();
    GoOnline();
    const TStep step = Received(c);
    EXPECT_TRUE(Has<TCloseLink>(step));
    EXPECT_EQ(Writes(step), Lines{});
    EXPECT_FALSE(Has<TDeliver>(step));
  }
}

// A received topic that is not a well-formed topic name closes the
// connection; a byte order mark in it is kept.
TEST_F(SessionConformanceTest, ReceivedTopicMustBeAWellFormedName) {
  struct Case {
    const char *what;
    std::string topic;
  };
  const Case cases[] = {
      {"empty", ""},
      {"U+0000", std::string("a\0b", 3)},
      {"overlong", "\xC0\x80"},
      {"surrogate", "\xED\xA0\x80"},
      {"not UTF-8", "\xFF"},
      {"+", "a/+"},
      {"#", "#"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    GoOnline();
    std::string packet = Unhex("32");
    packet += static_cast<char>(2 + c.topic.size() + 2 + 1);
    packet += '\0';
    packet += static_cast<char>(c.topic.size());
    packet += c.topic;
    packet += Unhex("00 01 78");
    const TStep step = S->BytesReceived(packet);
    EXPECT_FALSE(Has<TDeliver>(step));
    EXPECT_TRUE(Has<TCloseLink>(step));
  }
  Reset();
  GoOnline();
  EXPECT_EQ(Deliveries(Received("30 07 00 04 EF BB BF 74 78")), Lines{"\xEF\xBB\xBFt=x q0 id0"});
}

// Every PUBLISH is answered as its QoS asks, for a topic no subscription
// names too, in the order the PUBLISHes came; an identifier acknowledged is a
// new message when it comes again; a QoS 2 repeat before its PUBREL is
// answered again but delivered once.
TEST_F(SessionConformanceTest, ReceivedPublishesAreAnsweredInTheirOrder) {
  GoOnline();
  const TStep step = Received(
      "30 04 00 01 74 30"          // QoS 0
      "32 06 00 01 74 00 01 31"    // QoS 1, id 1
      "34 06 00 01 74 00 03 33"    // QoS 2, id 3
      "32 06 00 01 74 00 02 32"    // QoS 1, id 2
      "34 06 00 01 74 00 04 34"    // QoS 2, id 4
      "3A 06 00 01 74 00 01 35"    // QoS 1, id 1 again, DUP: a new message
      "3C 06 00 01 74 00 03 33");  // QoS 2, id 3 again before its PUBREL
  EXPECT_EQ(Writes(step),
            (Lines{"40 02 00 01", "50 02 00 03", "40 02 00 02", "50 02 00 04", "40 02 00 01", "50 02 00 03"}));
  EXPECT_EQ(Deliveries(step), (Lines{"t=0 q0 id0", "t=1 q1 id1", "t=2 q1 id2", "t=5 q1 id1"}));
  const TStep released = Received("62 02 00 04  62 02 00 03  62 02 00 03");
  EXPECT_EQ(Writes(released), (Lines{"70 02 00 04", "70 02 00 03", "70 02 00 03"}));
  EXPECT_EQ(Deliveries(released), (Lines{"t=4 q2 id4", "t=3 q2 id3"}));
  // After its PUBCOMP, id 3 is a new message.
  EXPECT_EQ(Writes(Received("34 06 00 01 74 00 03 36")), Lines{"50 02 00 03"});
  EXPECT_EQ(Deliveries(Received("62 02 00 03")), Lines{"t=6 q2 id3"});
}

// Outbound QoS 2: a PUBREL answers each PUBREC, in the order the PUBRECs
// came; once its PUBREL is out, the PUBLISH itself is never sent again, and
// the exchange stays open until its PUBCOMP.
TEST_F(SessionConformanceTest, PubRelsFollowThePubRecsAndReplaceThePublish) {
  S->Options().RetryTime = 1;
  GoOnline();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(S->Publish("t", "x", TQos::ExactlyOnce, false).ID, i + 1);
  EXPECT_EQ(Writes(Received("50 02 00 02  50 02 00 03  50 02 00 01")),
            (Lines{"62 02 00 02", "62 02 00 03", "62 02 00 01"}));
  for (int tick = 0; tick < 3; ++tick) {
    const Lines again = Writes(S->TimerFired(TTimer::Retry));
    EXPECT_EQ(again.size(), 3u);  // the PUBRELs, not the PUBLISHes
    for (const std::string &w : again) EXPECT_EQ(w.substr(0, 2), "62") << w;
  }
  EXPECT_EQ(S->InFlightCount(), 3u);
  const TStep done = Received("70 02 00 01  70 02 00 02  70 02 00 03");
  EXPECT_EQ(All<TDelivered>(done).size(), 3u);
  EXPECT_EQ(S->InFlightCount(), 0u);
}

// The ping timer restarts with every write, at 0.75 of the keep-alive, and
// sends PINGREQ; keep-alive 0 sends none.
TEST_F(SessionConformanceTest, PingKeepsTheGapsWithinTheKeepAlive) {
  struct Case {
    uint16_t keepAlive;
    Lines timers;  // ping timer actions of a publish
  };
  const Case cases[] = {{10, {"Start 7500"}}, {60, {"Start 45000"}}, {0, {"Stop"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keepAlive);
    Reset();
    S->Options().KeepAlive = c.keepAlive;
    GoOnline();
    Lines timers;
    const TStep step = S->Publish("t", "x", TQos::AtMostOnce, false);
    for (const TAction &a : step.Actions) {
      if (const TStartTimer *t = ActionAs<TStartTimer>(a); t && t->Timer == TTimer::Ping)
        timers.push_back("Start " + std::to_string(t->PeriodMs));
      if (const TStopTimer *t = ActionAs<TStopTimer>(a); t && t->Timer == TTimer::Ping) timers.push_back("Stop");
    }
    EXPECT_EQ(timers, c.timers);
    if (c.keepAlive > 0) {
      EXPECT_EQ(Writes(S->TimerFired(TTimer::Ping)), Lines{"C0 00"});
    }
  }
}

// DISCONNECT is the last packet of its connection, and the link is closed.
TEST_F(SessionConformanceTest, NothingIsWrittenAfterTheDisconnect) {
  GoOnline();
  S->Publish("t", "x", TQos::AtLeastOnce, false);
  Received("34 06 00 01 74 00 05 79");
  const TStep off = S->Activate(false);
  EXPECT_EQ(Writes(off), Lines{"E0 00"});
  EXPECT_TRUE(Has<TCloseLink>(off));
  const std::function<TStep()> later[] = {
      [&] { return S->Publish("t", "x", TQos::AtLeastOnce, false); },
      [&] { return S->Subscribe("a", TQos::AtMostOnce); },
      [&] { return S->Ping(); },
      [&] { return S->TimerFired(TTimer::Ping); },
      [&] { return S->TimerFired(TTimer::Retry); },
      [&] { return S->TimerFired(TTimer::Idle); },
      [&] { return Received("32 06 00 01 74 00 02 78  62 02 00 05  50 02 00 01"); },
  };
  for (const auto &input : later) EXPECT_EQ(Writes(input()), Lines{});
}

// A clean session starts afresh at each connection: messages of the last
// one are neither sent again nor delivered; a kept session (the broker says
// it kept it too) goes on with them.
TEST_F(SessionConformanceTest, SessionStateLastsAsTheCleanFlagSays) {
  for (const bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "clean" : "kept");
    Reset();
    S->Options().Clean = clean;
    GoOnline();
    const uint16_t id = S->Publish("t", "out", TQos::AtLeastOnce, false).ID;
    Received("34 07 00 01 74 00 05 69 6E");  // held until its PUBREL
    S->LinkDown(TLinkError::ClosedByPeer, "");
    S->TimerFired(TTimer::Connect);
    const TStep up = S->LinkUp();
    const TStep online = Received(clean ? "20 02 00 00" : "20 02 01 00");
    const bool givenUp = !All<TGivenUp>(up).empty() || !All<TGivenUp>(online).empty();
    EXPECT_EQ(givenUp, clean);
    EXPECT_EQ(S->InFlightCount(), clean ? 0u : 1u);
    const TStep released = Received("62 02 00 05");
    EXPECT_EQ(Writes(released), Lines{"70 02 00 05"});
    EXPECT_EQ(Deliveries(released), clean ? Lines{} : Lines{"t=in q2 id5"});
    if (!clean) {
      EXPECT_EQ(All<TDelivered>(Received("40 02 00 0" + std::to_string(id))).size(), 1u);
    }
  }
}

}  // namespace
