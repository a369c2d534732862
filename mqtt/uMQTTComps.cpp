/*
 * Runs the client side of an MQTT connection on top of a link, a timer host and a packet codec
 * that call back into it. ConnectTimer starts an attempt, the link's up report sends the CONNECT,
 * an accepted CONNACK puts the client online, and LinkDown schedules the next attempt while the
 * client is switched on. Outgoing packets pass from the codec through DoSend to the link; those
 * awaiting an acknowledgement stay in InFlight, where RetransmitScan finds them. Received bytes
 * pass from LinkData through the codec to the Rx methods. Events are raised synchronously, so a
 * handler can change FEnable, FOnline or FClosing in the middle of a method.
 */
#include "uMQTTComps.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

std::string Dec(uint32_t aValue) { return std::to_string(aValue); }

// Wait between the end of a connection or attempt and the next attempt; the first attempt after
// Activate(true) uses FFirstAttemptDelay instead.
constexpr uint32_t ReconnectDelayMs = 6000;
// One retry tick. RetryTime counts in these, so a value of 50 means about 5 seconds before a
// packet is sent again.
constexpr uint32_t RetryTickMs = 100;

// Why an attempt failed, where the link gives no cause of its own.
const char *const ClosedBeforeConnAckText = "closed by the broker before it accepted the connection";
const char *const NotConnectedText = "the connection could not be made";

// Accepts null, so the result of InFlight->GetPacket can be passed in unchecked.
bool IsPublish(const TMQTTPacket *aRecord) {
  return aRecord && PacketType(aRecord->Msg.View()) == TMQTTMessageType::Publish;
}

// The acknowledgement a record in flight waits for next; TMQTTMessageType::Reserved15 for a
// packet that gets none.
TMQTTMessageType Awaited(const TMQTTPacket &aRecord) {
  const std::string_view packet = aRecord.Msg.View();
  switch (PacketType(packet)) {
    case TMQTTMessageType::Publish:
      // The stage is tested before the QoS because the record still holds the PUBLISH bytes after
      // its PUBREC; only the stage tells the two halves of the QoS 2 flow apart.
      if (aRecord.Stage() == TMQTTPacketStage::AwaitingComp) return TMQTTMessageType::PubComp;
      // The QoS sits in bits 1 and 2 of the first byte: 0x34 >> 1 is 0x1A, and & 3 gives 2, so a
      // PUBREC is due; 0x32 gives 1 and a PUBACK.
      return static_cast<TMQTTQOSType>((static_cast<uint8_t>(packet[0]) >> 1) & 3u) == TMQTTQOSType::ExactlyOnce
                 ? TMQTTMessageType::PubRec
                 : TMQTTMessageType::PubAck;
    case TMQTTMessageType::Subscribe: return TMQTTMessageType::SubAck;
    case TMQTTMessageType::Unsubscribe: return TMQTTMessageType::UnsubAck;
    default: return TMQTTMessageType::Reserved15;
  }
}

// Seconds as text, with one decimal for half seconds.
std::string HalfSeconds(uint32_t aHalves) { return Dec(aHalves / 2) + (aHalves % 2 ? ".5" : ""); }

// Whether a PUBLISH at aQos waits for an acknowledgement.
bool Acknowledged(TMQTTQOSType aQos) {
  // Only the low two bits count. Results 0 and 3 are not kept for retransmission.
  const auto qos = static_cast<TMQTTQOSType>(static_cast<uint8_t>(aQos) & 3u);
  return qos == TMQTTQOSType::AtLeastOnce || qos == TMQTTQOSType::ExactlyOnce;
}

// A SUBSCRIBE list can be the client's own Subscriptions; work on a copy then.
const TTaggedTextList *Detached(const TTaggedTextList *Topics, const TTaggedTextList *aOwn, TTaggedTextList &aCopy) {
  // Compares addresses, not contents. The result may point at aCopy, so the caller has to keep
  // aCopy alive as long as it uses the list.
  if (Topics != aOwn) return Topics;
  aCopy = *Topics;
  return &aCopy;
}

}  // namespace

// Takes over the link and the timer host and hooks their callbacks and the codec's to this object.
// Those callbacks capture this, which is why the destructor unhooks the link and the timers and
// why the class cannot be copied.
TMQTTClient::TMQTTClient(std::unique_ptr<TMQTTLink> aLink, std::unique_ptr<TMQTTTimerHost> aTimers)
    : Parser(std::make_unique<TMQTTParser>()),
      InFlight(std::make_unique<TMQTTPacketStore>()),
      Releasables(std::make_unique<TMQTTMessageStore>()),
      Subscriptions(std::make_unique<TTaggedTextList>()),
      Link(std::move(aLink)),
      Timers(std::move(aTimers)) {
  // FKeepNext is cleared as it is read, so it applies to one packet only. Without that, a packet
  // sent by a handler that runs inside the same DoSend would be kept for retransmission as well.
  Parser->OnSend = [this](TMQTTParser *, uint16_t anID, int32_t Retry, TByteStream &aStream) {
    DoSend(anID, Retry, aStream, std::exchange(FKeepNext, false));
  };
  Parser->OnConnAck = Guarded(&TMQTTClient::RxConnAck);
  Parser->OnPublish = Guarded(&TMQTTClient::RxPublish);
  Parser->OnSubAck = Guarded(&TMQTTClient::RxSubAck);
  Parser->OnUnsubAck = Guarded(&TMQTTClient::RxUnsubAck);
  Parser->OnPubAck = Guarded(&TMQTTClient::RxPubAck);
  Parser->OnPubRel = Guarded(&TMQTTClient::RxPubRel);
  Parser->OnPubRec = Guarded(&TMQTTClient::RxPubRec);
  Parser->OnPubComp = Guarded(&TMQTTClient::RxPubComp);
  Parser->OnMalformed = Guarded(&TMQTTClient::RxMalformed);
  // Ten seconds by default, which makes the ping and idle timers run for 10 x 750 = 7500 ms.
  Parser->SetKeepAlive(10);

  Timers->OnTimer = [this](TMQTTTimerHost *, uint32_t anID) { TimerProc(anID); };

  Link->OnReceived = [this](std::string_view aBytes) { LinkData(aBytes); };
  Link->OnUp = [this] { LinkUp(); };
  Link->OnDown = [this](TLinkError aCause, const std::string &aText) { LinkDown(aCause, aText); };
  Link->OnBytesWritten = [this] {
    if (OnBytesWritten) OnBytesWritten(this);
  };
}

