#include "MainControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <iterator>
#include <limits>

#include "Anchors.h"
#include "Bitmaps.h"
#include "LogMemo.h"
#include "ProtocolHint.h"
#include "WindowFont.h"
#include "WindowWording.h"

namespace {

const QColor clGreen(0, 128, 0);
const QColor clGrey(128, 128, 128);
const QColor clMaroon(128, 0, 0);
const QColor clSilver(192, 192, 192);

const QString DefaultWebSocketPath = QStringLiteral("/mqtt");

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

TMainControls::TMainControls(QWidget *aWindow) {
  aWindow->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  aWindow->setWindowTitle(QStringLiteral("wird bei OnCreate befüllt"));
  // The menu entry's icon where the desktop's theme has it, else our own.
  QIcon icon;
  icon.addFile(QStringLiteral(":/ICON32"));
  icon.addFile(QStringLiteral(":/ICON64"));
  aWindow->setWindowIcon(QIcon::fromTheme(QStringLiteral("pelko-mqtt-client"), icon));
  aWindow->setFont(WindowFont());
  QPalette p = aWindow->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  aWindow->setPalette(p);
  aWindow->setAutoFillBackground(true);
  aWindow->resize(344, 412);
  aWindow->setMinimumSize(344, 412);

  auto *anchors = new TAnchors(aWindow);
  constexpr int LT = TAnchors::akLeft | TAnchors::akTop;
  constexpr int LTR = LT | TAnchors::akRight;
  constexpr int TR = TAnchors::akTop | TAnchors::akRight;
  constexpr int RB = TAnchors::akRight | TAnchors::akBottom;
  constexpr int LB = TAnchors::akLeft | TAnchors::akBottom;
  constexpr int LRB = LB | TAnchors::akRight;
  constexpr int All = LTR | TAnchors::akBottom;

  StayOnTopBtn = new QToolButton(aWindow);
  StayOnTopBtn->setObjectName(QStringLiteral("StayOnTopBtn"));
  StayOnTopBtn->setGeometry(306, 3, 32, 26);
  StayOnTopBtn->setAutoRaise(true);
  StayOnTopBtn->setFocusPolicy(Qt::NoFocus);
  StayOnTopBtn->setIconSize(QSize(24, 24));
  StayOnTopBtn->setIcon(LoadKeyedBitmap(QStringLiteral(":/PIN0")));
  StayOnTopBtn->setToolTip(TWindowWording::PinToolTip(false));
  anchors->Add(StayOnTopBtn, TR);

  ClientIDTxt = NewLabel(aWindow, "ClientIDTxt", TWindowWording::NotConnected(), QRect(11, 11, 81, 13));
  QFont bold = ClientIDTxt->font();
  bold.setBold(true);
  ClientIDTxt->setFont(bold);
  SetTextColor(ClientIDTxt, clMaroon);
  ClientIDTxt->adjustSize();

  PageControl1 = new QTabWidget(aWindow);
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
  TlsBtn = new QToolButton(TabSheet1);
  TlsBtn->setObjectName(QStringLiteral("TlsBtn"));
  TlsBtn->setText(QStringLiteral("\u2026"));
  TlsBtn->setGeometry(137, 40, 20, 21);
  CBWebSocket = new QCheckBox(QStringLiteral("WS"), TabSheet1);
  CBWebSocket->setObjectName(QStringLiteral("CBWebSocket"));
  CBWebSocket->setGeometry(161, 42, 38, 17);
  CBWebSocket->setToolTip(
      QStringLiteral("MQTT over a WebSocket (with TLS: wss) at the path beside; the port is the "
                     "broker's WebSocket port"));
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

  StartBtn = NewButton(aWindow, "StartBtn", QStringLiteral("Start"), QRect(272, 78, 64, 23));
  anchors->Add(StartBtn, TR);
  StopBtn = NewButton(aWindow, "StopBtn", QStringLiteral("Stop"), QRect(272, 102, 64, 23));
  StopBtn->setEnabled(false);
  anchors->Add(StopBtn, TR);

  Label2 = NewGreyLabel(aWindow, "Label2", QStringLiteral("Subscribe to Topic"), QRect(10, 136, 87, 13));
  CBTopic = NewComboBox(aWindow, "CBTopic", QString(), QRect(8, 152, 328, 21));
  CBTopic->setEnabled(false);
  anchors->Add(CBTopic, LTR);
  SubscribeBtn = NewButton(aWindow, "SubscribeBtn", QStringLiteral("Subscribe"), QRect(8, 175, 161, 23));
  SubscribeBtn->setEnabled(false);
  UnSubscribeBtn = NewButton(aWindow, "UnSubscribeBtn", QStringLiteral("Unsubscribe"), QRect(176, 175, 161, 23));
  UnSubscribeBtn->setEnabled(false);

  Memo1 = new TLogMemo(aWindow);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 208, 328, 98);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setTabChangesFocus(true);
  anchors->Add(Memo1, All);

