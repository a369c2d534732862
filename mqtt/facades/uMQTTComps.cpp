#include "uMQTTComps.h"

#include <utility>

using namespace pelko::mqtt;

namespace {

// The component's enumerations are the packet values' own; a level given
// from outside keeps its two low bits, as on the wire.
TQos QosOf(TQos aQos) { return static_cast<TQos>(static_cast<uint8_t>(aQos) & 3u); }
TMQTTMessageType TypeOf(TPacketType aType) { return aType; }

// I/O of the connection a step was computed for: once a handler has closed
// or restarted the session it no longer applies. Everything else consumed
// the session's state and is carried out all the same.
bool ConnectionIO(const TAction &anAction) {
  switch (anAction.index()) {
    case ActionIndex<TWrite>:
    case ActionIndex<TStartTimer>:
    case ActionIndex<TStopTimer>:
    case ActionIndex<TOpenLink>: return true;
    case ActionIndex<TEvent>: return ActionAs<TFailure>(anAction) != nullptr;
    default: return false;
  }
}

}  // namespace

TMQTTClient::TMQTTClient(std::unique_ptr<TMQTTLink> aLink, std::unique_ptr<TMQTTTimerHost> aTimers)
    : Link(std::move(aLink)), Timers(std::move(aTimers)) {
  Timers->OnTimer = [this](TMQTTTimerHost *, uint32_t anID) {
    Prepare();
    Carry(FSession.TimerFired(static_cast<TTimer>(anID)));
  };
  Link->OnUp = [this] { LinkUp(); };
  // The bytes go straight to the decoder, which copies a payload once into its value.
  Link->OnReceived = [this](std::string_view aBytes) {
    // The rest of a read belongs to the connection it came on: a handler
    // that closes or restarts the session ends the read.
    const uint64_t epoch = FSession.Epoch();
    while (FSession.Epoch() == epoch) {
      Prepare();
      TStep step = FSession.BytesReceived(aBytes);
      aBytes.remove_prefix(step.Taken);
      Carry(std::move(step));
      if (aBytes.empty()) break;
    }
  };
  Link->OnDown = [this](TLinkError aCause, const std::string &aText) {
    Prepare();
    Carry(FSession.LinkDown(aCause, aText));
  };
  Link->OnBytesWritten = [this] {
    if (OnBytesWritten) OnBytesWritten(this);
  };
}

TMQTTClient::~TMQTTClient() {
  for (uint32_t id = TimerID(FirstTimer); id <= TimerID(LastTimer); ++id) Timers->StopTimer(id);
  Timers->OnTimer = nullptr;
  // Nothing of the link may reach a client being torn down; the link, torn
  // down with it, cuts the connection without a report.
  Link->OnReceived = nullptr;
  Link->OnUp = nullptr;
  Link->OnDown = nullptr;
  Link->OnBytesWritten = nullptr;
}

// --- Carrying out the session's actions

void TMQTTClient::Prepare() {
  FSession.SetLinkAlive(Link->Up());
  FSession.SetLinkBacklog(Link->BytesToWrite());
  // Lines nobody reads are not made.
  Options().MonitorLines = static_cast<bool>(OnMon);
}

void TMQTTClient::Carry(TStep aStep) {
  for (;;) {
    const uint64_t epoch = FSession.Epoch();
    for (TAction &action : aStep.Actions)
      if (FSession.Epoch() == epoch || !ConnectionIO(action)) Carry(aStep, action);
    const bool current = FSession.Epoch() == epoch;
    const bool more = aStep.More && current;
    const TFailure *failure = aStep.AwaitsAnswer && current ? ActionAs<TFailure>(aStep.Actions.back()) : nullptr;
    const int32_t reason = failure ? failure->Reason : 0;
    FSession.Recycle(aStep);
    if (failure) {
      // The one point where a failure is decided: closed unless the handler says otherwise.
      bool closeClient = true;
      if (OnFailure) OnFailure(this, reason, closeClient);
      Prepare();
      aStep = FSession.AnswerFailure(closeClient);
      continue;
    }
    if (!more) return;
    Prepare();
    aStep = FSession.Continue();
  }
}

