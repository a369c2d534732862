// The main window: control states, input checks, commands, client events,
// anchors and the pin.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "About.h"
#include "Bitmaps.h"
#include "LogMemo.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

const QColor clMaroon(128, 0, 0);
const QColor clSilver(192, 192, 192);
const QColor clGreen(0, 128, 0);

QColor TextColor(const QWidget *w) { return w->palette().color(QPalette::WindowText); }

QImage ImageOf(const QIcon &icon) { return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32); }

QImage Bitmap(const char *name) {
  return LoadKeyedBitmap(QString::fromLatin1(name)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initialState();
  void tabOrderFollowsTheLayout();
  void controlStates_data();
  void controlStates();
  void inputChecks_data();
  void inputChecks();
  void startHandsInputsToClient();
  void tlsAndProtocolChoice();
  void webSocketChoice();
  void webSocketPathChecks_data();
  void webSocketPathChecks();
  void tlsDetailsDialog();
  void enterInMessageBoxPublishes();
  void failureReport_data();
  void failureReport();
  void messagesAndMonitorLinesArePlainText();
  void logKeepsEveryLineInOrder();
  void brokerTextShowsControlsAsMarks_data();
  void brokerTextShowsControlsAsMarks();
  void largeTextShowsItsStart_data();
  void largeTextShowsItsStart();
  void logDropsOldestLines();
  void linkLossAndFailedAttempts();
  void unsubscribeWithEmptyTopic();
  void resizeKeepsAnchors();
  void pinRoundTrip();
  void passwordLabelAndClear();
  void captionAndAboutLabels();
  void publishCaptionFollowsTheTopicBox();
  void commandsThatSendNothingSayWhy();
  void logBoundByCharacters();
  void logIsARecordNoKeyEditsIt();
  void logFollowsNewLinesAfterShrinking();
  void windowHasItsOwnIcon();
  void proxyAndAlpnReachTheClient();
};

void TestWindow::tabOrderFollowsTheLayout() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.ServerAktiv(true);
  w.Subscribed(true);
  w.StopBtn->setEnabled(true);
  w.SubscribeBtn->setEnabled(true);
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // Top to bottom, left to right: the page's fields after its tabs, then
  // Start and Stop beside them.
  // The WebSocket path box takes the focus while it is in use.
  w.CBWebSocket->setChecked(true);
  w.PageControl1->setFocus();
  const QList<QWidget *> expected = {w.CBAddr,       w.CBProtocol,     w.CBPort,   w.CBTls,    w.TlsBtn,
                                     w.CBWebSocket,  w.EWebSocketPath, w.StartBtn, w.StopBtn,  w.CBTopic,
                                     w.SubscribeBtn, w.UnSubscribeBtn, w.Memo1,    w.ClearBtn, w.CBMsg,
                                     w.PublishBtn,   w.CBRetain,       w.AboutBtn, w.CloseBtn, w.PageControl1};
  for (QWidget *next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus == next || next->isAncestorOf(focus),
             qPrintable(focus->objectName() + QStringLiteral(" instead of ") + next->objectName()));
  }
  // On the Credentials page, its fields and the keyring choice.
  w.PageControl1->setCurrentWidget(w.Credentials);
  w.PageControl1->setFocus();
  for (QWidget *next : {static_cast<QWidget *>(w.EUser), static_cast<QWidget *>(w.EPswd),
                        static_cast<QWidget *>(w.CBKeyring), static_cast<QWidget *>(w.StartBtn)}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

void TestWindow::initialState() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  // The design state, before the first show loads the settings.
  QCOMPARE(w.windowTitle(), QStringLiteral("wird bei OnCreate befüllt"));
  QCOMPARE(ImageOf(w.StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  QVERIFY(!w.CBRetain->isChecked());
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1883"));
  QVERIFY(f.Show());
  QCOMPARE(w.size(), QSize(344, 412));
  QCOMPARE(w.minimumSize(), QSize(344, 412));
  QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

  QCOMPARE(w.ClientIDTxt->text(), QStringLiteral("Not connected"));
  QCOMPARE(TextColor(w.ClientIDTxt), clMaroon);
  QVERIFY(w.ClientIDTxt->font().bold());
  QCOMPARE(w.PageControl1->currentWidget(), w.TabSheet1);
  QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("Server"));
  QCOMPARE(w.PageControl1->tabText(1), QStringLiteral("Credentials"));
  QCOMPARE(w.EPswd->echoMode(), QLineEdit::Password);
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"\""));
  QCOMPARE(w.CloseBtn->text(), QStringLiteral(" Close"));
  QCOMPARE(w.CloseBtn->toolTip(), QStringLiteral("Exit Pelko MQTT Client"));
  QCOMPARE(w.Label6->toolTip(), QStringLiteral("Show/Hide password"));
  QCOMPARE(TextColor(w.Label3), clSilver);
  QCOMPARE(TextColor(w.Label2), QColor(128, 128, 128));
  QCOMPARE(w.StayOnTopBtn->focusPolicy(), Qt::NoFocus);
  QVERIFY(w.Memo1->Lines().isEmpty());
  for (QComboBox *box : {w.CBAddr, w.CBPort, w.CBTopic, w.CBMsg}) {
    QVERIFY(box->isEditable());
    QCOMPARE(box->count(), 0);
  }
  QCOMPARE(w.aQos, TMQTTQOSType::AtMostOnce);
  // Every control carries its design name.
  for (const char *name :
       {"StayOnTopBtn", "ClientIDTxt", "PageControl1", "TabSheet1",    "Label12",        "CBAddr",   "Label13",
        "CBPort",       "Credentials", "Label5",       "Label6",       "EUser",          "EPswd",    "StartBtn",
        "StopBtn",      "Label2",      "CBTopic",      "SubscribeBtn", "UnSubscribeBtn", "Memo1",    "ClearBtn",
        "Label1",       "CBMsg",       "PublishBtn",   "CBRetain",     "Label3",         "AboutBtn", "CloseBtn"})
    QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
}

// Steps from the initial state and the states they leave, per the window's
// state table: Start, Stop, Subscribe, Unsubscribe, publish controls, topic
// box (1 on, 0 off), then the status label's text and colour.
void TestWindow::controlStates_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("enabled");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QColor>("color");
  const QString id = QStringLiteral("pelko-test-id");
  QTest::newRow("created") << QStringList{} << "100000"
                           << "Not connected" << clMaroon;
  QTest::newRow("start") << QStringList{"start"} << "010000"
                         << "Not connected" << clMaroon;
  QTest::newRow("online") << QStringList{"start", "online"} << "011001" << id << clSilver;
  QTest::newRow("subscribe") << QStringList{"start", "online", "subscribe"} << "010111" << id << clGreen;
  QTest::newRow("unsubscribe") << QStringList{"start", "online", "subscribe", "unsubscribe"} << "011001" << id
                               << clSilver;
  QTest::newRow("stop") << QStringList{"start", "online", "subscribe", "stop"} << "100000"
                        << "Not connected" << clMaroon;
  QTest::newRow("failure") << QStringList{"start", "online", "subscribe", "failure"} << "010000"
                           << "Not connected" << clMaroon;
  // A reconnection renews the subscription: the buttons stay as they were.
  QTest::newRow("online again while subscribed")
      << QStringList{"start", "online", "subscribe", "online"} << "010111" << id << clGreen;
  QTest::newRow("subscribed while offline") << QStringList{"subscribed"} << "100110"
                                            << "Not connected" << clMaroon;
}

