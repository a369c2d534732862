// The window against a real broker (connect, subscribe, publish, receive a
// second client's message, stop; a broker restart; over a WebSocket) and
// against a scripted broker of the test's own (hostile text, a huge payload,
// failed attempts).
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <utility>

#include "AedesRunner.h"
#include "LogMemo.h"
#include "MosquittoRunner.h"
#include "ScriptedBroker.h"
#include "TestCertificates.h"
#include "TlsFields.h"
#include "Unit1.h"
#include "WindowFixture.h"
#include "uMQTTComps.h"

namespace {

constexpr int Timeout = 10000;

// The log lines that follow the first "Msg on Topic" line for topic.
QStringList MessagesOn(TLogMemo *log, const QString &topic) {
  const QString header = QStringLiteral("Msg on Topic: \"") + topic + QLatin1Char('"');
  const QStringList lines = log->Lines();
  QStringList payloads;
  for (int i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == header) payloads.append(lines[i + 1]);
  return payloads;
}

// A second client, independent of ours.
bool PeerPublish(uint16_t port, const QString &topic, const QString &message) {
  return QProcess::execute(QStringLiteral("mosquitto_pub"),
                           {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                            QString::number(port), QStringLiteral("-t"), topic, QStringLiteral("-m"), message}) == 0;
}

// The message the broker keeps for topic, as a new subscriber sees it first.
QString PeerRetained(uint16_t port, const QString &topic) {
  QProcess sub;
  sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                              QString::number(port), QStringLiteral("-t"), topic, QStringLiteral("-C"),
                                              QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("5")});
  if (!sub.waitForFinished(Timeout)) return QString();
  return QString::fromUtf8(sub.readAllStandardOutput()).trimmed();
}

// Index of the first line equal to line at or after from, or -1.
qsizetype IndexOf(const QStringList &lines, const QString &line, qsizetype from = 0) {
  return lines.indexOf(line, from);
}

}  // namespace

class TestEndToEnd : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void connectSubscribePublishStop();
  void closeWhileMessagesArrive();
  void subscriptionRenewedAfterBrokerRestart();
  void hostileBrokerText();
  void failedAttemptsSayWhy();
  void invalidAndRefusedFilters();
  void closeEndsTheSession();
  void overWebSocket();
  void version5();
  void longPastedMessageIsPublishedWhole();
};

void TestEndToEnd::connectSubscribePublishStop() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/ä");

  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
  QVERIFY(w.Memo1->Lines().contains(QStringLiteral("Connection ACCEPTED")));
  QVERIFY(!w.TTClient->ClientID().empty());
  QCOMPARE(w.ClientIDTxt->text(), QString::fromStdString(w.TTClient->ClientID()));
  QVERIFY(w.SubscribeBtn->isEnabled());

  w.CBTopic->setEditText(topic);
  w.SubscribeBtn->click();
  QVERIFY(w.PublishBtn->isEnabled());
  w.CBMsg->setEditText(QStringLiteral("hello from the window"));
  w.PublishBtn->click();
  // Our own message comes back through the subscription.
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{"hello from the window"}, Timeout);

  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("from a peer")));
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), (QStringList{"hello from the window", "from a peer"}), Timeout);

  // "Retain last Message" (checked on a first run) decides whether the broker keeps it.
  QCOMPARE(PeerRetained(broker.port(), topic), QStringLiteral("hello from the window"));
  w.CBRetain->setChecked(false);
  w.CBMsg->setEditText(QStringLiteral("not kept"));
  w.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic).size(), 3, Timeout);
  QCOMPARE(PeerRetained(broker.port(), topic), QStringLiteral("hello from the window"));

  // Unsubscribe ends the subscription the window holds, whatever the topic
  // box shows by then.
  w.CBTopic->setEditText(QStringLiteral("pelko/other"));
  w.UnSubscribeBtn->click();
  QVERIFY(!w.PublishBtn->isEnabled());
  QTest::qWait(300);
  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("not subscribed")));
  QVERIFY(PeerPublish(broker.port(), QStringLiteral("pelko/other"), QStringLiteral("never subscribed")));
  QTest::qWait(500);
  QCOMPARE(MessagesOn(w.Memo1, topic).size(), 3);
  QVERIFY(MessagesOn(w.Memo1, QStringLiteral("pelko/other")).isEmpty());

  w.StopBtn->click();
  QCOMPARE(w.Memo1->Lines().last(), QStringLiteral("Client is deactivated"));
  QCOMPARE(w.ClientIDTxt->text(), QStringLiteral("Not connected"));
  QVERIFY(w.StartBtn->isEnabled());
  QVERIFY(!w.StopBtn->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!w.TTClient->Online(), Timeout);
  QVERIFY(f.Dialogs.isEmpty());
}

