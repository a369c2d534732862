// What the log shows: payloads as text or hex, and failed connections that
// point to the protocol choice.
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "LogMemo.h"
#include "ScriptedBroker.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

constexpr int Timeout = 10000;

}  // namespace

class TestWindowLog : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void payloadTextOrHex_data();
  void payloadTextOrHex();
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
  w.TTClientMsg(w.TTClient.get(), "t", payload.toStdString(), qtAT_MOST_ONCE, false);
  QCOMPARE(w.Memo1->Lines(), (QStringList{QStringLiteral("Msg on Topic: \"t\""), shown}));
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
