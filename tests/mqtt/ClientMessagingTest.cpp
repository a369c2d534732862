/*
 * Drives an MQTT client over a fake link and hand-turned timers, checking publishing, subscribing,
 * acknowledgement and retries down to the bytes. A typical test goes online, calls the client or
 * feeds it broker packets as hex through Link->Deliver, then compares what was written, which
 * monitor lines appeared and how many exchanges are open. Records build up across steps, so
 * Forget() comes before a step whose output is compared alone. Many expected packets contain
 * identifiers counted from 1, so adding a call that takes an identifier shifts the ones after it.
 */
#include "ClientFakes.h"

using T = TMQTTClient;

namespace {
using Lines_ = std::vector<std::string>;
}

TEST_F(ClientTest, PublishQos0WritesOnceKeepsNothingButTakesAnId) {
  GoOnline();
  Client->Publish("a/b", "hi", TMQTTQOSType::AtMostOnce, true);
  // 31 is PUBLISH at QoS 0 with the retain bit set. The remaining length of 7 covers the two-byte
  // topic length, 3 bytes of "a/b" and 2 bytes of "hi". A QoS 0 packet carries no identifier.
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"31 07 00 03 61 2F 62 68 69"});
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Client->InFlightCount(), 0u);
  // The publish used up identifier 1 even though it never went on the wire, so the counter now
  // yields 2.
  EXPECT_EQ(Client->NextMessageID(), 2);
}

TEST_F(ClientTest, UnansweredQos1IsRepeatedEverySixtyTicksThenFails) {
  GoOnline();
  Client->Publish("a/b", "hi", TMQTTQOSType::AtLeastOnce, false);
  // At QoS 1 two identifier bytes sit between topic and payload, giving a length of 2 + 3 + 2 + 2
  // = 9.
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"32 09 00 03 61 2F 62 00 01 68 69"});
  EXPECT_EQ(Lines, Lines_{"Message 1 created."});
  // No retry time or limit is set here, so 60 ticks and 8 repetitions are what the fixture's
  // client starts with. Checking 59 silent ticks and then the 60th pins the countdown from both
  // sides, and also shows that a repetition starts it afresh.
  for (int retry = 1; retry <= 8; ++retry) {
    SCOPED_TRACE(retry);
    Forget();
    Timers->Ticks(TTimer::Retry, 59);
    EXPECT_TRUE(Link->Written.empty());
    Timers->Tick(TTimer::Retry);
    // A repetition closes the old record and opens a new one under the same identifier, hence
    // three lines while the in-flight count stays at 1.
    EXPECT_EQ(Lines, (Lines_{"Message 1 disposed of..", "Re-issuing Message 1 Retry " + std::to_string(retry),
                             "Message 1 created."}));
    // 3A is 32 plus the DUP bit (08). The remaining bytes, identifier included, match the first
    // sending, which lets the broker recognise the repetition.
    EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"3A 09 00 03 61 2F 62 00 01 68 69"});
    EXPECT_EQ(Client->InFlightCount(), 1u);
  }
  Forget();
  Timers->Ticks(TTimer::Retry, 59);
  EXPECT_TRUE(Failures.empty());
  // This is tick 540 since the publish and the ninth expiry. The 8 repetitions are used up, so the
  // client reports failure with reason 1 and requests one close of the link instead of sending
  // again.
  Timers->Tick(TTimer::Retry);
  EXPECT_EQ(Failures, std::vector<int32_t>{1});
  EXPECT_EQ(Link->CloseRequests, 1);
  EXPECT_TRUE(Link->Written.empty());
  Timers->Ticks(TTimer::Retry, 200);  // idle for good
  EXPECT_EQ(Failures.size(), 1u);
  EXPECT_TRUE(Link->Written.empty());
  EXPECT_EQ(Client->InFlightCount(), 0u);  // given up, the exchange ends
}

