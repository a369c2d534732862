// The window against a real broker: connect, subscribe, publish, receive a
// second client's message, stop.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "LogMemo.h"
#include "MosquittoRunner.h"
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

}  // namespace

class TestEndToEnd : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void connectSubscribePublishStop();
  void closeWhileMessagesArrive();
};

void TestEndToEnd::connectSubscribePublishStop() {
  MosquittoRunner broker;
  QVERIFY2(broker.start(), broker.error().c_str());
  TWindowFixture f;
  TForm1 &w = f.Form();
  QVERIFY(f.Show());
  const QString topic = QStringLiteral("pelko/window/ä");

  w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
  w.CBPort->setEditText(QString::number(broker.port()));
  w.StartBtn->click();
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

  // Unsubscribe with an empty topic box sends nothing: the subscription stays.
  w.CBTopic->setEditText(QString());
  w.UnSubscribeBtn->click();
  QVERIFY(!w.PublishBtn->isEnabled());
  QVERIFY(PeerPublish(broker.port(), topic, QStringLiteral("still subscribed")));
  QTRY_COMPARE_WITH_TIMEOUT(MessagesOn(w.Memo1, topic).size(), 4, Timeout);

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
    w.CBAddr->setEditText(QStringLiteral("127.0.0.1"));
    w.CBPort->setEditText(QString::number(broker.port()));
    w.StartBtn->click();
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

QTEST_MAIN(TestEndToEnd)
#include "WindowBrokerTest.moc"