void TestWindow::controlStates() {
  QFETCH(QStringList, steps);
  QFETCH(QString, enabled);
  QFETCH(QString, status);
  QFETCH(QColor, color);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClient->SetClientID("pelko-test-id");
  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBPort->setEditText(QStringLiteral("1"));
  w.CBTopic->setEditText(QStringLiteral("a/b"));
  bool close = true;
  const std::map<QString, std::function<void()>> actions = {
      {"start", [&] { w.StartBtn->click(); }},
      {"stop", [&] { w.StopBtn->click(); }},
      {"online", [&] { w.TTClientOnline(w.TTClient.get()); }},
      {"subscribe", [&] { w.SubscribeBtn->click(); }},
      {"unsubscribe", [&] { w.UnSubscribeBtn->click(); }},
      {"failure", [&] { w.TTClientFailure(w.TTClient.get(), 1, close); }},
      {"subscribed", [&] { w.Subscribed(true); }},
  };
  for (const QString &step : steps) actions.at(step)();

  const QWidget *const group[] = {w.StartBtn, w.StopBtn, w.SubscribeBtn, w.UnSubscribeBtn, w.PublishBtn, w.CBTopic};
  for (int i = 0; i < 6; ++i) QCOMPARE(group[i]->isEnabled(), enabled[i] == QLatin1Char('1'));
  QCOMPARE(w.CBRetain->isEnabled(), w.PublishBtn->isEnabled());
  QCOMPARE(w.CBMsg->isEnabled(), w.PublishBtn->isEnabled());
  QCOMPARE(w.ClientIDTxt->text(), status);
  QCOMPARE(TextColor(w.ClientIDTxt), color);
  // Never switched by the connection or subscription.
  for (QWidget *always :
       {static_cast<QWidget *>(w.PageControl1), static_cast<QWidget *>(w.Memo1), static_cast<QWidget *>(w.ClearBtn),
        static_cast<QWidget *>(w.AboutBtn), static_cast<QWidget *>(w.CloseBtn), static_cast<QWidget *>(w.StayOnTopBtn)})
    QVERIFY(always->isEnabled());
  QVERIFY(f.Dialogs.isEmpty());
}

void TestWindow::inputChecks_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("topic");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("port");
  const QString wildcards = QStringLiteral("Topics with \"+\" or \"#\" cannot be published to.");
  const QString filter =
      QStringLiteral("In a Topic to subscribe to, \"+\" must be a whole level and \"#\" the whole last level.");
  const QString port = QStringLiteral("Please enter a Port number from 1 to 65535.");
  auto row = [](const char *name, const char *command, const QString &text, const char *topic, const char *message,
                const char *host = "", const char *port = "1883") {
    QTest::newRow(name) << QString::fromLatin1(command) << text << QString::fromLatin1(topic)
                        << QString::fromLatin1(message) << QString::fromLatin1(host) << QString::fromLatin1(port);
  };
  row("start, empty host", "start", QStringLiteral("Please enter Server-URL or IP-Address."), "", "");
  row("start, port not a number", "start", port, "", "", "127.0.0.1", "abc");
  row("start, port 0", "start", port, "", "", "127.0.0.1", "0");
  row("start, port 65536", "start", port, "", "", "127.0.0.1", "65536");
  row("start, empty port", "start", port, "", "", "127.0.0.1", "");
  row("subscribe, empty topic", "subscribe", QStringLiteral("Please enter a Topic."), "", "");
  row("subscribe, # inside a level", "subscribe", filter, "test#", "");
  row("subscribe, # not last", "subscribe", filter, "a/#/b", "");
  row("subscribe, + inside a level", "subscribe", filter, "a+", "");
  row("publish, empty message", "publish", QStringLiteral("Please enter something to send."), "a/b", "");
  row("enter, empty message", "enter", QStringLiteral("Please enter something to send."), "a/b", "");
  row("publish, empty topic", "publish", QStringLiteral("Please enter a Topic."), "", "m");
  row("publish, filter with #", "publish", wildcards, "test/#", "m");
  row("enter, filter with +", "enter", wildcards, "+/x", "m");
  row("publish, # inside a level", "publish", wildcards, "a#b", "m");
}

void TestWindow::inputChecks() {
  QFETCH(QString, command);
  QFETCH(QString, text);
  QFETCH(QString, topic);
  QFETCH(QString, message);
  QFETCH(QString, host);
  QFETCH(QString, port);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBAddr->setEditText(host);
  w.CBPort->setEditText(port);
  w.CBTopic->setEditText(topic);
  w.CBMsg->setEditText(message);
  w.ServerAktiv(true);
  w.SubscribeBtn->setEnabled(true);
  w.PublishBtn->setEnabled(true);
  w.CBMsg->setEnabled(true);
  const QString before = ButtonCaption(w.PublishBtn);
  if (command == QLatin1String("start"))
    w.StartBtn->click();
  else if (command == QLatin1String("subscribe"))
    w.SubscribeBtn->click();
  else if (command == QLatin1String("publish"))
    w.PublishBtn->click();
  else
    QTest::keyClick(w.CBMsg, Qt::Key_Return);

  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, text);
  QCOMPARE(f.Dialogs[0].Title, QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.Dialogs[0].DlgType, mtInformation);
  QCOMPARE(f.Dialogs[0].Captions, QStringList{QStringLiteral("OK")});
  // Nothing else happened: no connection, no subscription kept.
  QVERIFY(w.StartBtn->isEnabled());
  QVERIFY(!w.StopBtn->isEnabled());
  QVERIFY(w.SubscribeBtn->isEnabled());
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  QCOMPARE(ButtonCaption(w.PublishBtn), before);
  for (QComboBox *box : {w.CBAddr, w.CBPort, w.CBTopic, w.CBMsg}) QCOMPARE(box->count(), 0);
  QVERIFY(!w.TTClient->Enabled());
  QVERIFY(w.Memo1->Lines().isEmpty());
  QCOMPARE(w.CBTopic->currentText(), topic);
  QCOMPARE(w.CBMsg->currentText(), message);
}