TEST_F(ClientTest, FailureHandlerMayKeepTheLinkOpen) {
  CloseOnFailure = false;
  // With a limit of 0 the first expiry at tick 60 is already the failure; nothing is repeated
  // before it.
  Client->SetMaxRetries(0);
  GoOnline();
  Client->Subscribe("s", TMQTTQOSType::AtMostOnce);
  Timers->Ticks(TTimer::Retry, 60);
  EXPECT_EQ(Failures, std::vector<int32_t>{1});
  // The failure is still reported, but the handler's answer decides whether the link is closed.
  EXPECT_EQ(Link->CloseRequests, 0);
}

TEST_F(ClientTest, OutboundQos2RecordsPubRecAndAnswersEveryOneWithPubRel) {
  GoOnline();
  Client->Publish("a/b", "hi", TMQTTQOSType::ExactlyOnce, false);
  Forget();
  // Four replies follow: PUBREC for the open message, the same PUBREC again, a PUBREC for an
  // identifier never used, and the PUBCOMP that ends the exchange.
  Link->Deliver("50 02 00 01");
  Link->Deliver("50 02 00 01");
  Link->Deliver("50 02 00 09");
  Link->Deliver("70 02 00 01");
  EXPECT_EQ(Lines, (Lines_{"REC Message 1 recorded.", "REC Message 1 already recorded.", "REC Message 9 not found.",
                           "COMP Message 1 disposed of."}));
  // 62 is PUBREL. The repeated PUBREC and the unknown identifier 9 are answered as well, so the
  // other side can finish its handshake even when this client has nothing on record.
  EXPECT_EQ(Link->WrittenHex(), (std::vector<std::string>{"62 02 00 01", "62 02 00 01", "62 02 00 09"}));
  EXPECT_EQ(Client->InFlightCount(), 0u);
}

TEST_F(ClientTest, PubRelRepetitionContinuesTheRetryCountOfItsPublish) {
  GoOnline();
  Client->Publish("a/b", "hi", TMQTTQOSType::ExactlyOnce, false);
  Timers->Ticks(TTimer::Retry, 60);  // PUBLISH repeated once
  // Half of the second countdown is spent before the PUBREC arrives. If the PUBREC did not restart
  // it, the PUBREL would be repeated after 30 more ticks and the 59 silent ticks checked below
  // would fail.
  Timers->Ticks(TTimer::Retry, 30);
  Link->Deliver("50 02 00 01");  // restarts the countdown
  // Counting starts at 2 because the PUBLISH already used retry 1. Both halves of a QoS 2 exchange
  // share one retry budget.
  for (int retry = 2; retry <= 3; ++retry) {
    Forget();
    Timers->Ticks(TTimer::Retry, 59);
    EXPECT_TRUE(Link->Written.empty());
    Timers->Tick(TTimer::Retry);
    EXPECT_EQ(Lines, Lines_{"Re-issuing PUBREL Message 1 Retry " + std::to_string(retry)});
    EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"6A 02 00 01"});
  }
  // No PUBCOMP has arrived, so the exchange remains open.
  EXPECT_EQ(Client->InFlightCount(), 1u);
}

TEST_F(ClientTest, AcknowledgementsForUnknownIdsStillReport) {
  GoOnline();
  // One read carries four packets back to back: PUBACK 9, UNSUBACK 10, SUBACK 11 with one return
  // code, and PUBREL 12. None of the identifiers is known to the client, and only the PUBREL calls
  // for a reply, a PUBCOMP.
  Link->Deliver("40 02 00 09 B0 02 00 0A 90 03 00 0B 00 62 02 00 0C");
  EXPECT_EQ(Lines, (Lines_{"ACK Message 9 disposed of.", "Message 10 disposed of.", "Message 11 disposed of.",
                           "REL Message 12 has been already removed from storage."}));
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"70 02 00 0C"});
}

