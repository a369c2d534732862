// The client's outcome events and the results of its messaging operations.

#include "ClientFakes.h"

using T = TMQTTClient;

namespace {

using Lines_ = std::vector<std::string>;

// Builds the line expected for a failed connection: the error as its number, then the text.
// Comparing both means a case fails if either the cause or the wording changes.
std::string Failed(TLinkError anError, const std::string &aText) {
  return "ConnectFailed " + std::to_string(static_cast<int>(anError)) + " " + aText;
}

// An attempt that ends before the client is online must yield one explanation: ConnectFailed, or
// the ConnAck line if the broker itself refused. Switching off is the user's own doing and yields
// none, and a drop after a successful CONNACK is no failed attempt.
TEST_F(ClientTest, EveryAttemptThatEndsBeforeOnlineSaysWhy) {
  struct Case {
    const char *name;
    std::function<void()> attempt;  // from the connect tick to the close report
    Lines_ outcomes;
  };
  const Case cases[] = {
      {"refused by the link",
       [this] {
         // A cause and text given by the link are passed on unchanged.
         Link->Error = TLinkError::Refused;
         Link->ErrorText = "connection refused";
         Link->ReportClosed();
       },
       {Failed(TLinkError::Refused, "connection refused")}},
      {"no cause from the link",
       [this] { Link->ReportClosed(); },
       {Failed(TLinkError::Network, "the connection could not be made")}},
      {"closed before CONNACK",
       [this] {
         // Here the connection itself succeeded, so the client replaces the link's text with one
         // saying that the broker closed before accepting. The error value stays ClosedByPeer.
         Link->Accept();
         Link->Error = TLinkError::ClosedByPeer;
         Link->ErrorText = "connection closed by the broker";
         Link->ReportClosed();
       },
       {Failed(TLinkError::ClosedByPeer, "closed by the broker before it accepted the connection")}},
      {"TLS failure after the TCP connection",
       [this] {
         // Unlike a close by the peer, a TLS error keeps the link's own text, since that names the
         // problem with the certificate.
         Link->Accept();
         Link->Error = TLinkError::Tls;
         Link->ErrorText = "certificate of broker.local: unknown issuer";
         Link->ReportClosed();
       },
       {Failed(TLinkError::Tls, "certificate of broker.local: unknown issuer")}},
      {"malformed data before CONNACK",
       [this] {
         Link->Accept();
         // The length field has four bytes with the continuation bit set and then a fifth, while
         // MQTT allows at most four. The link reports no error of its own, so the client supplies
         // both the Network cause and the text.
         Link->Deliver("20 FF FF FF FF 7F");
         Link->ReportClosed();
       },
       {Failed(TLinkError::Network, "malformed packet from the broker")}},
      {"refused CONNACK",
       [this] {
         Link->Accept();
         // Return code 5 reaches the user as ConnAck 5; the close that follows must not add a
         // ConnectFailed for the same attempt.
         Link->Deliver("20 02 00 05");
         Link->ReportClosed();
       },
       {"ConnAck 5"}},
      {"switched off before CONNACK",
       [this] {
         Link->Accept();
         Client->Activate(false);
         Link->ReportClosed();
       },
       {}},
      {"dropped once online",
       [this] {
         Link->Accept();
         Link->Deliver("20 02 00 00");
         Link->ReportClosed();
       },
       {"ConnAck 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client->Activate(true);
    Timers->Tick(TTimer::Connect);
    // The link keeps the error of the previous case. Without this reset the cases that set no
    // error, such as the one expecting the default text, would report an old cause.
    Link->Error = TLinkError::None;
    Link->ErrorText.clear();
    Forget();
    c.attempt();
    EXPECT_EQ(Outcomes, c.outcomes);
    // Switching off and reporting the close brings client and link back to a common starting
    // point, whichever state the case ended in.
    Client->Activate(false);
    Link->ReportClosed();
  }
  // When connecting throws, no close report follows, so the failure has to come out of the connect
  // tick itself.
  Link->ThrowOnConnect = true;
  Client->Activate(true);
  Forget();
  Timers->Tick(TTimer::Connect);
  EXPECT_EQ(Outcomes, Lines_{Failed(TLinkError::Network, "the connection could not be made")});
}

TEST_F(ClientTest, DeliveredAtTheLastAcknowledgementGivenUpBeforeTheFailure) {
  Client->SetMaxRetries(0);
  GoOnline();
  Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);  // 1
  Client->Publish("b", "", TMQTTQOSType::ExactlyOnce, false);  // 2
  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);            // 3
  Client->Publish("c", "", TMQTTQOSType::AtLeastOnce, false);  // 4
  // One read holds PUBACK 1, PUBREC 2, SUBACK 3 and PUBACK 9. The PUBREC is only the halfway point
  // of QoS 2 and 9 was never sent, so neither counts as delivered.
  Link->Deliver("40 02 00 01 50 02 00 02 90 03 00 03 00 40 02 00 09");
  EXPECT_EQ(Outcomes, (Lines_{"Delivered 1", "Subscription s granted 0"}));
  Forget();
  Link->Deliver("70 02 00 02");
  EXPECT_EQ(Outcomes, Lines_{"Delivered 2"});
  Forget();
  // Only message 4 is still open. With no repetitions allowed it expires at tick 60, and its
  // GivenUp comes before the Failure so that a handler learns which message was lost first.
  Timers->Ticks(TTimer::Retry, 60);
  EXPECT_EQ(Outcomes, (Lines_{"GivenUp 4", "Failure 1"}));
}

TEST_F(ClientTest, OperationsReturnTheIdentifierOrWhyNothingWasSent) {
  GoOnline();
  const std::string huge(70000, 'x');
  TTaggedTextList none;
  TTaggedTextList one{{"l", 1}};
  struct Case {
    const char *name;
    std::function<TMQTTSendResult()> call;
    TMQTTSendStatus status;
    uint16_t id;
  };
  // The order of the cases matters: the four successful calls come first and expect identifiers 1
  // to 4 in turn. A call that sends nothing returns identifier 0 together with the reason.
  const Case cases[] = {
      {"publish", [&] { return Client->Publish("t", "m", TMQTTQOSType::AtMostOnce, false); }, TMQTTSendStatus::Ok, 1},
      {"subscribe", [&] { return Client->Subscribe("t", TMQTTQOSType::AtLeastOnce); }, TMQTTSendStatus::Ok, 2},
      {"subscribe list", [&] { return Client->Subscribe(&one); }, TMQTTSendStatus::Ok, 3},
      {"unsubscribe", [&] { return Client->Unsubscribe("t"); }, TMQTTSendStatus::Ok, 4},
      {"unsubscribe empty list", [&] { return Client->Unsubscribe(&none); }, TMQTTSendStatus::NoTopics, 0},
      {"subscribe empty topic", [&] { return Client->Subscribe("", TMQTTQOSType::AtMostOnce); },
       TMQTTSendStatus::EmptyTopic, 0},
      {"unsubscribe empty topic", [&] { return Client->Unsubscribe(""); }, TMQTTSendStatus::EmptyTopic, 0},
      {"subscribe null", [&] { return Client->Subscribe(nullptr); }, TMQTTSendStatus::NoTopics, 0},
      {"subscribe empty list", [&] { return Client->Subscribe(&none); }, TMQTTSendStatus::NoTopics, 0},
      {"unsubscribe null", [&] { return Client->Unsubscribe(nullptr); }, TMQTTSendStatus::NoTopics, 0},
      {"publish too large", [&] { return Client->Publish(huge, "m", TMQTTQOSType::AtLeastOnce, false); },
       TMQTTSendStatus::TooLarge, 0},
      {"unsubscribe too large", [&] { return Client->Unsubscribe(huge); }, TMQTTSendStatus::TooLarge, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TMQTTSendResult r = c.call();
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.ID, c.id);
    EXPECT_EQ(r.Ok(), c.status == TMQTTSendStatus::Ok);
  }
  // Once the identifiers are used up, calls that need one must refuse rather than reuse the
  // identifier of an open exchange.
  FillInFlight();
  EXPECT_EQ(Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false).Status, TMQTTSendStatus::NoFreeID);
  EXPECT_EQ(Client->Subscribe(&one).Status, TMQTTSendStatus::NoFreeID);
}