void TMQTTClient::Carry(const TStep &aStep, TAction &anAction) {
  switch (anAction.index()) {
    case ActionIndex<TWrite>: Link->Write(aStep.Bytes(std::get<TWrite>(anAction))); break;
    case ActionIndex<TStartTimer>: {
      const TStartTimer &t = std::get<TStartTimer>(anAction);
      Timers->StartTimer(TimerID(t.Timer), t.PeriodMs);
      break;
    }
    case ActionIndex<TStopTimer>: Timers->StopTimer(TimerID(std::get<TStopTimer>(anAction).Timer)); break;
    case ActionIndex<TOpenLink>: OpenLink(); break;
    case ActionIndex<TCloseLink>: Link->Close(); break;
    case ActionIndex<TEvent>: {
      TEvent &event = std::get<TEvent>(anAction);
      if (OnEvent) OnEvent(this, event);
      Raise(event);
      break;
    }
    default: break;
  }
}

void TMQTTClient::Raise(TEvent &anEvent) {
  switch (anEvent.index()) {
    case EventIndex<TMonitor>: Mon(std::get<TMonitor>(anEvent).Line); break;
    case EventIndex<TDeliver>: {
      if (!OnMsg) break;
      const TDeliver &m = std::get<TDeliver>(anEvent);
      // A handler may publish, and a local bounce deliver, before it returns.
      const uint16_t outer = std::exchange(FMsgID, m.ID);
      const TProperties *outerProperties = std::exchange(FMsgProperties, m.Properties.get());
      OnMsg(this, m.Topic, m.Payload, QosOf(m.Qos), m.Retain);
      FMsgID = outer;
      FMsgProperties = outerProperties;
      break;
    }
    case EventIndex<TEnableChanged>:
      if (OnEnableChange) OnEnableChange(this);
      break;
    case EventIndex<TConnAckReceived>: {
      TConnAckReceived &c = std::get<TConnAckReceived>(anEvent);
      FReason = std::move(c.Reason);
      if (OnConnAck) OnConnAck(this, c.Code, c.SessionPresent);
      break;
    }
    case EventIndex<TWentOnline>:
      if (OnOnline) OnOnline(this);
      break;
    case EventIndex<TWentOffline>: {
      TWentOffline &o = std::get<TWentOffline>(anEvent);
      FReason = std::move(o.Reason);
      if (OnOffline) OnOffline(this, o.Graceful);
      break;
    }
    case EventIndex<TConnectFailed>: {
      TConnectFailed &f = std::get<TConnectFailed>(anEvent);
      FReason = std::move(f.Reason);
      if (OnConnectFailed) OnConnectFailed(this, f.Cause, f.Status, f.Text);
      break;
    }
    case EventIndex<TDelivered>:
      if (OnDelivered) OnDelivered(this, std::get<TDelivered>(anEvent).ID);
      break;
    case EventIndex<TGivenUp>: {
      TGivenUp &g = std::get<TGivenUp>(anEvent);
      FReason = std::move(g.Reason);
      if (OnGivenUp) OnGivenUp(this, g.ID, g.Status);
      break;
    }
    case EventIndex<TSubscriptionOutcome>: {
      TSubscriptionOutcome &s = std::get<TSubscriptionOutcome>(anEvent);
      FReason = std::move(s.Reason);
      if (OnSubscription) OnSubscription(this, s.Filter, s.Granted, QosOf(s.Qos));
      break;
    }
    case EventIndex<TSubscriptionDowngrade>: {
      const TSubscriptionDowngrade &d = std::get<TSubscriptionDowngrade>(anEvent);
      if (OnSubscriptionDowngraded) OnSubscriptionDowngraded(this, d.Filter, QosOf(d.Requested), QosOf(d.Granted));
      break;
    }
    case EventIndex<TAckMismatch>: {
      const TAckMismatch &m = std::get<TAckMismatch>(anEvent);
      if (OnAckMismatch) OnAckMismatch(this, m.ID, TypeOf(m.Received), TypeOf(m.Awaited));
      break;
    }
    case EventIndex<TFailure>: break;  // decided once the step is carried out
    case EventIndex<TUnsubscriptionOutcome>: {
      TUnsubscriptionOutcome &u = std::get<TUnsubscriptionOutcome>(anEvent);
      FReason = std::move(u.Reason);
      if (OnUnsubscription) OnUnsubscription(this, u.Filter, u.Removed);
      break;
    }
    case EventIndex<TBrokerDisconnect>:
      FReason = std::move(std::get<TBrokerDisconnect>(anEvent).Reason);
      if (OnBrokerDisconnect) OnBrokerDisconnect(this);
      break;
    default: break;
  }
}

