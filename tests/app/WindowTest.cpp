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
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "About.h"
#include "Bitmaps.h"
#include "LogMemo.h"
#include "RecordingPeer.h"
#include "ScriptedBroker.h"
#include "StayOnTop.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "WindowWording.h"
#include "uMQTTComps.h"

namespace {

// Works the main window's controls as a user would and checks what follows in the controls, the
// message dialogs, the log and the bytes a peer receives. Most connection tests begin listening,
// type the port into the window, click Start and then wait, since the client's events arrive
// through the event loop. A scripted broker answers so that the window can get online; a recording
// peer keeps the bytes of attempts that need not succeed. The log tests feed the memo directly and
// need no connection. The colours are those the labels are expected to have.
const QColor clMaroon(128, 0, 0);
const QColor clSilver(192, 192, 192);
const QColor clGreen(0, 128, 0);

// Milliseconds. This is an upper limit for slow machines: a wait ends as soon as its condition
// holds, so a large value costs time only when a test fails.
constexpr int Timeout = 10000;

// Starts the window against aBroker and waits until it is online.
bool StartOnline(TWindowFixture &f, TScriptedBroker &aBroker, const QString &aProtocol = QString()) {
  // Listening comes first because the port to type into the window is asked of the broker
  // afterwards.
  if (!aBroker.Listen()) return false;
  f.Start(aBroker.Port(), aProtocol);
  return f.WaitOnline(Timeout);
}

// Reads the palette instead of drawn pixels, so fonts and smoothing have no influence on the
// colour checks.
QColor TextColor(const QWidget *w) { return w->palette().color(QPalette::WindowText); }

// Brought to the same size and pixel format as Bitmap's result, since QImage equality fails on a
// difference in either.
QImage ImageOf(const QIcon &icon) { return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32); }