TEST_F(ClientTest, WriteProgressAndCountsAreQueriesOfTheClient) {
  int written = 0;
  Client->OnBytesWritten = [&](TMQTTClient *) { ++written; };
  GoOnline();
  Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false);
  EXPECT_EQ(Client->InFlightCount(), 1u);
  // Raises the link's event directly; the client is expected to pass it on exactly once.
  Link->OnBytesWritten();
  EXPECT_EQ(written, 1);
  Client.reset();  // the link's report no longer reaches a client being torn down
}

}  // namespace

namespace {

// Offline: the stages a client passes through before it is online, and the
// link dropped before its close report.
TEST_F(ClientTest, OfflineOperationsAreRefusedOrOnlyRecorded) {
  // Each stage leaves the client not online in a different way: never started, connected but
  // without CONNACK, and online with a link that has dropped but not yet reported it.
  const std::vector<std::pair<const char *, std::function<void()>>> stages = {
      {"switched off", [] {}},
      {"awaiting CONNACK",
       [this] {
         Client->Activate(true);
         Timers->Tick(TTimer::Connect);
         Link->Accept();
       }},
      {"link dropped, close report to come",
       [this] {
         GoOnline();
         Link->IsConnected = false;
       }},
  };
  for (const auto &[name, reach] : stages) {
    // With AutoSubscribe the filter list is what gets renewed later, so offline changes to it are
    // recorded. Without it they are refused and the list stays as it was.
    for (const bool autoSubscribe : {false, true}) {
      SCOPED_TRACE(std::string(name) + (autoSubscribe ? ", AutoSubscribe" : ""));
      Client->SetAutoSubscribe(autoSubscribe);
      Client->SetLocalBounce(true);
      Keep("kept", TMQTTQOSType::AtLeastOnce);
      reach();
      Forget();
      // The call takes one identifier itself, so the next call returns one more, provided that no
      // operation in between takes any.
      const uint16_t nextID = static_cast<uint16_t>(Client->NextMessageID() + 1);
      // Compared with its earlier value rather than 0, because the stage that went online may
      // already have an exchange open.
      const size_t inFlight = Client->InFlightCount();
      const TMQTTSendStatus listed = autoSubscribe ? TMQTTSendStatus::Recorded : TMQTTSendStatus::Offline;
      TTaggedTextList two{{"b", 2}, {"c", 0}};
      TTaggedTextList gone{{"c", 0}};
      // "kept" matches a stored filter and bouncing is on, so this publish would show up in Msgs
      // if the refusal came after the bounce.
      EXPECT_EQ(Client->Publish("kept", "m", TMQTTQOSType::AtLeastOnce, false).Status, TMQTTSendStatus::Offline);
      EXPECT_EQ(Client->Publish("t", "m", TMQTTQOSType::AtMostOnce, false).Status, TMQTTSendStatus::Offline);
      EXPECT_EQ(Client->Subscribe("a", TMQTTQOSType::AtLeastOnce).Status, listed);
      EXPECT_EQ(Client->Subscribe(&two).Status, listed);
      EXPECT_EQ(Client->Unsubscribe(&gone).Status, listed);
      EXPECT_EQ(Client->Unsubscribe("kept").Status, listed);
      EXPECT_TRUE(Link->Written.empty());
      EXPECT_EQ(Client->InFlightCount(), inFlight);
      EXPECT_TRUE(Msgs.empty());                   // no local bounce of what was not sent
      EXPECT_EQ(Client->NextMessageID(), nextID);  // none consumed
      // When recorded, "a", "b" and "c" join the list, then "c" and "kept" leave it again. When
      // refused, only "kept" remains, untouched.
      EXPECT_EQ(Entries(*Client),
                (autoSubscribe ? Lines_{"a untracked q1", "b untracked q2"} : Lines_{"kept untracked q1"}));
      if (autoSubscribe)
        EXPECT_EQ(Lines, (Lines_{"PUBLISH not sent: not online.", "PUBLISH not sent: not online.",
                                 "SUBSCRIBE not sent: not online; renewed once online.",
                                 "SUBSCRIBE not sent: not online; renewed once online.",
                                 "UNSUBSCRIBE not sent: not online; no longer renewed.",
                                 "UNSUBSCRIBE not sent: not online; no longer renewed."}));
      else
        EXPECT_EQ(Lines, (Lines_{"PUBLISH not sent: not online.", "PUBLISH not sent: not online.",
                                 "SUBSCRIBE not sent: not online.", "SUBSCRIBE not sent: not online.",
                                 "UNSUBSCRIBE not sent: not online.", "UNSUBSCRIBE not sent: not online."}));
      EXPECT_TRUE(Outcomes.empty());
      Client->Activate(false);
      Link->ReportClosed();
      // Offline removal changes the list only with AutoSubscribe on, so it is switched on for the
      // clean-up even after a round that ran without it.
      Client->SetAutoSubscribe(true);
      // Loops over a copy, because Unsubscribe erases from the list being read.
      for (const TMQTTSubscription &e : std::vector<TMQTTSubscription>(Client->Subscriptions()))
        Client->Unsubscribe(e.Filter);  // offline: only forgotten
    }
  }
}

TEST_F(ClientTest, CleanSessionGivesUpEveryPublishItDrops) {
  for (const bool clean : {true, false}) {
    SCOPED_TRACE(clean);
    Client->SetClean(clean);
    GoOnline();
    Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);  // awaits PUBACK
    Client->Publish("b", "", TMQTTQOSType::ExactlyOnce, false);  // awaits PUBREC
    Client->Publish("c", "", TMQTTQOSType::ExactlyOnce, false);  // awaits PUBCOMP
    Client->Subscribe("s", TMQTTQOSType::AtMostOnce);            // no message: nothing to give up
    // Four identifiers were taken, so the first is the next one minus 4. Deriving it keeps the
    // test independent of where the counter stands in the second round.
    const uint16_t first = static_cast<uint16_t>(Client->NextMessageID() - 4);
    // A PUBREC for the third message moves it on to awaiting PUBCOMP. With first = 1 the packet is
    // 50 02 00 03. The braces build a two-byte string, so the leading zero byte is kept.
    Link->Deliver("50 02 " + Hex(std::string{0, static_cast<char>(first + 2)}));
    Link->ReportClosed();
    Forget();
    // The client reconnects by itself at the connect tick, as it was not switched off.
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    if (clean) {
      const std::string a = std::to_string(first), b = std::to_string(first + 1), c = std::to_string(first + 2);
      // The three publishes are given up in the order sent, whatever stage each had reached. The
      // SUBSCRIBE is dropped without an event, since it carries no message.
      EXPECT_EQ(Outcomes, (Lines_{"GivenUp " + a, "GivenUp " + b, "GivenUp " + c}));
      EXPECT_EQ(Lines,
                (Lines_{"Connecting to broker.local on Port 1883", "Message " + a + " given up: the session is new.",
                        "Message " + b + " given up: the session is new.",
                        "Message " + c + " given up: the session is new."}));
      EXPECT_EQ(Client->InFlightCount(), 0u);
    } else {
      EXPECT_TRUE(Outcomes.empty());
      // A session that is kept still holds the three publishes and the SUBSCRIBE.
      EXPECT_EQ(Client->InFlightCount(), 4u);
    }
    ASSERT_FALSE(Link->Written.empty());
    EXPECT_EQ(PacketType(Link->Written[0]), TMQTTMessageType::Connect);  // the events come after the CONNECT
    Client->Activate(false);
    Link->ReportClosed();
  }
}

}  // namespace