void TestWindow::startHandsInputsToClient() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // Blanks count as a host.
  w.CBAddr->setEditText(QStringLiteral(" "));
  w.CBPort->setEditText(QStringLiteral("1884"));
  w.EUser->setText(QStringLiteral("jörg"));
  w.EPswd->setText(QStringLiteral("pä ss"));
  w.StartBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
  QCOMPARE(w.TTClient->Host(), std::string(" "));
  QCOMPARE(w.TTClient->Port(), 1884);
  QCOMPARE(w.TTClient->Username(), std::string("j\xc3\xb6rg"));
  QCOMPARE(w.TTClient->Password(), std::string("p\xc3\xa4 ss"));
  QVERIFY(w.TTClient->Enabled());
  QCOMPARE(w.CBPort->itemText(0), QStringLiteral("1884"));
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1884"));
  QCOMPARE(w.CBAddr->itemText(0), QStringLiteral(" "));
  QVERIFY(!w.StartBtn->isEnabled());
  QVERIFY(w.StopBtn->isEnabled());
  // Nothing but the one line that no keyring took the password (the tests have none).
  QCOMPARE(w.Memo1->Lines().filter(QRegularExpression(QStringLiteral("^(?!---- Keyring not available )"))),
           QStringList());

  // A second Start re-reads host and port.
  w.StopBtn->click();
  w.CBAddr->setEditText(QStringLiteral("broker.local"));
  w.CBPort->setEditText(QStringLiteral("8883"));
  w.StartBtn->click();
  QCOMPARE(w.TTClient->Host(), std::string("broker.local"));
  QCOMPARE(w.TTClient->Port(), 8883);
  QCOMPARE(w.CBPort->count(), 2);
  w.StopBtn->click();
}

void TestWindow::tlsAndProtocolChoice() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // Host and protocol on the first row; port, TLS with its details' button,
  // WebSocket and its path on the second, left to right, none overlapping,
  // all inside the page.
  const QList<QWidget *> first = {w.Label12, w.CBAddr, w.CBProtocol};
  const QList<QWidget *> second = {w.Label13, w.CBPort, w.CBTls, w.TlsBtn, w.CBWebSocket, w.EWebSocketPath};
  for (const QList<QWidget *> &row : {first, second}) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      QCOMPARE(row[i]->parentWidget(), w.TabSheet1);
      QVERIFY2(w.TabSheet1->rect().contains(row[i]->geometry()), qPrintable(row[i]->objectName()));
      if (i > 0) QVERIFY2(row[i]->geometry().left() > row[i - 1]->geometry().right(), qPrintable(row[i]->objectName()));
    }
  }
  for (QWidget *above : first)
    for (QWidget *below : second) QVERIFY(above->geometry().bottom() < below->geometry().top());
  QCOMPARE(w.CBProtocol->geometry().right(), w.EWebSocketPath->geometry().right());

  // Switched by the user, TLS takes the usual port along; other ports stay.
  w.CBTls->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("8883"));
  w.CBTls->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1883"));
  w.CBPort->setEditText(QStringLiteral("1999"));
  w.CBTls->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1999"));

  // Start hands the protocol to the client, each time anew.
  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBProtocol->setCurrentText(QStringLiteral("3.1.1"));
  w.StartBtn->click();
  QCOMPARE(w.TTClient->Protocol(), TMQTTProtocol::V311);
  w.StopBtn->click();
  w.CBProtocol->setCurrentText(QStringLiteral("3.1"));
  w.StartBtn->click();
  QCOMPARE(w.TTClient->Protocol(), TMQTTProtocol::V31);
  w.StopBtn->click();
}

void TestWindow::webSocketChoice() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  QVERIFY(!w.CBWebSocket->isChecked());
  QCOMPARE(w.EWebSocketPath->text(), QStringLiteral("/mqtt"));
  QVERIFY(!w.EWebSocketPath->isEnabled());

  // The port is the user's: switching to a WebSocket leaves it as typed.
  w.CBWebSocket->click();
  QVERIFY(w.EWebSocketPath->isEnabled());
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1883"));
  // TLS then takes HTTP's usual ports along, and only those.
  w.CBTls->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("1883"));
  w.CBTls->click();
  w.CBPort->setEditText(QStringLiteral("80"));
  w.CBTls->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("443"));
  w.CBWebSocket->click();
  QCOMPARE(w.CBPort->currentText(), QStringLiteral("443"));
  QVERIFY(!w.EWebSocketPath->isEnabled());

  // Start hands link and path to the client, each time anew.
  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBWebSocket->click();
  w.EWebSocketPath->setText(QStringLiteral("/ws/ä?x=1"));
  w.StartBtn->click();
  QVERIFY(w.TTClient->LinkOptions().WebSocket);
  QVERIFY(w.TTClient->LinkOptions().Tls.Enabled);
  QCOMPARE(w.TTClient->LinkOptions().WsPath, std::string("/ws/\xc3\xa4?x=1"));
  QCOMPARE(w.TTClient->Port(), 443);
  w.StopBtn->click();
  w.CBWebSocket->click();
  w.CBTls->click();
  w.StartBtn->click();
  QVERIFY(!w.TTClient->LinkOptions().WebSocket);
  QVERIFY(!w.TTClient->LinkOptions().Tls.Enabled);
  w.StopBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
}

void TestWindow::webSocketPathChecks_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("taken");
  QTest::newRow("default") << "/mqtt" << true;
  QTest::newRow("root") << "/" << true;
  QTest::newRow("with a query") << "/mqtt?token=a" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("no leading slash") << "mqtt" << false;
  QTest::newRow("blank") << "/a b" << false;
  QTest::newRow("tab") << "/a\tb" << false;
  QTest::newRow("control character") << QStringLiteral("/a\u0085b") << false;
  QTest::newRow("fragment") << "/mqtt#x" << false;
}

void TestWindow::webSocketPathChecks() {
  QFETCH(QString, path);
  QFETCH(bool, taken);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBWebSocket->setChecked(true);
  w.EWebSocketPath->setText(path);
  w.StartBtn->click();
  QCOMPARE(w.TTClient->Enabled(), taken);
  QCOMPARE(w.StartBtn->isEnabled(), !taken);
  if (taken) {
    QVERIFY(f.Dialogs.isEmpty());
    QCOMPARE(QString::fromStdString(w.TTClient->LinkOptions().WsPath), path);
    w.StopBtn->click();
    return;
  }
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, QStringLiteral("Please enter a WebSocket path that begins with \"/\", such as /mqtt, "
                                             "without blanks or \"#\"."));
  QCOMPARE(w.CBAddr->count(), 0);
  QCOMPARE(w.EWebSocketPath->text(), path);
  // Without a WebSocket the path is not looked at.
  w.CBWebSocket->setChecked(false);
  w.StartBtn->click();
  QVERIFY(w.TTClient->Enabled());
  QCOMPARE(f.Dialogs.size(), 1);
  w.StopBtn->click();
}

