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
    case ActionIndex<TOpenLink>:
    case ActionIndex<TFailure>: return true;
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
  for (uint32_t id = ConnectTimer; id <= ConnAckTimer; ++id) Timers->StopTimer(id);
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
  const uint64_t epoch = FSession.Epoch();
  for (;;) {
    for (TAction &action : aStep.Actions)
      if (FSession.Epoch() == epoch || !ConnectionIO(action)) Carry(aStep, action);
    const bool more = aStep.More && FSession.Epoch() == epoch;
    FSession.Recycle(aStep);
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
      Timers->StartTimer(static_cast<uint32_t>(t.Timer), t.PeriodMs);
      break;
    }
    case ActionIndex<TStopTimer>: Timers->StopTimer(static_cast<uint32_t>(std::get<TStopTimer>(anAction).Timer)); break;
    case ActionIndex<TOpenLink>: OpenLink(); break;
    case ActionIndex<TCloseLink>: Link->Close(); break;
    case ActionIndex<TMonitor>: Mon(std::get<TMonitor>(anAction).Line); break;
    case ActionIndex<TDeliver>: {
      if (!OnMsg) break;
      const TDeliver &m = std::get<TDeliver>(anAction);
      // A handler may publish, and a local bounce deliver, before it returns.
      const uint16_t outer = std::exchange(FMsgID, m.ID);
      const TProperties *outerProperties = std::exchange(FMsgProperties, m.Properties.get());
      OnMsg(this, m.Topic, m.Payload, QosOf(m.Qos), m.Retain);
      FMsgID = outer;
      FMsgProperties = outerProperties;
      break;
    }
    case ActionIndex<TEnableChanged>:
      if (OnEnableChange) OnEnableChange(this);
      break;
    case ActionIndex<TConnAckReceived>: {
      TConnAckReceived &c = std::get<TConnAckReceived>(anAction);
      FReason = std::move(c.Reason);
      if (OnConnAck) OnConnAck(this, c.Code, c.SessionPresent);
      break;
    }
    case ActionIndex<TWentOnline>:
      if (OnOnline) OnOnline(this);
      break;
    case ActionIndex<TWentOffline>: {
      TWentOffline &o = std::get<TWentOffline>(anAction);
      FReason = std::move(o.Reason);
      if (OnOffline) OnOffline(this, o.Graceful);
      break;
    }
    case ActionIndex<TConnectFailed>: {
      TConnectFailed &f = std::get<TConnectFailed>(anAction);
      FReason = std::move(f.Reason);
      if (OnConnectFailed) OnConnectFailed(this, f.Cause, f.Text);
      break;
    }
    case ActionIndex<TDelivered>:
      if (OnDelivered) OnDelivered(this, std::get<TDelivered>(anAction).ID);
      break;
    case ActionIndex<TGivenUp>: {
      TGivenUp &g = std::get<TGivenUp>(anAction);
      FReason = std::move(g.Reason);
      if (OnGivenUp) OnGivenUp(this, g.ID, g.Status);
      break;
    }
    case ActionIndex<TSubscriptionOutcome>: {
      TSubscriptionOutcome &s = std::get<TSubscriptionOutcome>(anAction);
      FReason = std::move(s.Reason);
      if (OnSubscription) OnSubscription(this, s.Filter, s.Granted, QosOf(s.Qos));
      break;
    }
    case ActionIndex<TSubscriptionDowngrade>: {
      const TSubscriptionDowngrade &d = std::get<TSubscriptionDowngrade>(anAction);
      if (OnSubscriptionDowngraded) OnSubscriptionDowngraded(this, d.Filter, QosOf(d.Requested), QosOf(d.Granted));
      break;
    }
    case ActionIndex<TAckMismatch>: {
      const TAckMismatch &m = std::get<TAckMismatch>(anAction);
      if (OnAckMismatch) OnAckMismatch(this, m.ID, TypeOf(m.Received), TypeOf(m.Awaited));
      break;
    }
    case ActionIndex<TFailure>: {
      bool closeClient = true;
      if (OnFailure) OnFailure(this, std::get<TFailure>(anAction).Reason, closeClient);
      Prepare();
      Carry(FSession.AnswerFailure(closeClient));
      break;
    }
    case ActionIndex<TUnsubscriptionOutcome>: {
      TUnsubscriptionOutcome &u = std::get<TUnsubscriptionOutcome>(anAction);
      FReason = std::move(u.Reason);
      if (OnUnsubscription) OnUnsubscription(this, u.Filter, u.Removed);
      break;
    }
    case ActionIndex<TBrokerDisconnect>:
      FReason = std::move(std::get<TBrokerDisconnect>(anAction).Reason);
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
    // The failed attempt it is, so that the next one gets scheduled.
    Carry(FSession.LinkDown(TLinkError::None, {}));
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
