// What the log shows and keeps: payloads as text or hex, saving the log to a
// file, copying lines, time stamps, failed connections that point to the
// protocol choice, and what a broker says at MQTT 5.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "LogExport.h"
#include "LogMemo.h"
#include "PayloadText.h"
#include "ScriptedBroker.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

// Checks the lines the window's log shows, mostly by comparing them word for word with expected
// text. Some tests hand payloads straight to the client's event handlers, others let the window
// connect to a scripted broker inside the test and wait for what its answers leave in the log, and
// a few call the text and saving functions without a window. Slots ending in _data fill rows that
// the slot of the same name fetches. A test that needs a window builds its own, so lines do not
// carry over. The metatype declared here lets a list of user properties be a data column.
Q_DECLARE_METATYPE(std::vector<pelko::mqtt::TUserProperty>)

namespace {

// Milliseconds. The QTRY macros poll and go on as soon as their condition holds, so a passing run
// does not wait this long.
constexpr int Timeout = 10000;

// The marker for a file that cannot be opened differs from empty content, so a missing file cannot
// pass where saveLogReplacesWhole expects an empty one.
QByteArray ReadAll(const QString &aPath) {
  QFile file(aPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Answers the next save dialog with aPath (or cancels it when aPath is empty).
void AnswerSaveDialog(const QString &aPath) {
  // Answers the dialog again on every tick until it has gone: one still
  // loading its folder may let the first answer pass. Gives up with Cancel,
  // so that a dialog that takes no answer fails the test instead of hanging.
  struct TAnswering {
    QPointer<QFileDialog> Dialog;
    int Tries = 0;
  };
  auto *timer = new QTimer(QCoreApplication::instance());  // freed at the end if still waiting
  auto answering = std::make_shared<TAnswering>();
  QObject::connect(timer, &QTimer::timeout, [timer, aPath, answering] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (answering->Tries > 0 && dialog != answering->Dialog) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (!dialog) return;
    answering->Dialog = dialog;
    if (aPath.isEmpty() || ++answering->Tries > 500) {
      answering->Tries = std::max(answering->Tries, 1);
      dialog->reject();
      return;
    }
    dialog->selectFile(aPath);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  timer->start(10);
}

// The window's own lines among the client's monitor lines: its state, its
// reports and the messages (the test's payloads and properties).
QStringList WindowLines(const QStringList &aLog) {
  static const QRegularExpression own(QStringLiteral("^(Client is |---- |Msg on Topic: |21\\.5$|Content Type: )"));
  return aLog.filter(own);
}

// Presses Ctrl+S in the log, as the user does.
void PressCtrlS(TForm1 &w) {
  const TWindowView v(w);
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.Memo1->setFocus();
  QTest::keyClick(v.Memo1, Qt::Key_S, Qt::ControlModifier);
}

}  // namespace

class TestWindowLog : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void saveLogRoundTrip();
  void saveLogFailureIsShown();
  void saveLogReplacesWhole();
  void copySelectedLines();
  void contextMenu();
  void timeStamps();
  void protocolRefusalPointsToChoice_data();
  void protocolRefusalPointsToChoice();
  void brokerReasonsAtVersion5_data();
  void brokerReasonsAtVersion5();
  void refusedUnsubscribe();
};

void TestWindowLog::saveLogRoundTrip() {
  QTemporaryDir dir;
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(broker.Port());
  QVERIFY(f.WaitOnline(Timeout));
  v.Memo1->Clear();
  v.Memo1->AppendLine(QStringLiteral("Connecting to broker.local"));
  broker.Publish("a/\xC3\xA4", "tab\there");
  broker.Publish("bin", QByteArray("\x00\xFF", 2));
  broker.Publish("empty", "");
  QTRY_COMPARE_WITH_TIMEOUT(v.Log().size(), 7, Timeout);
  const QStringList lines = v.Log();

  // Ctrl+S asks for the file; the file holds exactly the lines shown, as
  // UTF-8, each ending in a line feed.
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  AnswerSaveDialog(path);
  PressCtrlS(w);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), Timeout);
  const QByteArray saved = ReadAll(path);
  QCOMPARE(saved, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  QVERIFY(saved.contains("Msg on Topic: \"a/\xC3\xA4\""));
  QVERIFY(saved.contains("tab<U+0009>here\n"));
  QVERIFY(saved.contains("[binary, 2 bytes] 00 ff\n"));
  QVERIFY(f.Dialogs.isEmpty());

  // The save entry of the context menu, Cancel: nothing written.
  v.Memo1->AppendLine(QStringLiteral("later"));
  AnswerSaveDialog(QString());
  v.SaveLogAction->trigger();
  QCOMPARE(ReadAll(path), saved);
  v.StopBtn->click();
}

void TestWindowLog::saveLogFailureIsShown() {
  QTemporaryDir dir;
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.Memo1->AppendLine(QStringLiteral("kept"));
  // The folder has gone since the dialog showed it.
  const QString path = dir.filePath(QStringLiteral("gone/log.txt"));
  AnswerSaveDialog(path);
  v.SaveLogAction->trigger();
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].DlgType, mtError);
  QVERIFY2(
      f.Dialogs[0].Text.startsWith(QStringLiteral("The log could not be saved to \"") + path + QStringLiteral("\":\n")),
      qPrintable(f.Dialogs[0].Text));
  QVERIFY(f.Dialogs[0].Text.size() > path.size() + 35);  // with the reason
  QCOMPARE(v.Log(), QStringList{QStringLiteral("kept")});
  QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestWindowLog::saveLogReplacesWhole() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  QString error;
  QVERIFY(SaveLogFile(path, {QStringLiteral("a much longer first log"), QStringLiteral("second")}, error));
  // Much shorter than the first log: writing over the old file without cutting it would leave the
  // tail of the first text behind. Three bytes have to remain, two for the letter and one line
  // feed.
  QVERIFY(SaveLogFile(path, {QStringLiteral("\u00e4")}, error));
  QCOMPARE(ReadAll(path), QByteArray("\xC3\xA4\n"));
  // No lines give an empty file, not a file with a lone line feed.
  QVERIFY(SaveLogFile(path, {}, error));
  QCOMPARE(ReadAll(path), QByteArray());
  // A file where a folder should be: the reason comes back.
  QVERIFY(!SaveLogFile(path + QStringLiteral("/log.txt"), {QStringLiteral("x")}, error));
  QVERIFY(!error.isEmpty());
  // The failed save used the existing file as if it were a folder; the file itself has to come out
  // unchanged.
  QCOMPARE(ReadAll(path), QByteArray());
}

