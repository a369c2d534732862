/*
 * Takes the client through its connection life (switch-on, attempts, CONNACK, keep-alive, drop,
 * reconnect, destruction) with no socket and no real waiting. The usual path is that
 * Activate(true) arms the Connect timer, ticking that timer calls the link's Connect, Accept
 * brings the link up so that CONNECT is written, and Deliver hands over the broker's answer. The
 * fakes do nothing by themselves: a timer fires when a test calls Tick or Advance, and a
 * connection ends when it calls ReportClosed. Records pile up from step to step, so tests clear
 * them before comparing exact contents.
 */
#include "ClientFakes.h"

using T = TMQTTClient;

// Switching off a client that is already off, or on one that is already on, must not raise
// OnEnableChange, so three calls yield one event.
TEST_F(ClientTest, ActivateOnlyActsOnAChange) {
  Client->Activate(false);
  EXPECT_EQ(EnableChanges, 0);
  Client->Activate(true);
  Client->Activate(true);
  EXPECT_EQ(EnableChanges, 1);
  EXPECT_TRUE(Client->Enabled());
  EXPECT_EQ(Link->CloseRequests, 0);  // an idle link is left alone
  EXPECT_EQ(Timers->Period(TTimer::Connect), 100u);
  EXPECT_TRUE(Link->Written.empty());
}

TEST_F(ClientTest, FirstAttemptDelayShortensOnlyTheFirstAttempt) {
  EXPECT_EQ(Client->FirstAttemptDelay(), 100u);
  Client->SetFirstAttemptDelay(0);
  Client->Activate(true);
  // Period also returns 0 for a timer that is not pending, so this check is what proves that a
  // delay of 0 still goes through the timer.
  ASSERT_TRUE(Timers->IsPending(TTimer::Connect));
  EXPECT_EQ(Timers->Period(TTimer::Connect), 0u);
  Timers->Tick(TTimer::Connect);
  EXPECT_EQ(Link->Connects, 1);
  Link->ReportClosed();
  // The configured delay no longer applies once an attempt has failed; the wait is then 6000 ms.
  EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
}

// ReportClosed without a preceding Accept plays a failed attempt. The client never got online, so
// neither OnOnline nor OnOffline may be raised, however often it tries.
TEST_F(ClientTest, UnreachableBrokerIsTriedEverySixSecondsWithoutEvents) {
  Client->SetPort(1884);
  Client->Activate(true);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Timers->Tick(TTimer::Connect);
    EXPECT_EQ(Link->Connects, attempt);
    Link->ReportClosed();
    EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
  }
  EXPECT_EQ(Lines, std::vector<std::string>(3, "Connecting to broker.local on Port 1884"));
  EXPECT_EQ(Link->Target.Host, "broker.local");
  EXPECT_EQ(Link->Target.Port, 1884);
  EXPECT_EQ(Onlines, 0);
  EXPECT_TRUE(Offlines.empty());
}

// The attempt goes to Host and Port with the link options' TLS and timeout;
// a port out of range fails the attempt without touching the link.
TEST_F(ClientTest, AttemptTargetComesFromHostPortAndLinkOptions) {
  TLinkTarget options;
  // This host and port must lose against SetHost and SetPort; the remaining options must reach the
  // link unchanged.
  options.Host = "ignored";
  options.Port = 1;
  options.Tls.Enabled = true;
  options.Tls.CaFile = "ca.pem";
  options.ConnectTimeoutMs = 2500;
  Client->SetLinkOptions(options);
  Client->SetPort(8883);
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  EXPECT_EQ(Link->Target.Host, "broker.local");
  EXPECT_EQ(Link->Target.Port, 8883);
  EXPECT_TRUE(Link->Target.Tls.Enabled);
  EXPECT_EQ(Link->Target.Tls.CaFile, "ca.pem");
  EXPECT_EQ(Link->Target.ConnectTimeoutMs, 2500u);
  Link->ReportClosed();

  // 0 and 65536 lie just outside the valid range 1 to 65535. Each pass ticks the Connect timer
  // left by the failure before it.
  for (const int32_t port : {0, 65536, -1}) {
    SCOPED_TRACE(port);
    Client->SetPort(port);
    Outcomes.clear();
    Timers->Tick(TTimer::Connect);
    // Still the one Connect from the valid port above, so the bad port was caught before the link
    // was called.
    EXPECT_EQ(Link->Connects, 1);
    // The 6 is the TLinkError value as the fixture's OnConnectFailed handler prints it.
    EXPECT_EQ(Outcomes, std::vector<std::string>{"ConnectFailed 6 invalid port \"" + std::to_string(port) + "\""});
    EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
  }
}