void TestWindow::tlsDetailsDialog() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  QVERIFY(w.StayOnTop);
  w.FormTls->ECaFile->setText(QStringLiteral("/a/ca.pem"));
  // Edits the open dialog, then leaves it with OK or Cancel.
  bool pinnedMeanwhile = true;
  const auto answer = [&](bool ok) {
    QTimer::singleShot(0, [&, ok] {
      auto *dialog = qobject_cast<TFormTls *>(QApplication::activeModalWidget());
      QVERIFY(dialog == w.FormTls);
      pinnedMeanwhile = IsStayOnTopMode(&w);
      dialog->ECaFile->setText(QStringLiteral("/b/ca.pem"));
      dialog->CBInsecure->setChecked(true);
      ok ? dialog->accept() : dialog->reject();
    });
    w.TlsBtn->click();
  };
  // Cancel puts back what the dialog showed; the pinned window made way for
  // it and is pinned again.
  answer(false);
  QCOMPARE(w.FormTls->ECaFile->text(), QStringLiteral("/a/ca.pem"));
  QVERIFY(!w.FormTls->CBInsecure->isChecked());
  QVERIFY(!pinnedMeanwhile);
  QVERIFY(IsStayOnTopMode(&w));
  answer(true);
  QCOMPARE(w.FormTls->ECaFile->text(), QStringLiteral("/b/ca.pem"));
  QVERIFY(w.FormTls->CBInsecure->isChecked());
  QCOMPARE(w.TlsBtn->toolTip(), QStringLiteral("TLS details: CA file ca.pem, host-name check skipped"));
  const TLinkTls tls = w.FormTls->Tls(false);
  QVERIFY(!tls.Enabled);
  QCOMPARE(tls.CaFile, std::string("/b/ca.pem"));
}

void TestWindow::enterInMessageBoxPublishes() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBTopic->setEditText(QStringLiteral("a/b"));
  w.SubscribeBtn->setEnabled(true);
  w.SubscribeBtn->click();
  QSignalSpy passedOn(w.CBMsg->lineEdit(), &QLineEdit::returnPressed);
  w.CBMsg->setEditText(QStringLiteral("hello"));
  // Keys go to the focus widget: the box, which hands them to its line edit.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.CBMsg->setFocus();
  QCOMPARE(QApplication::focusWidget(), w.CBMsg);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(f.Dialogs.isEmpty());
  QCOMPARE(w.CBMsg->count(), 1);
  QCOMPARE(w.CBMsg->itemText(0), QStringLiteral("hello"));
  QCOMPARE(w.CBMsg->lineEdit()->selectedText(), QStringLiteral("hello"));
  QCOMPARE(passedOn.count(), 0);

  // Other keys reach the box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
  QCOMPARE(w.CBMsg->currentText(), QStringLiteral("hello!"));
  char16_t key = u'x';
  w.CBMsgKeyPress(w.CBMsg, key);
  QCOMPARE(key, u'x');
  QCOMPARE(w.CBMsg->count(), 1);
}

void TestWindow::failureReport_data() {
  QTest::addColumn<int>("reason");
  QTest::addColumn<QString>("line");
  QTest::newRow("0") << 0 << "---- Failure Reported KEEP ALIVE TIMEOUT";
  QTest::newRow("1") << 1 << "---- Failure Reported MAX RETRIES EXCEEDED";
  QTest::newRow("7") << 7 << "---- Failure Reported RESERVED 7";
  // Codes beyond one byte do not wrap onto the named ones.
  QTest::newRow("256") << 256 << "---- Failure Reported RESERVED 256";
  QTest::newRow("-1") << -1 << "---- Failure Reported RESERVED -1";
}

void TestWindow::failureReport() {
  QFETCH(int, reason);
  QFETCH(QString, line);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  for (bool closeClient : {true, false}) {
    w.Memo1->Clear();
    bool flag = closeClient;
    w.TTClientFailure(w.TTClient.get(), reason, flag);
    QCOMPARE(flag, closeClient);
    QCOMPARE(w.Memo1->Lines(), (QStringList{line, QStringLiteral("Client is deactivated")}));
  }
}

void TestWindow::messagesAndMonitorLinesArePlainText() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientMsg(w.TTClient.get(), "x", "42", TMQTTQOSType::AtMostOnce, false);
  w.TTClientMsg(w.TTClient.get(), "t/\xc3\xa4", "", TMQTTQOSType::AtLeastOnce, true);
  w.TTClientMon(w.TTClient.get(), "Connecting to <b>host</b> &amp;");
  w.TTClientMsg(w.TTClient.get(), "<i>x</i>", "<a href=\"y\">z</a>", TMQTTQOSType::AtMostOnce, false);
  QCOMPARE(w.Memo1->Lines(), (QStringList{
                                 "Msg on Topic: \"x\"",
                                 "42",
                                 QStringLiteral("Msg on Topic: \"t/ä\""),
                                 "",
                                 "Connecting to <b>host</b> &amp;",
                                 "Msg on Topic: \"<i>x</i>\"",
                                 "<a href=\"y\">z</a>",
                             }));
  QCOMPARE(w.Memo1->toPlainText(), w.Memo1->Lines().join(QLatin1Char('\n')));

  // The client identifier and the topic in the Publish caption stay literal.
  w.TTClient->SetClientID("<b>id</b>");
  w.TTClientOnline(w.TTClient.get());
  QCOMPARE(w.ClientIDTxt->textFormat(), Qt::PlainText);
  QCOMPARE(w.ClientIDTxt->text(), QStringLiteral("<b>id</b>"));
  w.CBTopic->setEditText(QStringLiteral("R&D/<b>"));
  w.SubscribeBtn->click();
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"R&D/<b>\""));
  QCOMPARE(w.PublishBtn->text(), QStringLiteral("Publish to Topic \"R&&D/<b>\""));
  w.CBTopic->setEditText(QStringLiteral("other"));
  w.ESubscribeChange(w.CBTopic);
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"other\""));
}

