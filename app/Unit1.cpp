#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPair>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "About.h"
#include "Anchors.h"
#include "Bitmaps.h"
#include "InputHistory.h"
#include "LogCommands.h"
#include "LogMemo.h"
#include "MQTTReasonCodes.h"
#include "MsgDialog.h"
#include "OutcomeTexts.h"
#include "PasswordStore.h"
#include "PayloadText.h"
#include "ProductName.h"
#include "ProtocolHint.h"
#include "QtMQTTClient.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "VersionText.h"
#include "WindowFont.h"
#include "WindowSettings.h"
#include "uMQTTComps.h"

namespace {

const QString DefaultWebSocketPath = QStringLiteral("/mqtt");

const QColor clGreen(0, 128, 0);
const QColor clGrey(128, 128, 128);
const QColor clMaroon(128, 0, 0);
const QColor clSilver(192, 192, 192);

constexpr int DefaultPort = 1883;
constexpr int MinPort = 1;
constexpr int MaxPort = 65535;
// Longest wait at close for the DISCONNECT to leave.
constexpr int EndSessionWaitMs = 1500;

// A path for the WebSocket's upgrade request: from "/" on, no blanks,
// control characters or fragment.
bool WebSocketPathValid(const QString &aPath) {
  if (!aPath.startsWith(QLatin1Char('/'))) return false;
  return std::none_of(aPath.begin(), aPath.end(), [](QChar ch) {
    return ch.isSpace() || ch.category() == QChar::Other_Control || ch == QLatin1Char('#');
  });
}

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

// Design size of the tab control; its pages grow with it.
const QSize PageControlDesign(257, 97);

void SetTextColor(QWidget *w, const QColor &color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  w->setPalette(p);
}

QLabel *NewLabel(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  // Labels size themselves to their text.
  label->adjustSize();
  return label;
}

QLabel *NewGreyLabel(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  QLabel *label = NewLabel(parent, name, text, geometry);
  SetTextColor(label, clGrey);
  return label;
}

QComboBox *NewComboBox(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(true);
  // The list is the input history; AddToHistory alone fills it.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setEditText(text);
  box->setGeometry(geometry);
  return box;
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &text, QRect geometry) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

QLineEdit *NewEdit(QWidget *parent, const char *name, QRect geometry) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

}  // namespace

QString PinToolTip(bool pinned) {
  return pinned ? QStringLiteral("Stay on top: on. Click to let other windows cover this one.")
                : QStringLiteral("Stay on top: off. Click to keep this window above other windows.");
}