  ClearBtn = NewButton(aWindow, "ClearBtn", QStringLiteral("Clear"), QRect(294, 306, 43, 17));
  anchors->Add(ClearBtn, RB);

  Label1 = NewGreyLabel(aWindow, "Label1", QStringLiteral("Text to publish:"), QRect(10, 313, 75, 13));
  anchors->Add(Label1, LB);
  CBMsg = NewComboBox(aWindow, "CBMsg", QString(), QRect(8, 330, 328, 21));
  CBMsg->setEnabled(false);
  // A pasted message is published whole, never cut to the line edit's usual 32767.
  CBMsg->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  anchors->Add(CBMsg, LRB);
  PublishBtn = NewButton(aWindow, "PublishBtn", QString(), QRect(8, 352, 328, 23));
  SetButtonCaption(PublishBtn, TWindowWording::PublishCaption(QString()));
  PublishBtn->setEnabled(false);
  anchors->Add(PublishBtn, LRB);

  CBRetain = new QCheckBox(QStringLiteral("Retain last Message"), aWindow);
  CBRetain->setObjectName(QStringLiteral("CBRetain"));
  CBRetain->setGeometry(10, 386, 119, 17);
  CBRetain->setEnabled(false);
  anchors->Add(CBRetain, LB);
  Label3 = NewLabel(aWindow, "Label3", QStringLiteral("QoS 0"), QRect(136, 388, 29, 13));
  SetTextColor(Label3, clSilver);
  anchors->Add(Label3, LB);

  AboutBtn = NewButton(aWindow, "AboutBtn", QStringLiteral("About"), QRect(181, 383, 75, 25));
  anchors->Add(AboutBtn, RB);
  CloseBtn = NewButton(aWindow, "CloseBtn", QStringLiteral(" Close"), QRect(261, 383, 75, 25));
  CloseBtn->setIcon(LoadKeyedBitmap(QStringLiteral(":/CLOSE")));
  CloseBtn->setIconSize(QSize(16, 16));
  CloseBtn->setToolTip(QStringLiteral("Exit Pelko MQTT Client"));
  anchors->Add(CloseBtn, RB);
}

void TMainControls::SetTabOrder() {
  // As laid out: top to bottom, left to right; the pages' fields after their tabs.
  QWidget *const chain[] = {PageControl1, CBAddr,         CBProtocol,   CBPort,         CBTls,     TlsBtn,
                            CBWebSocket,  EWebSocketPath, EUser,        EPswd,          CBKeyring, StartBtn,
                            StopBtn,      CBTopic,        SubscribeBtn, UnSubscribeBtn, Memo1,     ClearBtn,
                            CBMsg,        PublishBtn,     CBRetain,     AboutBtn,       CloseBtn};
  for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void SetButtonCaption(QAbstractButton *button, const QString &caption) {
  // A single '&' would mark a shortcut; the caption is shown as it is.
  QString text = caption;
  button->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString ButtonCaption(const QAbstractButton *button) {
  return button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void TMainControls::SetStatus(const QString &aText) {
  ClientIDTxt->setText(aText);
  ClientIDTxt->adjustSize();
}

void TMainControls::SetStatusColor(TStatusColor aColor) {
  switch (aColor) {
    case TStatusColor::Maroon: SetTextColor(ClientIDTxt, clMaroon); break;
    case TStatusColor::Silver: SetTextColor(ClientIDTxt, clSilver); break;
    case TStatusColor::Green: SetTextColor(ClientIDTxt, clGreen); break;
  }
}
