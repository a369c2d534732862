#include "CliSession.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdio>

#include "AsioLink.h"
#include "AsioMQTTClient.h"
#include "CliFormat.h"
#include "CliText.h"
#include "MQTTReasonCodes.h"

namespace {

TLinkTarget LinkOptionsOf(const TCliOptions &anOptions) {
  TLinkTarget link;
  link.Tls = anOptions.Tls;
  link.WebSocket = anOptions.WebSocket;
  link.WsPath = anOptions.WsPath;
  link.Proxy = anOptions.Proxy;
  return link;
}

// One diagnostic line; text from outside in it cannot steer the terminal.
void WriteLine(const std::string &aLine) {
  std::string line = CliEscaped(aLine) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

TCliSession::TCliSession(const TCliOptions &anOptions)
    : FOptions(anOptions),
      FClient(NewAsioMQTTClient(FContext, LinkOptionsOf(anOptions))),
      FSignals(FContext),
      FKeepRunning(FContext.get_executor()),
      FConnectTimer(FContext, [this] { ConnectTimedOut(); }),
      FLeaveGuard(FContext, [this] { Leave(); }) {
  TMQTTClient &c = *FClient;
  c.SetHost(FOptions.Host);
  c.SetPort(FOptions.Port);
  c.SetUsername(FOptions.Username);
  c.SetPassword(FOptions.Password);
  c.SetClientID(FOptions.ClientID);
  c.SetKeepAlive(FOptions.KeepAlive);
  c.SetMaxRetries(FOptions.MaxRetries);
  c.SetRetryTime(FOptions.RetryTime);
  c.SetClean(FOptions.Clean);
  c.SetProtocol(FOptions.Protocol);
  // A broker gone silent ends the run (exit 4) rather than leaving it hanging.
  c.SetKeepAliveWatch(true);
  // The run's own connect timer alone bounds the wait for CONNACK: a second
  // timer of the same length would race it for which cause is reported.
  c.SetConnAckTimeout(0);
  c.SetBroker(false);
  c.SetAutoSubscribe(false);
  c.SetLocalBounce(false);
  // A one-shot call from a script: no pause before the first attempt.
  c.SetFirstAttemptDelay(0);
  if (!FOptions.WillTopic.empty())
    c.SetWill(FOptions.WillTopic, FOptions.WillPayload, static_cast<TMQTTQOSType>(FOptions.WillQos),
              FOptions.WillRetain);
  if (Version5()) {
    c.SetConnectProperties(FOptions.ConnectProperties);
    c.SetWillProperties(FOptions.WillProperties);
    c.SetDisconnectReason(0, FOptions.DisconnectProperties);
  }

  // Without -d the client makes no monitor lines at all.
  if (FOptions.Debug) c.OnMon = [this](TMQTTClient *, const std::string &aLine) { WriteLine(aLine); };
  c.OnEvent = [this](TMQTTClient *, const TMQTTEvent &anEvent) { Handle(anEvent); };
  c.OnBytesWritten = [this](TMQTTClient *) {
    if (FFinishing)
      TryLeave();
    else
      BytesWritten();
  };
  c.OnFailure = [this](TMQTTClient *, int32_t aReason, bool &) {
    Say(FailureReasonText(static_cast<uint8_t>(aReason)));
    Finish(ceFailure);
  };

  FConnectTimer.SetInterval(std::chrono::seconds(FOptions.ConnectTimeout));
  // The link gives queued bytes a limited time to leave before it cuts the
  // connection; this only covers a close that never reports back.
  FLeaveGuard.SetInterval(std::chrono::milliseconds(TAsioLink::FlushTimeoutMs + 1000));
  FSignals.OnReceived = [this](int aSignal) {
    if (!FFinishing) Interrupted(aSignal);
  };
}

TCliSession::~TCliSession() = default;

void TCliSession::Handle(const TMQTTEvent &anEvent) {
  using namespace pelko::mqtt;
  switch (anEvent.index()) {
    case EventIndex<TConnAckReceived>: ConnAck(std::get<TConnAckReceived>(anEvent)); break;
    case EventIndex<TBrokerDisconnect>: BrokerDisconnect(std::get<TBrokerDisconnect>(anEvent)); break;
    case EventIndex<TGivenUp>: GivenUp(std::get<TGivenUp>(anEvent)); break;
    case EventIndex<TConnectFailed>: ConnectFailed(std::get<TConnectFailed>(anEvent)); break;
    case EventIndex<TWentOnline>: WentOnline(); break;
    case EventIndex<TWentOffline>: WentOffline(); break;
    case EventIndex<TDeliver>: Deliver(std::get<TDeliver>(anEvent)); break;
    case EventIndex<TDelivered>:
      if (!FFinishing) Delivered(std::get<TDelivered>(anEvent).ID);
      break;
    case EventIndex<TSubscriptionOutcome>:
      if (!FFinishing) Subscription(std::get<TSubscriptionOutcome>(anEvent));
      break;
    case EventIndex<TUnsubscriptionOutcome>:
      if (!FFinishing) Unsubscription(std::get<TUnsubscriptionOutcome>(anEvent));
      break;
    default: break;  // monitor lines and failures come through OnMon and OnFailure
  }
}

void TCliSession::ConnAck(const pelko::mqtt::TConnAckReceived &aConnAck) {
  FConnAckProperties = aConnAck.Reason.Properties;
  if (aConnAck.Code == 0 || FFinishing) return;
  // The client switches itself off; with -d its monitor line has said so
  // (at version 5 without the broker's reason string).
  if (Version5()) {
    const auto *elsewhere = FConnAckProperties ? &FConnAckProperties->ServerReference : nullptr;
    WriteLine("Connection refused" + ReasonText(aConnAck.Reason) +
              (elsewhere && *elsewhere ? "; the broker refers to " + **elsewhere : ""));
  } else if (!FOptions.Debug) {
    WriteLine("Connection " + ConnAckCodeText(aConnAck.Code));
  }
  Finish(ceRefused);
}

void TCliSession::BrokerDisconnect(const pelko::mqtt::TBrokerDisconnect &aDisconnect) {
  if (FFinishing) return;
  // The broker wants us gone (taken over, shutting down, not authorized
  // ...): coming back at once would not help.
  Say("the broker disconnected" + ReasonText(aDisconnect.Reason));
  Finish(ceFailure);
}

void TCliSession::GivenUp(const pelko::mqtt::TGivenUp &aGivenUp) {
  using pelko::mqtt::TMQTTStatus;
  // Ran out of retries: OnFailure follows. A failure code ends the flow here.
  if (FFinishing || aGivenUp.Status == TMQTTStatus::NoAcknowledgement) return;
  if (aGivenUp.Status == TMQTTStatus::PublishRefused) {
    Refused(aGivenUp.ID, aGivenUp.Reason);
    return;
  }
  // The session lost or the message no longer fits the connection: never delivered.
  Say("message " + std::to_string(aGivenUp.ID) +
      " not delivered: " + std::string(pelko::mqtt::StatusText(aGivenUp.Status)));
  Finish(ceFailure);
}

void TCliSession::ConnectFailed(const pelko::mqtt::TConnectFailed &aFailure) {
  FLastFailure = aFailure.Text;
  // No new attempt mends a failed TLS check or a refused WebSocket
  // upgrade: end now, not at the timeout.
  if ((aFailure.Cause == TLinkError::Tls || aFailure.Cause == TLinkError::Upgrade) && !FFinishing) {
    Say("not online: " + aFailure.Text + " (" + Where() + ")");
    Finish(ceNotOnline);
  }
}

void TCliSession::WentOnline() {
  FConnectTimer.Stop();
  static const pelko::mqtt::TProperties none;
  if (!FFinishing) Online(FConnAckProperties ? *FConnAckProperties : none);
}

void TCliSession::WentOffline() {
  if (FFinishing) {
    FAwaitOffline = false;
    Post([this] { TryLeave(); });
  } else {
    Offline();
  }
}

void TCliSession::Deliver(const pelko::mqtt::TDeliver &aMessage) {
  if (FFinishing) return;
  static const pelko::mqtt::TProperties none;
  const pelko::mqtt::TProperties &properties = aMessage.Properties ? *aMessage.Properties : none;
  if (FOptions.Debug && !properties.Empty())
    WriteLine("Properties of the message on \"" + aMessage.Topic + "\": " + PropertiesJson(properties));
  Message(aMessage, properties);
}

void TCliSession::Start() {
  FConnectTimer.Start();
  FClient->Activate(true);
}

int TCliSession::Run() {
  FContext.run();
  return FStatus;
}

void TCliSession::Post(std::function<void()> aThen) { boost::asio::post(FContext, std::move(aThen)); }

void TCliSession::After(std::chrono::milliseconds aDelay, std::function<void()> aThen) {
  // The timer counts in nanoseconds: a century at most.
  constexpr std::chrono::milliseconds Longest = std::chrono::hours(24 * 365 * 100);
  auto timer = std::make_shared<boost::asio::steady_timer>(FContext, std::min(aDelay, Longest));
  timer->async_wait([timer, then = std::move(aThen)](const boost::system::error_code &anError) {
    if (!anError) then();
  });
}

void TCliSession::ConnectTimedOut() {
  std::string cause;
  if (FClient->AwaitingConnAck())
    cause = ": no answer to CONNECT";
  else if (!FLastFailure.empty())
    cause = ": " + FLastFailure;
  Say("not online within " + std::to_string(FOptions.ConnectTimeout) + " s" + cause + " (" + Where() + ")");
  Finish(ceNotOnline);
}

std::string TCliSession::Where() const {
  std::string where = FOptions.Host + " port " + std::to_string(FOptions.Port);
  if (FOptions.WebSocket) where += ", WebSocket path " + FOptions.WsPath;
  return where;
}

void TCliSession::Say(const std::string &aText) { WriteLine("pelko-mqtt: " + aText); }

std::string TCliSession::ReasonText(const TMQTTReason &aReason) {
  if (aReason.Code == 0 && aReason.String.empty()) return {};
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(aReason.Code));
  const std::string name = aReason.Name();
  return ": " + (name.empty() ? std::string("reason code ") + code : name + " (" + code + ")") +
         (aReason.String.empty() ? std::string() : ": " + aReason.String);
}

void TCliSession::Finish(int aStatus) {
  if (FFinishing) return;
  FFinishing = true;
  FStatus = aStatus;
  FConnectTimer.Stop();
  // Not from inside the client's own processing: a QoS 2 PUBCOMP, for
  // instance, still has to follow the message being handled.
  Post([this] { SwitchOff(); });
}

void TCliSession::SwitchOff() {
  FCutBefore = FClient->BytesCut();
  FAwaitOffline = FClient->Online();
  FClient->Activate(false);
  FSwitchedOff = true;
  FLeaveGuard.Start();
  TryLeave();
}

void TCliSession::TryLeave() {
  if (FSwitchedOff && !FAwaitOffline && FClient->BytesToWrite() == 0) Leave();
}

void TCliSession::Leave() {
  if (FLeft) return;
  FLeft = true;
  FLeaveGuard.Stop();
  const uint64_t unsent = FClient->BytesToWrite() + (FClient->BytesCut() - FCutBefore);
  if (unsent > 0 && FStatus == ceSuccess) {
    Say("the connection was closed with " + std::to_string(unsent) + " bytes not sent");
    FStatus = ceFailure;
  }
  FKeepRunning.reset();
  FContext.stop();
}