// The fake link throws from inside the Connect timer's handler. The client has to catch that
// itself: an exception leaving Tick would fail the test, and without a new timer no later attempt
// would follow.
TEST_F(ClientTest, AnExceptionInConnectStillSchedulesTheNextAttempt) {
  Link->ThrowOnConnect = true;
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  EXPECT_EQ(Lines, std::vector<std::string>{"Connecting to broker.local on Port 1883"});
  EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
  EXPECT_TRUE(Client->Enabled());
}

// Without a configured ID the client makes one from "CID" and the link's local port, offers it to
// OnClientID, and then keeps it, so that a session that is not clean can be resumed under the same
// name.
TEST_F(ClientTest, MadeUpClientIdIsKeptForLaterConnections) {
  std::vector<std::string> offered;
  Client->OnClientID = [&](TMQTTClient *, std::string &anId) { offered.push_back(anId); };
  Client->SetClean(false);
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  // CONNECT "CID50213", keep-alive 10, no clean session.
  EXPECT_EQ(Link->WrittenHex(),
            std::vector<std::string>{"10 16 00 06 4D 51 49 73 64 70 03 00 00 0A 00 08 43 49 44 35 30 32 31 33"});
  EXPECT_EQ(Client->ClientID(), "CID50213");
  // Three quarters of the keep-alive time: 10 s gives 7500 ms.
  EXPECT_EQ(Timers->Period(TTimer::Ping), 7500u);

  Link->ReportClosed();
  // An ID made afresh would now be "CID40000", so the second offer shows whether the first one was
  // kept.
  Link->Local = "40000";
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  EXPECT_EQ(offered, (std::vector<std::string>{"CID50213", "CID50213"}));
  EXPECT_EQ(Client->ClientID(), "CID50213");
}

TEST_F(ClientTest, ClientIdHandlerAndBrokerVariantShapeTheConnect) {
  Client->OnClientID = [](TMQTTClient *, std::string &anId) { anId = "abc"; };
  Client->SetBroker(true);
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  // The broker variant changes the first byte from 10 to 02. The length 11 hex is 17: 8 for the
  // protocol name, 1 version, 1 flags, 2 keep-alive and 5 for "abc" with its length. The flags
  // byte 02 is the clean session set by the fixture.
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"02 11 00 06 4D 51 49 73 64 70 03 02 00 0A 00 03 61 62 63"});
  EXPECT_EQ(Client->ClientID(), "abc");
}

TEST_F(ClientTest, RefusedConnAckSwitchesTheClientOff) {
  struct Case {
    const char *code;
    const char *line;
  };
  // 05 is a refusal code defined by MQTT, while 09 lies beyond the defined ones and is reported by
  // number.
  for (const Case &c : {Case{"05", "Connection NOT AUTHORISED"}, Case{"09", "Connection RESERVED 9"}}) {
    SCOPED_TRACE(c.line);
    EnableChanges = 0;
    Client->Activate(true);
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    Forget();
    Link->Deliver(std::string("20 02 00 ") + c.code);
    EXPECT_EQ(Lines, std::vector<std::string>{c.line});
    EXPECT_FALSE(Client->Enabled());
    // One change from Activate, one from the refusal.
    EXPECT_EQ(EnableChanges, 2);
    EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"E0 00"});
    EXPECT_TRUE(Timers->Pending.empty());
    Link->ReportClosed();
    // The close that follows a refusal must not arm the Connect timer, or the client would keep
    // offering what the broker has rejected.
    EXPECT_TRUE(Timers->Pending.empty());
    EXPECT_EQ(Onlines, 0);
    EXPECT_TRUE(Offlines.empty());
  }
}