QString PublishCaption(const QString &topic) {
  return QStringLiteral("Publish to Topic \"") + topic + QLatin1Char('"');
}

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("wird bei OnCreate befüllt"));
  // The menu entry's icon where the desktop's theme has it, else our own.
  QIcon icon;
  icon.addFile(QStringLiteral(":/ICON32"));
  icon.addFile(QStringLiteral(":/ICON64"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("pelko-mqtt-client"), icon));
  setFont(WindowFont());
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
  setAutoFillBackground(true);
  resize(344, 412);
  setMinimumSize(344, 412);

  CreateControls();
  LogCommands = new TLogCommands(Memo1, this);
  SaveLogAction = LogCommands->SaveLogAction;
  TimeStampsAction = LogCommands->TimeStampsAction;
  SetTabOrder();
  CreateClient();
  FormAbout = new TFormAbout(this);
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  auto *anchors = new TAnchors(this);
  constexpr int LT = TAnchors::akLeft | TAnchors::akTop;
  constexpr int LTR = LT | TAnchors::akRight;
  constexpr int TR = TAnchors::akTop | TAnchors::akRight;
  constexpr int RB = TAnchors::akRight | TAnchors::akBottom;
  constexpr int LB = TAnchors::akLeft | TAnchors::akBottom;
  constexpr int LRB = LB | TAnchors::akRight;
  constexpr int All = LTR | TAnchors::akBottom;

  StayOnTopBtn = new QToolButton(this);
  StayOnTopBtn->setObjectName(QStringLiteral("StayOnTopBtn"));
  StayOnTopBtn->setGeometry(306, 3, 32, 26);
  StayOnTopBtn->setAutoRaise(true);
  StayOnTopBtn->setFocusPolicy(Qt::NoFocus);
  StayOnTopBtn->setIconSize(QSize(24, 24));
  StayOnTopBtn->setIcon(LoadKeyedBitmap(QStringLiteral(":/PIN0")));
  StayOnTopBtn->setToolTip(PinToolTip(false));
  connect(StayOnTopBtn, &QToolButton::clicked, this, &TForm1::StayOnTopBtnClick);
  anchors->Add(StayOnTopBtn, TR);

  ClientIDTxt = NewLabel(this, "ClientIDTxt", QStringLiteral("Not connected"), QRect(11, 11, 81, 13));
  QFont bold = ClientIDTxt->font();
  bold.setBold(true);
  ClientIDTxt->setFont(bold);
  SetTextColor(ClientIDTxt, clMaroon);
  ClientIDTxt->adjustSize();

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(QRect(QPoint(8, 28), PageControlDesign));
  anchors->Add(PageControl1, LTR);

  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Server"));
  auto *serverAnchors = new TAnchors(TabSheet1, PageControl1, PageControlDesign);
  Label12 = NewGreyLabel(TabSheet1, "Label12", QStringLiteral("Host:"), QRect(5, 12, 26, 13));
  // Host and protocol share the first row, port and link the second.
  CBAddr = NewComboBox(TabSheet1, "CBAddr", QStringLiteral("192.168.1.10"), QRect(35, 8, 148, 21));
  serverAnchors->Add(CBAddr, LTR);
  CBProtocol = new QComboBox(TabSheet1);
  CBProtocol->setObjectName(QStringLiteral("CBProtocol"));
  // The items are also the stored text.
  for (const TMQTTProtocol p : {TMQTTProtocol::V31, TMQTTProtocol::V311, TMQTTProtocol::V5})
    CBProtocol->addItem(ProtocolChoiceName(p));
  CBProtocol->setGeometry(187, 8, 54, 21);
  CBProtocol->setToolTip(QStringLiteral("MQTT protocol version"));
  serverAnchors->Add(CBProtocol, TR);
  Label13 = NewGreyLabel(TabSheet1, "Label13", QStringLiteral("Port:"), QRect(5, 44, 24, 13));
  CBPort = NewComboBox(TabSheet1, "CBPort", QStringLiteral("1883"), QRect(35, 40, 58, 21));
  CBTls = new QCheckBox(QStringLiteral("TLS"), TabSheet1);
  CBTls->setObjectName(QStringLiteral("CBTls"));
  CBTls->setGeometry(97, 42, 40, 17);
  connect(CBTls, &QCheckBox::clicked, this, &TForm1::CBTlsClick);
  TlsBtn = new QToolButton(TabSheet1);
  TlsBtn->setObjectName(QStringLiteral("TlsBtn"));
  TlsBtn->setText(QStringLiteral("\u2026"));
  TlsBtn->setGeometry(137, 40, 20, 21);
  connect(TlsBtn, &QToolButton::clicked, this, &TForm1::TlsBtnClick);
  FormTls = new TFormTls(this);
  TlsBtn->setToolTip(FormTls->Summary());
  connect(FormTls, &TFormTls::Changed, this, [this] { TlsBtn->setToolTip(FormTls->Summary()); });
  CBWebSocket = new QCheckBox(QStringLiteral("WS"), TabSheet1);
  CBWebSocket->setObjectName(QStringLiteral("CBWebSocket"));
  CBWebSocket->setGeometry(161, 42, 38, 17);
  CBWebSocket->setToolTip(
      QStringLiteral("MQTT over a WebSocket (with TLS: wss) at the path beside; the port is the "
                     "broker's WebSocket port"));
  connect(CBWebSocket, &QCheckBox::toggled, this, &TForm1::CBWebSocketToggled);
  EWebSocketPath = NewEdit(TabSheet1, "EWebSocketPath", QRect(199, 40, 42, 21));
  EWebSocketPath->setText(DefaultWebSocketPath);
  EWebSocketPath->setToolTip(QStringLiteral("WebSocket path"));
  EWebSocketPath->setEnabled(false);
  serverAnchors->Add(EWebSocketPath, LTR);

  Credentials = new QWidget;
  Credentials->setObjectName(QStringLiteral("Credentials"));
  PageControl1->addTab(Credentials, QStringLiteral("Credentials"));
  Label5 = NewGreyLabel(Credentials, "Label5", QStringLiteral("User:"), QRect(5, 12, 26, 13));
  Label6 = NewGreyLabel(Credentials, "Label6", QStringLiteral("Password:"), QRect(5, 44, 50, 13));
  QFont underlined = Label6->font();
  underlined.setUnderline(true);
  Label6->setFont(underlined);
  Label6->setCursor(Qt::PointingHandCursor);
  Label6->setToolTip(QStringLiteral("Show/Hide password"));
  Label6->installEventFilter(this);
  EUser = NewEdit(Credentials, "EUser", QRect(64, 8, 177, 21));
  EPswd = NewEdit(Credentials, "EPswd", QRect(64, 40, 118, 21));
  EPswd->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  EPswd->setEchoMode(QLineEdit::Password);
  CBKeyring = new QCheckBox(QStringLiteral("Keyring"), Credentials);
  CBKeyring->setObjectName(QStringLiteral("CBKeyring"));
  CBKeyring->setGeometry(186, 42, 58, 17);
  CBKeyring->setChecked(true);
  CBKeyring->setToolTip(
      QStringLiteral("Keep the passwords (the broker's and the proxy's) in the desktop's keyring instead of the "
                     "settings file"));
  PageControl1->setCurrentIndex(0);

  StartBtn = NewButton(this, "StartBtn", QStringLiteral("Start"), QRect(272, 78, 64, 23));
  connect(StartBtn, &QPushButton::clicked, this, &TForm1::StartBtnClick);
  anchors->Add(StartBtn, TR);
  StopBtn = NewButton(this, "StopBtn", QStringLiteral("Stop"), QRect(272, 102, 64, 23));
  StopBtn->setEnabled(false);
  connect(StopBtn, &QPushButton::clicked, this, &TForm1::StopBtnClick);
  anchors->Add(StopBtn, TR);

  Label2 = NewGreyLabel(this, "Label2", QStringLiteral("Subscribe to Topic"), QRect(10, 136, 87, 13));
  CBTopic = NewComboBox(this, "CBTopic", QString(), QRect(8, 152, 328, 21));
  CBTopic->setEnabled(false);
  // The Publish caption names the topic that a click publishes to.
  connect(CBTopic, &QComboBox::editTextChanged, this, [this] { ESubscribeChange(CBTopic); });
  anchors->Add(CBTopic, LTR);
  SubscribeBtn = NewButton(this, "SubscribeBtn", QStringLiteral("Subscribe"), QRect(8, 175, 161, 23));
  SubscribeBtn->setEnabled(false);
  connect(SubscribeBtn, &QPushButton::clicked, this, &TForm1::SubscribeBtnClick);
  UnSubscribeBtn = NewButton(this, "UnSubscribeBtn", QStringLiteral("Unsubscribe"), QRect(176, 175, 161, 23));
  UnSubscribeBtn->setEnabled(false);
  connect(UnSubscribeBtn, &QPushButton::clicked, this, &TForm1::UnSubscribeBtnClick);

  Memo1 = new TLogMemo(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 208, 328, 98);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setTabChangesFocus(true);
  anchors->Add(Memo1, All);

  ClearBtn = NewButton(this, "ClearBtn", QStringLiteral("Clear"), QRect(294, 306, 43, 17));
  connect(ClearBtn, &QPushButton::clicked, this, &TForm1::ClearBtnClick);
  anchors->Add(ClearBtn, RB);

  Label1 = NewGreyLabel(this, "Label1", QStringLiteral("Text to publish:"), QRect(10, 313, 75, 13));
  anchors->Add(Label1, LB);
  CBMsg = NewComboBox(this, "CBMsg", QString(), QRect(8, 330, 328, 21));
  CBMsg->setEnabled(false);
  // A pasted message is published whole, never cut to the line edit's usual 32767.
  CBMsg->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  // The box, not its line edit, has the focus and receives the keys.
  CBMsg->installEventFilter(this);
  anchors->Add(CBMsg, LRB);
  PublishBtn = NewButton(this, "PublishBtn", QString(), QRect(8, 352, 328, 23));
  SetButtonCaption(PublishBtn, PublishCaption(QString()));
  PublishBtn->setEnabled(false);
  connect(PublishBtn, &QPushButton::clicked, this, &TForm1::PublishBtnClick);
  anchors->Add(PublishBtn, LRB);

  CBRetain = new QCheckBox(QStringLiteral("Retain last Message"), this);
  CBRetain->setObjectName(QStringLiteral("CBRetain"));
  CBRetain->setGeometry(10, 386, 119, 17);
  CBRetain->setEnabled(false);
  anchors->Add(CBRetain, LB);
  Label3 = NewLabel(this, "Label3", QStringLiteral("QoS 0"), QRect(136, 388, 29, 13));
  SetTextColor(Label3, clSilver);
  anchors->Add(Label3, LB);

  AboutBtn = NewButton(this, "AboutBtn", QStringLiteral("About"), QRect(181, 383, 75, 25));
  connect(AboutBtn, &QPushButton::clicked, this, &TForm1::AboutBtnClick);
  anchors->Add(AboutBtn, RB);
  CloseBtn = NewButton(this, "CloseBtn", QStringLiteral(" Close"), QRect(261, 383, 75, 25));
  CloseBtn->setIcon(LoadKeyedBitmap(QStringLiteral(":/CLOSE")));
  CloseBtn->setIconSize(QSize(16, 16));
  CloseBtn->setToolTip(QStringLiteral("Exit Pelko MQTT Client"));
  connect(CloseBtn, &QPushButton::clicked, this, &TForm1::CloseBtnClick);
  anchors->Add(CloseBtn, RB);
}