namespace {

// MQTT 5 outcomes reach the events with the broker's reason and properties.
TEST_F(ClientTest, Version5ReasonsPropertiesAndAssignedIdentifierReachTheEvents) {
  Client->SetProtocol(TMQTTProtocol::V5);
  Client->SetClientID("");
  int asked = 0;
  // Leaves the identifier empty and only counts the call, so the client connects without one and
  // the broker has to assign it.
  Client->OnClientID = [&](TMQTTClient *, std::string &) { ++asked; };
  Client->OnGivenUp = [this](TMQTTClient *Sender, uint16_t anID, pelko::mqtt::TMQTTStatus) {
    Outcomes.push_back("GivenUp " + std::to_string(anID) + " " + Sender->Reason().Name());
  };
  Client->OnUnsubscription = [this](TMQTTClient *Sender, const std::string &aFilter, bool Removed) {
    Outcomes.push_back("Unsubscription " + aFilter + (Removed ? " removed " : " refused ") + Sender->Reason().Name());
  };
  std::string contentType;
  Client->OnMsg = [&](TMQTTClient *Sender, const std::string &, const std::string &, TMQTTQOSType, bool) {
    contentType = Sender->MsgProperties().ContentType.value_or("");
  };
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  // CONNACK with Assigned Client Identifier "srv-1".
  Link->Deliver("20 0B 00 00 08 12 00 05 73 72 76 2D 31");
  ASSERT_TRUE(Client->Online());
  EXPECT_EQ(Client->ClientID(), "srv-1");
  EXPECT_EQ(Client->Protocol(), TMQTTProtocol::V5);

  Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);  // 1
  Client->Unsubscribe("x");                                    // 2
  // PUBACK 1 carries reason 87, a failure code, so the message is given up instead of delivered.
  // UNSUBACK 2 carries 11, which is below 80 and counts as success, so the filter is reported as
  // removed. The PUBLISH on "t" has 4 bytes of properties: 03, the content type, with the
  // one-character string "x".
  Link->Deliver("40 04 00 01 87 00  B0 04 00 02 00 11  30 09 00 01 74 04 03 00 01 78 6D");
  EXPECT_EQ(Outcomes,
            (Lines_{"ConnAck 0", "GivenUp 1 Not authorized", "Unsubscription x removed No subscription existed"}));
  EXPECT_EQ(contentType, "x");
  EXPECT_EQ(Client->MsgProperties(), pelko::mqtt::TProperties{});  // only while OnMsg runs
  EXPECT_EQ(Client->InFlightCount(), 0u);