TEST_F(ClientTest, AcceptedConnAckGoesOnlineAndStartsTheScan) {
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Deliver("20 02 00 00");
  EXPECT_EQ(Lines, (std::vector<std::string>{"Connecting to broker.local on Port 1883", "Connection ACCEPTED"}));
  EXPECT_TRUE(Client->Online());
  EXPECT_EQ(Onlines, 1);
  EXPECT_EQ(Timers->Period(TTimer::Retry), 100u);
  Timers->Tick(TTimer::Retry);
  // A ticked timer stays pending in the fake, so this fails if the handler stops the scan or
  // changes its period.
  EXPECT_EQ(Timers->Period(TTimer::Retry), 100u);
}

TEST_F(ClientTest, PingAfterIdleKeepAliveAndNoneWhenSwitchedOff) {
  GoOnline();
  Timers->Tick(TTimer::Ping);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"C0 00"});
  EXPECT_EQ(Timers->Period(TTimer::Ping), 7500u);  // the PINGREQ restarts the wait
  Client->Publish("t", "m", TMQTTQOSType::AtMostOnce, false);
  EXPECT_EQ(Timers->Period(TTimer::Ping), 7500u);

  Client->SetKeepAlive(0);
  Client->Publish("t", "m", TMQTTQOSType::AtMostOnce, false);
  // With keep-alive 0 the send must leave no Ping timer, not even one with period 0, which is why
  // this asks IsPending and not Period.
  EXPECT_FALSE(Timers->IsPending(TTimer::Ping));
}

// Ping and Retry belong to a live connection and must stop with it. The client stays switched on,
// so the Connect timer takes over.
TEST_F(ClientTest, DropWhileOnlineReportsNotGracefulAndReconnects) {
  GoOnline();
  Link->ReportClosed();
  EXPECT_EQ(Offlines, std::vector<bool>{false});
  EXPECT_FALSE(Client->Online());
  EXPECT_FALSE(Timers->IsPending(TTimer::Ping));
  EXPECT_FALSE(Timers->IsPending(TTimer::Retry));
  EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
}

// OnOffline is the counterpart of OnOnline: a link that came up but got no CONNACK was not online
// yet.
TEST_F(ClientTest, CloseWhileAwaitingConnAckRaisesNoOffline) {
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->ReportClosed();
  EXPECT_TRUE(Offlines.empty());
  EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
}

TEST_F(ClientTest, SwitchOffWhileOnlineSendsDisconnectAndIsGraceful) {
  GoOnline();
  Client->Activate(false);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"E0 00"});
  EXPECT_EQ(Link->CloseRequests, 1);
  EXPECT_TRUE(Timers->Pending.empty());
  // The fake's Close just counts, so the test reports the end itself. That report must give a
  // single graceful offline and no new attempt.
  Link->ReportClosed();
  EXPECT_EQ(Offlines, std::vector<bool>{true});
  EXPECT_TRUE(Timers->Pending.empty());
}

TEST_F(ClientTest, DestructionClosesAtOnceSendsNothingAndRaisesNothing) {
  GoOnline();
  Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false);
  std::vector<std::string> trace;
  // The client owns the link, so Link dangles after the reset below. The trace lives in the test
  // and can still be read then.
  Link->Trace = &trace;
  int events = 0;
  Client->OnOffline = [&](TMQTTClient *, bool) { ++events; };
  Client->OnMon = [&](TMQTTClient *, const std::string &) { ++events; };
  Client.reset();
  // No DISCONNECT and no repeat of the unacknowledged PUBLISH comes before the cut.
  EXPECT_EQ(trace, std::vector<std::string>{"Cut"});
  EXPECT_EQ(events, 0);
}

