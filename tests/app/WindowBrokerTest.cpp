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
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/ä");

  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
  QVERIFY(v.Log().contains(QStringLiteral("Connection ACCEPTED")));
  // The client identifier the client chose.
  QVERIFY(!v.ClientIDTxt->text().isEmpty());
  QVERIFY(v.ClientIDTxt->text() != QStringLiteral("Not connected"));
  QVERIFY(v.SubscribeBtn->isEnabled());

  v.CBTopic->setEditText(topic);
  v.SubscribeBtn->click();
  QVERIFY(v.PublishBtn->isEnabled());
  v.CBMsg->setEditText(QStringLiteral("hello from the window"));
  v.PublishBtn->click();
  // Our own message comes back through the subscription.
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{"hello from the window"}, Timeout);

  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("from a peer")));
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), (QStringList{"hello from the window", "from a peer"}), Timeout);

  // "Retain last Message" (checked on a first run) decides whether the broker keeps it.
  QCOMPARE(PeerRetained(broker.port(), topic), QStringLiteral("hello from the window"));
  v.CBRetain->setChecked(false);
  v.CBMsg->setEditText(QStringLiteral("not kept"));
  v.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic).size(), 3, Timeout);
  QCOMPARE(PeerRetained(broker.port(), topic), QStringLiteral("hello from the window"));

  // Unsubscribe ends the subscription the window holds, whatever the topic
  // box shows by then.
  v.CBTopic->setEditText(QStringLiteral("pelko/other"));
  v.UnSubscribeBtn->click();
  QVERIFY(!v.PublishBtn->isEnabled());
  QTest::qWait(300);
  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("not subscribed")));
  QVERIFY(PeerPublish(broker.port(), QStringLiteral("pelko/other"), QStringLiteral("never subscribed")));
  QTest::qWait(500);
  QCOMPARE(MessagesOn(v.Memo1, topic).size(), 3);
  QVERIFY(MessagesOn(v.Memo1, QStringLiteral("pelko/other")).isEmpty());

  v.StopBtn->click();
  QCOMPARE(v.Log().last(), QStringLiteral("Client is deactivated"));
  QCOMPARE(v.ClientIDTxt->text(), QStringLiteral("Not connected"));
  QVERIFY(v.StartBtn->isEnabled());
  QVERIFY(!v.StopBtn->isEnabled());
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
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    f.Start(broker.port());
    QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
    v.CBTopic->setEditText(topic);
    v.SubscribeBtn->click();
    v.CBMsg->setEditText(QStringLiteral("first"));
    v.PublishBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{"first"}, Timeout);

    // A burst from a peer is on its way while the window closes.
    QProcess peer;
    peer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("for i in $(seq 200); do echo m$i; done | "
                                                                           "mosquitto_pub -h 127.0.0.1 -p %1 -t %2 -l")
                                                                .arg(broker.port())
                                                                .arg(topic)});
    QVERIFY(peer.waitForFinished(Timeout));
    QCOMPARE(peer.exitCode(), 0);
    v.CBMsg->setEditText(QStringLiteral("last"));
    v.PublishBtn->click();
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
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/restart");
  const QString online = QStringLiteral("Client is online");
  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(online), Timeout);
  v.CBTopic->setEditText(topic);
  v.SubscribeBtn->click();
  // Our own messages come back through the subscription (sent after it on the same connection).
  v.CBRetain->setChecked(false);
  v.CBMsg->setEditText(QStringLiteral("before"));
  v.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{"before"}, Timeout);

  // The broker forgets the clean session; the client reconnects 6 s later.
  broker.stop();
  QVERIFY2(broker.start(), broker.error().c_str());
  QTRY_COMPARE_WITH_TIMEOUT(v.Log().count(online), 2, 3 * Timeout);
  // The buttons follow the one subscription the window holds, and the log says it was renewed.
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("---- Subscription to \"pelko/window/restart\" renewed")),
                           Timeout);
  QVERIFY(!v.SubscribeBtn->isEnabled());
  QVERIFY(v.UnSubscribeBtn->isEnabled());
  QVERIFY(v.PublishBtn->isEnabled());
  v.CBMsg->setEditText(QStringLiteral("after"));
  v.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), (QStringList{"before", "after"}), Timeout);

  // The loss shows once, between the two connections.
  const QStringList lines = v.Log();
  QCOMPARE(lines.count(QStringLiteral("---- Connection lost")), 1);
  const qsizetype first = IndexOf(lines, online);
  const qsizetype lost = IndexOf(lines, QStringLiteral("---- Connection lost"));
  const qsizetype reconnect = lines.indexOf(QRegularExpression(QStringLiteral("Connecting to .*")), lost);
  QVERIFY(first < lost && lost < reconnect && reconnect < IndexOf(lines, online, first + 1));

  // After Stop, a new start does not bring the old subscription back.
  v.StopBtn->click();
  // The DISCONNECT leaves before the next start.
  QTest::qWait(200);
  v.StartBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(v.Log().count(online), 3, Timeout);
  QVERIFY(!v.UnSubscribeBtn->isEnabled());
  QTest::qWait(500);
  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("not subscribed")));
  QTest::qWait(500);
  QCOMPARE(MessagesOn(v.Memo1, topic), (QStringList{"before", "after"}));
}