void TestWindow::logKeepsEveryLineInOrder() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // A burst drawn in one go, then a few stragglers drawn by the timer.
  QStringList expected;
  for (int i = 0; i < 150; ++i) {
    const std::string payload = i % 50 == 7 ? std::string() : "payload " + std::to_string(i);
    w.TTClientMsg(w.TTClient.get(), "t", payload, TMQTTQOSType::AtMostOnce, false);
    expected << QStringLiteral("Msg on Topic: \"t\"") << QString::fromStdString(payload);
  }
  QCOMPARE(w.Memo1->Lines(), expected);
  w.TTClientMon(w.TTClient.get(), "after the burst");
  expected << QStringLiteral("after the burst");
  QTRY_COMPARE(w.Memo1->toPlainText(), expected.join(QLatin1Char('\n')));
  QCOMPARE(w.Memo1->Lines(), expected);

  // Every line is a paragraph of its own: a triple click, Home/End and the
  // scroll bar work line by line.
  QTextDocument *doc = w.Memo1->document();
  QCOMPARE(doc->blockCount(), expected.size());
  for (int i = 0; i < expected.size(); ++i) QCOMPARE(doc->findBlockByNumber(i).text(), expected[i]);

  // After the burst the view is at the end; at the top it shows the first
  // line, half way down the middle of the log.
  QScrollBar *bar = w.Memo1->verticalScrollBar();
  QVERIFY(bar->maximum() > 100);
  QCOMPARE(bar->value(), bar->maximum());
  const QTextBlock bottom = w.Memo1->cursorForPosition(QPoint(1, w.Memo1->viewport()->height() - 2)).block();
  QVERIFY(bottom.blockNumber() >= expected.size() - 2);
  bar->setValue(0);
  QCOMPARE(w.Memo1->cursorForPosition(QPoint(1, 1)).block().text(), expected.first());
  bar->setValue(bar->maximum() / 2);
  const int middle = w.Memo1->cursorForPosition(QPoint(1, 1)).block().blockNumber();
  QVERIFY2(qAbs(middle - bar->maximum() / 2) <= 2, qPrintable(QString::number(middle)));

  // A burst larger than one drawing slice is drawn in full by the timer alone.
  w.Memo1->Clear();
  for (int i = 0; i < 9000; ++i) w.Memo1->AppendLine(QString::number(i));
  QTRY_COMPARE(doc->blockCount(), 9000);
  QCOMPARE(doc->firstBlock().text(), QStringLiteral("0"));
  QCOMPARE(doc->lastBlock().text(), QStringLiteral("8999"));
}

void TestWindow::brokerTextShowsControlsAsMarks_data() {
  QTest::addColumn<QByteArray>("topic");
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<QString>("topicShown");
  QTest::addColumn<QString>("payloadShown");
  QTest::newRow("right-to-left override")
      << QByteArray(
             "rtl/\xE2\x80\xAE"
             "evil")
      << QByteArray("x<b/>&amp;") << QStringLiteral("rtl/<U+202E>evil") << QStringLiteral("x<b/>&amp;");
  QTest::newRow("embeddings, isolates, marks") << QByteArray("\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD")
                                               << QByteArray(
                                                      "\xE2\x81\xA6"
                                                      "a\xE2\x81\xA7\xE2\x81\xA8\xE2"
                                                      "\x81\xA9\xE2\x80\x8F\xD8\x9C")
                                               << QStringLiteral("<U+202A><U+202B><U+202C><U+202D>")
                                               << QStringLiteral("<U+2066>a<U+2067><U+2068><U+2069><U+200F><U+061C>");
  QTest::newRow("C0 and DEL") << QByteArray("a/\x01") << QByteArray("a\tb\r\nc\x1b\x7f\x00z", 10)
                              << QStringLiteral("a/<U+0001>")
                              << QStringLiteral("a<U+0009>b<U+000D><U+000A>c<U+001B><U+007F><U+0000>z");
  QTest::newRow("C1, line and paragraph separators")
      << QByteArray("n\xC2\x85")
      << QByteArray(
             "1\xE2\x80\xA8"
             "2\xE2\x80\xA9"
             "3")
      << QStringLiteral("n<U+0085>") << QStringLiteral("1<U+2028>2<U+2029>3");
  QTest::newRow("invisible format characters")
      << QByteArray("z\xE2\x80\x8Bw") << QByteArray("tag\xEF\xBB\xBF\xF3\xA0\x81\x81\xC2\xAD")
      << QStringLiteral("z<U+200B>w") << QStringLiteral("tag<U+FEFF><U+E0041><U+00AD>");
  // Joiners only shape their neighbours, and right-to-left letters read as they should.
  QTest::newRow("joiners and Hebrew stay")
      << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") << QByteArray("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
      << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");
}

void TestWindow::brokerTextShowsControlsAsMarks() {
  QFETCH(QByteArray, topic);
  QFETCH(QByteArray, payload);
  QFETCH(QString, topicShown);
  QFETCH(QString, payloadShown);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientMsg(w.TTClient.get(), topic.toStdString(), payload.toStdString(), TMQTTQOSType::AtMostOnce, false);
  w.TTClientMon(w.TTClient.get(), "Received on " + topic.toStdString());
  w.TTClientMsg(w.TTClient.get(), "a/ln", "<b/>x", TMQTTQOSType::AtMostOnce, false);
  const QStringList expected = {QStringLiteral("Msg on Topic: \"") + topicShown + QLatin1Char('"'), payloadShown,
                                QStringLiteral("Received on ") + topicShown, QStringLiteral("Msg on Topic: \"a/ln\""),
                                QStringLiteral("<b/>x")};
  QCOMPARE(w.Memo1->Lines(), expected);
  QCOMPARE(w.Memo1->document()->blockCount(), expected.size());
  // A mark is of no use in a glyph the log's font lacks (it would draw an empty box).
  const QFontMetrics metrics(w.Memo1->font());
  for (const char32_t c : payloadShown.toUcs4())
    if (c < 0x80) QVERIFY2(metrics.inFontUcs4(c), qPrintable(payloadShown));
  for (const char32_t c : payloadShown.toUcs4()) QVERIFY2(c < 0x2400 || c > 0x2426, qPrintable(payloadShown));
}

void TestWindow::largeTextShowsItsStart_data() {
  QTest::addColumn<QByteArray>("topic");
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<QString>("topicShown");
  QTest::addColumn<QString>("payloadShown");
  const QString more = QStringLiteral("\u2026 [%1 more bytes not shown]");
  QTest::newRow("4 MB payload") << QByteArray("big") << QByteArray(4 << 20, 'L') << QStringLiteral("big")
                                << QString(4096, QLatin1Char('L')) + more.arg((4 << 20) - 4096);
  QTest::newRow("4096 bytes are shown whole")
      << QByteArray("t") << QByteArray(4096, 'p') << QStringLiteral("t") << QString(4096, QLatin1Char('p'));
  // The cut does not split a character: byte 4096 is the second of an "ä".
  QTest::newRow("cut before a character")
      << QByteArray("t") << QByteArray("x") + QByteArray("\xC3\xA4").repeated(3000) << QStringLiteral("t")
      << QStringLiteral("x") + QString(2047, QChar(0xE4)) + more.arg(1906);
  QTest::newRow("long topic keeps its closing quote")
      << QByteArray(5000, 't') << QByteArray("p") << QString(4096, QLatin1Char('t')) + more.arg(904)
      << QStringLiteral("p");
}