TEST_F(ClientTest, CleanSessionDiscardsStoresOnReconnectOtherwiseResendsAtOnce) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean);
    Client->SetClean(clean);
    GoOnline();
    const uint16_t id = Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false).ID;
    Link->Deliver("34 06 00 01 74 00 03 6D");  // held until its PUBREL
    // Scans before the drop, which must not count towards the resend after it.
    Timers->Ticks(TTimer::Retry, 30);
    Link->ReportClosed();
    Timers->Tick(TTimer::Connect);
    Link->Accept();
    // Checked before the CONNACK arrives: a clean session drops both stores when the link comes
    // up, not when the broker accepts.
    EXPECT_EQ(Client->InFlightCount(), clean ? 0u : 1u);
    EXPECT_EQ(Client->HeldCount(), clean ? 0u : 1u);
    Forget();
    Link->Deliver("20 02 00 00");
    // The kept session sends its PUBLISH again at once, with DUP; the
    // countdown starts afresh.
    EXPECT_EQ(Link->WrittenHex(), clean ? std::vector<std::string>{}
                                        : std::vector<std::string>{"3A 06 00 01 74 00 0" + std::to_string(id) + " 6D"});
    Forget();
    // 89 scans have now passed since the PUBLISH was first sent, but 59 since its repeat, and no
    // further resend may come yet.
    Timers->Ticks(TTimer::Retry, 59);
    EXPECT_TRUE(Link->Written.empty());
    Client->Activate(false);
    Link->ReportClosed();
  }
}

TEST_F(ClientTest, NoPingWhileNotConnected) {
  Client->Ping();
  EXPECT_TRUE(Link->Written.empty());
  EXPECT_TRUE(Lines.empty());
}

// The counter runs from 1 to 65535 and wraps to 1, since 0 is not a valid identifier. ID 8 belongs
// to an unacknowledged PUBLISH, so the second round goes from 7 straight to 9.
TEST_F(ClientTest, NextMessageIdCountsSkipsHeldIdsAndWraps) {
  GoOnline();
  EXPECT_EQ(Client->NextMessageID(), 1);
  EXPECT_EQ(Client->NextMessageID(), 2);
  for (int i = 3; i <= 7; ++i) Client->NextMessageID();
  EXPECT_EQ(Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false).ID, 8);  // held
  EXPECT_EQ(Client->NextMessageID(), 9);
  while (Client->NextMessageID() != 65535) {
  }
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(Client->NextMessageID(), i);
  EXPECT_EQ(Client->NextMessageID(), 9);
}

TEST_F(ClientTest, WithEveryIdInFlightOperationsSendNothingAndSaySo) {
  GoOnline();
  FillInFlight();
  // 0 says that no identifier is free.
  EXPECT_EQ(Client->NextMessageID(), 0);
  Client->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false);
  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);
  Client->Unsubscribe("s");
  EXPECT_TRUE(Link->Written.empty());
  // A SUBSCRIBE that could not be sent must not leave an entry behind.
  EXPECT_TRUE(Client->Subscriptions().empty());
  EXPECT_EQ(Lines, (std::vector<std::string>{"No free message ID: PUBLISH not sent.",
                                             "No free message ID: SUBSCRIBE not sent.",
                                             "No free message ID: UNSUBSCRIBE not sent."}));
  Link->Deliver("40 02 00 46");  // 70 acknowledged
  // 70 is the one free identifier, so the search must find it wherever the counter stands.
  EXPECT_EQ(Client->NextMessageID(), 70);
}

TEST_F(ClientTest, MalformedStreamClosesTheLinkAndIgnoresTheRest) {
  GoOnline();
  // A PUBLISH with a five-byte length, then a well-formed QoS 0 PUBLISH in the same chunk.
  Link->Deliver("30 FF FF FF FF 7F 30 05 00 01 74 6D 6D");
  // A remaining length has at most four bytes, and here the fourth still announces another. The
  // end of the packet cannot be known, so nothing after it in the stream can be read either.
  EXPECT_EQ(Lines, std::vector<std::string>{"Malformed packet received: closing the connection."});
  EXPECT_EQ(Link->CloseRequests, 1);
  EXPECT_TRUE(Msgs.empty());
  // Close is a request, and bytes may still arrive until the link reports its end; they must be
  // dropped too.
  Link->Deliver("30 05 00 01 74 6D 6D");
  EXPECT_TRUE(Msgs.empty());
  Link->ReportClosed();
  EXPECT_EQ(Offlines, std::vector<bool>{false});
  EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Deliver("20 02 00 00 30 05 00 01 74 6D 6D");
  EXPECT_EQ(Msgs.size(), 1u);  // the next connection is handled again
}