void TestEndToEnd::hostileBrokerText() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  TWindowFixture f;
  const TWindowView v = f.View();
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
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
  v.CBTopic->setEditText(QStringLiteral("#"));
  v.SubscribeBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Msg on Topic: \"last\"")), Timeout);
  const QStringList lines = v.Log();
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
  v.CBMsg->setEditText(QStringLiteral("to a filter"));
  v.PublishBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QCOMPARE(f.Dialogs[0].Text, QStringLiteral("Topics with \"+\" or \"#\" cannot be published to."));
  v.CBTopic->setEditText(QStringLiteral("ok/topic"));
  v.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(broker.PublishedTopics, QList<QByteArray>{"ok/topic"}, Timeout);
  QVERIFY(!v.Log().contains(QStringLiteral("---- Connection lost")));
  QCOMPARE(v.Log().count(QStringLiteral("Client is online")), 1);
}

void TestEndToEnd::failedAttemptsSayWhy() {
  // A broker that hangs up on CONNECT, then nobody on the port at all.
  auto broker = std::make_unique<TScriptedBroker>();
  QVERIFY(broker->Listen());
  broker->CloseOnConnect = true;
  const quint16 port = broker->Port();
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(port);
  const QRegularExpression failed(QStringLiteral("^---- Connection failed: "));
  QTRY_COMPARE_WITH_TIMEOUT(v.Log().filter(failed).size(), 1, Timeout);
  QVERIFY(broker->Received.contains(1));
  broker.reset();
  QTRY_COMPARE_WITH_TIMEOUT(v.Log().filter(failed).size(), 2, 2 * Timeout);
  const QStringList lines = v.Log();
  // One line per attempt, each after its own "Connecting to" line.
  const QStringList attempts = lines.filter(QRegularExpression(QStringLiteral("^Connecting to ")));
  QCOMPARE(attempts.size(), 2);
  const QStringList causes = lines.filter(failed);
  QVERIFY2(causes[0].contains(QStringLiteral("closed")), qPrintable(causes[0]));
  QCOMPARE(causes[1], QStringLiteral("---- Connection failed: connection refused"));
  QVERIFY(lines.indexOf(attempts[0]) < lines.indexOf(causes[0]));
  v.StopBtn->click();
}

void TestEndToEnd::invalidAndRefusedFilters() {
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  broker.RefuseSubscriptions = true;
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  v.CBProtocol->setCurrentText(QStringLiteral("3.1.1"));
  f.Start(broker.Port());
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);

  // A filter the broker would close the connection for is never sent.
  v.CBTopic->setEditText(QStringLiteral("test#"));
  v.SubscribeBtn->click();
  QCOMPARE(f.Dialogs.size(), 1);
  QVERIFY(v.SubscribeBtn->isEnabled());
  QVERIFY(!v.UnSubscribeBtn->isEnabled());

  // A refused filter leaves the window unsubscribed.
  v.CBTopic->setEditText(QStringLiteral("a/b"));
  v.SubscribeBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(v.SubscribeBtn->isEnabled(), Timeout);
  QVERIFY(!v.UnSubscribeBtn->isEnabled());
  QVERIFY(!v.PublishBtn->isEnabled());
  QCOMPARE(v.ClientIDTxt->palette().color(QPalette::WindowText), QColor(192, 192, 192));
  QCOMPARE(broker.Received.count(8), 1);
  QVERIFY(!v.Log().contains(QStringLiteral("---- Connection lost")));
  v.StopBtn->click();
}