TEST_F(ClientTest, InboundPublishAtEachQos) {
  struct Case {
    const char *packet;
    std::vector<std::string> written;
    std::vector<ReceivedMsg> msgs;
  };
  // The first byte selects the case: bit 0 is retain and bits 1 and 2 are the QoS. QoS 1 is
  // acknowledged and delivered at once. QoS 2 gets only a PUBREC here, since delivery waits for
  // the PUBREL. 36 sets both QoS bits, a value MQTT does not allow, and must cause neither a write
  // nor a delivery.
  const Case cases[] = {
      {"30 06 00 01 74 6D 73 67", {}, {{"t", "msg", TMQTTQOSType::AtMostOnce, false}}},
      {"31 06 00 01 74 6D 73 67", {}, {{"t", "msg", TMQTTQOSType::AtMostOnce, true}}},
      {"32 08 00 01 74 00 07 6D 73 67", {"40 02 00 07"}, {{"t", "msg", TMQTTQOSType::AtLeastOnce, false}}},
      {"34 08 00 01 74 00 07 6D 73 67", {"50 02 00 07"}, {}},
      {"36 08 00 01 74 00 07 6D 73 67", {}, {}},
  };
  GoOnline();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.packet);
    Forget();
    Link->Deliver(c.packet);
    EXPECT_EQ(Link->WrittenHex(), c.written);
    EXPECT_EQ(Msgs, c.msgs);
  }
}

TEST_F(ClientTest, InboundQos2IsDeliveredOnceAtPubRelWithTheFirstCopy) {
  GoOnline();
  Link->Deliver("35 08 00 01 74 00 0C 6F 6E 65");  // retained "one"
  Link->Deliver("34 08 00 01 74 00 0C 74 77 6F");  // "two", same identifier
  EXPECT_TRUE(Msgs.empty());
  // The PUBREL triggers the delivery. The second PUBLISH under identifier 12 counted as a
  // repetition: it was answered with another PUBREC, but its payload did not replace "one".
  Link->Deliver("62 02 00 0C");
  EXPECT_EQ(Msgs, (std::vector<ReceivedMsg>{{"t", "one", TMQTTQOSType::ExactlyOnce, true}}));
  EXPECT_EQ(Lines, (Lines_{"Message 12 stored and idle.", "Message 12 already stored.",
                           "REL Message 12 publishing @ EXACTLY_ONCE", "REL Message 12 removed from storage."}));
  EXPECT_EQ(Link->WrittenHex(), (std::vector<std::string>{"50 02 00 0C", "50 02 00 0C", "70 02 00 0C"}));
  EXPECT_EQ(Client->HeldCount(), 0u);
}

TEST_F(ClientTest, MsgIdNamesTheDeliveredPacketWhileOnMsgRuns) {
  std::vector<uint16_t> ids;
  Client->OnMsg = [&](TMQTTClient *Sender, const std::string &aTopic, const std::string &, TMQTTQOSType, bool) {
    ids.push_back(Sender->MsgID());
    // The nested delivery on "b" records its identifier and stops here; without this return it
    // would publish to "b" again and recurse without end.
    if (aTopic != "t") return;
    Sender->Publish("b", "x", TMQTTQOSType::AtMostOnce, false);  // bounced back: a delivery of its own
    ids.push_back(Sender->MsgID());
  };
  Client->SetLocalBounce(true);
  GoOnline();
  Client->Subscribe("b", TMQTTQOSType::AtMostOnce);
  Link->Deliver("30 06 00 01 74 6D 73 67");
  Link->Deliver("32 08 00 01 74 00 07 6D 73 67");
  Link->Deliver("34 08 00 01 74 00 0C 6F 6E 65");
  Link->Deliver("62 02 00 0C");
  // Each outer packet adds three entries: its identifier, the one seen inside the nested bounce,
  // and its own again afterwards. For identifier 7 that is 7, 0, 7, which shows that the nested
  // delivery reports 0 and that the outer value is restored when it ends.
  EXPECT_EQ(ids, (std::vector<uint16_t>{0, 0, 0, 7, 0, 7, 12, 0, 12}));
  EXPECT_EQ(Client->MsgID(), 0);
}