TEST_F(ClientTest, CredentialsNeverAppearInMonitorLines) {
  Client->SetUsername("user-SECRET-name");
  Client->SetPassword("pass-SECRET-word");
  Client->SetWill("w", "will", TMQTTQOSType::AtLeastOnce, false);
  GoOnline();
  // GoOnline has cleared the monitor lines, so a second connection is made, and refused with code
  // 4, to leave lines to search.
  Client->Activate(false);
  Link->ReportClosed();
  Client->Activate(true);
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Deliver("20 02 00 04");
  ASSERT_FALSE(Lines.empty());
  for (const std::string &line : Lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(ClientTest, AutoSubscribeRequestsEveryEntryAgainWithFreshIds) {
  Client->SetAutoSubscribe(true);
  Client->Subscribe("a", TMQTTQOSType::AtLeastOnce);  // offline: recorded, nothing sent
  Client->Subscribe("b", TMQTTQOSType::AtMostOnce);
  const std::vector<std::string> entries = Entries(*Client);
  EXPECT_EQ(entries, (std::vector<std::string>{"a untracked q1", "b untracked q0"}));
  GoOnline();  // identifiers 1 and 2
  Link->ReportClosed();
  Timers->Tick(TTimer::Connect);
  Link->Accept();
  Link->Written.clear();
  Link->Deliver("20 02 00 00");
  // One SUBSCRIBE for each entry, in list order. Identifiers go on at 3 and 4 because reconnecting
  // does not reset the counter.
  EXPECT_EQ(Link->WrittenHex(), (std::vector<std::string>{"82 06 00 03 00 01 61 01", "82 06 00 04 00 01 62 00"}));
  EXPECT_EQ(Entries(*Client), entries);  // renewals only report
}

TEST_F(ClientTest, KeepAliveWatchEndsASilentConnectionAfterOneAndAHalfPeriods) {
  for (const bool watch : {false, true}) {
    SCOPED_TRACE(watch);
    Client->SetKeepAlive(2);  // PINGREQ after 1.5 s idle; with the watch, silence may last 3 s
    Client->SetKeepAliveWatch(watch);
    GoOnline();
    Failures.clear();
    // Ticking does not move the clock, so the CONNACK inside GoOnline arrived at this same time.
    uint64_t lastReceived = Timers->Now;
    int pings = 0;
    // The broker answers every PINGREQ for 10 s, in steps of 100 ms.
    for (int step = 0; step < 100; ++step) {
      Timers->Advance(100);
      if (!Link->Written.empty()) {
        ASSERT_EQ(Link->WrittenHex(), std::vector<std::string>{"C0 00"});
        Link->Written.clear();
        ++pings;
        Link->Deliver("D0 00");
        lastReceived = Timers->Now;
      }
    }
    // Each PINGREQ restarts the 1.5 s wait, so they fall at 1.5, 3, 4.5, 6, 7.5 and 9 s; the next
    // would be due at 10.5 s.
    EXPECT_EQ(pings, 6);
    EXPECT_TRUE(Failures.empty());
    // Then it goes silent.
    const int closeRequests = Link->CloseRequests;
    while (Failures.empty() && Timers->Now < lastReceived + 60000) Timers->Advance(100);
    // Without the watch, a full minute of silence must not end the connection.
    if (!watch) {
      EXPECT_TRUE(Failures.empty());
      EXPECT_TRUE(Client->Online());
      Client->Activate(false);
      Link->ReportClosed();
      continue;
    }
    EXPECT_EQ(Failures, std::vector<int32_t>{0});
    // The last PINGRESP came at 9 s, so the watch strikes at 12 s. PINGREQs sent during the
    // silence must not extend it; just received data counts.
    EXPECT_EQ(Timers->Now, lastReceived + 3000);
    // The fixture's OnFailure handler sets CloseClient to true, which ends this connection but
    // leaves the client switched on, so a reconnect follows.
    EXPECT_EQ(Link->CloseRequests, closeRequests + 1);
    Link->ReportClosed();
    // The pass without the watch left a graceful entry, and Forget does not clear Offlines, so the
    // last one is checked.
    EXPECT_EQ(Offlines.back(), false);
    EXPECT_EQ(Timers->Period(TTimer::Connect), 6000u);
    EXPECT_FALSE(Timers->IsPending(TTimer::Watch));
  }
}
