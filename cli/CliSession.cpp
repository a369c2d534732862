#include "CliSession.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "CliFormat.h"
#include "CliText.h"
#include "MQTTReasonCodes.h"
#include "QtLink.h"
#include "QtMQTTClient.h"

namespace {

// One diagnostic line; text from outside in it cannot steer the terminal.
void WriteLine(const std::string &aLine) {
  std::string line = CliEscaped(aLine) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

TCliSession::TCliSession(const TCliOptions &anOptions) : FOptions(anOptions), FClient(NewQtMQTTClient()) {
  TMQTTClient &c = *FClient;
  TLinkTarget link;
  link.Tls = FOptions.Tls;
  link.WebSocket = FOptions.WebSocket;
  link.WsPath = FOptions.WsPath;
  c.SetLinkOptions(link);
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
  c.OnConnAck = [this](TMQTTClient *Sender, uint8_t aCode, bool) {
    if (aCode == 0 || FFinishing) return;
    // The client switches itself off; with -d its monitor line has said so
    // (at version 5 without the broker's reason string).
    if (Version5()) {
      const auto &elsewhere = Sender->ConnAckProperties().ServerReference;
      WriteLine("Connection refused" + ReasonText() + (elsewhere ? "; the broker refers to " + *elsewhere : ""));
    } else if (!FOptions.Debug) {
      WriteLine("Connection " + ConnAckCodeText(aCode));
    }
    Finish(ceRefused);
  };
  c.OnBrokerDisconnect = [this](TMQTTClient *) {
    if (FFinishing) return;
    // The broker wants us gone (taken over, shutting down, not authorized
    // ...): coming back at once would not help.
    Say("the broker disconnected" + ReasonText());
    Finish(ceFailure);
  };
  c.OnGivenUp = [this](TMQTTClient *, uint16_t anID, pelko::mqtt::TMQTTStatus aStatus) {
    // Ran out of retries: OnFailure follows. A failure code ends the flow here.
    if (FFinishing || aStatus == pelko::mqtt::TMQTTStatus::NoAcknowledgement) return;
    if (aStatus == pelko::mqtt::TMQTTStatus::PublishRefused) {
      Refused(anID);
      return;
    }
    // The session lost or the message no longer fits the connection: never delivered.
    Say("message " + std::to_string(anID) + " not delivered: " + std::string(pelko::mqtt::StatusText(aStatus)));
    Finish(ceFailure);
  };
  c.OnConnectFailed = [this](TMQTTClient *, TLinkError anError, pelko::mqtt::TMQTTStatus, const std::string &aText) {
    FLastFailure = aText;
    // No new attempt mends a failed TLS check or a refused WebSocket
    // upgrade: end now, not at the timeout.
    if ((anError == TLinkError::Tls || anError == TLinkError::Upgrade) && !FFinishing) {
      Say("not online: " + aText + " (" + Where() + ")");
      Finish(ceNotOnline);
    }
  };
  c.OnOnline = [this](TMQTTClient *) {
    FConnectTimer.stop();
    if (!FFinishing) Online();
  };
  c.OnOffline = [this](TMQTTClient *, bool) {
    if (FFinishing) {
      FAwaitOffline = false;
      QMetaObject::invokeMethod(this, &TCliSession::TryLeave, Qt::QueuedConnection);
    } else {
      Offline();
    }
  };
  c.OnBytesWritten = [this](TMQTTClient *) {
    if (FFinishing)
      TryLeave();
    else
      BytesWritten();
  };
  c.OnDelivered = [this](TMQTTClient *, uint16_t anID) {
    if (!FFinishing) Delivered(anID);
  };
  c.OnMsg = [this](TMQTTClient *Sender, const std::string &aTopic, const std::string &aPayload, TMQTTQOSType aQos,
                   bool aRetained) {
    if (FFinishing) return;
    const pelko::mqtt::TProperties &properties = Sender->MsgProperties();
    if (FOptions.Debug && !properties.Empty())
      WriteLine("Properties of the message on \"" + aTopic + "\": " + PropertiesJson(properties));
    Message(aTopic, aPayload, aQos, aRetained, Sender->MsgID(), properties);
  };
  c.OnFailure = [this](TMQTTClient *, int32_t aReason, bool &) {
    Say(FailureReasonText(static_cast<uint8_t>(aReason)));
    Finish(ceFailure);
  };

  FConnectTimer.setSingleShot(true);
  FConnectTimer.setInterval(static_cast<int>(FOptions.ConnectTimeout * 1000));
  connect(&FConnectTimer, &QTimer::timeout, this, [this] {
    std::string cause;
    if (FClient->AwaitingConnAck())
      cause = ": no answer to CONNECT";
    else if (!FLastFailure.empty())
      cause = ": " + FLastFailure;
    Say("not online within " + std::to_string(FOptions.ConnectTimeout) + " s" + cause + " (" + Where() + ")");
    Finish(ceNotOnline);
  });
  // The link gives queued bytes a limited time to leave before it cuts the
  // connection; this only covers a close that never reports back.
  FLeaveGuard.setSingleShot(true);
  FLeaveGuard.setInterval(TQtLink::FlushTimeoutMs + 1000);
  connect(&FLeaveGuard, &QTimer::timeout, this, &TCliSession::Leave);
  connect(&FSignals, &TCliSignals::Received, this, [this](int aSignal) {
    if (!FFinishing) Interrupted(aSignal);
  });
}

TCliSession::~TCliSession() = default;

void TCliSession::Start() {
  FConnectTimer.start();
  FClient->Activate(true);
}

std::string TCliSession::Where() const {
  std::string where = FOptions.Host + " port " + std::to_string(FOptions.Port);
  if (FOptions.WebSocket) where += ", WebSocket path " + FOptions.WsPath;
  return where;
}

void TCliSession::Say(const std::string &aText) { WriteLine("pelko-mqtt: " + aText); }

std::string TCliSession::ReasonText() const {
  const TMQTTReason &reason = FClient->Reason();
  if (reason.Code == 0 && reason.String.empty()) return {};
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(reason.Code));
  const std::string name = reason.Name();
  return ": " + (name.empty() ? std::string("reason code ") + code : name + " (" + code + ")") +
         (reason.String.empty() ? std::string() : ": " + reason.String);
}

void TCliSession::After(std::chrono::milliseconds aDelay, std::function<void()> aThen) {
  // A QTimer counts to INT_MAX ms (24 days): longer waits go in steps.
  constexpr std::chrono::milliseconds Step{INT_MAX};
  if (aDelay > Step) {
    const std::chrono::milliseconds rest = aDelay - Step;
    QTimer::singleShot(Step, this, [this, rest, aThen = std::move(aThen)]() mutable { After(rest, std::move(aThen)); });
    return;
  }
  QTimer::singleShot(std::max(aDelay, std::chrono::milliseconds(0)), this, std::move(aThen));
}

void TCliSession::Finish(int aStatus) {
  if (FFinishing) return;
  FFinishing = true;
  FStatus = aStatus;
  FConnectTimer.stop();
  // Not from inside the client's own processing: a QoS 2 PUBCOMP, for
  // instance, still has to follow the message being handled.
  QMetaObject::invokeMethod(this, &TCliSession::SwitchOff, Qt::QueuedConnection);
}

void TCliSession::SwitchOff() {
  FCutBefore = FClient->BytesCut();
  FAwaitOffline = FClient->Online();
  FClient->Activate(false);
  FSwitchedOff = true;
  FLeaveGuard.start();
  TryLeave();
}

void TCliSession::TryLeave() {
  if (FSwitchedOff && !FAwaitOffline && FClient->BytesToWrite() == 0) Leave();
}

void TCliSession::Leave() {
  if (FLeft) return;
  FLeft = true;
  FLeaveGuard.stop();
  const uint64_t unsent = FClient->BytesToWrite() + (FClient->BytesCut() - FCutBefore);
  if (unsent > 0 && FStatus == ceSuccess) {
    Say("the connection was closed with " + std::to_string(unsent) + " bytes not sent");
    FStatus = ceFailure;
  }
  QCoreApplication::exit(FStatus);
}