TEST_F(ClientTest, SubscribeKeepsOneEntryPerExactFilter) {
  GoOnline();
  Client->Subscribe("Home", TMQTTQOSType::AtLeastOnce);
  Client->Subscribe("Home", TMQTTQOSType::AtMostOnce);
  Client->Subscribe("home", TMQTTQOSType::ExactlyOnce);
  EXPECT_EQ(Link->WrittenHex(),
            (std::vector<std::string>{"82 09 00 01 00 04 48 6F 6D 65 01", "82 09 00 02 00 04 48 6F 6D 65 00",
                                      "82 09 00 03 00 04 68 6F 6D 65 02"}));
  // Entries read as filter, identifier@position in the packet, and requested QoS. The second
  // "Home" replaced the tag and QoS of the first, while "home" is a separate entry because filters
  // are compared by case.
  EXPECT_EQ(Entries(*Client), (Lines_{"Home pending 2@0 q0", "home pending 3@0 q2"}));
  EXPECT_EQ(Lines, (Lines_{"Message 1 created.", "Message 2 created.", "Message 3 created."}));
}

TEST_F(ClientTest, ListSubscribeTagsArePendingUntilTheirSubAckGrantsThem) {
  GoOnline();
  // Six identifiers are used up so that the list goes out as 7, which keeps identifier and
  // position apart in the expected tags.
  for (int i = 0; i < 6; ++i) Client->NextMessageID();
  // Only the low byte of a tag is used as the QoS: 0x0102 goes out as 02.
  TTaggedTextList topics{{"a", 1}, {"b", 0}, {"c", 0x0102}};
  Client->Subscribe(&topics);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"82 0E 00 07 00 01 61 01 00 01 62 00 00 01 63 02"});
  EXPECT_EQ(Entries(*Client), (Lines_{"a pending 7@0 q1", "b pending 7@1 q0", "c pending 7@2 q2"}));
  Link->Deliver("90 04 00 07 01 00");  // grants only the first two
  // The SUBACK ends the exchange although it holds two codes for three filters. Codes are matched
  // by position, so "c" at position 2 remains pending.
  EXPECT_EQ(Entries(*Client), (Lines_{"a granted q1", "b granted q0", "c pending 7@2 q2"}));
  EXPECT_EQ(Client->InFlightCount(), 0u);
  Link->Deliver("90 03 00 00 01");  // identifier 0 touches no untracked or granted entry
  EXPECT_EQ(Entries(*Client), (Lines_{"a granted q1", "b granted q0", "c pending 7@2 q2"}));
}

TEST_F(ClientTest, PositionsBeyond254AreUntracked) {
  GoOnline();
  TTaggedTextList topics;
  // With 257 filters, positions 0 to 256 occur and the limit is crossed by two. An untracked entry
  // keeps its filter and QoS but has no identifier and position to match a SUBACK code against.
  for (int i = 0; i < 257; ++i) topics.Add("t" + std::to_string(i), 1);
  Client->Subscribe(&topics);
  const Lines_ entries = Entries(*Client);
  ASSERT_EQ(entries.size(), 257u);
  EXPECT_EQ(entries[254], "t254 pending 1@254 q1");
  EXPECT_EQ(entries[255], "t255 untracked q1");
  EXPECT_EQ(entries[256], "t256 untracked q1");
}

TEST_F(ClientTest, UnsubscribeDropsTheEntryAndAlwaysSends) {
  GoOnline();
  Client->Subscribe("x", TMQTTQOSType::AtMostOnce);
  Forget();
  Client->Unsubscribe("x");
  // "y" was never subscribed, yet the packet still goes out: the client's own list does not decide
  // whether the broker is told.
  Client->Unsubscribe("y");
  EXPECT_EQ(Link->WrittenHex(), (std::vector<std::string>{"A2 05 00 02 00 01 78", "A2 05 00 03 00 01 79"}));
  EXPECT_TRUE(Client->Subscriptions().empty());
  // Without filters a 3.1.1 broker would close the connection.
  TTaggedTextList none;
  Forget();
  EXPECT_EQ(Client->Unsubscribe(&none).Status, TMQTTSendStatus::NoTopics);
  EXPECT_TRUE(Link->Written.empty());
  EXPECT_EQ(Lines, Lines_{"UNSUBSCRIBE without topics not sent."});
}