QImage Bitmap(const char *name) {
  return LoadKeyedBitmap(QString::fromLatin1(name)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Each test builds its own fixture and, where needed, its own broker, so no control state or
// history passes from one test to the next and they can run singly.
class TestWindow : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initialState();
  void tabOrderFollowsTheLayout();
  // Functions ending in _data supply the rows for the test of the same name without the suffix;
  // QTest finds them by that name alone.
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
  void messagesAndMonitorLinesArePlainText();
  void logKeepsEveryLineInOrder();
  void brokerTextShowsControlsAsMarks_data();
  void brokerTextShowsControlsAsMarks();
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

// Presses Tab from the page control through the whole window and back, comparing the focus widget
// at each step with the expected order.
void TestWindow::tabOrderFollowsTheLayout() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Tab skips disabled controls, and no state of the window has both Start and Stop, or both
  // Subscribe and Unsubscribe, enabled. The state is therefore forced by hand, without a broker,
  // so that one round meets them all.
  w.ServerAktiv(true);
  w.Subscribed(true);
  v.StopBtn->setEnabled(true);
  v.SubscribeBtn->setEnabled(true);
  w.activateWindow();
  // Focus and key events need an active window, and activation may come later from the window
  // manager.
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // Top to bottom, left to right: the page's fields after its tabs, then
  // Start and Stop beside them.
  // The WebSocket path box takes the focus while it is in use.
  v.CBWebSocket->setChecked(true);
  v.PageControl1->setFocus();
  // The page control comes last because the order must close into a ring.
  const QList<QWidget *> expected = {v.CBAddr,       v.CBProtocol,     v.CBPort,   v.CBTls,    v.TlsBtn,
                                     v.CBWebSocket,  v.EWebSocketPath, v.StartBtn, v.StopBtn,  v.CBTopic,
                                     v.SubscribeBtn, v.UnSubscribeBtn, v.Memo1,    v.ClearBtn, v.CBMsg,
                                     v.PublishBtn,   v.CBRetain,       v.AboutBtn, v.CloseBtn, v.PageControl1};
  for (QWidget *next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *focus = QApplication::focusWidget();
    // For a control made of several widgets the focus may rest on an inner child, so an ancestor
    // of the focus widget counts as a match.
    QVERIFY2(focus == next || next->isAncestorOf(focus),
             qPrintable(focus->objectName() + QStringLiteral(" instead of ") + next->objectName()));
  }
  // On the Credentials page, its fields and the keyring choice.
  v.PageControl1->setCurrentWidget(v.Credentials);
  // Starts again from the tabs, since the fields of the other page must now be left out of the
  // order.
  v.PageControl1->setFocus();
  for (QWidget *next : {static_cast<QWidget *>(v.EUser), static_cast<QWidget *>(v.EPswd),
                        static_cast<QWidget *>(v.CBKeyring), static_cast<QWidget *>(v.StartBtn)}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

// Compares the window before its first show with the window after it, then checks texts, colours,
// hints and object names.
void TestWindow::initialState() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  // The design state, before the first show loads the settings.
  QCOMPARE(w.windowTitle(), QStringLiteral("wird bei OnCreate befüllt"));
  QCOMPARE(ImageOf(v.StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  // Off in the design and no default port change yet: what the first show loads must not be
  // visible before it.
  QVERIFY(!v.CBRetain->isChecked());
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  QVERIFY(f.Show());
  QCOMPARE(w.size(), QSize(344, 412));
  // The design size is also the smallest size, which resizeKeepsAnchors relies on when it shrinks
  // the window.
  QCOMPARE(w.minimumSize(), QSize(344, 412));
  QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

  QCOMPARE(v.ClientIDTxt->text(), QStringLiteral("Not connected"));
  QCOMPARE(TextColor(v.ClientIDTxt), clMaroon);
  QVERIFY(v.ClientIDTxt->font().bold());
  QCOMPARE(v.PageControl1->currentWidget(), v.TabSheet1);
  QCOMPARE(v.PageControl1->tabText(0), QStringLiteral("Server"));
  QCOMPARE(v.PageControl1->tabText(1), QStringLiteral("Credentials"));
  QCOMPARE(v.EPswd->echoMode(), QLineEdit::Password);
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"\""));
  QCOMPARE(v.CloseBtn->text(), QStringLiteral(" Close"));
  QCOMPARE(v.CloseBtn->toolTip(), QStringLiteral("Exit Pelko MQTT Client"));
  QCOMPARE(v.Label6->toolTip(), QStringLiteral("Show/Hide password"));
  QCOMPARE(TextColor(v.Label3), clSilver);
  QCOMPARE(TextColor(v.Label2), QColor(128, 128, 128));
  // A pin that took the focus would join the Tab order and take the caret out of the field being
  // edited.
  QCOMPARE(v.StayOnTopBtn->focusPolicy(), Qt::NoFocus);
  QVERIFY(v.Log().isEmpty());
  for (QComboBox *box : {v.CBAddr, v.CBPort, v.CBTopic, v.CBMsg}) {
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
  // The digits stand in the order given above. For example 010111 means Stop, Unsubscribe, the
  // publish controls and the topic box are on, while Start and Subscribe are off.
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("enabled");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QColor>("color");
  // The client identifier the broker saw.
  const QString id = QStringLiteral("<id>");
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
  // A reconnection renews the subscription: the buttons stay as they were.
  QTest::newRow("online again while subscribed")
      << QStringList{"start", "online", "subscribe", "online"} << "010111" << id << clGreen;
  // The subscription state is set without any Start. The subscribe and publish controls follow it,
  // while the topic box stays off and the label keeps its offline text and colour.
  QTest::newRow("subscribed while offline") << QStringList{"subscribed"} << "100110"
                                            << "Not connected" << clMaroon;
}

// Carries out the row's steps by name and then compares all the controls at once. New steps need
// an entry in the map below.
void TestWindow::controlStates() {
  QFETCH(QStringList, steps);
  QFETCH(QString, enabled);
  QFETCH(QString, status);
  QFETCH(QColor, color);
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(broker.Port()));
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  // Counts the connections already awaited, so that the wait after a forced reconnect looks for a
  // new one and is not satisfied by the first.
  qsizetype online = 0;
  const std::map<QString, std::function<void()>> actions = {
      {"start", [&] { v.StartBtn->click(); }},
      {"stop", [&] { v.StopBtn->click(); }},
      // The broker accepts; "again": it closes the connection and the client
      // reconnects by itself.
      {"online",
       [&] {
         // Closed by the broker, not by Stop, so the client has to come back by itself while the
         // window's subscription state stays.
         if (online > 0) broker.Disconnect(0);
         QVERIFY(f.WaitOnline(Timeout, online++));
       }},
      {"subscribe", [&] { v.SubscribeBtn->click(); }},
      {"unsubscribe", [&] { v.UnSubscribeBtn->click(); }},
      {"subscribed", [&] { w.Subscribed(true); }},
  };
  // at() throws on a step name that is not in the map, so a misspelt row cannot pass by doing
  // nothing.
  for (const QString &step : steps) actions.at(step)();
  // The identifier is known once the broker has seen the connection, so the placeholder in the row
  // is replaced here, after the steps.
  if (status == QLatin1String("<id>")) {
    QVERIFY(!broker.ClientID.isEmpty());
    status = QString::fromUtf8(broker.ClientID);
  }

  // Same order as the digits in the rows; changing one means changing the other.
  const QWidget *const group[] = {v.StartBtn, v.StopBtn, v.SubscribeBtn, v.UnSubscribeBtn, v.PublishBtn, v.CBTopic};
  for (int i = 0; i < 6; ++i) QCOMPARE(group[i]->isEnabled(), enabled[i] == QLatin1Char('1'));
  // The retain box and the message box share the digit of the Publish button, so they are compared
  // with the button itself.
  QCOMPARE(v.CBRetain->isEnabled(), v.PublishBtn->isEnabled());
  QCOMPARE(v.CBMsg->isEnabled(), v.PublishBtn->isEnabled());
  QCOMPARE(v.ClientIDTxt->text(), status);
  QCOMPARE(TextColor(v.ClientIDTxt), color);
  // Never switched by the connection or subscription.
  for (QWidget *always :
       {static_cast<QWidget *>(v.PageControl1), static_cast<QWidget *>(v.Memo1), static_cast<QWidget *>(v.ClearBtn),
        static_cast<QWidget *>(v.AboutBtn), static_cast<QWidget *>(v.CloseBtn), static_cast<QWidget *>(v.StayOnTopBtn)})
    QVERIFY(always->isEnabled());
  QVERIFY(f.Dialogs.isEmpty());
}

// Each row gives a command, the one dialog text it must raise, and the inputs that cause it. Rows
// with "enter" repeat publish checks through the keyboard, which must not get round them.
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
  // Host and port matter for the start rows alone; the other commands run on a connection that is
  // already up.
  auto row = [](const char *name, const char *command, const QString &text, const char *topic, const char *message,
                const char *host = "", const char *port = "1883") {
    QTest::newRow(name) << QString::fromLatin1(command) << text << QString::fromLatin1(topic)
                        << QString::fromLatin1(message) << QString::fromLatin1(host) << QString::fromLatin1(port);
  };
  row("start, empty host", "start", QStringLiteral("Please enter Server-URL or IP-Address."), "", "");
  row("start, port not a number", "start", port, "", "", "127.0.0.1", "abc");
  // 0 and 65536 are the nearest values outside the range on either side.
  row("start, port 0", "start", port, "", "", "127.0.0.1", "0");
  row("start, port 65536", "start", port, "", "", "127.0.0.1", "65536");
  row("start, empty port", "start", port, "", "", "127.0.0.1", "");
  row("subscribe, empty topic", "subscribe", QStringLiteral("Please enter a Topic."), "", "");
  // A filter may hold wildcards, but only as whole levels: test# has the sign inside a level,
  // a/#/b has a level after it, and a+ mixes it with a letter.
  row("subscribe, # inside a level", "subscribe", filter, "test#", "");
  row("subscribe, # not last", "subscribe", filter, "a/#/b", "");
  row("subscribe, + inside a level", "subscribe", filter, "a+", "");
  row("publish, empty message", "publish", QStringLiteral("Please enter something to send."), "a/b", "");
  row("enter, empty message", "enter", QStringLiteral("Please enter something to send."), "a/b", "");
  row("publish, empty topic", "publish", QStringLiteral("Please enter a Topic."), "", "m");
  row("publish, filter with #", "publish", wildcards, "test/#", "m");
  row("enter, filter with +", "enter", wildcards, "+/x", "m");
  // For publishing the place of the sign makes no difference. Even a#b, which is no valid filter
  // either, gets the publish text and not the one about levels.
  row("publish, # inside a level", "publish", wildcards, "a#b", "m");
}

// Brings the window into a state where the command is enabled, gives it the bad input, and checks
// that a single dialog is all that happened.
void TestWindow::inputChecks() {
  QFETCH(QString, command);
  QFETCH(QString, text);
  QFETCH(QString, topic);
  QFETCH(QString, message);
  QFETCH(QString, host);
  QFETCH(QString, port);
  TScriptedBroker broker;
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Subscribe needs the window online, Publish subscribed as well.
  if (command != QLatin1String("start")) {
    QVERIFY(StartOnline(f, broker));
    if (command != QLatin1String("subscribe")) {
      v.CBTopic->setEditText(QStringLiteral("a/b"));
      v.SubscribeBtn->click();
      // 8 is the packet type of SUBSCRIBE. Waiting for it at the broker keeps the packet from
      // arriving later and changing the snapshot.
      QTRY_COMPARE_WITH_TIMEOUT(broker.Received.count(8), 1, Timeout);
    }
    // The SUBACK's monitor line, if any, in before the snapshot.
    QTest::qWait(100);
  } else {
    v.CBAddr->setEditText(host);
    v.CBPort->setEditText(port);
  }
  // Set after the connection and the subscription, which needed a valid topic of their own.
  v.CBTopic->setEditText(topic);
  v.CBMsg->setEditText(message);
  // What the window shows and what reached the broker, before and after.
  const auto state = [&] {
    // Gathers captions, enabled flags, history sizes, the number of packets at the broker and the
    // whole log in one list, so a side effect on any of them makes the two lists differ.
    QStringList shown{ButtonCaption(v.PublishBtn), v.ClientIDTxt->text()};
    for (QWidget *c : std::initializer_list<QWidget *>{v.StartBtn, v.StopBtn, v.SubscribeBtn, v.UnSubscribeBtn,
                                                       v.PublishBtn, v.CBMsg, v.CBTopic})
      shown << QString::number(c->isEnabled());
    for (QComboBox *box : {v.CBAddr, v.CBPort, v.CBTopic, v.CBMsg}) shown << QString::number(box->count());
    return shown << QString::number(broker.Received.size()) << v.Log();
  };
  const QStringList before = state();
  if (command == QLatin1String("start"))
    v.StartBtn->click();
  else if (command == QLatin1String("subscribe"))
    v.SubscribeBtn->click();
  else if (command == QLatin1String("publish"))
    v.PublishBtn->click();
  else
    QTest::keyClick(v.CBMsg, Qt::Key_Return);

  // Exactly one: a second message for the same input would be a fault too.
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, text);
  QCOMPARE(f.Dialogs[0].Title, QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.Dialogs[0].DlgType, mtInformation);
  QCOMPARE(f.Dialogs[0].Captions, QStringList{QStringLiteral("OK")});
  // Nothing else happened: no connection, nothing sent, no history entry;
  // no attempt follows ("Connecting to" would come within 100 ms).
  QTest::qWait(150);
  // Covers the histories as well, so refused input must not be offered later as an earlier entry.
  QCOMPARE(state(), before);
  QCOMPARE(v.CBTopic->currentText(), topic);
  QCOMPARE(v.CBMsg->currentText(), message);
  if (command == QLatin1String("start")) QVERIFY(v.Log().isEmpty());
}