TMQTTClient::~TMQTTClient() {
  Releasables->Clear();
  Subscriptions->Clear();
  InFlight->Clear();
  Timers->StopTimer(ConnectTimer);
  Timers->StopTimer(PingTimer);
  Timers->StopTimer(RetryTimer);
  Timers->StopTimer(WatchTimer);
  Timers->StopTimer(IdleTimer);
  Timers->StopTimer(ConnAckTimer);
  Timers->OnTimer = nullptr;
  // Nothing of the link may reach a client being torn down; the link, torn
  // down with it, cuts the connection without a report.
  Link->OnReceived = nullptr;
  Link->OnUp = nullptr;
  Link->OnDown = nullptr;
  Link->OnBytesWritten = nullptr;
}

void TMQTTClient::Activate(bool Enable) {
  if (Enable == FEnable) return;
  // Set before the link is closed, so that a LinkDown raised during Close already sees the new
  // state and does not schedule a reconnection for a client being switched off.
  FEnable = Enable;
  // The close report this asks for ends no attempt of the caller's.
  FOwnClose = true;
  // An exception from the link must not skip the steps below, which stop the timers and raise
  // OnEnableChange.
  try {
    if (Link->Up()) {
      // Has to come before FClosing is set, because DoSend drops whatever it gets after that.
      Parser->SendDisconnect();
      FGraceful = true;
    }
    // Nothing more on this connection after its DISCONNECT.
    FClosing = true;
    Link->Close();
  } catch (...) {
  }
  FAwaitingConnAck = false;
  if (Enable) {
    Timers->StartTimer(ConnectTimer, FFirstAttemptDelay);
  } else {
    Timers->StopTimer(ConnectTimer);
    Timers->StopTimer(PingTimer);
    Timers->StopTimer(RetryTimer);
    Timers->StopTimer(WatchTimer);
    Timers->StopTimer(IdleTimer);
    Timers->StopTimer(ConnAckTimer);
  }
  if (OnEnableChange) OnEnableChange(this);
}

// The timer is stopped before its case runs, so each expiry acts once and a timer goes on only
// where the code it leads to starts it again.
void TMQTTClient::TimerProc(uint32_t anID) {
  Timers->StopTimer(anID);
  switch (anID) {
    case ConnectTimer: ConnectAttempt(); break;
    case PingTimer: Ping(); break;
    case WatchTimer: BrokerSilent(); break;
    case IdleTimer:
      // Nothing received for a while: ask the broker for a sign of life.
      if (!FPingOutstanding) Ping();
      break;
    case ConnAckTimer: ConnAckMissing(); break;
    case RetryTimer:
      // The next tick is started after the scan, not before, so a handler that switches the client
      // off during the scan leaves no retry timer running.
      RetransmitScan();
      // Not after a switch-off from inside the scan: the timer runs only while online.
      if (FEnable && FOnline) Timers->StartTimer(RetryTimer, RetryTickMs);
      break;
    default: break;
  }
}

void TMQTTClient::ConnectAttempt() {
  FOwnClose = false;
  FTcpUp = false;
  FClosing = false;
  // An empty text means that the client has no cause of its own. A text left from an earlier
  // attempt would hide the link's cause in ReportConnectFailed.
  FFailText.clear();
  // MQTT 3.1 and 3.1.1 carry a password only after a user name.
  if (!Password().empty() && Username().empty()) {
    Mon("CONNECT not sent: a password needs a user name.");
    FailAttempt(TLinkError::Network, "a password needs a user name: no CONNECT sent");
    // No link was opened, so no down report will come from it. Calling LinkDown here schedules the
    // next attempt and raises OnConnectFailed with the cause recorded just above.
    LinkDown(TLinkError::None, {});
    return;
  }
  Mon("Connecting to " + FHost + " on Port " + std::to_string(FPort));
  // Checked while the port is still 32 bits wide: the cast to uint16_t below would turn 65537 into
  // port 1.
  if (FPort < 1 || FPort > 65535) {
    FailAttempt(TLinkError::Network, "invalid port \"" + std::to_string(FPort) + "\"");
    LinkDown(TLinkError::None, {});
    return;
  }
  // TLS and timeout settings come from the options; their Host and Port are overwritten with the
  // client's own.
  TLinkTarget target = FLinkOptions;
  target.Host = FHost;
  target.Port = static_cast<uint16_t>(FPort);
  try {
    Link->Connect(target);
  } catch (...) {
    // Handled as the failed attempt it is, so that the next one gets scheduled.
    LinkDown(TLinkError::None, {});
  }
}

