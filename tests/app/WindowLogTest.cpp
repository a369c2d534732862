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
#include "OutcomeTexts.h"
#include "PayloadText.h"
#include "ScriptedBroker.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

Q_DECLARE_METATYPE(std::vector<pelko::mqtt::TUserProperty>)

namespace {

constexpr int Timeout = 10000;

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

// Presses Ctrl+S in the log, as the user does.
void PressCtrlS(TForm1 &w) {
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.Memo1->setFocus();
  QTest::keyClick(w.Memo1, Qt::Key_S, Qt::ControlModifier);
}

}  // namespace

class TestWindowLog : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void payloadTextOrHex_data();
  void payloadTextOrHex();
  void saveLogRoundTrip();
  void saveLogFailureIsShown();
  void saveLogReplacesWhole();
  void copySelectedLines();
  void contextMenu();
  void timeStamps();
  void protocolRefusalPointsToChoice_data();
  void protocolRefusalPointsToChoice();
  void reasonText_data();
  void reasonText();
  void messageProperties_data();
  void messageProperties();
  void brokerReasonsAtVersion5_data();
  void brokerReasonsAtVersion5();
  void refusedUnsubscribe();
};

void TestWindowLog::payloadTextOrHex_data() {
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<QString>("shown");
  const QString more = QStringLiteral("\u2026 [%1 more bytes not shown]");
  QTest::newRow("empty") << QByteArray() << QString();
  QTest::newRow("ASCII") << QByteArray("42") << QStringLiteral("42");
  QTest::newRow("UTF-8") << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80")
                         << QStringLiteral("grüß € \U0001F600");
  QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << QString::fromUcs4(U"\U0010FFFF");
  // Valid UTF-8 even though it is no text: marks, not hex.
  QTest::newRow("NUL is UTF-8") << QByteArray("a\0b", 3) << QStringLiteral("a<U+0000>b");
  QTest::newRow("one byte") << QByteArray("\xFF") << QStringLiteral("[binary, 1 byte] ff");
  QTest::newRow("Latin-1 text") << QByteArray("gr\xFC\xDF") << QStringLiteral("[binary, 4 bytes] 67 72 fc df");
  QTest::newRow("stray continuation byte")
      << QByteArray("\x80\x00\x10", 3) << QStringLiteral("[binary, 3 bytes] 80 00 10");
  QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QStringLiteral("[binary, 2 bytes] c0 af");
  QTest::newRow("overlong of three") << QByteArray("\xE0\x80\xAF") << QStringLiteral("[binary, 3 bytes] e0 80 af");
  QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("[binary, 3 bytes] ed a0 80");
  QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("[binary, 4 bytes] f4 90 80 80");
  QTest::newRow("sequence cut at the end")
      << QByteArray("ok\xE2\x82") << QStringLiteral("[binary, 4 bytes] 6f 6b e2 82");
  // Bad only after the text cut: still binary, judged as a whole.
  QByteArray lateFault(5000, 'a');
  lateFault[4999] = char(0xFF);
  QTest::newRow("fault after the cut") << lateFault
                                       << QStringLiteral("[binary, 5000 bytes]") +
                                              QStringLiteral(" 61").repeated(1024) + more.arg(5000 - 1024);
  QByteArray bytes;
  for (int i = 0; i < 1100; ++i) bytes += char(0xF0 + (i % 16));
  QString hex = QStringLiteral("[binary, 1100 bytes]");
  for (int i = 0; i < 1024; ++i) hex += QStringLiteral(" f") + QString::number(i % 16, 16);
  QTest::newRow("long binary") << bytes << hex + more.arg(76);
  QTest::newRow("long text keeps its cut")
      << QByteArray(5000, 'L') << QString(4096, QLatin1Char('L')) + more.arg(5000 - 4096);
}

void TestWindowLog::payloadTextOrHex() {
  QFETCH(QByteArray, payload);
  QFETCH(QString, shown);
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientMsg(w.TTClient.get(), "t", payload.toStdString(), TMQTTQOSType::AtMostOnce, false);
  QCOMPARE(w.Memo1->Lines(), (QStringList{QStringLiteral("Msg on Topic: \"t\""), shown}));
}