// Follows host, port and credentials from the fields to the broker, then changes them and starts
// again to see that nothing is kept from the first attempt.
void TestWindow::startHandsInputsToClient() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(broker.Port()));
  v.EUser->setText(QStringLiteral("jörg"));
  v.EPswd->setText(QStringLiteral("pä ss"));
  v.StartBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
  QVERIFY(!v.StartBtn->isEnabled());
  QVERIFY(v.StopBtn->isEnabled());
  // An accepted input goes to the top of its history as soon as Start is clicked, before any
  // connection is made.
  QCOMPARE(v.CBPort->itemText(0), QString::number(broker.Port()));
  QCOMPARE(v.CBAddr->itemText(0), QStringLiteral("127.0.0.1"));
  QVERIFY(f.WaitOnline());
  // Host and port in the monitor line, user name and password (UTF-8) at the broker.
  QCOMPARE(v.Log().filter(QStringLiteral("Connecting to ")),
           QStringList{QStringLiteral("Connecting to 127.0.0.1 on Port %1").arg(broker.Port())});
  // The letter ö must arrive as the two bytes C3 B6, and ä in the password as C3 A4; a Latin-1
  // conversion would send a single byte for each.
  QCOMPARE(broker.UserName, QByteArray("j\xc3\xb6rg"));
  QCOMPARE(broker.Password, QByteArray("p\xc3\xa4 ss"));

  // A second Start re-reads host, port and credentials; blanks count as a host.
  v.StopBtn->click();
  v.Memo1->Clear();
  v.CBAddr->setEditText(QStringLiteral(" "));
  v.CBPort->setEditText(QStringLiteral("1884"));
  v.StartBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
  QCOMPARE(v.CBAddr->itemText(0), QStringLiteral(" "));
  // The broker's port and 1884. The same count further down, after the first port is used again,
  // shows that a repeated entry is not added twice.
  QCOMPARE(v.CBPort->count(), 2);
  QVERIFY(!v.StartBtn->isEnabled());
  v.StopBtn->click();
  v.CBAddr->setEditText(QStringLiteral("localhost"));
  v.CBPort->setEditText(QString::number(broker.Port()));
  v.EUser->setText(QStringLiteral("other"));
  v.StartBtn->click();
  // Waits for the line of the last attempt by its host name, since Start returns before the client
  // has begun to connect.
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Connecting to localhost on Port %1").arg(broker.Port())),
                           Timeout);
  QTRY_COMPARE_WITH_TIMEOUT(broker.UserName, QByteArray("other"), Timeout);
  QCOMPARE(v.CBPort->count(), 2);
  v.StopBtn->click();
}

// Checks the layout of the two input rows, how the port follows the TLS box, and the protocol
// level the broker sees.
void TestWindow::tlsAndProtocolChoice() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Host and protocol on the first row; port, TLS with its details' button,
  // WebSocket and its path on the second, left to right, none overlapping,
  // all inside the page.
  const QList<QWidget *> first = {v.Label12, v.CBAddr, v.CBProtocol};
  const QList<QWidget *> second = {v.Label13, v.CBPort, v.CBTls, v.TlsBtn, v.CBWebSocket, v.EWebSocketPath};
  for (const QList<QWidget *> &row : {first, second}) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      QCOMPARE(row[i]->parentWidget(), v.TabSheet1);
      QVERIFY2(v.TabSheet1->rect().contains(row[i]->geometry()), qPrintable(row[i]->objectName()));
      // Strictly greater, so that neighbours may not share even one pixel column.
      if (i > 0) QVERIFY2(row[i]->geometry().left() > row[i - 1]->geometry().right(), qPrintable(row[i]->objectName()));
    }
  }
  for (QWidget *above : first)
    for (QWidget *below : second) QVERIFY(above->geometry().bottom() < below->geometry().top());
  // Both rows must end at the same right edge.
  QCOMPARE(v.CBProtocol->geometry().right(), v.EWebSocketPath->geometry().right());

  // Switched by the user, TLS takes the usual port along; other ports stay.
  v.CBTls->click();
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("8883"));
  v.CBTls->click();
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  // 1999 is the usual port of neither kind, so it counts as the user's own choice.
  v.CBPort->setEditText(QStringLiteral("1999"));
  v.CBTls->click();
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1999"));

  // Start hands the protocol to the client, each time anew: the broker sees its level.
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  v.CBTls->setChecked(false);
  f.Start(broker.Port(), QStringLiteral("3.1.1"));
  QVERIFY(f.WaitOnline());
  // The level in the CONNECT packet is 4 for protocol 3.1.1 and 3 for 3.1.
  QCOMPARE(broker.Version(), 4);
  v.StopBtn->click();
  f.Start(broker.Port(), QStringLiteral("3.1"));
  // The 1 skips the connection of the first Start, which would otherwise satisfy this wait at
  // once.
  QVERIFY(f.WaitOnline(Timeout, 1));
  QCOMPARE(broker.Version(), 3);
  v.StopBtn->click();
}

// Checks the port rules while WebSocket is on, then looks at the first bytes sent for each of
// three kinds of link.
void TestWindow::webSocketChoice() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QVERIFY(!v.CBWebSocket->isChecked());
  QCOMPARE(v.EWebSocketPath->text(), QStringLiteral("/mqtt"));
  QVERIFY(!v.EWebSocketPath->isEnabled());

  // The port is the user's: switching to a WebSocket leaves it as typed.
  v.CBWebSocket->click();
  QVERIFY(v.EWebSocketPath->isEnabled());
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  // TLS then takes HTTP's usual ports along, and only those.
  v.CBTls->click();
  // With WebSocket on, 1883 is not a usual port to be exchanged, so TLS leaves it alone. 80 below
  // does change, to 443.
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("1883"));
  v.CBTls->click();
  v.CBPort->setEditText(QStringLiteral("80"));
  v.CBTls->click();
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("443"));
  v.CBWebSocket->click();
  // Switching WebSocket off does not undo the port; 443 stays as it would if the user had typed
  // it.
  QCOMPARE(v.CBPort->currentText(), QStringLiteral("443"));
  QVERIFY(!v.EWebSocketPath->isEnabled());

  QVERIFY(f.Dialogs.isEmpty());

  // Start hands link and path to the client, each time anew: a peer of the
  // test's own sees the WebSocket's upgrade request, a TLS hello, a CONNECT.
  TRecordingPeer peer;
  QVERIFY(peer.Listen());
  // One Start and Stop that ends when the expected first bytes are in. The peer never answers, so
  // the attempt gets no further than its opening, and the Stop makes Start available for the next
  // call.
  const auto attempt = [&](const QByteArray &aStart) {
    // Emptied before Start, or the bytes of the previous attempt would be compared instead.
    peer.Received.clear();
    v.StartBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(peer.Received.startsWith(aStart), peer.Received.left(40).toHex(' ').constData(), Timeout);
    v.StopBtn->click();
  };
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(peer.Port()));
  v.CBTls->setChecked(false);
  v.CBWebSocket->click();
  v.EWebSocketPath->setText(QStringLiteral("/ws/ä?x=1"));
  // The path goes out percent-encoded as UTF-8, ä as %C3%A4, while the question mark and the
  // equals sign of the query stay as they are.
  attempt("GET /ws/%C3%A4?x=1 HTTP/1.1\r\n");
  // wss: TLS first (a handshake record).
  v.CBTls->setChecked(true);
  attempt("\x16\x03");
  v.CBWebSocket->click();
  v.CBTls->setChecked(false);
  // 0x10 is the first byte of an MQTT CONNECT, so with both boxes off the protocol starts directly
  // on the TCP connection.
  attempt("\x10");
  QVERIFY(f.Dialogs.isEmpty());
}