void TestWindow::largeTextShowsItsStart() {
  QFETCH(QByteArray, topic);
  QFETCH(QByteArray, payload);
  QFETCH(QString, topicShown);
  QFETCH(QString, payloadShown);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientMsg(w.TTClient.get(), topic.toStdString(), payload.toStdString(), TMQTTQOSType::AtMostOnce, false);
  QCOMPARE(w.Memo1->Lines(),
           (QStringList{QStringLiteral("Msg on Topic: \"") + topicShown + QLatin1Char('"'), payloadShown}));
}

void TestWindow::logDropsOldestLines() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  TLogMemo *log = w.Memo1;
  log->SetMaxLines(100);
  const QString notice = log->DroppedNotice();
  QVERIFY(notice.startsWith(QStringLiteral("---- Older lines were dropped")));

  // Lines drawn in small bursts: the newest stay, in order, after one notice.
  for (int i = 0; i < 1000; ++i) {
    log->AppendLine(QString::number(i));
    if (i % 7 == 0) log->Flush();
  }
  QStringList lines = log->Lines();
  QCOMPARE(lines.first(), notice);
  QCOMPARE(lines.count(notice), 1);
  const int held = int(lines.size()) - 1;
  QCOMPARE(held, 100);
  for (int k = 0; k < held; ++k) QCOMPARE(lines[1 + k], QString::number(1000 - held + k));
  QCOMPARE(log->document()->blockCount(), lines.size());

  // One burst longer than the log.
  log->Clear();
  QStringList expected = {notice};
  for (int i = 0; i < 250; ++i) {
    log->AppendLine(QString::number(i));
    if (i >= 150) expected << QString::number(i);
  }
  QCOMPARE(log->Lines(), expected);

  // Dropping lines leaves the view where the user put it, also when lines
  // wrap; at the end it stays at the end.
  log->Clear();
  const QString tail = QStringLiteral(" wraps in the log's width").repeated(10);
  for (int i = 0; i < 150; ++i) log->AppendLine(QString::number(i) + tail);
  log->Flush();
  QScrollBar *bar = log->verticalScrollBar();
  QCOMPARE(bar->value(), bar->maximum());
  bar->setValue(bar->maximum() / 2);
  const QString shown = log->cursorForPosition(QPoint(1, 1)).block().text();
  for (int i = 150; i < 170; ++i) log->AppendLine(QString::number(i) + tail);
  log->Flush();
  QCOMPARE(log->cursorForPosition(QPoint(1, 1)).block().text(), shown);
  bar->setValue(bar->maximum());
  for (int i = 170; i < 190; ++i) log->AppendLine(QString::number(i) + tail);
  log->Flush();
  QCOMPARE(bar->value(), bar->maximum());

  // Clear starts afresh, still without an undo history that would keep
  // every dropped line.
  log->Clear();
  log->AppendLine(QStringLiteral("a"));
  QCOMPARE(log->Lines(), QStringList{QStringLiteral("a")});
  QVERIFY(!log->document()->isUndoRedoEnabled());
}

void TestWindow::linkLossAndFailedAttempts() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientOffline(w.TTClient.get(), true);
  QVERIFY(w.Memo1->Lines().isEmpty());
  w.TTClientOffline(w.TTClient.get(), false);
  w.TTClientConnectFailed(w.TTClient.get(), TLinkError::Refused, pelko::mqtt::StatusOf(TLinkError::Refused), "");
  w.TTClientConnectFailed(w.TTClient.get(), TLinkError::HostNotFound, pelko::mqtt::StatusOf(TLinkError::HostNotFound),
                          "");
  w.TTClientConnectFailed(w.TTClient.get(), TLinkError::TimedOut, pelko::mqtt::StatusOf(TLinkError::TimedOut), "");
  w.TTClientConnectFailed(w.TTClient.get(), TLinkError::ClosedByPeer, pelko::mqtt::StatusOf(TLinkError::ClosedByPeer),
                          "");
  // The link's own words, when it has them.
  w.TTClientConnectFailed(w.TTClient.get(), TLinkError::Network, pelko::mqtt::StatusOf(TLinkError::Network),
                          "network unreachable");
  QCOMPARE(w.Memo1->Lines(),
           (QStringList{
               "---- Connection lost",
               "---- Connection failed: connection refused",
               "---- Connection failed: host not found",
               "---- Connection failed: timed out",
               // At 3.1 the broker may want a later version.
               "---- Connection failed: closed by the broker before it accepted the connection; try 3.1.1 in the "
               "protocol choice",
               "---- Connection failed: network unreachable",
           }));
}

void TestWindow::unsubscribeWithEmptyTopic() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBTopic->setEditText(QStringLiteral("a/b"));
  w.TTClientOnline(w.TTClient.get());
  w.SubscribeBtn->click();
  w.CBTopic->setEditText(QString());
  w.UnSubscribeBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
  QVERIFY(w.SubscribeBtn->isEnabled());
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  QVERIFY(!w.PublishBtn->isEnabled());
  QCOMPARE(TextColor(w.ClientIDTxt), clSilver);
}

void TestWindow::resizeKeepsAnchors() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  const int dw = 120, dh = 70;
  w.resize(344 + dw, 412 + dh);
  QTRY_COMPARE(w.size(), QSize(344 + dw, 412 + dh));
  const QList<QPair<QWidget *, QRect>> expected = {
      {w.StayOnTopBtn, QRect(306 + dw, 3, 32, 26)},
      {w.ClientIDTxt, QRect(QPoint(11, 11), w.ClientIDTxt->size())},
      {w.PageControl1, QRect(8, 28, 257 + dw, 97)},
      {w.StartBtn, QRect(272 + dw, 78, 64, 23)},
      {w.StopBtn, QRect(272 + dw, 102, 64, 23)},
      {w.CBTopic, QRect(8, 152, 328 + dw, 21)},
      {w.SubscribeBtn, QRect(8, 175, 161, 23)},
      {w.UnSubscribeBtn, QRect(176, 175, 161, 23)},
      {w.Memo1, QRect(8, 208, 328 + dw, 98 + dh)},
      {w.ClearBtn, QRect(294 + dw, 306 + dh, 43, 17)},
      {w.Label1, QRect(QPoint(10, 313 + dh), w.Label1->size())},
      {w.CBMsg, QRect(8, 330 + dh, 328 + dw, 21)},
      {w.PublishBtn, QRect(8, 352 + dh, 328 + dw, 23)},
      {w.CBRetain, QRect(10, 386 + dh, 119, 17)},
      {w.Label3, QRect(QPoint(136, 388 + dh), w.Label3->size())},
      {w.AboutBtn, QRect(181 + dw, 383 + dh, 75, 25)},
      {w.CloseBtn, QRect(261 + dw, 383 + dh, 75, 25)},
      {w.CBAddr, QRect(35, 8, 148 + dw, 21)},
      {w.CBProtocol, QRect(187 + dw, 8, 54, 21)},
      {w.CBPort, QRect(35, 40, 58, 21)},
      {w.EWebSocketPath, QRect(199, 40, 42 + dw, 21)},
  };
  for (const auto &[control, rect] : expected) QVERIFY2(control->geometry() == rect, qPrintable(control->objectName()));

  // Back to the design size, and never below it.
  w.resize(200, 200);
  QTRY_COMPARE(w.size(), QSize(344, 412));
  QCOMPARE(w.Memo1->geometry(), QRect(8, 208, 328, 98));
  QCOMPARE(w.CBAddr->geometry(), QRect(35, 8, 148, 21));
}