void TestEndToEnd::closeWhileMessagesArrive() {
  // Closing destroys the window and its client while the client is online
  // and the broker is still sending; nothing may reach the freed window.
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  const QString topic = QStringLiteral("pelko/window/close");
  {
    TWindowFixture f;
    TForm1 &w = f.Form();
    QVERIFY(f.Show());
    f.Start(broker.port());
    QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
    w.CBTopic->setEditText(topic);
    w.SubscribeBtn->click();
    w.CBMsg->setEditText(QStringLiteral("first"));
    w.PublishBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{"first"}, Timeout);

    // A burst from a peer is on its way while the window closes.
    QProcess peer;
    peer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("for i in $(seq 200); do echo m$i; done | "
                                                                           "mosquitto_pub -h 127.0.0.1 -p %1 -t %2 -l")
                                                                .arg(broker.port())
                                                                .arg(topic)});
    QVERIFY(peer.waitForFinished(Timeout));
    QCOMPARE(peer.exitCode(), 0);
    w.CBMsg->setEditText(QStringLiteral("last"));
    w.PublishBtn->click();
    f.Close();
    QVERIFY(!w.isVisible());
  }
  // Whatever the broker still sends, and the link's late reports, find no window.
  QTest::qWait(300);
}

void TestEndToEnd::subscriptionRenewedAfterBrokerRestart() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/restart");
  const QString online = QStringLiteral("Client is online");
  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(online), Timeout);
  w.CBTopic->setEditText(topic);
  w.SubscribeBtn->click();
  // Our own messages come back through the subscription (sent after it on the same connection).
  w.CBRetain->setChecked(false);
  w.CBMsg->setEditText(QStringLiteral("before"));
  w.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{"before"}, Timeout);

  // The broker forgets the clean session; the client reconnects 6 s later.
  broker.stop();
  QVERIFY2(broker.start(), broker.error().c_str());
  QTRY_COMPARE_WITH_TIMEOUT(w.Memo1->Lines().count(online), 2, 3 * Timeout);
  // The buttons follow the one subscription the window holds, and the log says it was renewed.
  QTRY_VERIFY_WITH_TIMEOUT(
      w.Memo1->Lines().contains(QStringLiteral("---- Subscription to \"pelko/window/restart\" renewed")), Timeout);
  QVERIFY(!w.SubscribeBtn->isEnabled());
  QVERIFY(w.UnSubscribeBtn->isEnabled());
  QVERIFY(w.PublishBtn->isEnabled());
  w.CBMsg->setEditText(QStringLiteral("after"));
  w.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), (QStringList{"before", "after"}), Timeout);

  // The loss shows once, between the two connections.
  const QStringList lines = w.Memo1->Lines();
  QCOMPARE(lines.count(QStringLiteral("---- Connection lost")), 1);
  const qsizetype first = IndexOf(lines, online);
  const qsizetype lost = IndexOf(lines, QStringLiteral("---- Connection lost"));
  const qsizetype reconnect = lines.indexOf(QRegularExpression(QStringLiteral("Connecting to .*")), lost);
  QVERIFY(first < lost && lost < reconnect && reconnect < IndexOf(lines, online, first + 1));

  // After Stop, a new start does not bring the old subscription back.
  w.StopBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(!w.TTClient->Online(), Timeout);
  w.StartBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(w.Memo1->Lines().count(online), 3, Timeout);
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  QTest::qWait(500);
  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("not subscribed")));
  QTest::qWait(500);
  QCOMPARE(MessagesOn(w.Memo1, topic), (QStringList{"before", "after"}));
}

