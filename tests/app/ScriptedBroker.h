#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A broker of the test's own for one client at a time, on a free loopback
// port: it accepts the CONNECT (or closes the connection on it), grants (or
// refuses) every subscription, answers pings, and sends whatever PUBLISH the test asks for,
// however hostile. It answers in the version the CONNECT asks for (3, 4 or
// 5); at version 5 its refusals and DISCONNECT carry ReasonString.
class TScriptedBroker : public QObject {
public:
  explicit TScriptedBroker(QObject *parent = nullptr);

  bool Listen();
  quint16 Port() const { return FServer.serverPort(); }

  // Close the connection on CONNECT instead of answering it.
  bool CloseOnConnect = false;
  // Return code (reason code at version 5) of the CONNACK (0 accepts).
  quint8 ConnAckCode = 0;
  // Version 5: answer the CONNECT with a DISCONNECT of this reason code
  // instead of a CONNACK; below 0 not.
  int DisconnectOnConnect = -1;
  // Refuse every filter (SUBACK code RefusalCode) instead of granting it.
  bool RefuseSubscriptions = false;
  // 0x80 is the only refusal below version 5.
  quint8 RefusalCode = 0x80;
  // Version 5: the reason code of every filter of an UNSUBACK (0 removed).
  quint8 UnsubAckCode = 0;
  // Answer a QoS 1 PUBLISH with a PUBACK of this reason code (version 5);
  // below 0 no PUBLISH is acknowledged.
  int PubAckCode = -1;
  // Version 5: the Reason String of a refusing CONNACK, SUBACK or UNSUBACK,
  // a PUBACK and a DISCONNECT; none when empty.
  QByteArray ReasonString;
  // Raised once a SUBSCRIBE has been granted.
  std::function<void()> OnSubscribed;

  // One QoS 0 PUBLISH to the connected client; at version 5 with the
  // content type (none when null) and the user properties.
  void Publish(const QByteArray &aTopic, const QByteArray &aPayload, const QByteArray &aContentType = QByteArray(),
               const QList<QPair<QByteArray, QByteArray>> &aUserProperties = {});
  // Closes the connection, at version 5 after a DISCONNECT with aCode (and ReasonString).
  void Disconnect(quint8 aCode);

  // Type of every packet received (the high nibble of its first byte).
  QList<int> Received;
  // Topics of the PUBLISH packets received.
  QList<QByteArray> PublishedTopics;
  // Client identifier, user name and password of the last CONNECT (null
  // when it had none).
  QByteArray ClientID;
  QByteArray UserName;
  QByteArray Password;
  // Protocol level of the last CONNECT (3, 4 or 5).
  int Version() const { return FVersion; }

private:
  void Accept();
  void Read();
  void Handle(quint8 aFirst, const QByteArray &aBody);
  // Reads ClientID, UserName and Password from a CONNECT whose protocol level is at aLevelPos.
  void ReadConnectPayload(const QByteArray &aBody, qsizetype aLevelPos);
  // A property list: the reason string, when set; empty below version 5.
  QByteArray ReasonProperties() const;

  QTcpServer FServer;
  QTcpSocket *FClient = nullptr;
  QByteArray FIn;
  int FVersion = 4;
};