TEST_F(ClientTest, EmptyOrAbsentTopicsDoNothing) {
  GoOnline();
  TTaggedTextList none;
  Client->Subscribe("", TMQTTQOSType::AtMostOnce);
  Client->Unsubscribe("");
  // With nullptr the list overloads are chosen. For Unsubscribe, conversion to a pointer ranks
  // above building a std::string, so no string is ever constructed from null.
  Client->Subscribe(nullptr);
  Client->Unsubscribe(nullptr);
  Client->Subscribe(&none);
  EXPECT_TRUE(Link->Written.empty());
  EXPECT_TRUE(Client->Subscriptions().empty());
  EXPECT_EQ(Lines, Lines_{"SUBSCRIBE without topics not sent."});
  // Refused calls take no identifier, so the first one is still free.
  EXPECT_EQ(Client->NextMessageID(), 1);
}

TEST_F(ClientTest, LocalBounceDeliversOnceBeforeWritingAndNotOffline) {
  Client->SetLocalBounce(true);
  // Both filters match "home/kitchen", so a client that bounced once per matching entry would
  // deliver twice.
  Keep("home/#", TMQTTQOSType::AtMostOnce);
  Keep("home/+", TMQTTQOSType::AtMostOnce);
  // 99 cannot be mistaken for a real count here, so reading 0 later proves that the handler ran
  // and ran before the write.
  size_t writtenAtDelivery = 99;
  Client->OnMsg = [&](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                      bool aRetained) {
    writtenAtDelivery = Link->Written.size();
    Msgs.push_back({aTopic, aMessage, aQos, aRetained});
  };
  Client->Publish("home/kitchen", "on", TMQTTQOSType::AtLeastOnce, true);  // offline: refused, so not bounced
  EXPECT_TRUE(Msgs.empty());
  GoOnline();
  Client->Publish("home/kitchen", "on", TMQTTQOSType::AtLeastOnce, true);
  // The bounced copy carries the QoS of the publish, not that of the filters, and arrives with
  // retained false although the publish asked for retain.
  EXPECT_EQ(Msgs, (std::vector<ReceivedMsg>{{"home/kitchen", "on", TMQTTQOSType::AtLeastOnce, false}}));
  EXPECT_EQ(writtenAtDelivery, 0u);
  EXPECT_EQ(Link->Written.size(), 1u);
  // "garden" matches no kept filter, and the publish after it runs with bouncing switched off, so
  // neither adds a delivery.
  Client->Publish("garden", "x", TMQTTQOSType::AtMostOnce, false);
  Client->SetLocalBounce(false);
  Client->Publish("home/kitchen", "x", TMQTTQOSType::AtMostOnce, false);
  EXPECT_EQ(Msgs.size(), 1u);
}

TEST_F(ClientTest, PacketsTooLargeForTheWireAreNotSent) {
  GoOnline();
  Client->Subscribe("keep", TMQTTQOSType::AtMostOnce);
  Forget();
  // MQTT strings have a two-byte length, at most 65535 bytes, so a topic of 70000 cannot be
  // encoded.
  const std::string huge(70000, 'x');
  Client->Publish(huge, "m", TMQTTQOSType::AtLeastOnce, false);
  Client->Subscribe(huge, TMQTTQOSType::AtMostOnce);
  Client->Subscribe("keep", TMQTTQOSType::ExactlyOnce);  // fine: re-tags "keep"
  const Lines_ kept = Entries(*Client);
  // One valid filter is paired with one that cannot be sent. The whole packet is refused, so
  // "keep" must neither lose its entry to the UNSUBSCRIBE nor take a new tag from the SUBSCRIBE.
  // The refused calls do use up identifiers, as the numbers 2, 3, 5 and 6 show.
  TTaggedTextList both{{"keep", 0}, {huge, 0}};
  Client->Unsubscribe(&both);
  Client->Subscribe(&both);
  EXPECT_EQ(Lines, (Lines_{"PUBLISH 2 not sent: packet too large.", "SUBSCRIBE 3 not sent: packet too large.",
                           "Message 4 created.", "UNSUBSCRIBE 5 not sent: packet too large.",
                           "SUBSCRIBE 6 not sent: packet too large."}));
  EXPECT_EQ(Link->Written.size(), 1u);
  EXPECT_EQ(Client->InFlightCount(), 2u);  // the two SUBSCRIBEs of "keep"
  EXPECT_EQ(Entries(*Client), kept);
}