void TMQTTClient::LinkUp() {
  FGraceful = false;
  FDiscarding = false;
  FClosing = false;
  FPingOutstanding = false;
  FTcpUp = true;
  Parser->Reset();
  std::string id = ClientID();
  if (id.empty()) id = "CID" + Link->LocalPort();
  if (OnClientID) OnClientID(this, id);
  // Stored even when it was generated, so later connections find a ClientID and present the same
  // one instead of building another from a new local port.
  SetClientID(id);
  // PUBLISH packets a clean session drops: given up once the CONNECT is out.
  std::vector<uint16_t> dropped;
  // A clean session keeps no state from the last one, so packets in flight and held QoS 2 messages
  // go. Only PUBLISH identifiers are collected for OnGivenUp; a pending SUBSCRIBE or UNSUBSCRIBE
  // is dropped without a report.
  if (Clean()) {
    InFlight->ForEach([&](const TMQTTPacket &aRecord) {
      if (PacketType(aRecord.Msg.View()) == TMQTTMessageType::Publish) dropped.push_back(aRecord.ID);
    });
    InFlight->Clear();
    Releasables->Clear();
    FHeldBytes = 0;
  }
  // Fixed for the life of this connection. SetProtocol may change FProtocol meanwhile, but the
  // refusals in a SUBACK, the session-present flag and the DUP rule must follow what this CONNECT
  // announced.
  FConnectionProtocol = FProtocol;
  FSessionPresent = false;
  Parser->SetProtocol(FConnectionProtocol);
  bool built = FBroker ? Parser->SendBrokerConnect(id, Username(), Password(), KeepAlive(), Clean())
                       : Parser->SendConnect(id, Username(), Password(), KeepAlive(), Clean());
  // Runs from the CONNECT on, so with KeepAliveWatch a broker that stays silent before its CONNACK
  // is noticed too.
  WatchBroker();
  if (!built) {
    Mon("CONNECT not sent: packet too large.");
    FailAttempt(TLinkError::Network, "the CONNECT is too large to send");
    CloseConnection();
  } else if (FConnAckTimeout > 0) {
    FAwaitingConnAck = true;
    // Multiplied in 64 bits and capped: 5,000,000 s would be 5,000,000,000 ms, more than 32 bits
    // hold, and becomes 4,294,967,295 ms instead of wrapping to a short wait.
    Timers->StartTimer(ConnAckTimer,
                       static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FConnAckTimeout} * 1000u, UINT32_MAX)));
  } else {
    FAwaitingConnAck = true;
  }
  for (const uint16_t droppedID : dropped) {
    Mon("Message " + Dec(droppedID) + " given up: the session is new.");
    if (OnGivenUp) OnGivenUp(this, droppedID);
  }
}

void TMQTTClient::LinkData(std::string_view aBytes) {
  if (FDiscarding || FClosing) return;
  if (!aBytes.empty()) {
    // Received bytes of whatever kind prove the broker alive, not just a ping answer. The timers
    // are restarted before Parse, because a packet in these bytes may lead to LinkDown, which has
    // to be the last to touch them.
    WatchBroker();
    FPingOutstanding = false;
    if (KeepAlive() > 0) Timers->StartTimer(IdleTimer, static_cast<uint32_t>(KeepAlive()) * 750u);
  }
  Parser->Parse(aBytes);
}

void TMQTTClient::WatchBroker() {
  // One and a half keep-alive periods in milliseconds. The largest KeepAlive, 65535, gives
  // 98,302,500 and fits 32 bits.
  if (FKeepAliveWatch && KeepAlive() > 0) Timers->StartTimer(WatchTimer, static_cast<uint32_t>(KeepAlive()) * 1500u);
}

void TMQTTClient::BrokerSilent() {
  if (!Link->Up()) return;
  // The connection is closed unless a handler objects, so also when OnFailure is not set. If it is
  // left open, the watch starts again with the next bytes received.
  bool closeClient = true;
  if (OnFailure) OnFailure(this, 0, closeClient);
  if (!closeClient) return;
  // Three half periods, as in WatchBroker: a KeepAlive of 5 gives 15 halves and the text "7.5",
  // matching 5 x 1500 = 7500 ms.
  FailAttempt(TLinkError::TimedOut, "keep-alive timeout: nothing from the broker for " +
                                        HalfSeconds(static_cast<uint32_t>(KeepAlive()) * 3u) + " s");
  CloseConnection();
}

void TMQTTClient::ConnAckMissing() {
  if (!Link->Up() || FOnline) return;
  const std::string within = "within " + Dec(FConnAckTimeout) + " s";
  Mon("No answer to CONNECT " + within + ": closing the connection.");
  FailAttempt(TLinkError::TimedOut, "no answer to CONNECT " + within);
  CloseConnection();
}

bool TMQTTClient::RoomToHold(uint64_t aSize) {
  // The store is public and may have been emptied by others, so the running total is not relied on
  // once nothing is held.
  if (Releasables->Count() == 0) FHeldBytes = 0;
  // The limit itself is allowed: with a limit of 100 and 60 held, 40 more bytes fit and 41 do not.
  // The recount below walks the whole store, so it is left for the case where this sum says no.
  if (FHeldBytes + aSize <= FMaxHeldBytes) return true;
  // Others may have changed the store: count again before refusing.
  uint64_t held = 0;
  Releasables->ForEach([&](const TMQTTMessage &aMsg) { held += aMsg.Topic.size() + aMsg.Message.size(); });
  FHeldBytes = held;
  return held + aSize <= FMaxHeldBytes;
}

void TMQTTClient::CloseConnection() {
  // Set before Close, so that data or codec events arriving while the link shuts down are ignored.
  FClosing = true;
  Link->Close();
}