void TestWindow::pinRoundTrip() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // A first run starts pinned.
  QVERIFY(IsStayOnTopMode(&w));
  w.StayOnTopBtn->click();
  QVERIFY(!IsStayOnTopMode(&w));
  QVERIFY(!w.StayOnTop);
  QVERIFY(w.isVisible());
  QCOMPARE(ImageOf(w.StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  QCOMPARE(w.StayOnTopBtn->toolTip(),
           QStringLiteral("Stay on top: off. Click to keep this window above other windows."));
  w.StayOnTopBtn->click();
  QVERIFY(IsStayOnTopMode(&w));
  QVERIFY(w.StayOnTop);
  QVERIFY(w.isVisible());
  QCOMPARE(ImageOf(w.StayOnTopBtn->icon()), Bitmap(":/PIN1"));
  QCOMPARE(w.StayOnTopBtn->toolTip(), QStringLiteral("Stay on top: on. Click to let other windows cover this one."));
  w.StayOnTopBtn->click();
  // The pin follows the window's mode, not the field.
  w.StayOnTop = true;
  w.StayOnTopBtn->click();
  QVERIFY(IsStayOnTopMode(&w));
  QVERIFY(w.StayOnTop);

  // The key colour is transparent, the pin itself is not.
  const QImage pin = Bitmap(":/PIN1");
  QCOMPARE(pin.size(), QSize(24, 24));
  QCOMPARE(qAlpha(pin.pixel(0, 23)), 0);
  QCOMPARE(qAlpha(pin.pixel(12, 12)), 255);
}

void TestWindow::passwordLabelAndClear() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.PageControl1->setCurrentWidget(w.Credentials);
  w.EPswd->setText(QStringLiteral("secret"));
  QTest::mouseClick(w.Label6, Qt::LeftButton);
  QCOMPARE(w.EPswd->echoMode(), QLineEdit::Normal);
  QTest::mouseClick(w.Label6, Qt::LeftButton);
  QCOMPARE(w.EPswd->echoMode(), QLineEdit::Password);
  QCOMPARE(w.EPswd->text(), QStringLiteral("secret"));

  w.ClearBtn->click();
  QVERIFY(w.Memo1->Lines().isEmpty());
  w.ServerAktiv(false);
  w.ServerAktiv(false);
  QCOMPARE(w.Memo1->Lines(), (QStringList{"Client is deactivated", "Client is deactivated"}));
  w.TTClientMon(w.TTClient.get(), "pending line");
  w.ClearBtn->click();
  QVERIFY(w.Memo1->Lines().isEmpty());
  QTest::qWait(50);
  QVERIFY(w.Memo1->toPlainText().isEmpty());
}

void TestWindow::captionAndAboutLabels() {
  TWindowFixture f;
  QVERIFY(f.Show());
  QCOMPARE(f.Form().windowTitle(), QStringLiteral("Pelko MQTT Client   v1.0 R7 Build 12"));
  QCOMPARE(f.About().ProductName->text(), QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.About().LVersion->text(), QStringLiteral("v1.0 R7 Build 12"));
  QCOMPARE(f.Form().RegName, QStringLiteral("PelkoMQTTClient"));
}

void TestWindow::publishCaptionFollowsTheTopicBox() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBTopic->setEditText(QStringLiteral("test/#"));
  w.TTClientOnline(w.TTClient.get());
  w.SubscribeBtn->click();
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"test/#\""));
  // Typed, and picked from the history.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.CBTopic->setFocus();
  w.CBTopic->lineEdit()->selectAll();
  QTest::keyClicks(w.CBTopic->lineEdit(), QStringLiteral("test/x"));
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"test/x\""));
  w.CBTopic->setCurrentIndex(0);
  QCOMPARE(ButtonCaption(w.PublishBtn), QStringLiteral("Publish to Topic \"test/#\""));
}

void TestWindow::commandsThatSendNothingSayWhy() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // Subscribed, then the connection is gone: each message published is
  // reported unsent, none is kept.
  w.CBTopic->setEditText(QStringLiteral("a/b"));
  w.TTClientOnline(w.TTClient.get());
  w.SubscribeBtn->click();
  w.TTClientOffline(w.TTClient.get(), false);
  QVERIFY(w.PublishBtn->isEnabled());
  w.Memo1->Clear();
  w.CBMsg->setEditText(QStringLiteral("one"));
  w.PublishBtn->click();
  w.CBTopic->setEditText(QStringLiteral("c/\u202Ed"));
  QTest::keyClick(w.CBMsg, Qt::Key_Return);
  QCOMPARE(w.Memo1->Lines(), (QStringList{"---- Not published to \"a/b\": the client is offline",
                                          "---- Not published to \"c/<U+202E>d\": the client is offline"}));
  QCOMPARE(w.TTClient->InFlightCount(), size_t(0));
  QCOMPARE(w.CBMsg->lineEdit()->selectedText(), QStringLiteral("one"));

  // Offline, the client records subscription changes for the next
  // connection: the window follows them.
  w.UnSubscribeBtn->click();
  QVERIFY(w.SubscribeBtn->isEnabled());
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  w.CBTopic->setEditText(QStringLiteral("e/f"));
  w.SubscribeBtn->click();
  QVERIFY(w.UnSubscribeBtn->isEnabled());
  QCOMPARE(TextColor(w.ClientIDTxt), clGreen);
  QVERIFY(!w.Memo1->Lines().last().startsWith(QStringLiteral("---- Not")));
}