// Paths with the decision expected for each. A query is allowed; a fragment, blanks and control
// characters are not.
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
  // U+0085 lies outside ASCII, so a check limited to codes below 0x20 would let it through.
  QTest::newRow("control character") << QStringLiteral("/a\u0085b") << false;
  QTest::newRow("fragment") << "/mqtt#x" << false;
}

// An accepted path must appear unchanged in the request line. A refused one must raise the dialog
// and cause no connection.
void TestWindow::webSocketPathChecks() {
  QFETCH(QString, path);
  QFETCH(bool, taken);
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TRecordingPeer peer;
  QVERIFY(peer.Listen());
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(peer.Port()));
  v.CBWebSocket->setChecked(true);
  v.EWebSocketPath->setText(path);
  v.StartBtn->click();
  // Start and Stop change places as soon as an attempt is accepted, so the decision can be read
  // from the buttons without waiting.
  QCOMPARE(v.StartBtn->isEnabled(), !taken);
  QCOMPARE(v.StopBtn->isEnabled(), taken);
  if (taken) {
    QVERIFY(f.Dialogs.isEmpty());
    const QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(peer.Received.startsWith(request), Timeout);
    v.StopBtn->click();
    return;
  }
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, QStringLiteral("Please enter a WebSocket path that begins with \"/\", such as /mqtt, "
                                             "without blanks or \"#\"."));
  // The input check comes before the histories are filled, so the address is not recorded either.
  QCOMPARE(v.CBAddr->count(), 0);
  QCOMPARE(v.EWebSocketPath->text(), path);
  // An accepted attempt would reach the peer within this time, so the count of 0 after it carries
  // weight.
  QTest::qWait(150);
  QCOMPARE(peer.Connections, 0);
  // Without a WebSocket the path is not looked at.
  v.CBWebSocket->setChecked(false);
  v.StartBtn->click();
  QVERIFY(v.StopBtn->isEnabled());
  // Still the one dialog from before: the same bad path raises no second one while the box is off.
  QCOMPARE(f.Dialogs.size(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(peer.Received.startsWith("\x10"), Timeout);
  v.StopBtn->click();
}

// Opens the TLS details twice from the button, leaving with Cancel and then with OK, and watches
// both the fields and the pin.
void TestWindow::tlsDetailsDialog() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QVERIFY(w.StayOnTop);
  v.FormTls->ECaFile->setText(QStringLiteral("/a/ca.pem"));
  // Edits the open dialog, then leaves it with OK or Cancel.
  bool pinnedMeanwhile = true;
  const auto answer = [&](bool ok) {
    // The click below does not return while the modal dialog is open. This call is queued first,
    // so that the dialog's own event loop runs it.
    QTimer::singleShot(0, [&, ok] {
      auto *dialog = qobject_cast<TFormTls *>(QApplication::activeModalWidget());
      QVERIFY(dialog == v.FormTls);
      // Recorded while the dialog is open. A pinned window that stayed on top could cover its own
      // dialog.
      pinnedMeanwhile = IsStayOnTopMode(&w);
      dialog->ECaFile->setText(QStringLiteral("/b/ca.pem"));
      dialog->CBInsecure->setChecked(true);
      ok ? dialog->accept() : dialog->reject();
    });
    v.TlsBtn->click();
  };
  // Cancel puts back what the dialog showed; the pinned window made way for
  // it and is pinned again.
  answer(false);
  // The text was changed before the Cancel, so the old path shows that reject() restores the
  // fields and does not merely close.
  QCOMPARE(v.FormTls->ECaFile->text(), QStringLiteral("/a/ca.pem"));
  QVERIFY(!v.FormTls->CBInsecure->isChecked());
  QVERIFY(!pinnedMeanwhile);
  QVERIFY(IsStayOnTopMode(&w));
  answer(true);
  QCOMPARE(v.FormTls->ECaFile->text(), QStringLiteral("/b/ca.pem"));
  QVERIFY(v.FormTls->CBInsecure->isChecked());
  QCOMPARE(v.TlsBtn->toolTip(), QStringLiteral("TLS details: CA file ca.pem, host-name check skipped"));
  // With TLS off the file names are still handed over; Enabled alone tells the link whether to use
  // them.
  const TLinkTls tls = v.FormTls->Tls(false);
  QVERIFY(!tls.Enabled);
  QCOMPARE(tls.CaFile, std::string("/b/ca.pem"));
}

// Return in the message box must publish once, record the text and leave it selected, without
// passing the key on to the line edit.
void TestWindow::enterInMessageBoxPublishes() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TScriptedBroker broker;
  QVERIFY(StartOnline(f, broker));
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.SubscribeBtn->click();
  // The line edit's signal must stay silent, or something connected to it could act on the same
  // key a second time.
  QSignalSpy passedOn(v.CBMsg->lineEdit(), &QLineEdit::returnPressed);
  v.CBMsg->setEditText(QStringLiteral("hello"));
  // Keys go to the focus widget: the box, which hands them to its line edit.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.CBMsg->setFocus();
  QCOMPARE(QApplication::focusWidget(), v.CBMsg);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(f.Dialogs.isEmpty());
  QCOMPARE(v.CBMsg->count(), 1);
  QCOMPARE(v.CBMsg->itemText(0), QStringLiteral("hello"));
  // Selected so that the next message typed replaces this one.
  QCOMPARE(v.CBMsg->lineEdit()->selectedText(), QStringLiteral("hello"));
  QCOMPARE(passedOn.count(), 0);

  // Other keys reach the box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  // End has just dropped the selection, so the typed sign is added to the text instead of
  // replacing it.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
  QCOMPARE(v.CBMsg->currentText(), QStringLiteral("hello!"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
  QCOMPARE(v.CBMsg->currentText(), QStringLiteral("hello!x"));
  QCOMPARE(v.CBMsg->count(), 1);
}

// Sends messages whose text looks like markup and checks that the log, the status label and the
// Publish caption show it character for character.
void TestWindow::messagesAndMonitorLinesArePlainText() {
  TScriptedBroker broker;
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  QVERIFY(StartOnline(f, broker));
  // Removes the lines of the connection, so the list below is the complete log.
  v.Memo1->Clear();
  broker.Publish("x", "42");
  // An empty payload still gives its own empty line after the topic line, so topics and payloads
  // keep alternating.
  broker.Publish("t/\xc3\xa4", "");
  broker.Publish("<i>x</i>", "<a href=\"y\">z</a>");
  const QStringList expected = {
      "Msg on Topic: \"x\"", "42", QStringLiteral("Msg on Topic: \"t/ä\""), "", "Msg on Topic: \"<i>x</i>\"",
      "<a href=\"y\">z</a>",
  };
  QTRY_COMPARE_WITH_TIMEOUT(v.Log(), expected, Timeout);
  // The memo holds lines before it draws them, so the document is polled separately and may reach
  // this text later than Log() does.
  QTRY_COMPARE(v.Memo1->toPlainText(), v.Log().join(QLatin1Char('\n')));

  // The client identifier and the topic in the Publish caption stay literal.
  QCOMPARE(v.ClientIDTxt->textFormat(), Qt::PlainText);
  QCOMPARE(v.ClientIDTxt->text(), QString::fromUtf8(broker.ClientID));
  v.CBTopic->setEditText(QStringLiteral("R&D/<b>"));
  v.SubscribeBtn->click();
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"R&D/<b>\""));
  // A button takes a single & as the mark of a shortcut letter, so the window doubles it;
  // ButtonCaption gives the text as a reader sees it.
  QCOMPARE(v.PublishBtn->text(), QStringLiteral("Publish to Topic \"R&&D/<b>\""));
  v.CBTopic->setEditText(QStringLiteral("other"));
  // The handler is called directly here. Real typing and picking are covered by
  // publishCaptionFollowsTheTopicBox.
  w.ESubscribeChange(v.CBTopic);
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"other\""));
}

