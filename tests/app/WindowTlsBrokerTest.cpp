// The window over TLS against a private mosquitto with a TLS listener and
// certificates made for the run: a session at 3.1.1, and failed checks that
// never go online.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "TestCertificates.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

constexpr int Timeout = 10000;

// Fills the Server page for a TLS connection and presses Start.
void StartTls(TForm1 &w, uint16_t aPort, const QString &aCaFile) {
  w.CBAddr->setEditText(QStringLiteral("localhost"));
  w.CBPort->setEditText(QString::number(aPort));
  w.CBTls->setChecked(true);
  w.CBProtocol->setCurrentText(QStringLiteral("3.1.1"));
  w.TlsCaFile = aCaFile;
  w.StartBtn->click();
}

}  // namespace

class TestWindowTls : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void sessionOverTls();
  void failedChecksStayOffline_data();
  void failedChecksStayOffline();
};

void TestWindowTls::sessionOverTls() {
  TestCertificates certs;
  QVERIFY2(certs.ok(), certs.error().c_str());
  MosquittoRunner broker(TlsBrokerOptions(certs, "server"));
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());

  StartTls(w, broker.port(), QString::fromStdString(certs.path("ca.crt")));
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
  QCOMPARE(w.TTClient->Protocol(), TMQTTProtocol::V311);
  const QString topic = QStringLiteral("pelko/window/tls");
  w.CBTopic->setEditText(topic);
  w.SubscribeBtn->click();
  w.CBMsg->setEditText(QStringLiteral("over TLS"));
  w.PublishBtn->click();
  const QStringList expected = {QStringLiteral("Msg on Topic: \"") + topic + QLatin1Char('"'),
                                QStringLiteral("over TLS")};
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().mid(w.Memo1->Lines().indexOf(expected[0]), 2) == expected, Timeout);
  w.StopBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
}

void TestWindowTls::failedChecksStayOffline_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<bool>("trustTestCa");
  QTest::addColumn<QString>("check");
  // The system's store does not know the test CA.
  QTest::newRow("unknown CA") << QStringLiteral("server") << false << QStringLiteral("not signed by a trusted CA");
  // Trusted, but made out to another host name.
  QTest::newRow("other host name") << QStringLiteral("elsewhere") << true
                                   << QStringLiteral("not issued for the host name");
}

void TestWindowTls::failedChecksStayOffline() {
  QFETCH(QString, server);
  QFETCH(bool, trustTestCa);
  QFETCH(QString, check);
  TestCertificates certs;
  QVERIFY2(certs.ok(), certs.error().c_str());
  MosquittoRunner broker(TlsBrokerOptions(certs, server.toStdString()));
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());

  StartTls(w, broker.port(), trustTestCa ? QString::fromStdString(certs.path("ca.crt")) : QString());
  // The failed attempt is told in one log line naming the certificate and the
  // check; the window never goes online.
  const auto failures = [&w] { return w.Memo1->Lines().filter(QStringLiteral("---- Connection failed: ")); };
  QTRY_VERIFY_WITH_TIMEOUT(!failures().isEmpty(), Timeout);
  QTest::qWait(1000);
  QCOMPARE(failures().size(), 1);
  QVERIFY2(failures().first().contains(QStringLiteral("certificate")) && failures().first().contains(check),
           qPrintable(failures().first()));
  QVERIFY(!w.Memo1->Lines().contains(QStringLiteral("Client is online")));
  QVERIFY(!w.TTClient->Online());
  QVERIFY(!w.SubscribeBtn->isEnabled());
  w.StopBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
}

QTEST_MAIN(TestWindowTls)
#include "WindowTlsBrokerTest.moc"