void TestWindowLog::saveLogRoundTrip() {
  QTemporaryDir dir;
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClientMon(w.TTClient.get(), "Connecting to broker.local");
  w.TTClientMsg(w.TTClient.get(), "a/\xC3\xA4", "tab\there", TMQTTQOSType::AtMostOnce, false);
  w.TTClientMsg(w.TTClient.get(), "bin", std::string("\x00\xFF", 2), TMQTTQOSType::AtMostOnce, false);
  w.TTClientMsg(w.TTClient.get(), "empty", "", TMQTTQOSType::AtMostOnce, false);
  const QStringList lines = w.Memo1->Lines();
  QCOMPARE(lines.size(), 7);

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
  w.Memo1->AppendLine(QStringLiteral("later"));
  AnswerSaveDialog(QString());
  w.SaveLogAction->trigger();
  QCOMPARE(ReadAll(path), saved);
}

void TestWindowLog::saveLogFailureIsShown() {
  QTemporaryDir dir;
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.Memo1->AppendLine(QStringLiteral("kept"));
  // The folder has gone since the dialog showed it.
  const QString path = dir.filePath(QStringLiteral("gone/log.txt"));
  AnswerSaveDialog(path);
  w.SaveLogAction->trigger();
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].DlgType, mtError);
  QVERIFY2(
      f.Dialogs[0].Text.startsWith(QStringLiteral("The log could not be saved to \"") + path + QStringLiteral("\":\n")),
      qPrintable(f.Dialogs[0].Text));
  QVERIFY(f.Dialogs[0].Text.size() > path.size() + 35);  // with the reason
  QCOMPARE(w.Memo1->Lines(), QStringList{QStringLiteral("kept")});
  QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestWindowLog::saveLogReplacesWhole() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  QString error;
  QVERIFY(SaveLogFile(path, {QStringLiteral("a much longer first log"), QStringLiteral("second")}, error));
  QVERIFY(SaveLogFile(path, {QStringLiteral("\u00e4")}, error));
  QCOMPARE(ReadAll(path), QByteArray("\xC3\xA4\n"));
  QVERIFY(SaveLogFile(path, {}, error));
  QCOMPARE(ReadAll(path), QByteArray());
  // A file where a folder should be: the reason comes back.
  QVERIFY(!SaveLogFile(path + QStringLiteral("/log.txt"), {QStringLiteral("x")}, error));
  QVERIFY(!error.isEmpty());
  QCOMPARE(ReadAll(path), QByteArray());
}

void TestWindowLog::copySelectedLines() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  for (const char *line : {"one", "two \xC3\xA4", "three", "four"}) w.Memo1->AppendLine(QString::fromUtf8(line));
  w.Memo1->Flush();
  QTextCursor cursor(w.Memo1->document()->findBlockByNumber(1));
  cursor.setPosition(w.Memo1->document()->findBlockByNumber(2).position() + 5, QTextCursor::KeepAnchor);
  w.Memo1->setTextCursor(cursor);
  QApplication::clipboard()->clear();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.Memo1->setFocus();
  QTest::keyClick(w.Memo1, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two ä\nthree"));
}

void TestWindowLog::contextMenu() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.Memo1->AppendLine(QStringLiteral("line"));
  QMenu *menu = nullptr;
  Q_EMIT w.Memo1->customContextMenuRequested(QPoint(5, 5));
  QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
  QStringList texts;
  for (QAction *action : menu->actions()) texts.append(action->text());
  // The edit box's own Copy (Ctrl+C), then the log's entries.
  QVERIFY2(texts.contains(QStringLiteral("&Copy\tCtrl+C")), qPrintable(texts.join(QLatin1Char('|'))));
  QVERIFY(menu->actions().contains(w.SaveLogAction));
  QVERIFY(menu->actions().contains(w.TimeStampsAction));
  QCOMPARE(w.SaveLogAction->shortcut(), QKeySequence(QKeySequence::Save));
  QVERIFY(w.TimeStampsAction->isCheckable());
  menu->close();
}