void TestEndToEnd::closeEndsTheSession() {
  // Closed while online, the window says goodbye: the broker gets a
  // DISCONNECT before the connection closes, so it keeps any will to itself.
  TScriptedBroker broker;
  QVERIFY(broker.Listen());
  {
    TWindowFixture f;
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    f.Start(broker.Port());
    QVERIFY(f.WaitOnline(Timeout));
    f.Close();
    QVERIFY(v.StartBtn->isEnabled());
  }
  // The DISCONNECT left while the window closed.
  QTRY_COMPARE_WITH_TIMEOUT(broker.Received.count(14), 1, Timeout);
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
    const TWindowView v = f.View();
    QVERIFY(f.Show());
    const QString topic = tls ? QStringLiteral("pelko/wss") : QStringLiteral("pelko/ws");
    v.CBAddr->setEditText(QStringLiteral("localhost"));
    v.CBPort->setEditText(QString::number(tls ? broker.webSocketTlsPort() : broker.webSocketPort()));
    v.CBTls->setChecked(tls);
    if (tls) v.FormTls->ECaFile->setText(QString::fromStdString(certs.path("ca.crt")));
    v.CBWebSocket->setChecked(true);
    v.EWebSocketPath->setText(QStringLiteral("/elsewhere"));
    v.StartBtn->click();
    const QRegularExpression failed(QStringLiteral("^---- Connection failed: "));
    QTRY_COMPARE_WITH_TIMEOUT(v.Log().filter(failed).size(), 1, Timeout);
    const QString cause = v.Log().filter(failed).first();
    QVERIFY2(cause.contains(QStringLiteral("\"/elsewhere\"")) && cause.contains(QStringLiteral("404")),
             qPrintable(cause));
    v.StopBtn->click();

    v.EWebSocketPath->setText(QStringLiteral("/mqtt"));
    v.StartBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
    v.CBTopic->setEditText(topic);
    v.SubscribeBtn->click();
    v.CBRetain->setChecked(false);
    v.CBMsg->setEditText(QStringLiteral("over a WebSocket"));
    v.PublishBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{"over a WebSocket"}, Timeout);
    QCOMPARE(v.Log().filter(failed).size(), 1);
    v.StopBtn->click();
  }
}

void TestEndToEnd::version5() {
  // mosquitto speaks 5.0: a message's properties show under it, and a
  // message without any shows as at 3.1.1.
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/v5");
  f.Start(broker.port(), QStringLiteral("5.0"));
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
  v.CBTopic->setEditText(topic);
  v.SubscribeBtn->click();
  v.CBRetain->setChecked(false);
  v.CBMsg->setEditText(QStringLiteral("plain"));
  v.PublishBtn->click();
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{"plain"}, Timeout);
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
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), (QStringList{"plain", "21.5"}), Timeout);
  const QStringList lines = v.Log();
  const qsizetype at = lines.indexOf(QStringLiteral("21.5"));
  QCOMPARE(lines.mid(at - 3),
           (QStringList{"Msg on Topic: \"" + topic + "\"", "plain", "Msg on Topic: \"" + topic + "\"", "21.5",
                        "Content Type: \"text/plain\"; User Properties: \"unit\" = \"°C\", \"room\" = \"kitchen\""}));
  v.StopBtn->click();

  // aedes speaks 3.1.1 at most: the refusal points there.
  AedesRunner aedes;
  QVERIFY2(aedes.start(), aedes.error().c_str());
  f.Start(aedes.port());
  const QRegularExpression failed(QStringLiteral("^---- Connection (failed|refused): "));
  QTRY_VERIFY_WITH_TIMEOUT(!v.Log().filter(failed).isEmpty(), Timeout);
  const QString line = v.Log().filter(failed).first();
  QVERIFY2(line.endsWith(QStringLiteral("; try 3.1.1 in the protocol choice")), qPrintable(line));
  v.StopBtn->click();
}

void TestEndToEnd::longPastedMessageIsPublishedWhole() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  const TWindowView v = f.View();
  QVERIFY(f.Show());
  f.Start(broker.port());
  QTRY_VERIFY_WITH_TIMEOUT(v.Log().contains(QStringLiteral("Client is online")), Timeout);
  const QString topic = QStringLiteral("pelko/window/long");
  v.CBTopic->setEditText(topic);
  v.SubscribeBtn->click();
  v.CBRetain->setChecked(false);
  // 200 KB pasted into the message box, as the user does.
  constexpr int Size = 200 * 1024;
  QApplication::clipboard()->setText(QString(Size, QLatin1Char('m')));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  v.CBMsg->setFocus();
  QTest::keyClick(v.CBMsg, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(v.CBMsg->currentText().size(), Size);
  v.PublishBtn->click();
  // The log shows the start of it and counts the rest.
  const QString shown =
      QString(4096, QLatin1Char('m')) + QStringLiteral("\u2026 [%1 more bytes not shown]").arg(Size - 4096);
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(v.Memo1, topic), QStringList{shown}, Timeout);
  v.StopBtn->click();
}

QTEST_MAIN(TestEndToEnd)
#include "WindowBrokerTest.moc"
