#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "About.h"
#include "Bitmaps.h"
#include "InputHistory.h"
#include "LogCommands.h"
#include "LogMemo.h"
#include "MsgDialog.h"
#include "PasswordStore.h"
#include "ProductName.h"
#include "ProtocolHint.h"
#include "StartInputs.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "VersionText.h"
#include "WindowClient.h"
#include "WindowSettings.h"
#include "WindowWording.h"
#include "uMQTTComps.h"

namespace {

// Longest wait at close for the DISCONNECT to leave.
constexpr int EndSessionWaitMs = 1500;

void ShowInfo(const QString &text) { ShowMsgDialog(text, ProductNameText(), mtInformation, mbOK); }

std::string Utf8(const QString &text) { return text.toUtf8().toStdString(); }

// The payload travels in the locale's 8-bit encoding.
std::string Local8Bit(const QString &text) { return text.toLocal8Bit().toStdString(); }

QString FromUtf8(const std::string &bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The client took the subscription change: sent, or recorded to be renewed
// (or no longer renewed) once online.
bool Taken(const TMQTTSendResult &aResult) { return aResult.Ok() || aResult.Status == TMQTTSendStatus::Recorded; }

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), FControls(this) {
  setObjectName(QStringLiteral("Form1"));
  FormTls = new TFormTls(this);
  LogCommands = new TLogCommands(FControls.Memo1, this);
  FControls.SetTabOrder();
  WireControls();
  BindSettings();
  CreateClient();
  FormAbout = new TFormAbout(this);
}

TForm1::~TForm1() = default;

void TForm1::WireControls() {
  const TMainControls &c = FControls;
  connect(c.StayOnTopBtn, &QToolButton::clicked, this, &TForm1::StayOnTopBtnClick);
  connect(c.CBTls, &QCheckBox::clicked, this, &TForm1::CBTlsClick);
  connect(c.TlsBtn, &QToolButton::clicked, this, &TForm1::TlsBtnClick);
  c.TlsBtn->setToolTip(FormTls->Summary());
  connect(FormTls, &TFormTls::Changed, this, [this] { FControls.TlsBtn->setToolTip(FormTls->Summary()); });
  connect(c.CBWebSocket, &QCheckBox::toggled, this, &TForm1::CBWebSocketToggled);
  c.Label6->installEventFilter(this);
  connect(c.StartBtn, &QPushButton::clicked, this, &TForm1::StartBtnClick);
  connect(c.StopBtn, &QPushButton::clicked, this, &TForm1::StopBtnClick);
  // The Publish caption names the topic that a click publishes to.
  connect(c.CBTopic, &QComboBox::editTextChanged, this, [this] { ESubscribeChange(FControls.CBTopic); });
  connect(c.SubscribeBtn, &QPushButton::clicked, this, &TForm1::SubscribeBtnClick);
  connect(c.UnSubscribeBtn, &QPushButton::clicked, this, &TForm1::UnSubscribeBtnClick);
  connect(c.ClearBtn, &QPushButton::clicked, this, &TForm1::ClearBtnClick);
  // The box, not its line edit, has the focus and receives the keys.
  c.CBMsg->installEventFilter(this);
  connect(c.PublishBtn, &QPushButton::clicked, this, &TForm1::PublishBtnClick);
  connect(c.AboutBtn, &QPushButton::clicked, this, &TForm1::AboutBtnClick);
  connect(c.CloseBtn, &QPushButton::clicked, this, &TForm1::CloseBtnClick);
}

void TForm1::BindSettings() {
  const TMainControls &c = FControls;
  TSettingsBindings &b = FSettings;
  b.Add([this](const TWindowSettings &s) { setGeometry(s.Inside); },
        [this](TWindowSettings &s) { s.Inside = geometry(); });
  b.Add(
      [this](const TWindowSettings &s) {
        StayOnTop = s.StayOnTop;
        if (StayOnTop) FControls.StayOnTopBtn->click();
      },
      [this](TWindowSettings &s) { s.StayOnTop = StayOnTop; });
  b.Add(c.CBPort, &TWindowSettings::Port, &TWindowSettings::PortHistory);
  b.Add(c.CBAddr, &TWindowSettings::Addr, &TWindowSettings::AddrHistory);
  b.Add(c.CBTopic, &TWindowSettings::Topic, &TWindowSettings::TopicHistory);
  b.Add(c.CBMsg, &TWindowSettings::Msg, &TWindowSettings::MsgHistory);
  b.Add(c.CBRetain, &TWindowSettings::RetainMsg);
  b.Add(c.EUser, &TWindowSettings::User);
  b.Add(c.EPswd, &TWindowSettings::Password);
  b.Add(c.CBTls, &TWindowSettings::Tls);
  b.Add(c.CBWebSocket, &TWindowSettings::WebSocket);
  b.Add(c.EWebSocketPath, &TWindowSettings::WebSocketPath);
  b.Add(c.CBProtocol, &TWindowSettings::Protocol);
  b.Add([this](const TWindowSettings &s) { FormTls->SetDetails(s.TlsDetails); },
        [this](TWindowSettings &s) { s.TlsDetails = FormTls->Details(); });
  b.Add(LogCommands->TimeStampsAction, &TWindowSettings::TimeStamps);
  b.Add(c.CBKeyring, &TWindowSettings::UseKeyring);
  b.Add([this](const TWindowSettings &s) { FormTls->SetProxyDetails(s.Proxy); },
        [this](TWindowSettings &s) { s.Proxy = FormTls->ProxyDetails(); });
}

void TForm1::CreateClient() {
  TTClient = NewWindowClient();
  TTClient->OnMon = [this](TMQTTClient *Sender, const std::string &aStr) { TTClientMon(Sender, aStr); };
  TTClient->OnOnline = [this](TMQTTClient *Sender) { TTClientOnline(Sender); };
  TTClient->OnOffline = [this](TMQTTClient *Sender, bool Graceful) { TTClientOffline(Sender, Graceful); };
  TTClient->OnConnectFailed = [this](TMQTTClient *Sender, TLinkError anError, TMQTTSendStatus aStatus,
                                     const std::string &aText) {
    TTClientConnectFailed(Sender, anError, aStatus, aText);
  };
  TTClient->OnConnAck = [this](TMQTTClient *Sender, uint8_t aCode, bool) { TTClientConnAck(Sender, aCode); };
  TTClient->OnFailure = [this](TMQTTClient *Sender, int32_t aReason, bool &CloseClient) {
    TTClientFailure(Sender, aReason, CloseClient);
  };
  TTClient->OnSubscription = [this](TMQTTClient *Sender, const std::string &aFilter, bool Granted, TMQTTQOSType aQos) {
    TTClientSubscription(Sender, aFilter, Granted, aQos);
  };
  TTClient->OnUnsubscription = [this](TMQTTClient *Sender, const std::string &aFilter, bool Removed) {
    TTClientUnsubscription(Sender, aFilter, Removed);
  };
  TTClient->OnGivenUp = [this](TMQTTClient *Sender, uint16_t anID, pelko::mqtt::TMQTTStatus) {
    TTClientGivenUp(Sender, anID);
  };
  TTClient->OnBrokerDisconnect = [this](TMQTTClient *Sender) { TTClientBrokerDisconnect(Sender); };
  TTClient->OnMsg = [this](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage,
                           TMQTTQOSType aQos,
                           bool aRetained) { TTClientMsg(Sender, aTopic, aMessage, aQos, aRetained); };
}

void TForm1::Log(const QStringList &aLines) {
  for (const QString &line : aLines) FControls.Memo1->AppendLine(line);
}

void TForm1::ServerAktiv(bool Bool) {
  const TMainControls &c = FControls;
  if (Bool) {
    c.SubscribeBtn->setEnabled(true);
    c.CBTopic->setEnabled(true);
    return;
  }
  FControls.SetStatus(TWindowWording::NotConnected());
  FControls.SetStatusColor(TMainControls::TStatusColor::Maroon);
  Log(TWindowWording::Deactivated());
  for (QWidget *w : {static_cast<QWidget *>(c.SubscribeBtn), static_cast<QWidget *>(c.UnSubscribeBtn),
                     static_cast<QWidget *>(c.PublishBtn), static_cast<QWidget *>(c.CBRetain),
                     static_cast<QWidget *>(c.CBTopic), static_cast<QWidget *>(c.CBMsg)})
    w->setEnabled(false);
}

void TForm1::Subscribed(bool Bool) {
  const TMainControls &c = FControls;
  c.SubscribeBtn->setEnabled(!Bool);
  c.UnSubscribeBtn->setEnabled(Bool);
  c.PublishBtn->setEnabled(Bool);
  c.CBRetain->setEnabled(Bool);
  c.CBMsg->setEnabled(Bool);
}

void TForm1::ESubscribeChange(QObject *) {
  SetButtonCaption(FControls.PublishBtn, TWindowWording::PublishCaption(FControls.CBTopic->currentText()));
}

void TForm1::ApplyConnectionChoice() {
  const TMainControls &c = FControls;
  TTClient->SetProtocol(ProtocolOfChoice(c.CBProtocol->currentText()));
  TLinkTarget link = TTClient->LinkOptions();
  link.Tls = FormTls->Tls(c.CBTls->isChecked());
  link.WebSocket = c.CBWebSocket->isChecked();
  link.WsPath = Utf8(c.EWebSocketPath->text());
  // Checked by Start.
  QString problem;
  FormTls->Proxy(link.Proxy, problem);
  TTClient->SetLinkOptions(link);
}

void TForm1::CBTlsClick(bool checked) {
  const QString port =
      UsualPortAfterTlsSwitch(FControls.CBPort->currentText(), checked, FControls.CBWebSocket->isChecked());
  if (!port.isEmpty()) FControls.CBPort->setEditText(port);
}

void TForm1::CBWebSocketToggled(bool checked) { FControls.EWebSocketPath->setEnabled(checked); }

void TForm1::StayOnTopBtnClick() {
  const bool pin = !IsStayOnTopMode(this);
  SetStayOnTopMode(this, pin);
  FControls.StayOnTopBtn->setIcon(LoadKeyedBitmap(pin ? QStringLiteral(":/PIN1") : QStringLiteral(":/PIN0")));
  FControls.StayOnTopBtn->setToolTip(TWindowWording::PinToolTip(pin));
  StayOnTop = pin;
  FControls.StayOnTopBtn->update();
}

void TForm1::TlsBtnClick() {
  const TUnpinned unpinned(this);
  FormTls->Edit();
}

void TForm1::Label6Click() {
  QLineEdit *pswd = FControls.EPswd;
  pswd->setEchoMode(pswd->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
}

void TForm1::ClearBtnClick() { FControls.Memo1->Clear(); }

void TForm1::CloseBtnClick() { close(); }

void TForm1::AboutBtnClick() { FormAbout->Execute(); }

void TForm1::FormShow(QObject *) {
  RegName = ProductNameText();
  RegName.remove(QLatin1Char(' '));
  QApplication::setApplicationName(ProductNameText());
  QStringList failures;
  try {
    setWindowTitle(ProductNameText() + QStringLiteral("   ") + GetVersionText());
  } catch (const EVersionError &e) {
    setWindowTitle(ProductNameText());
    failures.append(TWindowWording::VersionUnknown(QString::fromUtf8(e.what())));
  }

  bool passwordUnreadable = false;
  TWindowSettings s = LoadWindowSettings(RegName, geometry(), passwordUnreadable);
  FPasswords = std::make_unique<TPasswordStore>(ProductNameText());
  FPasswords->Load(s, failures);
  if (passwordUnreadable) failures.append(TWindowWording::PasswordUnreadable());
  FSettings.Load(s);
  Log(failures);
}

void TForm1::FormClose(QObject *) {
  // The window is closing: a failed write has nowhere to be reported.
  SaveSettings();
}

void TForm1::SaveSettings() {
  TWindowSettings s;
  FSettings.Save(s);
  if (FPasswords) {
    QStringList lines;
    FPasswords->Store(s, lines);
    Log(lines);
  }
  SaveWindowSettings(RegName, s);
}

void TForm1::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!FShown) {
    FShown = true;
    FormShow(this);
  }
}