void TestWindowLog::timeStamps() {
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // Off at first, as the log always was.
  QVERIFY(!w.TimeStampsAction->isChecked());
  w.TTClientMsg(w.TTClient.get(), "t", "plain", TMQTTQOSType::AtMostOnce, false);
  w.TimeStampsAction->trigger();
  QVERIFY(w.Memo1->TimeStamps());
  w.TTClientMsg(w.TTClient.get(), "t", "stamped", TMQTTQOSType::AtMostOnce, false);
  w.TimeStampsAction->trigger();
  w.TTClientMon(w.TTClient.get(), "plain again");
  const QStringList lines = w.Memo1->Lines();
  QCOMPARE(lines.size(), 5);
  QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("Msg on Topic: \"t\""), QStringLiteral("plain")}));
  const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
  QVERIFY2(stamp.match(lines[2]).hasMatch() && lines[2].endsWith(QStringLiteral("Msg on Topic: \"t\"")),
           qPrintable(lines[2]));
  QVERIFY2(stamp.match(lines[3]).hasMatch() && lines[3].endsWith(QStringLiteral(" stamped")), qPrintable(lines[3]));
  QCOMPARE(lines[4], QStringLiteral("plain again"));
}

// Against a broker of the test's own that refuses the CONNECT or closes on
// it: the failure line names the next version of the protocol choice when the
// refusal may be about the version.
void TestWindowLog::protocolRefusalPointsToChoice_data() {
  QTest::addColumn<QString>("protocol");
  QTest::addColumn<int>("connAck");  // -1: closed on CONNECT; -2: DISCONNECT 0x87 instead of a CONNACK
  QTest::addColumn<QString>("line");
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
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  f.Start(broker.Port(), protocol);
  const QRegularExpression failed(QStringLiteral("^---- Connection (failed|refused): "));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Memo1->Lines().filter(failed).isEmpty(), Timeout);
  QCOMPARE(w.Memo1->Lines().filter(failed).first(), line);
  if (connAck == -2)
    QVERIFY(w.Memo1->Lines().contains(
        QStringLiteral("---- Disconnected by the broker: Not authorized (\"go<U+000A>away\")")));
  QVERIFY(!w.TTClient->Online());
  w.StopBtn->click();
}

void TestWindowLog::reasonText_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("packet");
  QTest::addColumn<QByteArray>("reason");
  QTest::addColumn<QString>("text");
  const int connAck = int(TMQTTMessageType::ConnAck);
  const int disconnect = int(TMQTTMessageType::Disconnect);
  QTest::newRow("named") << 0x87 << connAck << QByteArray() << QStringLiteral("Not authorized");
  QTest::newRow("named in its packet") << 0x8E << disconnect << QByteArray("elsewhere")
                                       << QStringLiteral("Session taken over (\"elsewhere\")");
  QTest::newRow("no name in that packet") << 0x01 << connAck << QByteArray() << QStringLiteral("reason code 0x01");
  QTest::newRow("marked") << 0x80 << disconnect << QByteArray("\xE2\x80\xAE\x07")
                          << QStringLiteral("Unspecified error (\"<U+202E><U+0007>\")");
  QTest::newRow("cut") << 0x80 << disconnect << QByteArray(5000, 'r')
                       << QStringLiteral("Unspecified error (\"") + QString(4096, QLatin1Char('r')) +
                              QStringLiteral("\u2026 [904 more bytes not shown]\")");
}

void TestWindowLog::reasonText() {
  QFETCH(int, code);
  QFETCH(int, packet);
  QFETCH(QByteArray, reason);
  QFETCH(QString, text);
  TMQTTReason r;
  r.Code = uint8_t(code);
  r.Packet = TMQTTMessageType(packet);
  r.String = reason.toStdString();
  QCOMPARE(ReasonText(r), text);
}

