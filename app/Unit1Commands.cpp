#include "Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "LogMemo.h"
#include "MyFunctions.h"
#include "PayloadText.h"
#include "ProductName.h"
#include "ProtocolHint.h"
#include "QtMQTTClient.h"
#include "uMQTTComps.h"

namespace {

const QColor clGreen(0, 128, 0);
const QColor clSilver(192, 192, 192);
constexpr int DefaultPort = 1883;
constexpr int MinPort = 1;
constexpr int MaxPort = 65535;
// Longest wait at close for the DISCONNECT to leave.
constexpr int EndSessionWaitMs = 1500;

void ShowInfo(const QString &text) { ShowMsgDialog(text, ProductNameText(), mtInformation, mbOK); }

std::string Utf8(const QString &text) { return text.toUtf8().toStdString(); }

// The payload travels in the locale's 8-bit encoding.
std::string Local8Bit(const QString &text) { return text.toLocal8Bit().toStdString(); }

QString FromUtf8(const std::string &bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Why a topic (aPublish) or a filter cannot be used, for the information box.
QString TopicFaultText(TTopicFault aFault, bool aPublish) {
  switch (aFault) {
    case TTopicFault::None: break;
    case TTopicFault::Empty: return QStringLiteral("Please enter a Topic.");
    case TTopicFault::TooLong: return QStringLiteral("Topics are limited to 65535 bytes.");
    case TTopicFault::NotUtf8: return QStringLiteral("The Topic is not valid text.");
    case TTopicFault::Wildcard: return QStringLiteral("Topics with \"+\" or \"#\" cannot be published to.");
    case TTopicFault::BadWildcard:
      return QStringLiteral("In a Topic to subscribe to, \"+\" must be a whole level and \"#\" the whole last level.");
  }
  return aPublish ? QStringLiteral("The Topic cannot be published to.")
                  : QStringLiteral("The Topic cannot be subscribed to.");
}

// The client took the subscription change: sent, or recorded to be renewed
// (or no longer renewed) once online.
bool Taken(const TMQTTSendResult &aResult) { return aResult.Ok() || aResult.Status == TMQTTSendStatus::Recorded; }

// Why an attempt failed, when the client gives no words of its own: a
// close by the broker ends an attempt before its CONNACK.
pelko::mqtt::TMQTTStatus AttemptStatus(TLinkError anError) {
  return anError == TLinkError::ClosedByPeer ? pelko::mqtt::TMQTTStatus::ClosedBeforeConnAck
                                             : pelko::mqtt::StatusOf(anError);
}

// Why the client sent nothing.
QString SendStatusText(TMQTTSendStatus aStatus) { return FromUtf8(std::string(pelko::mqtt::StatusText(aStatus))); }

QString FailureText(int32_t aReason) {
  // The reason table covers one byte; larger codes must not wrap onto it.
  if (aReason >= 0 && aReason <= 255) return FromUtf8(FailureReasonText(static_cast<uint8_t>(aReason)));
  return QStringLiteral("RESERVED ") + QString::number(aReason);
}

}  // namespace

void TForm1::CreateClient() {
  TTClient = NewQtMQTTClient();
  TTClient->SetKeepAlive(10);
  TTClient->SetMaxRetries(8);
  TTClient->SetRetryTime(60);
  TTClient->SetClean(true);
  TTClient->SetBroker(false);
  // A reconnection renews the subscriptions, which a clean session loses.
  TTClient->SetAutoSubscribe(true);
  TTClient->SetLocalBounce(false);
  TTClient->SetPort(DefaultPort);
  TTClient->SetHost("localhost");
  TTClient->OnMon = [this](TMQTTClient *Sender, const std::string &aStr) { TTClientMon(Sender, aStr); };
  TTClient->OnOnline = [this](TMQTTClient *Sender) { TTClientOnline(Sender); };
  TTClient->OnOffline = [this](TMQTTClient *Sender, bool Graceful) { TTClientOffline(Sender, Graceful); };
  TTClient->OnConnectFailed = [this](TMQTTClient *Sender, TLinkError anError, const std::string &aText) {
    TTClientConnectFailed(Sender, anError, aText);
  };
  TTClient->OnConnAck = [this](TMQTTClient *Sender, uint8_t aCode, bool) { TTClientConnAck(Sender, aCode); };
  TTClient->OnFailure = [this](TMQTTClient *Sender, int32_t aReason, bool &CloseClient) {
    TTClientFailure(Sender, aReason, CloseClient);
  };
  TTClient->OnSubscription = [this](TMQTTClient *Sender, const std::string &aFilter, bool Granted, TMQTTQOSType aQos) {
    TTClientSubscription(Sender, aFilter, Granted, aQos);
  };
  TTClient->OnMsg = [this](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage,
                           TMQTTQOSType aQos,
                           bool aRetained) { TTClientMsg(Sender, aTopic, aMessage, aQos, aRetained); };
}

void TForm1::StartBtnClick() {
  if (CBAddr->currentText().isEmpty()) {
    ShowInfo(QStringLiteral("Please enter Server-URL or IP-Address."));
    return;
  }
  bool ok = false;
  const int port = CBPort->currentText().toInt(&ok, 10);
  if (!ok || port < MinPort || port > MaxPort) {
    ShowInfo(QStringLiteral("Please enter a Port number from 1 to 65535."));
    return;
  }
  AddToHistory(CBAddr, 5);
  AddToHistory(CBPort, 5);
  StartBtn->setEnabled(false);
  StopBtn->setEnabled(true);
  TTClient->SetHost(Utf8(CBAddr->currentText()));
  TTClient->SetPort(port);
  TTClient->SetUsername(Utf8(EUser->text()));
  TTClient->SetPassword(Utf8(EPswd->text()));
  ApplyConnectionChoice();
  ForgetSubscriptions();
  TTClient->Activate(true);
}

void TForm1::StopBtnClick() {
  StartBtn->setEnabled(true);
  StopBtn->setEnabled(false);
  TTClient->Activate(false);
  ServerAktiv(false);
}

void TForm1::SubscribeBtnClick() {
  const QString topic = CBTopic->currentText();
  // A filter the broker cannot take would cost the connection, and with
  // renewal every later one too.
  const TTopicFault fault = CheckTopicFilter(Utf8(topic));
  if (fault != TTopicFault::None) {
    ShowInfo(TopicFaultText(fault, false));
    return;
  }
  AddToHistory(CBTopic, 5);
  TTaggedTextList topics;
  topics.Add(Utf8(topic), aQos);
  const TMQTTSendResult result = TTClient->Subscribe(&topics);
  if (!Taken(result)) {
    LogNotSent(QStringLiteral("Not subscribed to"), topic, SendStatusText(result.Status));
    return;
  }
  if (!FSubscribedTopics.contains(topic)) FSubscribedTopics.append(topic);
  SetClientIDColor(clGreen);
  SetButtonCaption(PublishBtn, PublishCaption(topic));
  Subscribed(true);
}

void TForm1::UnSubscribeBtnClick() {
  // The filters the window holds, whatever the topic box shows now.
  if (!FSubscribedTopics.isEmpty()) {
    TTaggedTextList topics;
    for (const QString &topic : std::as_const(FSubscribedTopics)) topics.Add(Utf8(topic), aQos);
    const TMQTTSendResult result = TTClient->Unsubscribe(&topics);
    if (!Taken(result)) {
      LogNotSent(QStringLiteral("Not unsubscribed from"), FSubscribedTopics.join(QStringLiteral("\", \"")),
                 SendStatusText(result.Status));
      return;
    }
    FSubscribedTopics.clear();
  }
  SetClientIDColor(clSilver);
  Subscribed(false);
}

void TForm1::PublishBtnClick() {
  if (CBMsg->currentText().isEmpty()) {
    ShowInfo(QStringLiteral("Please enter something to send."));
    return;
  }
  // A filter is no topic: the broker would close the connection for it.
  const QString topic = CBTopic->currentText();
  const TTopicFault fault = CheckPublishTopic(Utf8(topic));
  if (fault != TTopicFault::None) {
    ShowInfo(TopicFaultText(fault, true));
    return;
  }
  AddToHistory(CBMsg, 10);
  if (!TTClient->Online()) {
    // Nothing is kept for later: the message stays in its box to be sent again.
    LogNotSent(QStringLiteral("Not published to"), topic, QStringLiteral("the client is offline"));
  } else {
    const TMQTTSendResult result =
        TTClient->Publish(Utf8(topic), Local8Bit(CBMsg->currentText()), aQos, CBRetain->isChecked());
    if (!result.Ok()) LogNotSent(QStringLiteral("Not published to"), topic, SendStatusText(result.Status));
  }
  CBMsg->lineEdit()->selectAll();
  CBMsg->setFocus();
}

void TForm1::CBMsgKeyPress(QObject *, char16_t &Key) {
  if (Key != 13) return;
  PublishBtnClick();
  Key = 0;
}

void TForm1::TTClientOnline(TMQTTClient *) {
  Memo1->AppendLine(QStringLiteral("Client is online"));
  SetClientIDColor(clSilver);
  SetClientIDText(FromUtf8(TTClient->ClientID()));
  ServerAktiv(true);
}

void TForm1::TTClientFailure(TMQTTClient *, int32_t aReason, bool &) {
  Memo1->AppendLine(QStringLiteral("---- Failure Reported ") + FailureText(aReason));
  ServerAktiv(false);
}

void TForm1::TTClientOffline(TMQTTClient *, bool Graceful) {
  if (!Graceful) Memo1->AppendLine(QStringLiteral("---- Connection lost"));
  // A subscription the window no longer shows must not come back with the
  // next connection.
  if (!UnSubscribeBtn->isEnabled()) ForgetSubscriptions();
}

void TForm1::TTClientConnectFailed(TMQTTClient *, TLinkError anError, const std::string &aText) {
  const QString hint =
      RefusedProtocol(anError, TTClient->Protocol()) ? NextProtocolHint(*CBProtocol, TTClient->Protocol()) : QString();
  Memo1->AppendLine(QStringLiteral("---- Connection failed: ") +
                    FromUtf8(aText.empty() ? std::string(pelko::mqtt::StatusText(AttemptStatus(anError))) : aText) +
                    hint);
}

void TForm1::TTClientConnAck(TMQTTClient *, uint8_t aCode) {
  // The client switches itself off after a refusal; the line says why.
  if (aCode == 0) return;
  const QString hint = RefusedProtocol(aCode) ? NextProtocolHint(*CBProtocol, TTClient->Protocol()) : QString();
  Memo1->AppendLine(QStringLiteral("---- Connection refused: ") + FromUtf8(ConnAckCodeText(aCode)) + hint);
}

void TForm1::TTClientSubscription(TMQTTClient *, const std::string &aFilter, bool Granted, TMQTTQOSType) {
  if (Granted) return;
  // The client has dropped the refused filter; the window follows.
  if (!FSubscribedTopics.removeAll(FromUtf8(aFilter)) || !FSubscribedTopics.isEmpty()) return;
  SetClientIDColor(clSilver);
  Subscribed(false);
}

void TForm1::LogNotSent(const QString &aWhat, const QString &aTopic, const QString &aWhy) {
  Memo1->AppendLine(QStringLiteral("---- ") + aWhat + QStringLiteral(" \"") + ShownText(Utf8(aTopic)) +
                    QStringLiteral("\": ") + aWhy);
}

void TForm1::EndSession() {
  if (!TTClient->Enabled()) return;
  const bool online = TTClient->Online();
  StopBtnClick();
  if (!online) return;
  // The link closes once the DISCONNECT has left; the close report takes the
  // client offline.
  QEventLoop loop;
  QTimer check;
  connect(&check, &QTimer::timeout, &loop, [&] {
    if (!TTClient->Online()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(EndSessionWaitMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::ForgetSubscriptions() {
  if (FSubscribedTopics.isEmpty()) return;
  TTaggedTextList topics;
  for (const QString &topic : std::as_const(FSubscribedTopics)) topics.Add(Utf8(topic), aQos);
  FSubscribedTopics.clear();
  // Called while the link is down: the client only forgets them.
  TTClient->Unsubscribe(&topics);
}

void TForm1::TTClientMsg(TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType, bool) {
  Memo1->AppendLine(QStringLiteral("Msg on Topic: \"") + ShownText(aTopic) + QLatin1Char('"'));
  Memo1->AppendLine(PayloadText(aMessage));
}

void TForm1::TTClientMon(TMQTTClient *, const std::string &aStr) { Memo1->AppendLine(FromUtf8(aStr)); }