// Appends bursts of lines and checks that none is lost, merged or reordered, and that scrolling
// matches line numbers.
void TestWindow::logKeepsEveryLineInOrder() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // A burst drawn in one go, then a few stragglers drawn by the timer.
  QStringList expected;
  for (int i = 0; i < 150; ++i) {
    // Payloads 7, 57 and 107 are empty. They must keep a line each, or every later line would move
    // up.
    const std::string payload = i % 50 == 7 ? std::string() : "payload " + std::to_string(i);
    for (const QString &line : TWindowWording::Message("t", payload, nullptr)) v.Memo1->AppendLine(line);
    expected << QStringLiteral("Msg on Topic: \"t\"") << QString::fromStdString(payload);
  }
  // Right after the burst, without waiting: the log's list must be complete even while lines are
  // still to be drawn.
  QCOMPARE(v.Log(), expected);
  v.Memo1->AppendLine(QStringLiteral("after the burst"));
  expected << QStringLiteral("after the burst");
  QTRY_COMPARE(v.Memo1->toPlainText(), expected.join(QLatin1Char('\n')));
  QCOMPARE(v.Log(), expected);

  // Every line is a paragraph of its own: a triple click, Home/End and the
  // scroll bar work line by line.
  QTextDocument *doc = v.Memo1->document();
  // 150 messages of two lines and one closing line make 301 paragraphs.
  QCOMPARE(doc->blockCount(), expected.size());
  for (int i = 0; i < expected.size(); ++i) QCOMPARE(doc->findBlockByNumber(i).text(), expected[i]);

  // After the burst the view is at the end; at the top it shows the first
  // line, half way down the middle of the log.
  QScrollBar *bar = v.Memo1->verticalScrollBar();
  // A long enough range for the positions below to be clearly apart.
  QVERIFY(bar->maximum() > 100);
  QCOMPARE(bar->value(), bar->maximum());
  const QTextBlock bottom = v.Memo1->cursorForPosition(QPoint(1, v.Memo1->viewport()->height() - 2)).block();
  // Paragraphs count from 0, so this accepts the last one or the one before it, as the lowest row
  // may be cut by the edge.
  QVERIFY(bottom.blockNumber() >= expected.size() - 2);
  bar->setValue(0);
  QCOMPARE(v.Memo1->cursorForPosition(QPoint(1, 1)).block().text(), expected.first());
  bar->setValue(bar->maximum() / 2);
  const int middle = v.Memo1->cursorForPosition(QPoint(1, 1)).block().blockNumber();
  // The scroll bar counts lines here because none of them wraps; two lines of tolerance allow for
  // rounding and margins.
  QVERIFY2(qAbs(middle - bar->maximum() / 2) <= 2, qPrintable(QString::number(middle)));

  // A burst larger than one drawing slice is drawn in full by the timer alone.
  v.Memo1->Clear();
  for (int i = 0; i < 9000; ++i) v.Memo1->AppendLine(QString::number(i));
  // No Flush is called, so reaching 9000 shows that the timer goes on until everything is drawn,
  // not just its first slice.
  QTRY_COMPARE(doc->blockCount(), 9000);
  QCOMPARE(doc->firstBlock().text(), QStringLiteral("0"));
  QCOMPARE(doc->lastBlock().text(), QStringLiteral("8999"));
}

// Topics and payloads as raw bytes, each with the text the log should show. Characters that
// reorder, hide or break text appear as their code number in angle brackets.
void TestWindow::brokerTextShowsControlsAsMarks_data() {
  QTest::addColumn<QByteArray>("topic");
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<QString>("topicShown");
  QTest::addColumn<QString>("payloadShown");
  // The literal is split after \xAE because a hex escape takes as many hex digits as follow, and
  // the e of evil would be one of them.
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
  // The length 10 is given because the payload contains a zero byte, where a plain C string would
  // end and lose the z.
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
  // E0041 lies above the 16-bit range and takes two units in a QString, so the text must be walked
  // by code point to give one mark with five digits.
  QTest::newRow("invisible format characters")
      << QByteArray("z\xE2\x80\x8Bw") << QByteArray("tag\xEF\xBB\xBF\xF3\xA0\x81\x81\xC2\xAD")
      << QStringLiteral("z<U+200B>w") << QStringLiteral("tag<U+FEFF><U+E0041><U+00AD>");
  // Joiners only shape their neighbours, and right-to-left letters read as they should.
  QTest::newRow("joiners and Hebrew stay")
      << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") << QByteArray("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
      << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");
}

// Feeds the window's own wording into the memo, for a message and for a monitor line, so both ways
// of broker text into the log are covered.
void TestWindow::brokerTextShowsControlsAsMarks() {
  QFETCH(QByteArray, topic);
  QFETCH(QByteArray, payload);
  QFETCH(QString, topicShown);
  QFETCH(QString, payloadShown);
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // As the window words them: the log draws each as one line.
  const auto log = [&](const QStringList &aLines) {
    for (const QString &line : aLines) v.Memo1->AppendLine(line);
  };
  log(TWindowWording::Message(topic.toStdString(), payload.toStdString(), nullptr));
  log(TWindowWording::Monitor("Received on " + topic.toStdString()));
  // A message without control characters comes last and must read normally, unaffected by a
  // direction override in the lines above.
  log(TWindowWording::Message("a/ln", "<b/>x", nullptr));
  const QStringList expected = {QStringLiteral("Msg on Topic: \"") + topicShown + QLatin1Char('"'), payloadShown,
                                QStringLiteral("Received on ") + topicShown, QStringLiteral("Msg on Topic: \"a/ln\""),
                                QStringLiteral("<b/>x")};
  QCOMPARE(v.Log(), expected);
  // CR, LF and the two Unicode separators must not open further paragraphs, or a payload could
  // imitate log lines of its own.
  QCOMPARE(v.Memo1->document()->blockCount(), expected.size());
  // A mark is of no use in a glyph the log's font lacks (it would draw an empty box).
  const QFontMetrics metrics(v.Memo1->font());
  for (const char32_t c : payloadShown.toUcs4())
    if (c < 0x80) QVERIFY2(metrics.inFontUcs4(c), qPrintable(payloadShown));
  // Rules out the single picture characters for control codes: a tab must read <U+0009>, not one
  // small symbol.
  for (const char32_t c : payloadShown.toUcs4()) QVERIFY2(c < 0x2400 || c > 0x2426, qPrintable(payloadShown));
}

// Sets a low line limit and checks which lines stay, the single notice at the top, the view's
// position and the state after Clear.
void TestWindow::logDropsOldestLines() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TLogMemo *log = v.Memo1;
  log->SetMaxLines(100);
  const QString notice = log->DroppedNotice();
  QVERIFY(notice.startsWith(QStringLiteral("---- Older lines were dropped")));

  // Lines drawn in small bursts: the newest stay, in order, after one notice.
  for (int i = 0; i < 1000; ++i) {
    log->AppendLine(QString::number(i));
    // Draws after each seventh line, so lines are dropped both from what is drawn and from what is
    // still waiting.
    if (i % 7 == 0) log->Flush();
  }
  QStringList lines = log->Lines();
  QCOMPARE(lines.first(), notice);
  QCOMPARE(lines.count(notice), 1);
  const int held = int(lines.size()) - 1;
  QCOMPARE(held, 100);
  // Of 0 to 999 the newest 100 are left, so the line after the notice is 900 and the last is 999.
  for (int k = 0; k < held; ++k) QCOMPARE(lines[1 + k], QString::number(1000 - held + k));
  // The document must agree with the list: 100 lines and the notice, 101 paragraphs.
  QCOMPARE(log->document()->blockCount(), lines.size());

  // One burst longer than the log.
  log->Clear();
  QStringList expected = {notice};
  for (int i = 0; i < 250; ++i) {
    log->AppendLine(QString::number(i));
    // 250 lines with a limit of 100 leave 150 to 249.
    if (i >= 150) expected << QString::number(i);
  }
  QCOMPARE(log->Lines(), expected);

  // Dropping lines leaves the view where the user put it, also when lines
  // wrap; at the end it stays at the end.
  log->Clear();
  // Long enough to wrap, so one paragraph takes several rows and the scroll position can no longer
  // be worked out by counting paragraphs.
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
  // At the end the rule is the opposite: the view follows new lines instead of holding on to the
  // old ones.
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