// Ends both established connections and failed attempts; ConnectAttempt also calls it directly
// when the link never started. The cause is stored first, since ReportConnectFailed reads it after
// the handlers have run.
void TMQTTClient::LinkDown(TLinkError aCause, const std::string &aText) {
  FDownError = aCause;
  FDownText = aText;
  Timers->StopTimer(PingTimer);
  Timers->StopTimer(RetryTimer);
  Timers->StopTimer(WatchTimer);
  Timers->StopTimer(IdleTimer);
  Timers->StopTimer(ConnAckTimer);
  FAwaitingConnAck = false;
  const bool wasOnline = FOnline;
  // Raised while FOnline is still true, so Online() returns true inside this handler.
  if (OnOffline && FOnline) OnOffline(this, FGraceful);
  FOnline = false;
  // A handler may have switched the client off; then no new attempt.
  const bool failedAttempt = !wasOnline && FEnable && !FOwnClose;
  // Scheduled before the report, so a handler of OnConnectFailed that switches the client off also
  // stops this timer.
  if (FEnable) Timers->StartTimer(ConnectTimer, ReconnectDelayMs);
  if (failedAttempt) ReportConnectFailed();
}

// Only records the cause; LinkDown reports it, and only if the client was not online. The text
// must not be empty, because an empty one counts as no cause.
void TMQTTClient::FailAttempt(TLinkError anError, const std::string &aText) {
  FFailError = anError;
  FFailText = aText;
}

void TMQTTClient::ReportConnectFailed() {
  TLinkError error = FDownError;
  std::string text = FDownText;
  // The client's own reason wins, because the link merely sees a close it was asked for. Next, a
  // connection that was made and then ended without another cause is put down to the broker.
  // Otherwise the link's error stands, with a general text if it gave none.
  if (!FFailText.empty()) {
    error = FFailError;
    text = FFailText;
  } else if (FTcpUp && (error == TLinkError::None || error == TLinkError::ClosedByPeer)) {
    error = TLinkError::ClosedByPeer;
    text = ClosedBeforeConnAckText;
  } else if (text.empty()) {
    if (error == TLinkError::None) error = TLinkError::Network;
    text = NotConnectedText;
  }
  if (OnConnectFailed) OnConnectFailed(this, error, text);
}

void TMQTTClient::RxMalformed() {
  // Makes Guarded skip the codec's further events for this stream; LinkUp clears it for the next
  // connection.
  FDiscarding = true;
  FailAttempt(TLinkError::Network, "malformed packet from the broker");
  Mon("Malformed packet received: closing the connection.");
  CloseConnection();
}

void TMQTTClient::RxConnAck(uint8_t aCode) {
  Timers->StopTimer(ConnAckTimer);
  FAwaitingConnAck = false;
  Mon("Connection " + ConnAckCodeText(aCode));
  // MQTT 3.1 has no session-present flag: the bit is reserved there.
  FSessionPresent = FConnectionProtocol == TMQTTProtocol::V311 && Parser->RxSessionPresent;
  if (OnConnAck) OnConnAck(this, aCode, FSessionPresent);
  if (aCode != 0) {
    // A refusal is final: switching off cancels reconnection, and the client stays off until
    // Activate(true) is called again.
    Activate(false);
    return;
  }
  FOnline = true;
  FGraceful = false;
  Timers->StartTimer(RetryTimer, RetryTickMs);
  if (OnOnline) OnOnline(this);
  if (FAutoSubscribe && !Subscriptions->Empty()) {
    // Works on a copy, because handlers raised while sending may add or delete subscriptions.
    const TTaggedTextList entries = *Subscriptions;
    for (const TTaggedText &entry : entries) {
      // A handler of OnOnline (or of a line) may have switched the client off.
      if (!CanSend()) break;
      const uint16_t id = ReserveID("SUBSCRIBE");
      if (id == 0) continue;
      const TMQTTQOSType qos = SubscriptionTag::Qos(entry.Tag);
      // Each filter gets a SUBSCRIBE and an identifier of its own. The tags in Subscriptions stay
      // as they are; RxSubAck takes the filter's name from the stored packet instead.
      Sent(Kept(true, [&] { return Parser->SendSubscribe(id, entry.Text, qos); }), "SUBSCRIBE", id);
    }
  }
}

void TMQTTClient::DoSend(uint16_t anID, int32_t Retry, TByteStream &aStream, bool aKeep) {
  // The packet is dropped without a line or an error, so callers that must know check CanSend
  // first.
  if (!Link->Up() || FClosing) return;
  // Sending anything postpones the ping, since the broker only needs to hear from the client once
  // per keep-alive period.
  Timers->StopTimer(PingTimer);
  if (KeepAlive() > 0) Timers->StartTimer(PingTimer, static_cast<uint32_t>(KeepAlive()) * 750u);
  const bool keep = aKeep && anID > 0;
  // Stored before the write, so that the record is there by the time its acknowledgement can
  // arrive.
  if (keep) InFlight->AddPacket(anID, aStream, static_cast<uint32_t>(Retry), RetryTime());
  // Written before the line, so that a handler of the line cannot touch the
  // codec's buffer before it has gone out.
  if (aStream.Size() > 0) Link->Write(aStream.View());
  if (keep) Mon("Message " + Dec(anID) + " created.");
  // No yield after the write: on one event loop it hands nothing on, and a
  // sched_yield per packet cost most of the client's time under load.
}

uint16_t TMQTTClient::NextMessageID() {
  // The search takes the last identifier handed out as its starting point. The result is not
  // reserved: it counts as taken only once DoSend puts a packet into InFlight.
  uint16_t id = InFlight->NextFreeID(FMessageID);
  if (id != 0) FMessageID = id;
  return id;
}

void TMQTTClient::Ping() {
  Parser->SendPing();
  // Set only if the ping could go out. LinkData clears it on the next bytes, and until then
  // IdleTimer sends no second ping.
  if (Link->Up() && !FClosing) FPingOutstanding = true;
}

void TMQTTClient::Mon(const std::string &aStr) {
  if (OnMon) OnMon(this, aStr);
}

