#include "Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "About.h"
#include "Anchors.h"
#include "Bitmaps.h"
#include "LogMemo.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "WindowMode.h"
#include "uMQTTComps.h"

TForm1 *Form1 = nullptr;

namespace {

// Items of the protocol drop-down, also their stored text.
const QString ProtocolV31 = QStringLiteral("3.1");
const QString ProtocolV311 = QStringLiteral("3.1.1");

const QColor clGrey(128, 128, 128);
const QColor clMaroon(128, 0, 0);
const QColor clSilver(192, 192, 192);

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
  setFont(WindowFont());
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
  setAutoFillBackground(true);
  resize(344, 412);
  setMinimumSize(344, 412);

  CreateControls();
  CreateLogActions();
  SetTabOrder();
  CreateClient();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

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
  CBAddr = NewComboBox(TabSheet1, "CBAddr", QStringLiteral("192.168.1.10"), QRect(35, 8, 206, 21));
  serverAnchors->Add(CBAddr, LTR);
  Label13 = NewGreyLabel(TabSheet1, "Label13", QStringLiteral("Port:"), QRect(5, 44, 24, 13));
  CBPort = NewComboBox(TabSheet1, "CBPort", QStringLiteral("1883"), QRect(35, 40, 81, 21));
  // In the page's free space right of the port box.
  CBTls = new QCheckBox(QStringLiteral("TLS"), TabSheet1);
  CBTls->setObjectName(QStringLiteral("CBTls"));
  CBTls->setGeometry(122, 42, 41, 17);
  connect(CBTls, &QCheckBox::clicked, this, &TForm1::CBTlsClick);
  TlsBtn = new QToolButton(TabSheet1);
  TlsBtn->setObjectName(QStringLiteral("TlsBtn"));
  TlsBtn->setText(QStringLiteral("\u2026"));
  TlsBtn->setGeometry(163, 40, 20, 21);
  connect(TlsBtn, &QToolButton::clicked, this, &TForm1::TlsBtnClick);
  FormTls = new TFormTls(this);
  TlsBtn->setToolTip(FormTls->Summary());
  connect(FormTls, &TFormTls::Changed, this, [this] { TlsBtn->setToolTip(FormTls->Summary()); });
  CBProtocol = new QComboBox(TabSheet1);
  CBProtocol->setObjectName(QStringLiteral("CBProtocol"));
  CBProtocol->addItems({ProtocolV31, ProtocolV311});
  CBProtocol->setGeometry(187, 40, 54, 21);
  CBProtocol->setToolTip(QStringLiteral("MQTT protocol version"));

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
  EPswd = NewEdit(Credentials, "EPswd", QRect(64, 40, 177, 21));
  EPswd->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  EPswd->setEchoMode(QLineEdit::Password);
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
  QWidget *const chain[] = {PageControl1, CBAddr,   CBPort,     CBTls,    TlsBtn,       CBProtocol,     EUser,
                            EPswd,        StartBtn, StopBtn,    CBTopic,  SubscribeBtn, UnSubscribeBtn, Memo1,
                            ClearBtn,     CBMsg,    PublishBtn, CBRetain, AboutBtn,     CloseBtn};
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

bool TForm1::IsOnTop() const { return IsStayOnTopMode(this); }

void TForm1::SetOnTop(bool onTop) { SetStayOnTopMode(this, onTop); }

void TForm1::ApplyConnectionChoice() {
  TTClient->SetProtocol(CBProtocol->currentText() == ProtocolV311 ? TMQTTProtocol::V311 : TMQTTProtocol::V31);
  TLinkTarget link = TTClient->LinkOptions();
  link.Tls = FormTls->Tls(CBTls->isChecked());
  TTClient->SetLinkOptions(link);
}

void TForm1::CBTlsClick(bool checked) {
  const QString from = checked ? QStringLiteral("1883") : QStringLiteral("8883");
  if (CBPort->currentText() == from) CBPort->setEditText(checked ? QStringLiteral("8883") : QStringLiteral("1883"));
}

void TForm1::StayOnTopBtnClick() {
  const bool pin = !IsOnTop();
  SetOnTop(pin);
  StayOnTopBtn->setIcon(LoadKeyedBitmap(pin ? QStringLiteral(":/PIN1") : QStringLiteral(":/PIN0")));
  StayOnTopBtn->setToolTip(PinToolTip(pin));
  StayOnTop = pin;
  StayOnTopBtn->update();
}

void TForm1::TlsBtnClick() {
  // As for About: a pinned window would cover the dialog.
  SetOnTop(false);
  FormTls->Edit();
  if (StayOnTop) SetOnTop(true);
}

void TForm1::Label6Click() {
  EPswd->setEchoMode(EPswd->echoMode() == QLineEdit::Normal ? QLineEdit::Password : QLineEdit::Normal);
}

void TForm1::ClearBtnClick() { Memo1->Clear(); }

void TForm1::CloseBtnClick() { close(); }

void TForm1::AboutBtnClick() {
  SetOnTop(false);
  if (FormAbout) FormAbout->exec();
  if (StayOnTop) SetOnTop(true);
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
