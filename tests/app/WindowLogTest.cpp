// What the log shows and keeps: payloads as text or hex, saving the log to a
// file, copying lines, time stamps, and failed connections that point to the
// protocol choice.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <memory>

#include "LogExport.h"
#include "LogMemo.h"
#include "ScriptedBroker.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

constexpr int Timeout = 10000;

QByteArray ReadAll(const QString &aPath) {
  QFile file(aPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Answers the next save dialog with aPath (or cancels it when aPath is empty).
void AnswerSaveDialog(const QString &aPath) {
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, aPath] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    if (aPath.isEmpty()) {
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
  QTest::newRow("NUL is UTF-8") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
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
  QVERIFY(saved.contains("tab\xE2\x90\x89here\n"));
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
  QTest::addColumn<int>("connAck");  // -1: closed on CONNECT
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
}

void TestWindowLog::protocolRefusalPointsToChoice() {
  QFETCH(QString, protocol);
  QFETCH(int, connAck);
  QFETCH(QString, line);
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.CloseOnConnect = connAck < 0;
  broker.ConnAckCode = quint8(std::max(connAck, 0));
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBPort->setEditText(QString::number(broker.Port()));
  w.CBProtocol->setCurrentText(protocol);
  w.StartBtn->click();
  const QRegularExpression failed(QStringLiteral("^---- Connection (failed|refused): "));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Memo1->Lines().filter(failed).isEmpty(), Timeout);
  QCOMPARE(w.Memo1->Lines().filter(failed).first(), line);
  QVERIFY(!w.TTClient->Online());
  w.StopBtn->click();
}

QTEST_MAIN(TestWindowLog)
#include "WindowLogTest.moc"
