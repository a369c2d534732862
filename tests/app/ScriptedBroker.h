#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A broker of the test's own for one client at a time, on a free loopback
// port: it accepts the CONNECT (or closes the connection on it), grants (or
// refuses) every subscription, answers pings, and sends whatever PUBLISH the test asks for,
// however hostile.
class TScriptedBroker : public QObject {
public:
  explicit TScriptedBroker(QObject *parent = nullptr);

  bool Listen();
  quint16 Port() const { return FServer.serverPort(); }

  // Close the connection on CONNECT instead of answering it.
  bool CloseOnConnect = false;
  // Return code of the CONNACK (0 accepts).
  quint8 ConnAckCode = 0;
  // Refuse every filter (SUBACK code 0x80, MQTT 3.1.1) instead of granting it.
  bool RefuseSubscriptions = false;
  // Raised once a SUBSCRIBE has been granted.
  std::function<void()> OnSubscribed;

  // One QoS 0 PUBLISH to the connected client.
  void Publish(const QByteArray &aTopic, const QByteArray &aPayload);

  // Type of every packet received (the high nibble of its first byte).
  QList<int> Received;
  // Topics of the PUBLISH packets received.
  QList<QByteArray> PublishedTopics;

private:
  void Accept();
  void Read();
  void Handle(quint8 aFirst, const QByteArray &aBody);

  QTcpServer FServer;
  QTcpSocket *FClient = nullptr;
  QByteArray FIn;
};