void TestWindowLog::copySelectedLines() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  for (const char *line : {"one", "two \xC3\xA4", "three", "four"}) v.Memo1->AppendLine(QString::fromUtf8(line));
  v.Memo1->Flush();
  QTextCursor cursor(v.Memo1->document()->findBlockByNumber(1));
  cursor.setPosition(v.Memo1->document()->findBlockByNumber(2).position() + 5, QTextCursor::KeepAnchor);
  v.Memo1->setTextCursor(cursor);
  QApplication::clipboard()->clear();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.Memo1->setFocus();
  QTest::keyClick(v.Memo1, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two ä\nthree"));
}

void TestWindowLog::contextMenu() {
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.Memo1->AppendLine(QStringLiteral("line"));
  QMenu *menu = nullptr;
  Q_EMIT v.Memo1->customContextMenuRequested(QPoint(5, 5));
  QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
  QStringList texts;
  for (QAction *action : menu->actions()) texts.append(action->text());
  // The edit box's own Copy (Ctrl+C), then the log's entries.
  QVERIFY2(texts.contains(QStringLiteral("&Copy\tCtrl+C")), qPrintable(texts.join(QLatin1Char('|'))));
  QVERIFY(menu->actions().contains(v.SaveLogAction));
  QVERIFY(menu->actions().contains(v.TimeStampsAction));
  QCOMPARE(v.SaveLogAction->shortcut(), QKeySequence(QKeySequence::Save));
  QVERIFY(v.TimeStampsAction->isCheckable());
  menu->close();
}