// Checks the log lines for a refused connection and for one the broker closes, and that closing by
// Stop does not count as a loss.
void TestWindow::linkLossAndFailedAttempts() {
  // A port nobody listens on, then a broker that goes away.
  TScriptedBroker broker;
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // The peer listens just long enough to be given a free port. When the block ends it is closed,
  // and a connection to that port is refused.
  quint16 nobody = 0;
  {
    TRecordingPeer closed;
    QVERIFY(closed.Listen());
    nobody = closed.Port();
  }
  f.Start(nobody);
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("---- Connection failed: connection refused")), Timeout);
  // The client would go on trying the dead port, and Start stays disabled until it is stopped.
  v.StopBtn->click();
  QVERIFY(StartOnline(f, broker));
  broker.Disconnect(0);
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("---- Connection lost")), Timeout);
  // Stop closes on request: no such line.
  QVERIFY(f.WaitOnline(Timeout, 1));
  // Cleared after the reconnect, since the log still holds the line from the forced disconnect and
  // the check below would find it.
  v.Memo1->Clear();
  v.StopBtn->click();
  QTest::qWait(50);
  QVERIFY(!v.Log().contains(QStringLiteral("---- Connection lost")));
}

// Unsubscribe does not read the topic box, so emptying it after subscribing must neither raise a
// dialog nor block the command.
void TestWindow::unsubscribeWithEmptyTopic() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TScriptedBroker broker;
  QVERIFY(StartOnline(f, broker));
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.SubscribeBtn->click();
  v.CBTopic->setEditText(QString());
  v.UnSubscribeBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
  QVERIFY(v.SubscribeBtn->isEnabled());
  QVERIFY(!v.UnSubscribeBtn->isEnabled());
  QVERIFY(!v.PublishBtn->isEnabled());
  // Silver is the colour of online without a subscription, so the connection itself was kept.
  QCOMPARE(TextColor(v.ClientIDTxt), clSilver);
}

// Grows the window by different amounts in each direction and compares every listed control with
// the place its anchors give it.
void TestWindow::resizeKeepsAnchors() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Two different amounts, so that a mix-up of width and height cannot cancel out.
  const int dw = 120, dh = 70;
  w.resize(344 + dw, 412 + dh);
  QTRY_COMPARE(w.size(), QSize(344 + dw, 412 + dh));
  // An amount added to x or y means the control moves with that edge; added to the width or
  // height, it means the control stretches. Start goes from x 272 to 392, while the log grows from
  // 328 by 98 to 448 by 168. Labels bring their own size because it depends on the font.
  const QList<QPair<QWidget *, QRect>> expected = {
      {v.StayOnTopBtn, QRect(306 + dw, 3, 32, 26)},
      {v.ClientIDTxt, QRect(QPoint(11, 11), v.ClientIDTxt->size())},
      {v.PageControl1, QRect(8, 28, 257 + dw, 97)},
      {v.StartBtn, QRect(272 + dw, 78, 64, 23)},
      {v.StopBtn, QRect(272 + dw, 102, 64, 23)},
      {v.CBTopic, QRect(8, 152, 328 + dw, 21)},
      {v.SubscribeBtn, QRect(8, 175, 161, 23)},
      {v.UnSubscribeBtn, QRect(176, 175, 161, 23)},
      {v.Memo1, QRect(8, 208, 328 + dw, 98 + dh)},
      {v.ClearBtn, QRect(294 + dw, 306 + dh, 43, 17)},
      {v.Label1, QRect(QPoint(10, 313 + dh), v.Label1->size())},
      {v.CBMsg, QRect(8, 330 + dh, 328 + dw, 21)},
      {v.PublishBtn, QRect(8, 352 + dh, 328 + dw, 23)},
      {v.CBRetain, QRect(10, 386 + dh, 119, 17)},
      {v.Label3, QRect(QPoint(136, 388 + dh), v.Label3->size())},
      {v.AboutBtn, QRect(181 + dw, 383 + dh, 75, 25)},
      {v.CloseBtn, QRect(261 + dw, 383 + dh, 75, 25)},
      {v.CBAddr, QRect(35, 8, 148 + dw, 21)},
      {v.CBProtocol, QRect(187 + dw, 8, 54, 21)},
      {v.CBPort, QRect(35, 40, 58, 21)},
      {v.EWebSocketPath, QRect(199, 40, 42 + dw, 21)},
  };
  for (const auto &[control, rect] : expected) QVERIFY2(control->geometry() == rect, qPrintable(control->objectName()));

  // Back to the design size, and never below it.
  w.resize(200, 200);
  // 200 by 200 is below the minimum, so the window stops at its design size, and the two controls
  // checked next must be back exactly where they began.
  QTRY_COMPARE(w.size(), QSize(344, 412));
  QCOMPARE(v.Memo1->geometry(), QRect(8, 208, 328, 98));
  QCOMPARE(v.CBAddr->geometry(), QRect(35, 8, 148, 21));
}

// Clicks the pin back and forth and checks that window mode, field, icon and tool tip change
// together.
void TestWindow::pinRoundTrip() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // A first run starts pinned.
  QVERIFY(IsStayOnTopMode(&w));
  v.StayOnTopBtn->click();
  QVERIFY(!IsStayOnTopMode(&w));
  QVERIFY(!w.StayOnTop);
  // Changing a widget's window flags hides it in Qt, so it has to be shown again after each
  // switch.
  QVERIFY(w.isVisible());
  QCOMPARE(ImageOf(v.StayOnTopBtn->icon()), Bitmap(":/PIN0"));
  QCOMPARE(v.StayOnTopBtn->toolTip(),
           QStringLiteral("Stay on top: off. Click to keep this window above other windows."));
  v.StayOnTopBtn->click();
  QVERIFY(IsStayOnTopMode(&w));
  QVERIFY(w.StayOnTop);
  QVERIFY(w.isVisible());
  QCOMPARE(ImageOf(v.StayOnTopBtn->icon()), Bitmap(":/PIN1"));
  QCOMPARE(v.StayOnTopBtn->toolTip(), QStringLiteral("Stay on top: on. Click to let other windows cover this one."));
  // Unpins, so that the field set by hand below contradicts the window's real mode.
  v.StayOnTopBtn->click();
  // The pin follows the window's mode, not the field.
  w.StayOnTop = true;
  // A toggle based on the field would unpin here. The click must pin, because the window is not on
  // top.
  v.StayOnTopBtn->click();
  QVERIFY(IsStayOnTopMode(&w));
  QVERIFY(w.StayOnTop);

  // The key colour is transparent, the pin itself is not.
  const QImage pin = Bitmap(":/PIN1");
  QCOMPARE(pin.size(), QSize(24, 24));
  // The bottom left corner belongs to the background and must be fully transparent; the middle
  // lies on the pin and must be opaque.
  QCOMPARE(qAlpha(pin.pixel(0, 23)), 0);
  QCOMPARE(qAlpha(pin.pixel(12, 12)), 255);
}