TEST_F(ClientTest, ScanLosesNothingWhileTheLinkIsDownBeforeItsCloseReport) {
  GoOnline();
  Client->Publish("a/b", "hi", TMQTTQOSType::AtLeastOnce, false);
  Forget();
  Link->IsConnected = false;  // dropped, close report still to come
  // Twice the retry time passes, but a scan without a connection must not count a retry or drop
  // the record. Once the link is back, the message is repeated within one further period.
  Timers->Ticks(TTimer::Retry, 120);
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Client->InFlightCount(), 1u);
  Link->IsConnected = true;
  Timers->Ticks(TTimer::Retry, 60);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"3A 09 00 03 61 2F 62 00 01 68 69"});
}

TEST_F(ClientTest, HandlersMayCallBackIntoTheClient) {
  GoOnline();
  Client->OnMsg = [](TMQTTClient *Sender, const std::string &, const std::string &aMessage, TMQTTQOSType, bool) {
    Sender->Publish("r", aMessage, TMQTTQOSType::AtLeastOnce, false);
  };
  int nested = 0;
  Client->OnMon = [&](TMQTTClient *Sender, const std::string &aStr) {
    Lines.push_back(aStr);
    // The counter limits the nested publish to the first time this line appears.
    if (aStr == "Message 1 created." && nested++ == 0) Sender->Publish("n", "", TMQTTQOSType::AtMostOnce, false);
  };
  Link->Deliver("32 07 00 01 74 00 05 68 69");
  // The PUBACK for the delivered message comes out ahead of the handler's publish, and the publish
  // made from the monitor line follows the message whose line triggered it. Only the QoS 1 message
  // to "r" stays in flight.
  EXPECT_EQ(Link->WrittenHex(),
            (std::vector<std::string>{"40 02 00 05", "32 07 00 01 72 00 01 68 69", "30 03 00 01 6E"}));
  EXPECT_EQ(Client->InFlightCount(), 1u);
}

TEST_F(ClientTest, ScanResendsInTheOrderFirstSentEachRecordOncePerTick) {
  Client->SetRetryTime(1);  // every record falls due at every tick
  Client->SetMaxRetries(100);
  GoOnline();
  Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);
  Client->Publish("b", "", TMQTTQOSType::AtLeastOnce, false);
  struct Round {
    std::vector<int> order;  // identifiers in the order they are re-sent
    int retry;
  };
  // Both rounds expect 1 before 2: re-creating a record must not change its place, and the fresh
  // record must not be visited again in the same scan. The high retry limit keeps failures out of
  // the picture.
  for (const Round &round : {Round{{1, 2}, 1}, Round{{1, 2}, 2}}) {
    Forget();
    Timers->Tick(TTimer::Retry);
    Lines_ expected;
    for (int id : round.order) {
      const std::string n = std::to_string(id);
      expected.push_back("Message " + n + " disposed of..");
      expected.push_back("Re-issuing Message " + n + " Retry " + std::to_string(round.retry));
      expected.push_back("Message " + n + " created.");
    }
    EXPECT_EQ(Lines, expected);
    EXPECT_EQ(Link->Written.size(), 2u);
    EXPECT_EQ(Client->InFlightCount(), 2u);
  }
}

TEST_F(ClientTest, FailureHandlerThatSwitchesOffLeavesNoScanRunning) {
  Client->SetMaxRetries(0);
  GoOnline();
  Client->OnFailure = [this](TMQTTClient *Sender, int32_t aReason, bool &) {
    Failures.push_back(aReason);
    // Switching off happens inside the scan that found the expired record. The scan must notice
    // this on return and not arm its timer again, which the empty Pending list confirms.
    Sender->Activate(false);
  };
  Client->Publish("a", "", TMQTTQOSType::AtLeastOnce, false);
  Timers->Ticks(TTimer::Retry, 60);
  EXPECT_EQ(Failures, std::vector<int32_t>{1});
  EXPECT_FALSE(Client->Enabled());
  EXPECT_TRUE(Timers->Pending.empty());
}