void TestWindow::logBoundByCharacters() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  TLogMemo *log = w.Memo1;
  log->SetMaxChars(10000);
  const QString notice = log->DroppedNotice();
  // Long lines in bursts and one by one: the newest stay, in order, within the bound.
  for (int i = 0; i < 60; ++i) {
    log->AppendLine(QString::number(i).rightJustified(1000, QLatin1Char('.')));
    if (i % 3 == 0) log->Flush();
  }
  const QStringList lines = log->Lines();
  QCOMPARE(lines.first(), notice);
  qsizetype chars = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    chars += lines[i].size() + 1;
    QCOMPARE(lines[i], QString::number(60 - lines.size() + i).rightJustified(1000, QLatin1Char('.')));
  }
  QVERIFY2(chars <= 10000, qPrintable(QString::number(chars)));
  QVERIFY(lines.size() >= 9);
  QCOMPARE(log->document()->blockCount(), lines.size());

  // A burst that never reaches the screen is bounded too.
  log->Clear();
  for (int i = 0; i < 1000; ++i) log->AppendLine(QString(1000, QLatin1Char('x')) + QString::number(i));
  QVERIFY(log->PendingChars() <= 10000);
  QCOMPARE(log->Lines().last(), QString(1000, QLatin1Char('x')) + QStringLiteral("999"));

  // Broker text is cut after marking, so that marks cannot make a line
  // four times longer.
  w.Memo1->Clear();
  const std::string c1 = QByteArray("\xC2\x85").repeated(2048).toStdString();
  w.TTClientMsg(w.TTClient.get(), "t", c1, TMQTTQOSType::AtMostOnce, false);
  const QString shown = w.Memo1->Lines().value(1);
  const QString more = QStringLiteral("\u2026 [%1 more bytes not shown]").arg(4096 - 2 * 512);
  QCOMPARE(shown, QStringLiteral("<U+0085>").repeated(512) + more);
}

void TestWindow::logIsARecordNoKeyEditsIt() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  for (const char *line : {"one", "two", "three"}) w.Memo1->AppendLine(QString::fromLatin1(line));
  const QStringList lines = w.Memo1->Lines();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.Memo1->setFocus();
  // An empty clipboard, then with text: neither pastes into the log.
  QApplication::clipboard()->setMimeData(new QMimeData);
  QTest::keyClick(w.Memo1, Qt::Key_V, Qt::ControlModifier);
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  QTest::keyClick(w.Memo1, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(w.Memo1, Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClicks(w.Memo1, QStringLiteral("typed"));
  QTest::keyClick(w.Memo1, Qt::Key_Return);
  QTest::keyClick(w.Memo1, Qt::Key_A, Qt::ControlModifier);
  for (const auto &[key, modifiers] : {std::pair{Qt::Key_X, Qt::ControlModifier},
                                       {Qt::Key_Delete, Qt::NoModifier},
                                       {Qt::Key_Backspace, Qt::NoModifier},
                                       {Qt::Key_Z, Qt::ControlModifier}})
    QTest::keyClick(w.Memo1, key, modifiers);
  QCOMPARE(w.Memo1->Lines(), lines);
  // Select All and Copy still work.
  QTest::keyClick(w.Memo1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w.Memo1, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
  // The context menu offers nothing that edits.
  QMenu *menu = w.Memo1->createStandardContextMenu();
  for (QAction *action : menu->actions()) {
    const QString text = action->text();
    if (text.contains(QLatin1String("Paste")) || text.contains(QLatin1String("Cu&t")) ||
        text.contains(QLatin1String("Delete")) || text.contains(QLatin1String("Undo")))
      QVERIFY2(!action->isVisible() || !action->isEnabled(), qPrintable(text));
  }
  delete menu;
  QCOMPARE(w.Memo1->Lines(), lines);
}

void TestWindow::logFollowsNewLinesAfterShrinking() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.resize(w.width(), w.height() + 200);
  for (int i = 0; i < 200; ++i) w.Memo1->AppendLine(QString::number(i));
  w.Memo1->Flush();
  QScrollBar *const bar = w.Memo1->verticalScrollBar();
  QCOMPARE(bar->value(), bar->maximum());
  w.resize(w.width(), w.height() - 200);
  QApplication::processEvents();
  w.Memo1->AppendLine(QStringLiteral("new"));
  w.Memo1->Flush();
  QApplication::processEvents();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
}

void TestWindow::windowHasItsOwnIcon() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(!w.windowIcon().isNull());
  QVERIFY(!w.windowIcon().pixmap(32, 32).isNull());
}

void TestWindow::proxyAndAlpnReachTheClient() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  TFormTls &tls = *w.FormTls;
  // No proxy by default, its fields closed.
  QCOMPARE(tls.CBProxy->currentData().toString(), QStringLiteral("None"));
  QVERIFY(!tls.EProxyHost->isEnabled());
  tls.CBProxy->setCurrentIndex(tls.CBProxy->findData(QStringLiteral("SOCKS5")));
  QVERIFY(tls.EProxyHost->isEnabled());
  // A proxy without its host or port is asked for, and nothing starts.
  w.CBAddr->setEditText(QStringLiteral("broker.example"));
  w.StartBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QVERIFY2(f.Dialogs[0].Text.startsWith(QStringLiteral("Please enter the proxy's host")),
           qPrintable(f.Dialogs[0].Text));
  QVERIFY(!w.TTClient->Enabled());

  tls.EProxyHost->setText(QStringLiteral(" proxy.example "));
  tls.EProxyPort->setText(QStringLiteral("1080"));
  tls.EProxyUser->setText(QStringLiteral("alice"));
  tls.EProxyPswd->setText(QStringLiteral("pr0xy"));
  tls.EAlpn->setText(QStringLiteral(" mqtt , ,x-amzn-mqtt-ca"));
  Q_EMIT tls.Changed();
  QVERIFY2(w.TlsBtn->toolTip().contains(QStringLiteral("ALPN mqtt, x-amzn-mqtt-ca")), qPrintable(w.TlsBtn->toolTip()));
  QVERIFY2(w.TlsBtn->toolTip().contains(QStringLiteral("SOCKS5 proxy proxy.example:1080")),
           qPrintable(w.TlsBtn->toolTip()));
  QVERIFY(!w.TlsBtn->toolTip().contains(QStringLiteral("pr0xy")));
  w.CBTls->setChecked(true);
  w.StartBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  const TLinkTarget link = w.TTClient->LinkOptions();
  QCOMPARE(int(link.Proxy.Kind), int(TLinkProxyKind::Socks5));
  QCOMPARE(link.Proxy.Host, std::string("proxy.example"));
  QCOMPARE(link.Proxy.Port, uint16_t(1080));
  QCOMPARE(link.Proxy.User, std::string("alice"));
  QCOMPARE(link.Proxy.Password, std::string("pr0xy"));
  QCOMPARE(link.Tls.Alpn, (std::vector<std::string>{"mqtt", "x-amzn-mqtt-ca"}));
  w.StopBtn->click();

  // The system's proxy needs no fields.
  tls.CBProxy->setCurrentIndex(tls.CBProxy->findData(QStringLiteral("System")));
  QVERIFY(!tls.EProxyHost->isEnabled());
  w.StartBtn->click();
  QCOMPARE(int(w.TTClient->LinkOptions().Proxy.Kind), int(TLinkProxyKind::System));
  w.StopBtn->click();
}

QTEST_MAIN(TestWindow)
#include "WindowTest.moc"