void TMQTTClient::SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain) {
  Parser->SetWill(aTopic, aMessage, aQos, aRetain);
}

uint16_t TMQTTClient::ReserveID(const char *aWhat) {
  const uint16_t id = NextMessageID();
  if (id == 0) Mon(std::string("No free message ID: ") + aWhat + " not sent.");
  return id;
}

TMQTTSendResult TMQTTClient::Sent(bool aBuilt, const char *aWhat, uint16_t anID) {
  // Depends only on whether the packet was built. If it was not, the line names the identifier but
  // the result carries 0.
  if (aBuilt) return {TMQTTSendStatus::Sent, anID};
  Mon(std::string(aWhat) + " " + Dec(anID) + " not sent: packet too large.");
  return {TMQTTSendStatus::TooLarge, 0};
}

TMQTTSendResult TMQTTClient::NotOnline(const char *aWhat, bool aRecorded) {
  Mon(std::string(aWhat) + " not sent: not online" +
      (aRecorded ? (std::string(aWhat) == "SUBSCRIBE" ? "; renewed once online." : "; no longer renewed.") : "."));
  return {aRecorded ? TMQTTSendStatus::Recorded : TMQTTSendStatus::Offline, 0};
}

void TMQTTClient::Record(const std::string &aTopic, TMQTTQOSType aQos) {
  // A filter already in the list gets a new tag rather than a second entry, so the last QoS asked
  // for is the one renewed.
  const int index = Subscriptions->IndexOf(aTopic);
  if (index >= 0)
    Subscriptions->SetTag(index, SubscriptionTag::Recorded(static_cast<uint32_t>(aQos)));
  else
    Subscriptions->Add(aTopic, SubscriptionTag::Recorded(static_cast<uint32_t>(aQos)));
}

void TMQTTClient::Unrecord(const std::string &aTopic) {
  // Runs backward, so a deletion does not shift entries still to be visited, and removes
  // duplicates too.
  for (int i = Subscriptions->Count() - 1; i >= 0; --i)
    if (Subscriptions->Text(i) == aTopic) Subscriptions->Delete(i);
}

TMQTTSendResult TMQTTClient::Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                                     bool aRetain) {
  if (!CanSend()) return NotOnline("PUBLISH", false);
  if (FLocalBounce && OnMsg) {
    for (const TTaggedText &entry : *Subscriptions) {
      // The first matching filter decides, so the message is bounced once even if several filters
      // match.
      if (TopicMatches(entry.Text, aTopic)) {
        // The handler may change Subscriptions, where aTopic may live: go on with copies.
        const std::string topic = aTopic;
        const std::string message = aMessage;
        Deliver(topic, message, aQos, false, 0);
        // Has to return from inside the loop: the handler may have changed Subscriptions, and the
        // iteration could not go on over it.
        return PublishPacket(topic, message, aQos, aRetain);
      }
    }
  }
  return PublishPacket(aTopic, aMessage, aQos, aRetain);
}

TMQTTSendResult TMQTTClient::PublishPacket(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                                           bool aRetain) {
  // An identifier is taken at QoS 0 as well, though no packet is kept under it then and it stays
  // free.
  const uint16_t id = ReserveID("PUBLISH");
  if (id == 0) return {TMQTTSendStatus::NoFreeID, 0};
  return Sent(Kept(Acknowledged(aQos), [&] { return Parser->SendPublish(id, aTopic, aMessage, aQos, false, aRetain); }),
              "PUBLISH", id);
}

TMQTTSendResult TMQTTClient::Subscribe(const std::string &aTopic, TMQTTQOSType aQos) {
  if (aTopic.empty()) return {TMQTTSendStatus::EmptyTopic, 0};
  if (!CanSend()) {
    if (FAutoSubscribe) Record(aTopic, aQos);
    return NotOnline("SUBSCRIBE", FAutoSubscribe);
  }
  const uint16_t id = ReserveID("SUBSCRIBE");
  if (id == 0) return {TMQTTSendStatus::NoFreeID, 0};
  // By the layout given at Subscriptions, identifier 5, position 0 and QoS 1 make 0x00050001.
  // RxSubAck finds the entry by identifier and position.
  const uint32_t tag = SubscriptionTag::Sent(id, 0, static_cast<uint32_t>(aQos));
  int index = Subscriptions->IndexOf(aTopic);
  uint32_t oldTag = 0;
  if (index >= 0) {
    oldTag = Subscriptions->Tag(index);
    Subscriptions->SetTag(index, tag);
  } else {
    Subscriptions->Add(aTopic, tag);
  }
  const bool built = Kept(true, [&] { return Parser->SendSubscribe(id, aTopic, aQos); });
  // Nothing went out, so the list must not show a pending subscription: an old entry gets its tag
  // back, a new one is removed.
  if (!built) {
    if (index >= 0)
      Subscriptions->SetTag(index, oldTag);
    else
      Subscriptions->Delete(Subscriptions->Count() - 1);
  }
  return Sent(built, "SUBSCRIBE", id);
}