void TestWindowLog::timeStamps() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  // Off at first, as the log always was.
  QVERIFY(!v.TimeStampsAction->isChecked());
  f.Start(broker.Port());
  QVERIFY(f.WaitOnline(Timeout));
  v.Memo1->Clear();
  const auto arrive = [&](const QByteArray &aPayload) {
    broker.Publish("t", aPayload);
    QTRY_VERIFY_WITH_TIMEOUT(!v.Log().isEmpty() && v.Log().last().endsWith(QString::fromUtf8(aPayload)), Timeout);
  };
  arrive("plain");
  v.TimeStampsAction->trigger();
  QVERIFY(v.Memo1->TimeStamps());
  arrive("stamped");
  v.TimeStampsAction->trigger();
  arrive("plain again");
  const QStringList lines = v.Log();
  QCOMPARE(lines.size(), 6);
  QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("Msg on Topic: \"t\""), QStringLiteral("plain")}));
  const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
  QVERIFY2(stamp.match(lines[2]).hasMatch() && lines[2].endsWith(QStringLiteral("Msg on Topic: \"t\"")),
           qPrintable(lines[2]));
  QVERIFY2(stamp.match(lines[3]).hasMatch() && lines[3].endsWith(QStringLiteral(" stamped")), qPrintable(lines[3]));
  QCOMPARE(lines.mid(4), (QStringList{QStringLiteral("Msg on Topic: \"t\""), QStringLiteral("plain again")}));
  v.StopBtn->click();
}

// Against a broker of the test's own that refuses the CONNECT or closes on
// it: the failure line names the next version of the protocol choice when the
// refusal may be about the version.
void TestWindowLog::protocolRefusalPointsToChoice_data() {
  QTest::addColumn<QString>("protocol");
  QTest::addColumn<int>("connAck");  // -1: closed on CONNECT; -2: DISCONNECT 0x87 instead of a CONNACK
  QTest::addColumn<QString>("line");
  // The same words serve 3.1 and 5.0: both point to 3.1.1, the version in the middle of the
  // choice.
  const QString hint = QStringLiteral("; try 3.1.1 in the protocol choice");
  const QString refused = QStringLiteral("---- Connection refused: PROTOCOL UNACCEPTABLE");
  const QString closed =
      QStringLiteral("---- Connection failed: closed by the broker before it accepted the connection");
  QTest::newRow("3.1 refused") << "3.1" << 1 << refused + hint;
  QTest::newRow("3.1 closed") << "3.1" << -1 << closed + hint;
  // Nothing after 3.1.1 in the choice.
  QTest::newRow("3.1.1 refused") << "3.1.1" << 1 << refused;
  // Closing at 3.1.1 is about something else.
  QTest::newRow("3.1.1 closed") << "3.1.1" << -1 << closed;
  // A refusal for another reason than the version, so no hint although 3.1 has a next version.
  QTest::newRow("3.1 not authorised") << "3.1" << 5 << QStringLiteral("---- Connection refused: NOT AUTHORISED");
  // At 5.0 the reason code by name, with the broker's reason string.
  QTest::newRow("5.0 unsupported") << "5.0" << 0x84
                                   << QStringLiteral(
                                          "---- Connection refused: Unsupported Protocol Version "
                                          "(\"go<U+000A>away\")") +
                                          hint;
  QTest::newRow("5.0 closed") << "5.0" << -1 << closed + hint;
  // The broker said why, in the line before: no hint.
  QTest::newRow("5.0 DISCONNECT instead")
      << "5.0" << -2 << QStringLiteral("---- Connection failed: the broker disconnected");
  // Below 0x80 no 5.0 code: a 3.1.1 broker's answer, named as 3.1.1 names it
  // (the monitor line before it gives the number).
  QTest::newRow("5.0 refused with 3.1.1's code 1") << "5.0" << 1 << refused + hint;
  QTest::newRow("5.0 not authorized") << "5.0" << 0x87
                                      << QStringLiteral("---- Connection refused: Not authorized (\"go<U+000A>away\")");
}