void TestEndToEnd::hostileBrokerText() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  broker.OnSubscribed = [&] {
    broker.Publish(
        "rtl/\xE2\x80\xAE"
        "evil",
        "x<b/>&amp;");
    broker.Publish("a/ln", "one\ntwo\x1b[2J");
    broker.Publish("big", QByteArray(4 << 20, 'L'));
    broker.Publish("bin", QByteArray("\xFF\x00\x10", 3));
    broker.Publish("last", "done");
  };
  f.Start(broker.Port());
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
  w.CBTopic->setEditText(QStringLiteral("#"));
  w.SubscribeBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Msg on Topic: \"last\"")), Timeout);
  const QStringList lines = w.Memo1->Lines();
  const qsizetype at = IndexOf(lines, QStringLiteral("Msg on Topic: \"rtl/<U+202E>evil\""));
  QVERIFY(at >= 0);
  const QStringList expected = {
      QStringLiteral("Msg on Topic: \"rtl/<U+202E>evil\""),
      QStringLiteral("x<b/>&amp;"),
      QStringLiteral("Msg on Topic: \"a/ln\""),
      QStringLiteral("one<U+000A>two<U+001B>[2J"),
      QStringLiteral("Msg on Topic: \"big\""),
      QString(4096, QLatin1Char('L')) + QStringLiteral("\u2026 [%1 more bytes not shown]").arg((4 << 20) - 4096),
      QStringLiteral("Msg on Topic: \"bin\""),
      QStringLiteral("[binary, 3 bytes] ff 00 10"),
      QStringLiteral("Msg on Topic: \"last\""),
      QStringLiteral("done"),
  };
  QCOMPARE(lines.mid(at), expected);

  // Publishing to the filter is refused before anything is sent; the
  // connection stays and a topic goes out as usual.
  w.CBMsg->setEditText(QStringLiteral("to a filter"));
  w.PublishBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, QStringLiteral("Topics with \"+\" or \"#\" cannot be published to."));
  w.CBTopic->setEditText(QStringLiteral("ok/topic"));
  w.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(broker.PublishedTopics, QList<QByteArray>{"ok/topic"}, Timeout);
  QVERIFY(w.TTClient->Online());
  QVERIFY(!w.Memo1->Lines().contains(QStringLiteral("---- Connection lost")));
}

void TestEndToEnd::failedAttemptsSayWhy() {
  // A broker that hangs up on CONNECT, then nobody on the port at all.
  auto broker = std::make_unique<TScriptedBroker>();
  QVERIFY(broker->Listen());
  broker->CloseOnConnect = true;
  const quint16 port = broker->Port();
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  f.Start(port);
  const QRegularExpression failed(QStringLiteral("^---- Connection failed: "));
  QTRY_COMPARE_WITH_TIMEOUT(w.Memo1->Lines().filter(failed).size(), 1, Timeout);
  QVERIFY(broker->Received.contains(1));
  broker.reset();
  QTRY_COMPARE_WITH_TIMEOUT(w.Memo1->Lines().filter(failed).size(), 2, 2 * Timeout);
  const QStringList lines = w.Memo1->Lines();
  // One line per attempt, each after its own "Connecting to" line.
  const QStringList attempts = lines.filter(QRegularExpression(QStringLiteral("^Connecting to ")));
  QCOMPARE(attempts.size(), 2);
  const QStringList causes = lines.filter(failed);
  QVERIFY2(causes[0].contains(QStringLiteral("closed")), qPrintable(causes[0]));
  QCOMPARE(causes[1], QStringLiteral("---- Connection failed: connection refused"));
  QVERIFY(lines.indexOf(attempts[0]) < lines.indexOf(causes[0]));
  w.StopBtn->click();
}