TMQTTSendResult TMQTTClient::Subscribe(const TTaggedTextList *Topics) {
  if (!Topics) return {TMQTTSendStatus::NoTopics, 0};
  if (Topics->Empty()) {
    Mon("SUBSCRIBE without topics not sent.");
    return {TMQTTSendStatus::NoTopics, 0};
  }
  TTaggedTextList copy;
  // The loop below rewrites tags in Subscriptions while reading Topics, so the two must not be the
  // same object.
  Topics = Detached(Topics, Subscriptions.get(), copy);
  if (!CanSend()) {
    if (FAutoSubscribe)
      for (const TTaggedText &topic : *Topics) Record(topic.Text, SubscriptionTag::Qos(topic.Tag));
    return NotOnline("SUBSCRIBE", FAutoSubscribe);
  }
  const uint16_t id = ReserveID("SUBSCRIBE");
  if (id == 0) return {TMQTTSendStatus::NoFreeID, 0};
  // Many entries may change, so the whole list is saved and put back if the packet cannot be
  // built.
  TTaggedTextList before = *Subscriptions;
  for (int i = 0; i < Topics->Count(); ++i) {
    const uint32_t tag = SubscriptionTag::Sent(id, static_cast<uint32_t>(i), Topics->Tag(i) & 3u);
    // A filter named twice in Topics shares one entry, and the later position wins: listed at
    // positions 0 and 1, it waits for return code 1.
    int index = Subscriptions->IndexOf(Topics->Text(i));
    if (index >= 0)
      Subscriptions->SetTag(index, tag);
    else
      Subscriptions->Add(Topics->Text(i), tag);
  }
  const bool built = Kept(true, [&] { return Parser->SendSubscribe(id, *Topics); });
  if (!built) *Subscriptions = std::move(before);
  return Sent(built, "SUBSCRIBE", id);
}

namespace {

// Index of the last entry with exactly aText, or -1.
int LastIndexOf(const TTaggedTextList &aList, const std::string &aText) {
  for (int i = aList.Count() - 1; i >= 0; --i)
    if (aList.Text(i) == aText) return i;
  return -1;
}

}  // namespace

TMQTTSendResult TMQTTClient::Unsubscribe(const std::string &aTopic) {
  if (aTopic.empty()) return {TMQTTSendStatus::EmptyTopic, 0};
  if (!CanSend()) {
    if (FAutoSubscribe) Unrecord(aTopic);
    return NotOnline("UNSUBSCRIBE", FAutoSubscribe);
  }
  const uint16_t id = ReserveID("UNSUBSCRIBE");
  if (id == 0) return {TMQTTSendStatus::NoFreeID, 0};  // aTopic may be the entry about to be deleted.
  const std::string topic = aTopic;
  // The entry leaves the list when the packet is sent, not when the UNSUBACK comes. Of several
  // equal entries only the last goes, unlike offline, where Unrecord removes them all.
  const int index = LastIndexOf(*Subscriptions, topic);
  uint32_t oldTag = 0;
  if (index >= 0) {
    oldTag = Subscriptions->Tag(index);
    Subscriptions->Delete(index);
  }
  const bool built = Kept(true, [&] { return Parser->SendUnsubscribe(id, topic); });
  // Goes back to its old index, so a packet that could not be built leaves the order of the list
  // unchanged.
  if (!built && index >= 0) Subscriptions->Insert(index, topic, oldTag);
  return Sent(built, "UNSUBSCRIBE", id);
}

TMQTTSendResult TMQTTClient::Unsubscribe(const TTaggedTextList *Topics) {
  if (!Topics) return {TMQTTSendStatus::NoTopics, 0};
  TTaggedTextList copy;
  Topics = Detached(Topics, Subscriptions.get(), copy);
  if (!CanSend()) {
    if (FAutoSubscribe)
      for (const TTaggedText &topic : *Topics) Unrecord(topic.Text);
    return NotOnline("UNSUBSCRIBE", FAutoSubscribe);
  }
  const uint16_t id = ReserveID("UNSUBSCRIBE");
  if (id == 0) return {TMQTTSendStatus::NoFreeID, 0};
  TTaggedTextList before = *Subscriptions;
  for (const TTaggedText &topic : *Topics) {
    // One entry goes per topic listed, so a topic named twice removes two equal entries if there
    // are that many.
    int index = LastIndexOf(*Subscriptions, topic.Text);
    if (index >= 0) Subscriptions->Delete(index);
  }
  const bool built = Kept(true, [&] { return Parser->SendUnsubscribe(id, *Topics); });
  if (!built) *Subscriptions = std::move(before);
  return Sent(built, "UNSUBSCRIBE", id);
}

bool TMQTTClient::Fits(uint16_t anID, TMQTTMessageType aReceived) {
  const TMQTTPacket *record = InFlight->GetPacket(anID);
  // An unknown identifier passes, so that RxPubRec still answers a late PUBREC with a PUBREL and
  // the broker can finish its side.
  if (!record) return true;
  const TMQTTMessageType awaited = Awaited(*record);
  if (awaited == aReceived || awaited == TMQTTMessageType::Reserved15) return true;
  // A QoS 2 PUBLISH acknowledged as QoS 1; a PUBREC repeated.
  if (aReceived == TMQTTMessageType::PubAck && awaited == TMQTTMessageType::PubRec) return true;
  if (aReceived == TMQTTMessageType::PubRec && awaited == TMQTTMessageType::PubComp) return true;
  Mon(std::string(MsgName(aReceived)) + " for Message " + Dec(anID) + " ignored: it awaits " + MsgName(awaited) + ".");
  if (OnAckMismatch) OnAckMismatch(this, anID, aReceived, awaited);
  return false;
}