void TForm1::closeEvent(QCloseEvent *event) {
  if (!FClosed) {
    FClosed = true;
    FormClose(this);
    EndSession();
  }
  event->accept();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FControls.Label6 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    Label6Click();
    return true;
  }
  if (watched == FControls.CBMsg && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      char16_t ch = 13;
      CBMsgKeyPress(FControls.CBMsg, ch);
      return ch == 0;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::StartBtnClick() {
  const TMainControls &c = FControls;
  if (c.CBAddr->currentText().isEmpty()) {
    ShowInfo(TWindowWording::HostMissing());
    return;
  }
  const int port = PortOfText(c.CBPort->currentText());
  if (port == 0) {
    ShowInfo(TWindowWording::PortInvalid());
    return;
  }
  if (c.CBWebSocket->isChecked() && !WebSocketPathValid(c.EWebSocketPath->text())) {
    ShowInfo(TWindowWording::WebSocketPathInvalid());
    return;
  }
  TLinkProxy proxy;
  QString proxyProblem;
  if (!FormTls->Proxy(proxy, proxyProblem)) {
    ShowInfo(proxyProblem);
    return;
  }
  AddToHistory(c.CBAddr, 5);
  AddToHistory(c.CBPort, 5);
  // What the user typed survives a crash or a killed process from here on.
  if (FShown) SaveSettings();
  c.StartBtn->setEnabled(false);
  c.StopBtn->setEnabled(true);
  TTClient->SetHost(Utf8(c.CBAddr->currentText()));
  TTClient->SetPort(port);
  TTClient->SetUsername(Utf8(c.EUser->text()));
  TTClient->SetPassword(Utf8(c.EPswd->text()));
  ApplyConnectionChoice();
  ForgetSubscriptions();
  TTClient->Activate(true);
}

void TForm1::StopBtnClick() {
  FControls.StartBtn->setEnabled(true);
  FControls.StopBtn->setEnabled(false);
  TTClient->Activate(false);
  ServerAktiv(false);
}

void TForm1::SubscribeBtnClick() {
  const QString topic = FControls.CBTopic->currentText();
  // A filter the broker cannot take would cost the connection, and with
  // renewal every later one too.
  const TTopicFault fault = CheckTopicFilter(Utf8(topic));
  if (fault != TTopicFault::None) {
    ShowInfo(TWindowWording::TopicFault(fault, false));
    return;
  }
  AddToHistory(FControls.CBTopic, 5);
  TTaggedTextList topics;
  topics.Add(Utf8(topic), static_cast<uint32_t>(aQos));
  const TMQTTSendResult result = TTClient->Subscribe(&topics);
  if (!Taken(result)) {
    Log(TWindowWording::NotSent(QStringLiteral("Not subscribed to"), topic, result.Status));
    return;
  }
  FSubscriptions.Add(topic);
  FControls.SetStatusColor(TMainControls::TStatusColor::Green);
  SetButtonCaption(FControls.PublishBtn, TWindowWording::PublishCaption(topic));
  Subscribed(true);
}

void TForm1::UnSubscribeBtnClick() {
  // The filters the window holds, whatever the topic box shows now.
  if (!FSubscriptions.IsEmpty()) {
    TTaggedTextList topics = HeldTopics();
    const TMQTTSendResult result = TTClient->Unsubscribe(&topics);
    if (!Taken(result)) {
      Log(TWindowWording::NotSent(QStringLiteral("Not unsubscribed from"),
                                  FSubscriptions.Topics().join(QStringLiteral("\", \"")), result.Status));
      return;
    }
    FSubscriptions.Clear();
  }
  FControls.SetStatusColor(TMainControls::TStatusColor::Silver);
  Subscribed(false);
}

void TForm1::PublishBtnClick() {
  QComboBox *msg = FControls.CBMsg;
  if (msg->currentText().isEmpty()) {
    ShowInfo(TWindowWording::MessageMissing());
    return;
  }
  // A filter is no topic: the broker would close the connection for it.
  const QString topic = FControls.CBTopic->currentText();
  const TTopicFault fault = CheckPublishTopic(Utf8(topic));
  if (fault != TTopicFault::None) {
    ShowInfo(TWindowWording::TopicFault(fault, true));
    return;
  }
  AddToHistory(msg, 10);
  if (!TTClient->Online()) {
    // Nothing is kept for later: the message stays in its box to be sent again.
    Log(TWindowWording::NotPublishedOffline(topic));
  } else {
    const TMQTTSendResult result =
        TTClient->Publish(Utf8(topic), Local8Bit(msg->currentText()), aQos, FControls.CBRetain->isChecked());
    if (!result.Ok()) Log(TWindowWording::NotSent(QStringLiteral("Not published to"), topic, result.Status));
  }
  msg->lineEdit()->selectAll();
  msg->setFocus();
}

void TForm1::CBMsgKeyPress(QObject *, char16_t &Key) {
  if (Key != 13) return;
  PublishBtnClick();
  Key = 0;
}

void TForm1::TTClientOnline(TMQTTClient *) {
  Log(TWindowWording::Online());
  FControls.SetStatusColor(TMainControls::TStatusColor::Silver);
  FControls.SetStatus(FromUtf8(TTClient->ClientID()));
  ServerAktiv(true);
  // A reconnection renews the subscription the window holds.
  FSubscriptions.RenewAll();
  if (FSubscriptions.IsEmpty()) return;
  FControls.SetStatusColor(TMainControls::TStatusColor::Green);
  Subscribed(true);
}

void TForm1::TTClientFailure(TMQTTClient *, int32_t aReason, bool &) {
  Log(TWindowWording::Failure(aReason));
  ServerAktiv(false);
}

void TForm1::TTClientOffline(TMQTTClient *, bool Graceful) {
  Log(TWindowWording::Offline(Graceful));
  FSubscriptions.EndRenewal();
  // A subscription the window no longer shows must not come back with the
  // next connection.
  if (!FControls.UnSubscribeBtn->isEnabled()) ForgetSubscriptions();
}

void TForm1::TTClientConnectFailed(TMQTTClient *, TLinkError anError, TMQTTSendStatus aStatus,
                                   const std::string &aText) {
  // A DISCONNECT (version 5) closed it: its line, before this one, says why.
  const bool byDisconnect = aStatus == TMQTTSendStatus::DisconnectedByBroker;
  Log(TWindowWording::ConnectFailed(anError, aText, TTClient->Protocol(), byDisconnect));
}

void TForm1::TTClientConnAck(TMQTTClient *, uint8_t aCode) {
  Log(TWindowWording::ConnAck(aCode, TTClient->Protocol(), TTClient->Reason()));
}

void TForm1::TTClientSubscription(TMQTTClient *, const std::string &aFilter, bool Granted, TMQTTQOSType) {
  const bool renewal = FSubscriptions.Answered(FromUtf8(aFilter));
  Log(TWindowWording::Subscription(aFilter, Granted, renewal, TTClient->Protocol(), TTClient->Reason()));
  if (Granted) return;
  // The client has dropped the refused filter; the window follows.
  if (!FSubscriptions.Refused(FromUtf8(aFilter))) return;
  FControls.SetStatusColor(TMainControls::TStatusColor::Silver);
  Subscribed(false);
}

void TForm1::TTClientUnsubscription(TMQTTClient *, const std::string &aFilter, bool Removed) {
  Log(TWindowWording::Unsubscription(aFilter, Removed, TTClient->Reason()));
}

void TForm1::TTClientGivenUp(TMQTTClient *, uint16_t anID) {
  Log(TWindowWording::GivenUp(anID, TTClient->Protocol(), TTClient->Reason()));
}

void TForm1::TTClientBrokerDisconnect(TMQTTClient *) { Log(TWindowWording::BrokerDisconnect(TTClient->Reason())); }

void TForm1::TTClientMsg(TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                         bool aRetained) {
  const bool v5 = TTClient->Protocol() == TMQTTProtocol::V5;
  LogCommands->RecordMessage({aTopic, aMessage, static_cast<uint8_t>(static_cast<uint8_t>(aQos) & 3), aRetained,
                              TTClient->MsgID(), std::chrono::system_clock::now(),
                              v5 ? &TTClient->MsgProperties() : nullptr});
  if (OnMessageArrived && !OnMessageArrived()) return;
  TWindowWording::Message(aTopic, aMessage, v5 ? &TTClient->MsgProperties() : nullptr, FMessageLines);
  Log(FMessageLines);
}

void TForm1::TTClientMon(TMQTTClient *, const std::string &aStr) { Log(TWindowWording::Monitor(aStr)); }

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

TTaggedTextList TForm1::HeldTopics() const {
  TTaggedTextList topics;
  for (const QString &topic : FSubscriptions.Topics()) topics.Add(Utf8(topic), static_cast<uint32_t>(aQos));
  return topics;
}

void TForm1::ForgetSubscriptions() {
  if (FSubscriptions.IsEmpty()) return;
  TTaggedTextList topics = HeldTopics();
  FSubscriptions.Clear();
  // Called while the link is down: the client only forgets them.
  TTClient->Unsubscribe(&topics);
}