void TestEndToEnd::invalidAndRefusedFilters() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.RefuseSubscriptions = true;
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  w.CBProtocol->setCurrentText(QStringLiteral("3.1.1"));
  f.Start(broker.Port());
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);

  // A filter the broker would close the connection for is never sent.
  w.CBTopic->setEditText(QStringLiteral("test#"));
  w.SubscribeBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QVERIFY(w.SubscribeBtn->isEnabled());
  QVERIFY(!w.UnSubscribeBtn->isEnabled());

  // A refused filter leaves the window unsubscribed.
  w.CBTopic->setEditText(QStringLiteral("a/b"));
  w.SubscribeBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(w.SubscribeBtn->isEnabled(), Timeout);
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  QVERIFY(!w.PublishBtn->isEnabled());
  QCOMPARE(w.ClientIDTxt->palette().color(QPalette::WindowText), QColor(192, 192, 192));
  QCOMPARE(broker.Received.count(8), 1);
  QVERIFY(w.TTClient->Online());

  // With every packet identifier in flight, Subscribe sends nothing, the
  // log says why and the window stays unsubscribed.
  // The scripted broker acknowledges no PUBLISH.
  const auto mon = std::exchange(w.TTClient->OnMon, nullptr);
  while (w.TTClient->Publish("fill", "", TMQTTQOSType::AtLeastOnce, false).Ok()) {
  }
  w.TTClient->OnMon = mon;
  QCOMPARE(w.TTClient->InFlightCount(), size_t(65535));
  w.CBTopic->setEditText(QStringLiteral("e/f"));
  w.SubscribeBtn->click();
  QCOMPARE(w.Memo1->Lines().last(),
           QStringLiteral("---- Not subscribed to \"e/f\": every packet identifier is in use"));
  QVERIFY(w.SubscribeBtn->isEnabled());
  QVERIFY(!w.UnSubscribeBtn->isEnabled());
  QCOMPARE(broker.Received.count(8), 1);
  w.StopBtn->click();
}

void TestEndToEnd::closeEndsTheSession() {
  // Closed while online, the window says goodbye: the broker keeps the will
  // to itself.
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  const QString will = QStringLiteral("pelko/window/will");
  QProcess watcher;
  watcher.start(QStringLiteral("mosquitto_sub"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                 QString::number(broker.port()), QStringLiteral("-t"), will, QStringLiteral("-v")});
  QVERIFY(watcher.waitForStarted());
  // The watcher is in place once it sees a message of its own topic.
  QByteArray seen;
  QTRY_VERIFY_WITH_TIMEOUT((PeerPublish(broker.port(), will, QStringLiteral("watching")),
                            seen += watcher.readAllStandardOutput(), seen.contains("watching")),
                           Timeout);
  {
    TWindowFixture f;
    TForm1 &w = f.Form();
    QVERIFY(f.Show());
    w.TTClient->SetWill(will.toStdString(), "gone", TMQTTQOSType::AtMostOnce, false);
    f.Start(broker.port());
    QTRY_VERIFY_WITH_TIMEOUT(w.TTClient->Online(), Timeout);
    f.Close();
    QVERIFY(!w.TTClient->Online());
    QVERIFY(w.StartBtn->isEnabled());
  }
  // A lost connection would bring the will within moments.
  QTest::qWait(1000);
  watcher.terminate();
  QVERIFY(watcher.waitForFinished(Timeout));
  seen += watcher.readAllStandardOutput();
  QVERIFY2(!seen.contains("gone"), seen.constData());
}

void TestEndToEnd::overWebSocket() {
  // aedes serves /mqtt over ws and wss; the window asks for another path
  // first, then for that one.
  const TestCertificates certs;
  QVERIFY2(certs.ok(), certs.error().c_str());
  AedesRunner::Options options = BothWebSocketListeners(certs);
  options.webSocketPath = "/mqtt";
  AedesRunner broker(options);
  QVERIFY2(broker.start(), broker.error().c_str());
  for (const bool tls : {false, true}) {
    TWindowFixture f;
    TForm1 &w = f.Form();
    QVERIFY(f.Show());
    const QString topic = tls ? QStringLiteral("pelko/wss") : QStringLiteral("pelko/ws");
    w.CBAddr->setEditText(QStringLiteral("localhost"));
    w.CBPort->setEditText(QString::number(tls ? broker.webSocketTlsPort() : broker.webSocketPort()));
    w.CBTls->setChecked(tls);
    if (tls) w.FormTls->ECaFile->setText(QString::fromStdString(certs.path("ca.crt")));
    w.CBWebSocket->setChecked(true);
    w.EWebSocketPath->setText(QStringLiteral("/elsewhere"));
    w.StartBtn->click();
    const QRegularExpression failed(QStringLiteral("^---- Connection failed: "));
    QTRY_COMPARE_WITH_TIMEOUT(w.Memo1->Lines().filter(failed).size(), 1, Timeout);
    const QString cause = w.Memo1->Lines().filter(failed).first();
    QVERIFY2(cause.contains(QStringLiteral("\"/elsewhere\"")) && cause.contains(QStringLiteral("404")),
             qPrintable(cause));
    w.StopBtn->click();

    w.EWebSocketPath->setText(QStringLiteral("/mqtt"));
    w.StartBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
    w.CBTopic->setEditText(topic);
    w.SubscribeBtn->click();
    w.CBRetain->setChecked(false);
    w.CBMsg->setEditText(QStringLiteral("over a WebSocket"));
    w.PublishBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{"over a WebSocket"}, Timeout);
    QCOMPARE(w.Memo1->Lines().filter(failed).size(), 1);
    w.StopBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.TTClient->Online(), Timeout);
  }
}