void TMQTTClient::RxSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss) {
  if (!Fits(anID, TMQTTMessageType::SubAck)) return;
  // The filters as they were sent, named from the stored SUBSCRIBE.
  TTaggedTextList sent;
  // Must be read before DelPacket removes the record, because a SUBACK itself carries only return
  // codes in the order of the filters.
  if (const TMQTTPacket *record = InFlight->GetPacket(anID)) ReadTopicList(record->Msg.View(), sent);
  InFlight->DelPacket(anID);
  Mon("Message " + Dec(anID) + " disposed of.");
  const bool refusals = FConnectionProtocol == TMQTTProtocol::V311;
  const std::vector<uint8_t> codes = Parser->RxReturnCodes();
  struct TOutcome {
    std::string Filter;
    bool Granted;
    TMQTTQOSType Qos;
    TMQTTQOSType Requested;
  };
  std::vector<TOutcome> outcomes;
  // The list first, the reports after: their handlers may change the list.
  for (size_t i = 0; i < Qoss.size(); ++i) {
    const bool refused = refusals && i < codes.size() && codes[i] == SubAckRefused;
    std::string filter = i < static_cast<size_t>(sent.Count()) ? sent.Text(static_cast<int>(i)) : std::string();
    const TMQTTQOSType requested =
        i < static_cast<size_t>(sent.Count()) ? SubscriptionTag::Qos(sent.Tag(static_cast<int>(i))) : Qoss[i];
    // Only pending tags are granted (identifier 0 would match the others).
    for (int k = Subscriptions->Count() - 1; k >= 0 && i <= SubscriptionTag::LastTrackedPosition; --k) {
      // Identifier and position must both match: for SUBSCRIBE 7, the code at i = 1 settles only
      // the entries tagged 7 with position 1. An entry subscribed again since then carries another
      // identifier and is left waiting.
      if (!SubscriptionTag::AwaitsSubAck(Subscriptions->Tag(k), anID, static_cast<uint32_t>(i))) continue;
      // Falls back on the list when the stored SUBSCRIBE is gone or shorter than the SUBACK. A
      // code that still has no filter is skipped, as there is nothing to name in a report.
      if (filter.empty()) filter = Subscriptions->Text(k);
      if (refused)
        Subscriptions->Delete(k);
      else
        Subscriptions->SetTag(k, SubscriptionTag::Granted(static_cast<uint32_t>(Qoss[i])));
    }
    if (filter.empty()) continue;
    // A refused filter leaves the list, so that AutoSubscribe does not ask
    // for it again; unless another SUBSCRIBE of it still awaits its SUBACK.
    if (refused) {
      for (int k = Subscriptions->Count() - 1; k >= 0; --k) {
        // The SUBSCRIBE just answered has already left InFlight, so its own entries no longer
        // count as pending; an entry survives only if a different SUBSCRIBE is still in flight.
        const uint16_t pendingID = SubscriptionTag::ID(Subscriptions->Tag(k));
        if (Subscriptions->Text(k) == filter && (pendingID == 0 || !InFlight->GetPacket(pendingID)))
          Subscriptions->Delete(k);
      }
    }
    outcomes.push_back({std::move(filter), !refused, refused ? TMQTTQOSType::AtMostOnce : Qoss[i], requested});
  }
  for (const TOutcome &o : outcomes) {
    if (!o.Granted) Mon("Subscription to " + o.Filter + " refused.");
    if (o.Granted && o.Qos < o.Requested) {
      Mon("Subscription to " + o.Filter + " granted at QoS " + Dec(static_cast<uint8_t>(o.Qos)) + ", not " +
          Dec(static_cast<uint8_t>(o.Requested)) + ".");
      if (OnSubscriptionDowngraded) OnSubscriptionDowngraded(this, o.Filter, o.Requested, o.Qos);
    }
    if (OnSubscription) OnSubscription(this, o.Filter, o.Granted, o.Qos);
  }
}

void TMQTTClient::RxUnsubAck(uint16_t anID) {
  if (!Fits(anID, TMQTTMessageType::UnsubAck)) return;
  // Only the identifier is freed here; Unsubscribe has already changed the list.
  InFlight->DelPacket(anID);
  Mon("Message " + Dec(anID) + " disposed of.");
}

void TMQTTClient::RxPubAck(uint16_t anID) {
  if (!Fits(anID, TMQTTMessageType::PubAck)) return;
  const TMQTTPacket *record = InFlight->GetPacket(anID);
  // Both facts are read before DelPacket, after which the record must not be used. A repeated
  // PUBACK finds no record, so OnDelivered is not raised twice.
  const bool delivered = OnDelivered && IsPublish(record);
  const bool asQos1 = IsPublish(record) && Awaited(*record) == TMQTTMessageType::PubRec;
  InFlight->DelPacket(anID);
  Mon("ACK Message " + Dec(anID) + " disposed of.");
  if (asQos1) Mon("Message " + Dec(anID) + " acknowledged by the broker as QoS 1.");
  if (delivered) OnDelivered(this, anID);
}

void TMQTTClient::RxPubComp(uint16_t anID) {
  if (!Fits(anID, TMQTTMessageType::PubComp)) return;
  // Tested before the record is deleted; a PUBCOMP for an unknown identifier raises no
  // OnDelivered.
  const bool delivered = OnDelivered && IsPublish(InFlight->GetPacket(anID));
  InFlight->DelPacket(anID);
  Mon("COMP Message " + Dec(anID) + " disposed of.");
  if (delivered) OnDelivered(this, anID);
}

void TMQTTClient::RxPubRec(uint16_t anID) {
  if (!Fits(anID, TMQTTMessageType::PubRec)) return;
  if (TMQTTPacket *record = InFlight->GetPacket(anID)) {
    // The wait for the PUBCOMP starts afresh, but Retries is kept, so the PUBLISH and its PUBREL
    // share one retry limit.
    record->Counter = RetryTime();
    if (record->Stage() == TMQTTPacketStage::AwaitingAck) {
      // Moves the record to its second stage, where RetransmitScan repeats the PUBREL instead of
      // the PUBLISH.
      record->Publishing = false;
      Mon("REC Message " + Dec(anID) + " recorded.");
    } else {
      Mon("REC Message " + Dec(anID) + " already recorded.");
    }
  } else {
    Mon("REC Message " + Dec(anID) + " not found.");
  }
  Parser->SendPubRel(anID, false);
}