TEST_F(ClientTest, ListOperationsAcceptTheClientsOwnSubscriptions) {
  GoOnline();
  Client->Subscribe("a", TMQTTQOSType::AtLeastOnce);
  Client->Subscribe("b", TMQTTQOSType::AtMostOnce);
  Forget();
  TTaggedTextList own;
  // The list is built from the client's own entries, with each QoS as the tag. Subscribing with it
  // re-tags the existing entries under identifier 3 instead of adding new ones.
  for (const TMQTTSubscription &e : Client->Subscriptions()) own.Add(e.Filter, static_cast<uint32_t>(e.Qos));
  Client->Subscribe(&own);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{"82 0A 00 03 00 01 61 01 00 01 62 00"});
  EXPECT_EQ(Entries(*Client), (Lines_{"a pending 3@0 q1", "b pending 3@1 q0"}));
  Client->Unsubscribe(&own);
  EXPECT_EQ(Link->WrittenHex().back(), "A2 08 00 04 00 01 61 00 01 62");
  EXPECT_TRUE(Client->Subscriptions().empty());
}

TEST_F(ClientTest, ReleaseGoesOnAfterAHandlerThatCallsBack) {
  GoOnline();
  Client->OnMsg = [](TMQTTClient *Sender, const std::string &, const std::string &, TMQTTQOSType, bool) {
    Sender->Publish("r", "", TMQTTQOSType::AtMostOnce, false);
  };
  Link->Deliver("34 08 00 01 74 00 0C 6F 6E 65");
  Forget();
  Link->Deliver("62 02 00 0C");
  EXPECT_EQ(Lines, (Lines_{"REL Message 12 publishing @ EXACTLY_ONCE", "REL Message 12 removed from storage."}));
  // The handler's publish is written first and the PUBCOMP last, so the broker hears of completion
  // only after the message was handed over and removed from storage.
  EXPECT_EQ(Link->WrittenHex(), (std::vector<std::string>{"30 03 00 01 72", "70 02 00 0C"}));
  EXPECT_EQ(Client->HeldCount(), 0u);
}

// Each handler's publish is a step of its own while the read's step is still
// being carried out: the read's later acknowledgements come out unchanged.
TEST_F(ClientTest, StepsOfHandlersLeaveTheWritesOfTheReadBeingCarriedOut) {
  GoOnline();
  Client->OnMsg = [](TMQTTClient *Sender, const std::string &, const std::string &aMessage, TMQTTQOSType, bool) {
    // The 300 extra characters push the packet past 127 bytes, so its length needs two bytes: 2 +
    // 1 + 2 + 302 = 307, which is 2 * 128 + 51 and is encoded as B3 02.
    Sender->Publish("r", aMessage + std::string(300, '.'), TMQTTQOSType::AtLeastOnce, false);
  };
  Link->Deliver("32 07 00 01 74 00 05 68 69 32 07 00 01 74 00 06 68 6F");
  const std::vector<std::string> written = Link->WrittenHex();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], "40 02 00 05");
  EXPECT_EQ(written[2], "40 02 00 06");
  EXPECT_EQ(Link->Written[1], Bytes("32 B3 02 00 01 72 00 01") + "hi" + std::string(300, '.'));
  EXPECT_EQ(Link->Written[3], Bytes("32 B3 02 00 01 72 00 02") + "ho" + std::string(300, '.'));
  EXPECT_EQ(Client->InFlightCount(), 2u);
}