// Toggles the password's visibility through its label, then checks that clearing the log also
// takes lines that are not drawn yet.
void TestWindow::passwordLabelAndClear() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.PageControl1->setCurrentWidget(v.Credentials);
  v.EPswd->setText(QStringLiteral("secret"));
  QTest::mouseClick(v.Label6, Qt::LeftButton);
  QCOMPARE(v.EPswd->echoMode(), QLineEdit::Normal);
  QTest::mouseClick(v.Label6, Qt::LeftButton);
  QCOMPARE(v.EPswd->echoMode(), QLineEdit::Password);
  // Switching the echo mode twice must leave the text as it was.
  QCOMPARE(v.EPswd->text(), QStringLiteral("secret"));

  v.ClearBtn->click();
  QVERIFY(v.Log().isEmpty());
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  // Stop follows Start without a turn of the event loop in between, so no connection lines appear
  // and each round leaves one line from the Stop.
  for (int i = 0; i < 2; ++i) {
    v.StartBtn->click();
    v.StopBtn->click();
  }
  // Start saves the settings, which says once that no keyring took the password.
  QCOMPARE(v.Log().filter(QRegularExpression(QStringLiteral("^(?!---- Keyring not available )"))),
           (QStringList{"Client is deactivated", "Client is deactivated"}));
  // Appended and cleared before the timer could draw it. The short wait further down shows that
  // the timer does not bring it back.
  v.Memo1->AppendLine(QStringLiteral("pending line"));
  v.ClearBtn->click();
  QVERIFY(v.Log().isEmpty());
  QTest::qWait(50);
  QVERIFY(v.Memo1->toPlainText().isEmpty());
}

void TestWindow::captionAndAboutLabels() {
  TWindowFixture f;
  QVERIFY(f.Show());
  // This program does carry a version record, unlike the one for the settings tests. The caption
  // is the product name, three blanks and the version text.
  QCOMPARE(f.Form().windowTitle(), QStringLiteral("Pelko MQTT Client   v1.0 R7 Build 12"));
  QCOMPARE(f.About().ProductName->text(), QStringLiteral("Pelko MQTT Client"));
  QCOMPARE(f.About().LVersion->text(), QStringLiteral("v1.0 R7 Build 12"));
  QCOMPARE(f.Form().RegName, QStringLiteral("PelkoMQTTClient"));
}

// The Publish button names the topic in the box, whether the text was subscribed to, typed, or
// picked from the list.
void TestWindow::publishCaptionFollowsTheTopicBox() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TScriptedBroker broker;
  QVERIFY(StartOnline(f, broker));
  v.CBTopic->setEditText(QStringLiteral("test/#"));
  v.SubscribeBtn->click();
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"test/#\""));
  // Typed, and picked from the history.
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.CBTopic->setFocus();
  // Selected first, so that the typed text replaces the old topic; each key then updates the
  // caption on its way to test/x.
  v.CBTopic->lineEdit()->selectAll();
  QTest::keyClicks(v.CBTopic->lineEdit(), QStringLiteral("test/x"));
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"test/x\""));
  // Entry 0 is the filter that Subscribe put into the history.
  v.CBTopic->setCurrentIndex(0);
  QCOMPARE(ButtonCaption(v.PublishBtn), QStringLiteral("Publish to Topic \"test/#\""));
}

// Publishes and changes the subscription after the broker has gone. Publishing must say that
// nothing was sent, while subscription changes are accepted without such a line.
void TestWindow::commandsThatSendNothingSayWhy() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Subscribed, then the connection is gone: each message published is
  // reported unsent, none is kept.
  auto broker = std::make_unique<TScriptedBroker>();
  QVERIFY(StartOnline(f, *broker));
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.SubscribeBtn->click();
  // Makes sure the subscription reached the broker before the broker is destroyed.
  QTRY_COMPARE_WITH_TIMEOUT(broker->Received.count(8), 1, Timeout);
  // The broker goes away for good.
  broker.reset();
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("---- Connection lost")), Timeout);
  // Losing the connection does not end the subscription state, so Publish stays enabled and must
  // be able to explain itself.
  QVERIFY(v.PublishBtn->isEnabled());
  v.Memo1->Clear();
  v.CBMsg->setEditText(QStringLiteral("one"));
  v.PublishBtn->click();
  // The override character is typed by the user this time, and the log must mark it just as it
  // does in text from a broker.
  v.CBTopic->setEditText(QStringLiteral("c/\u202Ed"));
  QTest::keyClick(v.CBMsg, Qt::Key_Return);
  // Between them perhaps the lines of the client's attempts to reconnect.
  QCOMPARE(v.Log().filter(QStringLiteral("---- Not")),
           (QStringList{"---- Not published to \"a/b\": the client is offline",
                        "---- Not published to \"c/<U+202E>d\": the client is offline"}));
  // The text stays in the box and is selected, so an unsent message can be sent again or typed
  // over.
  QCOMPARE(v.CBMsg->lineEdit()->selectedText(), QStringLiteral("one"));

  // Offline, the client records subscription changes for the next
  // connection: the window follows them.
  v.UnSubscribeBtn->click();
  QVERIFY(v.SubscribeBtn->isEnabled());
  QVERIFY(!v.UnSubscribeBtn->isEnabled());
  v.CBTopic->setEditText(QStringLiteral("e/f"));
  v.SubscribeBtn->click();
  QVERIFY(v.UnSubscribeBtn->isEnabled());
  // Green stands for subscribed even while offline, since the client will subscribe when it
  // connects again.
  QCOMPARE(TextColor(v.ClientIDTxt), clGreen);
  // Still the two lines from publishing: the subscription changes added none.
  QCOMPARE(v.Log().filter(QStringLiteral("---- Not")).size(), 2);
}

// Limits the log by characters instead of lines, first with drawing in between and then with a
// burst that is not drawn at all.
void TestWindow::logBoundByCharacters() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TLogMemo *log = v.Memo1;
  log->SetMaxChars(10000);
  const QString notice = log->DroppedNotice();
  // Long lines in bursts and one by one: the newest stay, in order, within the bound.
  for (int i = 0; i < 60; ++i) {
    // Every line is padded to 1000 characters, so with its line break it counts 1001. Nine make
    // 9009 and fit into 10000; ten make 10010 and do not.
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
  // A lower limit as well, so a log that dropped far more than the bound asks for would fail.
  QVERIFY(lines.size() >= 9);
  QCOMPARE(log->document()->blockCount(), lines.size());

  // A burst that never reaches the screen is bounded too.
  log->Clear();
  for (int i = 0; i < 1000; ++i) log->AppendLine(QString(1000, QLatin1Char('x')) + QString::number(i));
  // Lines that wait to be drawn count against the same bound. Otherwise a fast broker could fill
  // the memory before the timer runs.
  QVERIFY(log->PendingChars() <= 10000);
  QCOMPARE(log->Lines().last(), QString(1000, QLatin1Char('x')) + QStringLiteral("999"));
}