  // The assigned identifier is used again without asking.
  Link->ReportClosed();
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  // The count is still 1 after the second connect, and the new CONNECT contains the assigned name.
  EXPECT_EQ(asked, 1);
  EXPECT_NE(Link->Written.back().find("srv-1"), std::string::npos);
}

}  // namespace

TEST_F(ClientTest, OnEventHandsOnEachEventBeforeItsOwnWithAllItCarries) {
  Client->SetMaxRetries(0);
  Client->OnEvent = [this](TMQTTClient *, const TMQTTEvent &anEvent) {
    // An event holds one alternative at a time, so at most one of these three tests matches; other
    // kinds of event are ignored.
    if (const auto *d = std::get_if<pelko::mqtt::TDeliver>(&anEvent))
      Outcomes.push_back("Event Deliver " + d->Topic + " id " + std::to_string(d->ID));
    if (const auto *f = std::get_if<pelko::mqtt::TFailure>(&anEvent))
      Outcomes.push_back("Event Failure " + std::to_string(f->Reason) + " " + std::string(StatusText(f->Status)));
    if (const auto *m = std::get_if<pelko::mqtt::TMonitor>(&anEvent)) Outcomes.push_back("Event Mon " + m->Line);
  };
  Client->OnMon = [this](TMQTTClient *, const std::string &aStr) { Outcomes.push_back("Mon " + aStr); };
  Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &, TMQTTQOSType, bool) {
    Outcomes.push_back("Msg " + aTopic + " id " + std::to_string(Client->MsgID()));
  };
  GoOnline();
  Link->Deliver("32 07 00 01 74 00 07 68 69");  // QoS 1 "hi" on "t", identifier 7
  const Lines_ delivered{"Event Deliver t id 7", "Msg t id 7"};
  Lines_ seen;
  // Connecting and acknowledging also produce monitor lines, so only entries beginning with the
  // two prefixes are kept. What remains shows the general event ahead of OnMsg, both with
  // identifier 7.
  for (const std::string &o : Outcomes)
    if (o.rfind("Event Deliver", 0) == 0 || o.rfind("Msg", 0) == 0) seen.push_back(o);
  EXPECT_EQ(seen, delivered);
  Forget();

  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);
  Timers->Ticks(TTimer::Retry, 60);
  // Guards the end() - 2 below, which would be invalid with fewer than two entries.
  ASSERT_GE(Outcomes.size(), 2u);
  // Only the last two entries are compared, because monitor events for the SUBSCRIBE come before
  // them. The general event carries a status text that the older failure event, with its bare
  // number, does not.
  EXPECT_EQ(
      std::vector<std::string>(Outcomes.end() - 2, Outcomes.end()),
      (Lines_{"Event Failure 1 " + std::string(StatusText(pelko::mqtt::TMQTTStatus::NoAcknowledgement)), "Failure 1"}));
}