void TMQTTClient::RxPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage) {
  // Copied from the codec before sending or delivering, since handlers can call back into the
  // client.
  const TMQTTQOSType qos = Parser->RxQos;
  const bool retain = Parser->RxRetain;
  switch (qos) {
    case TMQTTQOSType::AtMostOnce: Deliver(aTopic, aMessage, TMQTTQOSType::AtMostOnce, retain, 0); break;
    case TMQTTQOSType::AtLeastOnce:
      // Goes out before the delivery, so a handler that closes the connection cannot hold the
      // acknowledgement back.
      Parser->SendPubAck(anID);
      Deliver(aTopic, aMessage, TMQTTQOSType::AtLeastOnce, retain, anID);
      break;
    case TMQTTQOSType::ExactlyOnce:
      // A repeat of a message still held is acknowledged again but not stored again, so the PUBREL
      // delivers it once.
      if (Releasables->GetMsg(anID)) {
        Parser->SendPubRec(anID);
        Mon("Message " + Dec(anID) + " already stored.");
      } else if (RoomToHold(aTopic.size() + aMessage.size())) {
        Parser->SendPubRec(anID);
        Releasables->AddMsg(anID, aTopic, aMessage, TMQTTQOSType::ExactlyOnce, 0, 0, retain);
        FHeldBytes += aTopic.size() + aMessage.size();
        Mon("Message " + Dec(anID) + " stored and idle.");
      } else {
        // Not acknowledged: the broker keeps it and may send it again.
        Mon("Message " + Dec(anID) + " not stored: held QoS 2 messages would pass " + std::to_string(FMaxHeldBytes) +
            " bytes; closing the connection.");
        bool closeClient = true;
        if (OnFailure) OnFailure(this, 2, closeClient);
        if (closeClient) {
          FailAttempt(TLinkError::Network, "the broker sent more QoS 2 messages than may be held");
          CloseConnection();
        }
      }
      break;
    default: break;
  }
}

void TMQTTClient::Deliver(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetained,
                          uint16_t anID) {
  if (!OnMsg) return;
  // A handler may publish, and a local bounce deliver, before it returns.
  const uint16_t outer = std::exchange(FMsgID, anID);
  OnMsg(this, aTopic, aMessage, aQos, aRetained);
  FMsgID = outer;
}

void TMQTTClient::RxPubRel(uint16_t anID) {
  if (TMQTTMessage *record = Releasables->GetMsg(anID)) {
    // Handlers may call back into the client; work on copies.
    const std::string topic = record->Topic;
    const std::string message = record->Message;
    const TMQTTQOSType qos = record->Qos;
    const bool retained = record->Retained;
    Mon("REL Message " + Dec(anID) + " publishing @ " + QOSName(qos));
    Deliver(topic, message, qos, retained, anID);
    // The handler may have emptied or changed the store, so the record is looked up again and the
    // old pointer only compared, not followed, before it is removed.
    if (Releasables->GetMsg(anID) == record) {
      Releasables->Remove(record);
      // Subtracts no more than is counted: 15 bytes off a total of 10 gives 0 instead of wrapping
      // to a huge number that would block further messages.
      FHeldBytes -= std::min<uint64_t>(FHeldBytes, topic.size() + message.size());
    }
    Mon("REL Message " + Dec(anID) + " removed from storage.");
  } else {
    Mon("REL Message " + Dec(anID) + " has been already removed from storage.");
  }
  // Also sent when nothing is held under the identifier, so a broker that missed the first PUBCOMP
  // and repeats its PUBREL can complete the exchange.
  Parser->SendPubComp(anID);
}

void TMQTTClient::RetransmitScan() {
  InFlight->VisitBackward([this](TMQTTPacket *record) {
    // Countdowns stand still while the link is down, so nothing is re-sent
    // into the void; nothing at all once a handler has closed or switched off.
    if (!Link->Up() || FClosing) return;
    if (record->Idle()) return;
    // One tick per scan: a Counter of 50 reaches 0 on the 50th scan, about 5 seconds on, and only
    // then is the packet due.
    if (--record->Counter > 0) return;
    ++record->Retries;
    const uint16_t id = record->ID;
    const int32_t retries = record->Retries;
    // With MaxRetries 3, the first three expiries send the packet again and the fourth gives it
    // up.
    if (retries > MaxRetries()) {
      if (OnGivenUp) OnGivenUp(this, id);
      bool closeClient = true;
      if (OnFailure) OnFailure(this, 1, closeClient);
      if (closeClient) CloseConnection();
      return;
    }
    if (record->Stage() == TMQTTPacketStage::AwaitingAck) {
      // Takes ownership of the packet, so its bytes stay valid while DoSend writes them and stores
      // a new record under the same identifier.
      std::unique_ptr<TMQTTPacket> old = InFlight->Remove(record);
      Mon("Message " + Dec(id) + " disposed of..");
      Mon("Re-issuing Message " + Dec(id) + " Retry " + std::to_string(retries));
      SetDup(old->Msg, DupOnResend(PacketType(old->Msg.View()), FConnectionProtocol));
      // Handlers of the lines above may have brought the link down. The packet is then put back
      // with its retry count instead of being lost, to wait for the next connection.
      if (Link->Up())
        DoSend(id, retries, old->Msg, true);
      else
        InFlight->AddPacket(id, old->Msg, static_cast<uint32_t>(retries), RetryTime());
    } else {
      // The record stays in place in this stage, since PUBREL is built anew from the identifier;
      // only its countdown restarts.
      record->Counter = RetryTime();
      Mon("Re-issuing PUBREL Message " + Dec(id) + " Retry " + std::to_string(retries));
      Parser->SendPubRel(id, DupOnResend(TMQTTMessageType::PubRel, FConnectionProtocol));
    }
  });
}