// Sends the usual editing keys to the log and expects its lines unchanged, while selecting and
// copying go on working.
void TestWindow::logIsARecordNoKeyEditsIt() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  for (const char *line : {"one", "two", "three"}) v.Memo1->AppendLine(QString::fromLatin1(line));
  const QStringList lines = v.Log();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.Memo1->setFocus();
  // An empty clipboard, then with text: neither pastes into the log.
  QApplication::clipboard()->setMimeData(new QMimeData);
  QTest::keyClick(v.Memo1, Qt::Key_V, Qt::ControlModifier);
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  QTest::keyClick(v.Memo1, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(v.Memo1, Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClicks(v.Memo1, QStringLiteral("typed"));
  QTest::keyClick(v.Memo1, Qt::Key_Return);
  // Everything is selected first, so that a cut or a delete that got through would empty the log
  // and be noticed.
  QTest::keyClick(v.Memo1, Qt::Key_A, Qt::ControlModifier);
  for (const auto &[key, modifiers] : {std::pair{Qt::Key_X, Qt::ControlModifier},
                                       {Qt::Key_Delete, Qt::NoModifier},
                                       {Qt::Key_Backspace, Qt::NoModifier},
                                       {Qt::Key_Z, Qt::ControlModifier}})
    QTest::keyClick(v.Memo1, key, modifiers);
  QCOMPARE(v.Log(), lines);
  // Select All and Copy still work.
  QTest::keyClick(v.Memo1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(v.Memo1, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
  // The context menu offers nothing that edits.
  QMenu *menu = v.Memo1->createStandardContextMenu();
  for (QAction *action : menu->actions()) {
    const QString text = action->text();
    // Action texts include the shortcut mark, which falls inside the word in Cu&t. Texts are
    // compared because the standard menu gives no direct access to its entries here.
    if (text.contains(QLatin1String("Paste")) || text.contains(QLatin1String("Cu&t")) ||
        text.contains(QLatin1String("Delete")) || text.contains(QLatin1String("Undo")))
      QVERIFY2(!action->isVisible() || !action->isEnabled(), qPrintable(text));
  }
  delete menu;
  QCOMPARE(v.Log(), lines);
}

// A smaller viewport raises the scroll bar's maximum while its value may stay behind. The log must
// still count as being at its end and follow the next line.
void TestWindow::logFollowsNewLinesAfterShrinking() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Made taller first, because the window starts at its minimum size and could not shrink
  // otherwise.
  w.resize(w.width(), w.height() + 200);
  for (int i = 0; i < 200; ++i) v.Memo1->AppendLine(QString::number(i));
  v.Memo1->Flush();
  QScrollBar *const bar = v.Memo1->verticalScrollBar();
  QCOMPARE(bar->value(), bar->maximum());
  w.resize(w.width(), w.height() - 200);
  // Lets the resize reach the memo before the new line is added.
  QApplication::processEvents();
  v.Memo1->AppendLine(QStringLiteral("new"));
  v.Memo1->Flush();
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

// Checks that an incomplete proxy entry is refused, then follows proxy login, target name and ALPN
// names to a small SOCKS5 proxy, and ends with the system's proxy setting.
void TestWindow::proxyAndAlpnReachTheClient() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  TFormTls &tls = *v.FormTls;
  // No proxy by default, its fields closed.
  QCOMPARE(tls.CBProxy->currentData().toString(), QStringLiteral("None"));
  QVERIFY(!tls.EProxyHost->isEnabled());
  tls.CBProxy->setCurrentIndex(tls.CBProxy->findData(QStringLiteral("SOCKS5")));
  QVERIFY(tls.EProxyHost->isEnabled());
  // A proxy without its host or port is asked for, and nothing starts.
  v.CBAddr->setEditText(QStringLiteral("broker.example"));
  v.StartBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QVERIFY2(f.Dialogs[0].Text.startsWith(QStringLiteral("Please enter the proxy's host")),
           qPrintable(f.Dialogs[0].Text));
  QVERIFY(v.StartBtn->isEnabled());
  // Long enough for an attempt to show up in the log if one had been started in spite of the
  // dialog.
  QTest::qWait(150);
  QVERIFY(v.Log().filter(QStringLiteral("Connecting to")).isEmpty());

  // A SOCKS5 proxy of the test's own: it takes the user's credentials and
  // the broker's name, then the TLS hello with the ALPN names passes through.
  TRecordingPeer proxy;
  QVERIFY(proxy.Listen());
  int stage = 0;
  // Gets all bytes received so far, possibly in pieces, and sends each reply once. stage counts
  // the replies: method choice, login, connection.
  proxy.OnData = [&stage](QTcpSocket *aSocket, const QByteArray &aReceived) {
    // Gives 0 for a byte not yet received. A length computed too early is then too small, but the
    // size check still fails until the length bytes themselves are in.
    const auto at = [&](qsizetype i) { return i < aReceived.size() ? quint8(aReceived[i]) : 0; };
    const qsizetype greeting = 2 + at(1);
    // Version, name length, name, password length, password: 3 bytes and the two texts. For alice
    // and pr0xy that is 3 + 5 + 5 = 13 bytes after the greeting.
    const qsizetype login = greeting + 3 + at(greeting + 1) + at(greeting + 2 + at(greeting + 1));
    if (stage == 0 && aReceived.size() >= greeting) {
      aSocket->write(QByteArray("\x05\x02", 2));  // user name and password
      ++stage;
    }
    if (stage == 1 && aReceived.size() >= login) {
      aSocket->write(QByteArray("\x01\x00", 2));
      ++stage;
    }
    // The request has 4 fixed bytes, a length byte, the host name and 2 bytes of port, so 7 and
    // the name: 21 bytes for the 14 letters of broker.example.
    if (stage == 2 && aReceived.size() >= login + 7 + at(login + 4)) {
      // A success reply with an empty IPv4 address and port. From here on the client treats the
      // connection as the broker's and begins TLS on it.
      aSocket->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
      ++stage;
    }
  };
  // The blanks around the host, and below those around the ALPN names and the empty name between
  // two commas, must be gone in the tool tip and on the wire.
  tls.EProxyHost->setText(QStringLiteral(" 127.0.0.1 "));
  tls.EProxyPort->setText(QString::number(proxy.Port()));
  tls.EProxyUser->setText(QStringLiteral("alice"));
  tls.EProxyPswd->setText(QStringLiteral("pr0xy"));
  tls.EAlpn->setText(QStringLiteral(" mqtt , ,x-amzn-mqtt-ca"));
  // setText is not an edit by the user, so the signal is sent by hand before the tool tip is read.
  Q_EMIT tls.Changed();
  QVERIFY2(v.TlsBtn->toolTip().contains(QStringLiteral("ALPN mqtt, x-amzn-mqtt-ca")), qPrintable(v.TlsBtn->toolTip()));
  QVERIFY2(v.TlsBtn->toolTip().contains(QStringLiteral("SOCKS5 proxy 127.0.0.1:%1").arg(proxy.Port())),
           qPrintable(v.TlsBtn->toolTip()));
  QVERIFY(!v.TlsBtn->toolTip().contains(QStringLiteral("pr0xy")));
  // Unlike a click, setChecked leaves the port alone. It stays 1883, which the proxy sees as the
  // bytes 07 5B.
  v.CBTls->setChecked(true);
  v.StartBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(stage, 3, Timeout);
  // The literals are split after the length bytes, because the a of alice and the b of broker
  // would be read as part of the hex escape.
  QVERIFY(
      proxy.Received.contains(QByteArray("\x01\x05"
                                         "alice\x05"
                                         "pr0xy")));
  // The host goes to the proxy as a name (address type 3), so it is the proxy that looks it up,
  // and the test needs no such host.
  QVERIFY(
      proxy.Received.contains(QByteArray("\x05\x01\x00\x03\x0e"
                                         "broker.example\x07\x5B")));
  // The names as offered, each behind its length.
  QTRY_VERIFY_WITH_TIMEOUT(proxy.Received.contains(QByteArray("\x04mqtt\x0ex-amzn-mqtt-ca")), Timeout);
  v.StopBtn->click();

  // The system's proxy needs no fields; with none in the environment the
  // connection goes straight to the broker.
  tls.CBProxy->setCurrentIndex(tls.CBProxy->findData(QStringLiteral("System")));
  QVERIFY(!tls.EProxyHost->isEnabled());
  TRecordingPeer broker;
  QVERIFY(broker.Listen());
  // Variables in the tester's own environment would send the connection elsewhere, so both
  // spellings are removed first.
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    qunsetenv(name);
  v.CBTls->setChecked(false);
  v.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  v.CBPort->setEditText(QString::number(broker.Port()));
  v.StartBtn->click();
  // An MQTT CONNECT as the very first byte shows that no proxy exchange came before it.
  QTRY_VERIFY_WITH_TIMEOUT(broker.Received.startsWith("\x10"), Timeout);
  v.StopBtn->click();
}

// Supplies main with the QApplication the widgets need. The generated moc code is included below
// because the test class is defined in this source file.
QTEST_MAIN(TestWindow)
#include "WindowTest.moc"