TEST_F(ClientTest, TopicsMayComeFromTheClientsOwnSubscriptions) {
  // Long enough to live on the heap, so that a read after its entry is gone shows under ASan.
  const std::string filter = "home/kitchen/lights/ceiling/main";
  std::string expected;
  TMQTTParser encoder;
  // A separate parser builds the expected bytes, independent of the client's state.
  encoder.OnSend = [&](TMQTTParser *, uint16_t, int32_t, TByteStream &aStream) { expected = Hex(aStream.Bytes()); };
  GoOnline();

  Client->Subscribe(filter, TMQTTQOSType::AtMostOnce);  // 1
  Forget();
  // The argument refers to a string inside the entry that this call removes, so the packet has to
  // be built without reading the entry afterwards.
  Client->Unsubscribe(Client->Subscriptions()[0].Filter);  // 2
  encoder.SendUnsubscribe(2, filter);
  EXPECT_EQ(Link->WrittenHex(), std::vector<std::string>{expected});
  EXPECT_TRUE(Client->Subscriptions().empty());

  // The local bounce's handler drops the entry the topic is read from.
  Client->SetLocalBounce(true);
  Client->Subscribe(filter, TMQTTQOSType::AtMostOnce);  // 3
  Client->OnMsg = [](TMQTTClient *Sender, const std::string &, const std::string &, TMQTTQOSType, bool) {
    Sender->Unsubscribe("home/kitchen/lights/ceiling/main");
  };
  Forget();
  // The bounce runs before the write, so the handler removes the entry while the PUBLISH is still
  // to be sent. The nested UNSUBSCRIBE is written first, which is why the check looks at the last
  // packet.
  Client->Publish(Client->Subscriptions()[0].Filter, "on", TMQTTQOSType::AtMostOnce, false);  // 4
  encoder.SendPublish(4, filter, "on", TMQTTQOSType::AtMostOnce);
  EXPECT_EQ(Link->WrittenHex().back(), expected);
}

// A read of many packets and a scan of many records are carried out over
// several steps: everything in order, each record once, and a handler that
// switches off in the middle ends the read there.
TEST_F(ClientTest, LongReadsAndScansAreCarriedOutWholeAndInOrder) {
  // 600 identifiers go beyond one byte: the last is 02 58, so both identifier bytes are exercised.
  constexpr int N = 600;
  Client->SetRetryTime(1);
  Client->SetMaxRetries(100);
  GoOnline();
  std::string read;
  std::vector<std::string> acks;
  for (int id = 1; id <= N; ++id) {
    const char hi = static_cast<char>(id >> 8), lo = static_cast<char>(id);
    read += Bytes("32 06 00 01 74") + std::string{hi, lo} + "m";
    acks.push_back(Bytes("40 02") + std::string{hi, lo});
  }
  Link->DeliverBytes(read);
  ASSERT_EQ(Msgs.size(), size_t{N});
  EXPECT_EQ(Link->Written, acks);

  for (int i = 0; i < N; ++i) Client->Publish("t", "", TMQTTQOSType::AtLeastOnce, false);
  Forget();
  Timers->Tick(TTimer::Retry);
  ASSERT_EQ(Link->Written.size(), size_t{N});
  for (int i = 0; i < N; ++i) {  // in the order first sent, each with DUP
    const int id = i + 1;
    const std::string idBytes{static_cast<char>(id >> 8), static_cast<char>(id)};
    EXPECT_EQ(Link->Written[i], Bytes("3A 05 00 01 74") + idBytes);
  }
  EXPECT_TRUE(Timers->IsPending(TTimer::Retry));

  Forget();
  Client->OnMsg = [this](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType,
                         bool) {
    Msgs.push_back({aTopic, aMessage, TMQTTQOSType::AtLeastOnce, false});
    // Forget() emptied Msgs, so this fires on the 300th message of the second read.
    if (Msgs.size() == 300) Sender->Activate(false);
  };
  Link->DeliverBytes(read);
  // The step that held the 300th is carried out but for its writes; the
  // read ends with it.
  EXPECT_GE(Msgs.size(), 300u);
  EXPECT_LT(Msgs.size(), size_t{N});
  // 300 PUBACKs plus the DISCONNECT (E0 00). Messages after the 300th may still reach the handler,
  // but their acknowledgements are no longer written.
  ASSERT_EQ(Link->Written.size(), 301u);
  EXPECT_EQ(Link->Written[299], acks[299]);
  EXPECT_EQ(Hex(Link->Written.back()), "E0 00");
}
