// The window over TLS against a private mosquitto with a TLS listener and
// certificates made for the run: sessions with the private CA, a client
// certificate and the host-name check skipped; failed checks that never go
// online.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "TestCertificates.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

constexpr int Timeout = 10000;

// The TLS details: CA file, client certificate and key (names in aCerts,
// empty for none), host-name check skipped.
struct TTlsChoice {
  std::string Ca;
  std::string Client;
  bool Insecure = false;
};

// Fills the Server page and the TLS details for a TLS connection to aHost
// and presses Start.
void StartTls(TForm1 &w, uint16_t aPort, const TestCertificates &aCerts, const TTlsChoice &aChoice,
              const QString &aHost = QStringLiteral("localhost")) {
  const TWindowView v(w);
  const auto path = [&aCerts](const std::string &aName) {
    return aName.empty() ? QString() : QString::fromStdString(aCerts.path(aName));
  };
  v.CBAddr->setEditText(aHost);
  v.CBPort->setEditText(QString::number(aPort));
  v.CBTls->setChecked(true);
  v.CBProtocol->setCurrentText(QStringLiteral("3.1.1"));
  v.FormTls->ECaFile->setText(path(aChoice.Ca));
  v.FormTls->ECertFile->setText(path(aChoice.Client.empty() ? "" : aChoice.Client + ".crt"));
  v.FormTls->EKeyFile->setText(path(aChoice.Client.empty() ? "" : aChoice.Client + ".key"));
  v.FormTls->CBInsecure->setChecked(aChoice.Insecure);
  v.StartBtn->click();
}

}  // namespace

class TestWindowTls : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void sessionOverTls_data();
  void sessionOverTls();
  void failedChecksStayOffline_data();
  void failedChecksStayOffline();
};

void TestWindowTls::sessionOverTls_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<bool>("requireCertificate");
  QTest::addColumn<QString>("host");
  QTest::addColumn<QString>("client");
  QTest::addColumn<bool>("insecure");
  QTest::newRow("private CA") << "server" << false << "localhost"
                              << "" << false;
  QTest::newRow("client certificate") << "server" << true << "localhost"
                                      << "client" << false;
  // Made out to broker.example, reached at 127.0.0.1.
  QTest::newRow("host-name check skipped") << "elsewhere" << false << "127.0.0.1"
                                           << "" << true;
}

void TestWindowTls::sessionOverTls() {
  QFETCH(QString, server);
  QFETCH(bool, requireCertificate);
  QFETCH(QString, host);
  QFETCH(QString, client);
  QFETCH(bool, insecure);
  TestCertificates certs;
  QVERIFY2(certs.ok(), certs.error().c_str());
  MosquittoRunner broker(TlsBrokerOptions(certs, server.toStdString(), requireCertificate));
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());

  StartTls(w, broker.port(), certs, {"ca.crt", client.toStdString(), insecure}, host);
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
  const QString topic = QStringLiteral("pelko/window/tls");
  v.CBTopic->setEditText(topic);
  v.SubscribeBtn->click();
  v.CBMsg->setEditText(QStringLiteral("over TLS"));
  v.PublishBtn->click();
  const QStringList expected = {QStringLiteral("Msg on Topic: \"") + topic + QLatin1Char('"'),
                                QStringLiteral("over TLS")};
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().mid(v.Log().indexOf(expected[0]), 2) == expected, Timeout);
  v.StopBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
}

void TestWindowTls::failedChecksStayOffline_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<bool>("requireCertificate");
  QTest::addColumn<QString>("ca");
  QTest::addColumn<QString>("client");
  QTest::addColumn<bool>("insecure");
  QTest::addColumn<QString>("check");
  const char *const untrusted = R"(certificate "localhost" (issued by "Pelko Test CA"): not signed by a trusted CA)";
  // The system's store does not know the test CA.
  QTest::newRow("system's CAs") << "server" << false << ""
                                << "" << false << untrusted;
  QTest::newRow("other CA file") << "server" << false << "otherca.crt"
                                 << "" << false << untrusted;
  // Skipping the host-name check leaves the chain checked.
  QTest::newRow("host-name check skipped") << "server" << false << "otherca.crt"
                                           << "" << true << untrusted;
  // Trusted, but made out to another host name.
  QTest::newRow("other host name") << "elsewhere" << false << "ca.crt"
                                   << "" << false
                                   << "certificate \"broker.example\" (issued by \"Pelko Test CA\"): not issued "
                                      "for the host name \"localhost\"";
  QTest::newRow("no client certificate") << "server" << true << "ca.crt"
                                         << "" << false << "the broker requires a client certificate";
  QTest::newRow("client certificate of another CA")
      << "server" << true << "ca.crt"
      << "otherclient" << false << "the broker did not accept the client certificate";
}

void TestWindowTls::failedChecksStayOffline() {
  QFETCH(QString, server);
  QFETCH(bool, requireCertificate);
  QFETCH(QString, ca);
  QFETCH(QString, client);
  QFETCH(bool, insecure);
  QFETCH(QString, check);
  TestCertificates certs;
  QVERIFY2(certs.ok(), certs.error().c_str());
  MosquittoRunner broker(TlsBrokerOptions(certs, server.toStdString(), requireCertificate));
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());

  StartTls(w, broker.port(), certs, {ca.toStdString(), client.toStdString(), insecure});
  // The failed attempt is told in one log line naming the certificate and the
  // check; the window never goes online.
  const auto failures = [&v] { return v.Log().filter(QStringLiteral("---- Connection failed: ")); };
  QTRY_VERIFY_WITH_TIMEOUT(!failures().isEmpty(), Timeout);
  QTest::qWait(1000);
  QCOMPARE(failures().size(), 1);
  QCOMPARE(failures().first(), QStringLiteral("---- Connection failed: ") + check);
  QVERIFY(!v.Log().contains(QStringLiteral("Client is online")));
  QVERIFY(!v.SubscribeBtn->isEnabled());
  v.StopBtn->click();
  QVERIFY(f.Dialogs.isEmpty());
}

QTEST_MAIN(TestWindowTls)
#include "WindowTlsBrokerTest.moc"