void TestEndToEnd::version5() {
  // mosquitto speaks 5.0: a message's properties show under it, and a
  // message without any shows as at 3.1.1.
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/v5");
  f.Start(broker.port(), QStringLiteral("5.0"));
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
  QCOMPARE(w.TTClient->Protocol(), TMQTTProtocol::V5);
  w.CBTopic->setEditText(topic);
  w.SubscribeBtn->click();
  w.CBRetain->setChecked(false);
  w.CBMsg->setEditText(QStringLiteral("plain"));
  w.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{"plain"}, Timeout);
  QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"), {"-h",
                                                               "127.0.0.1",
                                                               "-p",
                                                               QString::number(broker.port()),
                                                               "-V",
                                                               "5",
                                                               "-t",
                                                               topic,
                                                               "-m",
                                                               "21.5",
                                                               "-D",
                                                               "publish",
                                                               "content-type",
                                                               "text/plain",
                                                               "-D",
                                                               "publish",
                                                               "user-property",
                                                               "unit",
                                                               "°C",
                                                               "-D",
                                                               "publish",
                                                               "user-property",
                                                               "room",
                                                               "kitchen"}),
           0);
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), (QStringList{"plain", "21.5"}), Timeout);
  const QStringList lines = w.Memo1->Lines();
  const qsizetype at = lines.indexOf(QStringLiteral("21.5"));
  QCOMPARE(lines.mid(at - 3),
           (QStringList{"Msg on Topic: \"" + topic + "\"", "plain", "Msg on Topic: \"" + topic + "\"", "21.5",
                        "Content Type: \"text/plain\"; User Properties: \"unit\" = \"°C\", \"room\" = \"kitchen\""}));
  w.StopBtn->click();

  // aedes speaks 3.1.1 at most: the refusal points there.
  AedesRunner aedes;
  QVERIFY2(aedes.start(), aedes.error().c_str());
  f.Start(aedes.port());
  const QRegularExpression failed(QStringLiteral("^---- Connection (failed|refused): "));
  QTRY_VERIFY_WITH_TIMEOUT(!w.Memo1->Lines().filter(failed).isEmpty(), Timeout);
  const QString line = w.Memo1->Lines().filter(failed).first();
  QVERIFY2(line.endsWith(QStringLiteral("; try 3.1.1 in the protocol choice")), qPrintable(line));
  w.StopBtn->click();
}

void TestEndToEnd::longPastedMessageIsPublishedWhole() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(w.Memo1->Lines().contains(QStringLiteral("Client is online")), Timeout);
  const QString topic = QStringLiteral("pelko/window/long");
  w.CBTopic->setEditText(topic);
  w.SubscribeBtn->click();
  w.CBRetain->setChecked(false);
  // 200 KB pasted into the message box, as the user does.
  constexpr int Size = 200 * 1024;
  QApplication::clipboard()->setText(QString(Size, QLatin1Char('m')));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.CBMsg->setFocus();
  QTest::keyClick(w.CBMsg, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(w.CBMsg->currentText().size(), Size);
  w.PublishBtn->click();
  // The log shows the start of it and counts the rest.
  const QString shown =
      QString(4096, QLatin1Char('m')) + QStringLiteral("\u2026 [%1 more bytes not shown]").arg(Size - 4096);
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic), QStringList{shown}, Timeout);
  w.StopBtn->click();
}

QTEST_MAIN(TestEndToEnd)
#include "WindowBrokerTest.moc"