void TestWindowLog::protocolRefusalPointsToChoice() {
  QFETCH(QString, protocol);
  QFETCH(int, connAck);
  QFETCH(QString, line);
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.CloseOnConnect = connAck == -1;
  broker.DisconnectOnConnect = connAck == -2 ? 0x87 : -1;
  broker.ConnAckCode = quint8(std::max(connAck, 0));
  // Sent at version 5 only.
  broker.ReasonString = "go\naway";
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(broker.Port(), protocol);
  const QRegularExpression failed(QStringLiteral("^---- Connection (failed|refused): "));
  QTRY_VERIFY_WITH_TIMEOUT(!v.Log().filter(failed).isEmpty(), Timeout);
  QCOMPARE(v.Log().filter(failed).first(), line);
  if (connAck == -2)
    QVERIFY(v.Log().contains(QStringLiteral("---- Disconnected by the broker: Not authorized (\"go<U+000A>away\")")));
  QVERIFY(!v.Log().contains(QStringLiteral("Client is online")));
  v.StopBtn->click();
}

// The same broker at 3.1.1 and 5.0: it refuses the subscription, sends a
// message with properties and ends the connection. At 5.0 the window's lines say why; at 3.1.1 they stay as they were.
void TestWindowLog::brokerReasonsAtVersion5_data() {
  QTest::addColumn<QString>("protocol");
  QTest::addColumn<QStringList>("lines");
  const QString why = QStringLiteral(" (\"no<U+000A>entry\")");
  QTest::newRow("3.1.1") << "3.1.1"
                         << QStringList{"Client is online", "Msg on Topic: \"a/b\"", "21.5", "---- Connection lost"};
  QTest::newRow("5.0") << "5.0"
                       << QStringList{"Client is online",
                                      "---- Subscription to \"a/b\" refused: Not authorized" + why,
                                      "Msg on Topic: \"a/b\"",
                                      "21.5",
                                      "Content Type: \"text/plain\"; User Properties: \"unit\" = \"°C\"",
                                      "---- Disconnected by the broker: Session taken over" + why,
                                      "---- Connection lost"};
}

void TestWindowLog::brokerReasonsAtVersion5() {
  QFETCH(QString, protocol);
  QFETCH(QStringList, lines);
  const bool v5 = protocol == QLatin1String("5.0");
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.RefuseSubscriptions = true;
  broker.RefusalCode = v5 ? 0x87 : 0x80;
  broker.ReasonString = "no\nentry";
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(broker.Port(), protocol);
  QVERIFY(f.WaitOnline(Timeout));
  QCOMPARE(broker.Version(), v5 ? 5 : 4);

  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.SubscribeBtn->click();
  // The refusal takes the window back to unsubscribed.
  QTRY_VERIFY_WITH_TIMEOUT(v.SubscribeBtn->isEnabled(), Timeout);
  broker.Publish("a/b", "21.5", "text/plain",
                 {{"unit",
                   "\xC2\xB0"
                   "C"}});
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("21.5")), Timeout);
  broker.Disconnect(0x8E);
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("---- Connection lost")), Timeout);
  QCOMPARE(WindowLines(v.Log()), lines);
  v.StopBtn->click();
}

void TestWindowLog::refusedUnsubscribe() {
  // The broker keeps the subscription (version 5): the log says so, as its
  // messages may keep coming.
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.UnsubAckCode = 0x87;
  broker.ReasonString = "stays";
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(broker.Port(), QStringLiteral("5.0"));
  QVERIFY(f.WaitOnline(Timeout));
  v.CBTopic->setEditText(QStringLiteral("a/#"));
  v.SubscribeBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(broker.Received.count(8), 1, Timeout);
  v.UnSubscribeBtn->click();
  QVERIFY(v.SubscribeBtn->isEnabled());
  const QString refused = QStringLiteral("---- Unsubscribe from \"a/#\" refused: Not authorized (\"stays\")");
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(refused), Timeout);
  QCOMPARE(WindowLines(v.Log()), (QStringList{"Client is online", refused}));
  v.StopBtn->click();
}

QTEST_MAIN(TestWindowLog)
#include "WindowLogTest.moc"