void TMQTTClient::OpenLink() {
  // The session has checked the port.
  TLinkTarget target = FLinkOptions;
  target.Host = Host();
  target.Port = static_cast<uint16_t>(Port());
  try {
    Link->Connect(target);
  } catch (...) {
    // A link that cannot start is the failed attempt: OnConnectFailed
    // reports it (NotConnected, network) and the next one gets scheduled.
    Carry(FSession.LinkDown(TLinkError::Network, {}));
  }
}

// --- The link's reports

void TMQTTClient::LinkUp() {
  if (FSession.State() != TConnectionState::Connecting) return;
  // One the broker assigned stays as it is.
  if (!FSession.ClientIDAssigned()) {
    std::string id = ClientID();
    if (id.empty()) id = "CID" + Link->LocalPort();
    if (OnClientID) OnClientID(this, id);
    // An identifier made up here is kept for later connections.
    SetClientID(id);
  }
  Prepare();
  Carry(FSession.LinkUp());
}

// --- Operations

TMQTTSendResult TMQTTClient::Result(TStep aStep) {
  const TMQTTSendResult result{aStep.Status, aStep.Status == TMQTTStatus::Ok ? aStep.ID : uint16_t{0}};
  Carry(std::move(aStep));
  return result;
}

TMQTTSendStatus TMQTTClient::Activate(bool Enable) {
  Prepare();
  return Result(FSession.Activate(Enable)).Status;
}

void TMQTTClient::Ping() {
  Prepare();
  Carry(FSession.Ping());
}

void TMQTTClient::Mon(const std::string &aStr) {
  if (OnMon) OnMon(this, aStr);
}

void TMQTTClient::SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain) {
  if (aTopic.empty() || aMessage.empty())
    Options().Will.reset();
  else
    Options().Will = TWill{aTopic, aMessage, QosOf(aQos), aRetain};
}

TMQTTSendResult TMQTTClient::Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                                     bool aRetain) {
  Prepare();
  return Result(FSession.Publish(aTopic, aMessage, QosOf(aQos), aRetain));
}

TMQTTSendResult TMQTTClient::Subscribe(const std::string &aTopic, TMQTTQOSType aQos) {
  Prepare();
  return Result(FSession.Subscribe(aTopic, QosOf(aQos)));
}

TMQTTSendResult TMQTTClient::Subscribe(const TTaggedTextList *Topics) {
  if (!Topics) return {TMQTTSendStatus::NoTopics, 0};
  std::vector<TSubscription> filters;
  filters.reserve(static_cast<size_t>(Topics->Count()));
  for (const TTaggedText &t : *Topics) filters.push_back({t.Text, static_cast<TQos>(t.Tag & 3u)});
  Prepare();
  return Result(FSession.Subscribe(filters));
}

TMQTTSendResult TMQTTClient::Unsubscribe(const std::string &aTopic) {
  Prepare();
  return Result(FSession.Unsubscribe(aTopic));
}

TMQTTSendResult TMQTTClient::Unsubscribe(const TTaggedTextList *Topics) {
  if (!Topics) return {TMQTTSendStatus::NoTopics, 0};
  std::vector<std::string> filters;
  filters.reserve(static_cast<size_t>(Topics->Count()));
  for (const TTaggedText &t : *Topics) filters.push_back(t.Text);
  Prepare();
  return Result(FSession.Unsubscribe(filters));
}

TMQTTSendResult TMQTTClient::Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                                     bool aRetain, const TProperties &aProperties) {
  Prepare();
  return Result(FSession.Publish(aTopic, aMessage, QosOf(aQos), aRetain, aProperties));
}

TMQTTSendResult TMQTTClient::Subscribe(const std::vector<TSubscription> &aFilters, const TProperties &aProperties) {
  Prepare();
  return Result(FSession.Subscribe(aFilters, aProperties));
}

TMQTTSendResult TMQTTClient::Unsubscribe(const std::vector<std::string> &aFilters, const TProperties &aProperties) {
  Prepare();
  return Result(FSession.Unsubscribe(aFilters, aProperties));
}

const TProperties &TMQTTClient::MsgProperties() const {
  static const TProperties none;
  return FMsgProperties ? *FMsgProperties : none;
}