void TForm1::SetTabOrder() {
  // As laid out: top to bottom, left to right; the pages' fields after their tabs.
  QWidget *const chain[] = {PageControl1, CBAddr,         CBProtocol,   CBPort,         CBTls,     TlsBtn,
                            CBWebSocket,  EWebSocketPath, EUser,        EPswd,          CBKeyring, StartBtn,
                            StopBtn,      CBTopic,        SubscribeBtn, UnSubscribeBtn, Memo1,     ClearBtn,
                            CBMsg,        PublishBtn,     CBRetain,     AboutBtn,       CloseBtn};
  for (size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void SetButtonCaption(QAbstractButton *button, const QString &caption) {
  // A single '&' would mark a shortcut; the caption is shown as it is.
  QString text = caption;
  button->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString ButtonCaption(const QAbstractButton *button) {
  return button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void TForm1::ServerAktiv(bool Bool) {
  if (Bool) {
    SubscribeBtn->setEnabled(true);
    CBTopic->setEnabled(true);
    return;
  }
  SetClientIDText(QStringLiteral("Not connected"));
  SetClientIDColor(clMaroon);
  Memo1->AppendLine(QStringLiteral("Client is deactivated"));
  for (QWidget *w : {static_cast<QWidget *>(SubscribeBtn), static_cast<QWidget *>(UnSubscribeBtn),
                     static_cast<QWidget *>(PublishBtn), static_cast<QWidget *>(CBRetain),
                     static_cast<QWidget *>(CBTopic), static_cast<QWidget *>(CBMsg)})
    w->setEnabled(false);
}

void TForm1::Subscribed(bool Bool) {
  SubscribeBtn->setEnabled(!Bool);
  UnSubscribeBtn->setEnabled(Bool);
  PublishBtn->setEnabled(Bool);
  CBRetain->setEnabled(Bool);
  CBMsg->setEnabled(Bool);
}

void TForm1::ESubscribeChange(QObject *) { SetButtonCaption(PublishBtn, PublishCaption(CBTopic->currentText())); }

void TForm1::SetClientIDText(const QString &text) {
  ClientIDTxt->setText(text);
  ClientIDTxt->adjustSize();
}

void TForm1::SetClientIDColor(const QColor &color) { SetTextColor(ClientIDTxt, color); }

void TForm1::ApplyConnectionChoice() {
  TTClient->SetProtocol(ProtocolOfChoice(CBProtocol->currentText()));
  TLinkTarget link = TTClient->LinkOptions();
  link.Tls = FormTls->Tls(CBTls->isChecked());
  link.WebSocket = CBWebSocket->isChecked();
  link.WsPath = Utf8(EWebSocketPath->text());
  // Checked by Start.
  QString problem;
  FormTls->Proxy(link.Proxy, problem);
  TTClient->SetLinkOptions(link);
}

void TForm1::CBTlsClick(bool checked) {
  // The usual ports: MQTT's own, or HTTP's for a WebSocket.
  const bool ws = CBWebSocket->isChecked();
  const QString plain = ws ? QStringLiteral("80") : QStringLiteral("1883");
  const QString secure = ws ? QStringLiteral("443") : QStringLiteral("8883");
  if (CBPort->currentText() == (checked ? plain : secure)) CBPort->setEditText(checked ? secure : plain);
}

void TForm1::CBWebSocketToggled(bool checked) { EWebSocketPath->setEnabled(checked); }

void TForm1::StayOnTopBtnClick() {
  const bool pin = !IsStayOnTopMode(this);
  SetStayOnTopMode(this, pin);
  StayOnTopBtn->setIcon(LoadKeyedBitmap(pin ? QStringLiteral(":/PIN1") : QStringLiteral(":/PIN0")));
  StayOnTopBtn->setToolTip(PinToolTip(pin));
  StayOnTop = pin;
  StayOnTopBtn->update();
}

void TForm1::TlsBtnClick() {
  const TUnpinned unpinned(this);
  FormTls->Edit();
}

void TForm1::Label6Click() {
  EPswd->setEchoMode(EPswd->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
}

void TForm1::ClearBtnClick() { Memo1->Clear(); }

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
    failures.append(QStringLiteral("Version unknown: ") + QString::fromUtf8(e.what()));
  }

  bool passwordUnreadable = false;
  TWindowSettings s = LoadWindowSettings(RegName, geometry(), passwordUnreadable);
  FPasswords = std::make_unique<TPasswordStore>(ProductNameText());
  FPasswords->Load(s, failures);
  setGeometry(s.Inside);
  StayOnTop = s.StayOnTop;
  if (StayOnTop) StayOnTopBtn->click();
  const QList<QPair<QComboBox *, QPair<QString, QStringList>>> boxes = {{CBPort, {s.Port, s.PortHistory}},
                                                                        {CBAddr, {s.Addr, s.AddrHistory}},
                                                                        {CBTopic, {s.Topic, s.TopicHistory}},
                                                                        {CBMsg, {s.Msg, s.MsgHistory}}};
  for (const auto &[box, stored] : boxes) {
    box->addItems(stored.second);
    // Filling the list must not change the edit text.
    box->setEditText(stored.first);
  }
  CBRetain->setChecked(s.RetainMsg);
  EUser->setText(s.User);
  EPswd->setText(s.Password);
  if (passwordUnreadable) failures.append(QStringLiteral("Stored password unreadable: the password box is left empty"));
  CBTls->setChecked(s.Tls);
  CBWebSocket->setChecked(s.WebSocket);
  EWebSocketPath->setText(s.WebSocketPath);
  CBProtocol->setCurrentIndex(std::max(CBProtocol->findText(s.Protocol), 0));
  FormTls->SetDetails(s.TlsDetails);
  TimeStampsAction->setChecked(s.TimeStamps);
  CBKeyring->setChecked(s.UseKeyring);
  FormTls->SetProxyDetails(s.Proxy);

  for (const QString &failure : std::as_const(failures)) Memo1->AppendLine(failure);
}

void TForm1::FormClose(QObject *) {
  // The window is closing: a failed write has nowhere to be reported.
  SaveSettings();
}

void TForm1::SaveSettings() {
  TWindowSettings s;
  s.Inside = geometry();
  s.StayOnTop = StayOnTop;
  s.Addr = CBAddr->currentText();
  s.Port = CBPort->currentText();
  s.Topic = CBTopic->currentText();
  s.Msg = CBMsg->currentText();
  s.RetainMsg = CBRetain->isChecked();
  s.User = EUser->text();
  s.Password = EPswd->text();
  const auto items = [](const QComboBox *box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list.append(box->itemText(i));
    return list;
  };
  s.AddrHistory = items(CBAddr);
  s.PortHistory = items(CBPort);
  s.TopicHistory = items(CBTopic);
  s.MsgHistory = items(CBMsg);
  s.Tls = CBTls->isChecked();
  s.WebSocket = CBWebSocket->isChecked();
  s.WebSocketPath = EWebSocketPath->text();
  s.Protocol = CBProtocol->currentText();
  s.TlsDetails = FormTls->Details();
  s.TimeStamps = TimeStampsAction->isChecked();
  s.Proxy = FormTls->ProxyDetails();
  s.UseKeyring = CBKeyring->isChecked();
  if (FPasswords) {
    QStringList lines;
    FPasswords->Store(s, lines);
    for (const QString &line : std::as_const(lines)) Memo1->AppendLine(line);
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
  if (watched == Label6 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    Label6Click();
    return true;
  }
  if (watched == CBMsg && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      char16_t ch = 13;
      CBMsgKeyPress(CBMsg, ch);
      return ch == 0;
    }
  }
  return QWidget::eventFilter(watched, event);
}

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
  if (CBWebSocket->isChecked() && !WebSocketPathValid(EWebSocketPath->text())) {
    ShowInfo(
        QStringLiteral("Please enter a WebSocket path that begins with \"/\", such as /mqtt, without blanks "
                       "or \"#\"."));
    return;
  }
  TLinkProxy proxy;
  QString proxyProblem;
  if (!FormTls->Proxy(proxy, proxyProblem)) {
    ShowInfo(proxyProblem);
    return;
  }
  AddToHistory(CBAddr, 5);
  AddToHistory(CBPort, 5);
  // What the user typed survives a crash or a killed process from here on.
  if (FShown) SaveSettings();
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
  topics.Add(Utf8(topic), static_cast<uint32_t>(aQos));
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
    for (const QString &topic : std::as_const(FSubscribedTopics)) topics.Add(Utf8(topic), static_cast<uint32_t>(aQos));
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
  // A reconnection renews the subscription the window holds.
  FRenewing = FSubscribedTopics;
  if (FSubscribedTopics.isEmpty()) return;
  SetClientIDColor(clGreen);
  Subscribed(true);
}

void TForm1::TTClientFailure(TMQTTClient *, int32_t aReason, bool &) {
  Memo1->AppendLine(QStringLiteral("---- Failure Reported ") + FailureText(aReason));
  ServerAktiv(false);
}

void TForm1::TTClientOffline(TMQTTClient *, bool Graceful) {
  if (!Graceful) Memo1->AppendLine(QStringLiteral("---- Connection lost"));
  FRenewing.clear();
  // A subscription the window no longer shows must not come back with the
  // next connection.
  if (!UnSubscribeBtn->isEnabled()) ForgetSubscriptions();
}

void TForm1::TTClientConnectFailed(TMQTTClient *, TLinkError anError, const std::string &aText) {
  const TMQTTProtocol used = TTClient->Protocol();
  // A DISCONNECT (version 5) closed it: its line, before this one, says why.
  if (used == TMQTTProtocol::V5 && TTClient->Reason().Packet == TMQTTMessageType::Disconnect) {
    Memo1->AppendLine(QStringLiteral("---- Connection failed: ") +
                      SendStatusText(TMQTTSendStatus::DisconnectedByBroker));
    return;
  }
  const QString hint = RefusedProtocol(anError, used) ? ProtocolHint(*CBProtocol, used) : QString();
  Memo1->AppendLine(QStringLiteral("---- Connection failed: ") +
                    (aText.empty() ? LinkErrorText(anError) : FromUtf8(aText)) + hint);
}

void TForm1::TTClientConnAck(TMQTTClient *, uint8_t aCode) {
  // The client switches itself off after a refusal; the line says why.
  if (aCode == 0) return;
  const TMQTTProtocol used = TTClient->Protocol();
  const QString hint = RefusedProtocol(aCode, used) ? ProtocolHint(*CBProtocol, used) : QString();
  // Codes below 0x80 are no 5.0 reason codes: a 3.1.1 broker's answer to a 5.0 CONNECT.
  const bool reasonCode = used == TMQTTProtocol::V5 && aCode >= 0x80;
  Memo1->AppendLine(QStringLiteral("---- Connection refused: ") +
                    (reasonCode ? ReasonText(TTClient->Reason()) : FromUtf8(ConnAckCodeText(aCode))) + hint);
}

void TForm1::TTClientSubscription(TMQTTClient *, const std::string &aFilter, bool Granted, TMQTTQOSType) {
  const bool renewal = FRenewing.removeAll(FromUtf8(aFilter)) > 0;
  const QString subscription = QStringLiteral("---- Subscription to \"") + ShownText(aFilter) + QLatin1Char('"');
  if (Granted) {
    if (renewal) Memo1->AppendLine(subscription + QStringLiteral(" renewed"));
    return;
  }
  if (TTClient->Protocol() == TMQTTProtocol::V5)
    Memo1->AppendLine(subscription + QStringLiteral(" refused: ") + ReasonText(TTClient->Reason()));
  else if (renewal)
    Memo1->AppendLine(subscription + QStringLiteral(" not renewed: refused by the broker"));
  // The client has dropped the refused filter; the window follows.
  if (!FSubscribedTopics.removeAll(FromUtf8(aFilter)) || !FSubscribedTopics.isEmpty()) return;
  SetClientIDColor(clSilver);
  Subscribed(false);
}

void TForm1::TTClientUnsubscription(TMQTTClient *, const std::string &aFilter, bool Removed) {
  // Refused (version 5 only): the broker may go on sending its messages.
  if (Removed) return;
  Memo1->AppendLine(QStringLiteral("---- Unsubscribe from \"") + ShownText(aFilter) + QStringLiteral("\" refused: ") +
                    ReasonText(TTClient->Reason()));
}

void TForm1::TTClientGivenUp(TMQTTClient *, uint16_t anID) {
  // Running out of retries, or a clean session dropping it, the monitor
  // reports; a refusal by the broker (version 5) only this line.
  const TMQTTReason &reason = TTClient->Reason();
  if (TTClient->Protocol() != TMQTTProtocol::V5 || !pelko::mqtt::ReasonCodeFailed(reason.Code)) return;
  Memo1->AppendLine(QStringLiteral("---- Message %1 refused: ").arg(anID) + ReasonText(reason));
}

void TForm1::TTClientBrokerDisconnect(TMQTTClient *) {
  Memo1->AppendLine(QStringLiteral("---- Disconnected by the broker: ") + ReasonText(TTClient->Reason()));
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
  for (const QString &topic : std::as_const(FSubscribedTopics)) topics.Add(Utf8(topic), static_cast<uint32_t>(aQos));
  FSubscribedTopics.clear();
  // Called while the link is down: the client only forgets them.
  TTClient->Unsubscribe(&topics);
}

void TForm1::TTClientMsg(TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                         bool aRetained) {
  const bool v5 = TTClient->Protocol() == TMQTTProtocol::V5;
  LogCommands->RecordMessage({aTopic, aMessage, static_cast<uint8_t>(static_cast<uint8_t>(aQos) & 3), aRetained,
                              TTClient->MsgID(), std::chrono::system_clock::now(),
                              v5 ? &TTClient->MsgProperties() : nullptr});
  Memo1->AppendLine(QStringLiteral("Msg on Topic: \"") + ShownText(aTopic) + QLatin1Char('"'));
  Memo1->AppendLine(PayloadText(aMessage));
  if (TTClient->Protocol() != TMQTTProtocol::V5) return;
  const QString properties = PropertiesText(TTClient->MsgProperties());
  if (!properties.isEmpty()) Memo1->AppendLine(properties);
}

void TForm1::TTClientMon(TMQTTClient *, const std::string &aStr) { Memo1->AppendLine(FromUtf8(aStr)); }