void TestWindowLog::messageProperties_data() {
  using TUser = std::vector<pelko::mqtt::TUserProperty>;
  QTest::addColumn<QByteArray>("contentType");  // null: none
  QTest::addColumn<TUser>("user");
  QTest::addColumn<QString>("line");
  QTest::newRow("none") << QByteArray() << TUser{} << QString();
  QTest::newRow("content type") << QByteArray("application/json") << TUser{}
                                << QStringLiteral("Content Type: \"application/json\"");
  QTest::newRow("empty content type") << QByteArray("") << TUser{} << QStringLiteral("Content Type: \"\"");
  QTest::newRow("user properties") << QByteArray() << TUser{{"unit", "°C"}, {"unit", "K"}}
                                   << QStringLiteral("User Properties: \"unit\" = \"°C\", \"unit\" = \"K\"");
  QTest::newRow("both") << QByteArray("text/plain") << TUser{{"room", ""}}
                        << QStringLiteral("Content Type: \"text/plain\"; User Properties: \"room\" = \"\"");
  QTest::newRow("marked") << QByteArray("x\n\x1b[2J") << TUser{{"\xE2\x80\xAEn", "a\rb"}}
                          << QStringLiteral(
                                 "Content Type: \"x<U+000A><U+001B>[2J\"; User Properties: \"<U+202E>n\" = "
                                 "\"a<U+000D>b\"");
  // 10,038 bytes in all: the first 4,096 shown.
  const QString head = QStringLiteral("User Properties: \"k\" = \"");
  QTest::newRow("cut") << QByteArray() << TUser{{"k", std::string(10000, 'v')}, {"k2", "v2"}}
                       << head + QString(4096 - head.size(), QLatin1Char('v')) +
                              QStringLiteral("\u2026 [%1 more bytes not shown]").arg(10038 - 4096);
}

void TestWindowLog::messageProperties() {
  QFETCH(QByteArray, contentType);
  QFETCH(std::vector<pelko::mqtt::TUserProperty>, user);
  QFETCH(QString, line);
  pelko::mqtt::TProperties p;
  if (!contentType.isNull()) p.ContentType = contentType.toStdString();
  p.UserProperties = user;
  p.MessageExpiryInterval = 60;
  QCOMPARE(PropertiesText(p), line);
}

// The same broker at 3.1.1 and 5.0: it refuses the subscription, sends a
// message with properties, refuses a QoS 1 message of ours and ends the
// connection. At 5.0 the window's lines say why; at 3.1.1 they stay as they were.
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
                                      "---- Message %1 refused: Quota exceeded" + why,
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
  broker.PubAckCode = 0x97;
  broker.ReasonString = "no\nentry";
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  // The window's own lines only.
  w.TTClient->OnMon = nullptr;
  f.Start(broker.Port(), protocol);
  QTRY_VERIFY_WITH_TIMEOUT(w.TTClient->Online(), Timeout);
  QCOMPARE(broker.Version(), v5 ? 5 : 4);

  w.CBTopic->setEditText(QStringLiteral("a/b"));
  w.SubscribeBtn->click();
  // The refusal takes the window back to unsubscribed.
  QTRY_VERIFY_WITH_TIMEOUT(w.SubscribeBtn->isEnabled(), Timeout);
  broker.Publish("a/b", "21.5", "text/plain",
                 {{"unit",
                   "\xC2\xB0"
                   "C"}});
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("21.5")), Timeout);
  const TMQTTSendResult sent = w.TTClient->Publish("t", "m", TMQTTQOSType::AtLeastOnce, false);
  QVERIFY(sent.Ok());
  lines.replaceInStrings(QStringLiteral("%1"), QString::number(sent.ID));
  QTRY_COMPARE_WITH_TIMEOUT(w.TTClient->InFlightCount(), size_t(0), Timeout);
  broker.Disconnect(0x8E);
  QTRY_VERIFY_WITH_TIMEOUT(!w.TTClient->Online(), Timeout);
  QCOMPARE(w.Memo1->Lines(), lines);
  w.StopBtn->click();
}

void TestWindowLog::refusedUnsubscribe() {
  // The broker keeps the subscription (version 5): the log says so, as its
  // messages may keep coming.
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.UnsubAckCode = 0x87;
  broker.ReasonString = "stays";
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.TTClient->OnMon = nullptr;
  f.Start(broker.Port(), QStringLiteral("5.0"));
  QTRY_VERIFY_WITH_TIMEOUT(w.TTClient->Online(), Timeout);
  w.CBTopic->setEditText(QStringLiteral("a/#"));
  w.SubscribeBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(broker.Received.count(8), 1, Timeout);
  w.UnSubscribeBtn->click();
  QVERIFY(w.SubscribeBtn->isEnabled());
  const QString refused = QStringLiteral("---- Unsubscribe from \"a/#\" refused: Not authorized (\"stays\")");
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(refused), Timeout);
  QCOMPARE(w.Memo1->Lines(), (QStringList{"Client is online", refused}));
  w.StopBtn->click();
}

QTEST_MAIN(TestWindowLog)
#include "WindowLogTest.moc"
