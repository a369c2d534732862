#include "ScriptedBroker.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "RemainingLength.h"

namespace {

QByteArray Packet(quint8 aFirst, const QByteArray &aBody) {
  QByteArray packet(1, char(aFirst));
  PutRemainingLength(packet, size_t(aBody.size()));
  return packet + aBody;
}

QByteArray String(const QByteArray &aText) {
  return QByteArray(1, char(aText.size() >> 8)) + char(aText.size()) + aText;
}

// A property list with its length in front.
QByteArray PropertyList(const QByteArray &aProperties) {
  QByteArray list;
  PutRemainingLength(list, size_t(aProperties.size()));
  return list + aProperties;
}

// Where the property list that starts at aPos in aBody ends.
qsizetype AfterProperties(const QByteArray &aBody, qsizetype aPos) {
  qsizetype length = 0;
  for (int shift = 0; aPos < aBody.size(); shift += 7) {
    const quint8 b = quint8(aBody[aPos++]);
    length |= qsizetype(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return aPos + length;
}

constexpr char ContentType = 0x03;
constexpr char ReasonStringID = 0x1F;
constexpr char UserProperty = 0x26;

}  // namespace

TScriptedBroker::TScriptedBroker(QObject *parent) : QObject(parent) {
  connect(&FServer, &QTcpServer::newConnection, this, &TScriptedBroker::Accept);
}

bool TScriptedBroker::Listen() { return FServer.listen(QHostAddress::LocalHost, 0); }

void TScriptedBroker::Accept() {
  while (QTcpSocket *socket = FServer.nextPendingConnection()) {
    if (FClient) FClient->deleteLater();
    FClient = socket;
    FIn.clear();
    connect(socket, &QTcpSocket::readyRead, this, &TScriptedBroker::Read);
  }
}

void TScriptedBroker::Read() {
  auto *socket = qobject_cast<QTcpSocket *>(sender());
  if (socket != FClient) return;
  FIn += socket->readAll();
  for (;;) {
    qsizetype pos = 1;
    qsizetype length = 0;
    int shift = 0;
    for (;; shift += 7) {
      if (pos >= FIn.size()) return;
      const quint8 b = quint8(FIn[pos++]);
      length |= qsizetype(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    if (FIn.size() - pos < length) return;
    const quint8 first = quint8(FIn[0]);
    const QByteArray body = FIn.mid(pos, length);
    FIn.remove(0, pos + length);
    Handle(first, body);
    if (!FClient) return;
  }
}

void TScriptedBroker::ReadConnectPayload(const QByteArray &aBody, qsizetype aLevelPos) {
  if (aBody.size() < aLevelPos + 4) return;
  const quint8 flags = quint8(aBody[aLevelPos + 1]);
  qsizetype pos = aLevelPos + 4;
  if (FVersion == 5) pos = AfterProperties(aBody, pos);
  const auto next = [&] {
    if (pos + 2 > aBody.size()) return QByteArray();
    const int length = (quint8(aBody[pos]) << 8) | quint8(aBody[pos + 1]);
    const QByteArray text = aBody.mid(pos + 2, length);
    pos += 2 + length;
    return text;
  };
  ClientID = next();
  if (flags & 0x04) {  // will: its properties, topic and payload
    if (FVersion == 5) pos = AfterProperties(aBody, pos);
    next();
    next();
  }
  UserName = flags & 0x80 ? next() : QByteArray();
  Password = flags & 0x40 ? next() : QByteArray();
}

void TScriptedBroker::Handle(quint8 aFirst, const QByteArray &aBody) {
  const int type = aFirst >> 4;
  Received.append(type);
  const bool v5 = FVersion == 5;
  switch (type) {
    case 1: {  // CONNECT: protocol name, then the level
      const int nameLength = aBody.size() >= 2 ? (quint8(aBody[0]) << 8) | quint8(aBody[1]) : 0;
      FVersion = aBody.size() > 2 + nameLength ? quint8(aBody[2 + nameLength]) : 4;
      ReadConnectPayload(aBody, 2 + nameLength);
      if (CloseOnConnect) {
        FClient->abort();
        FClient->deleteLater();
        FClient = nullptr;
        return;
      }
      if (FVersion == 5 && DisconnectOnConnect >= 0) {
        Disconnect(quint8(DisconnectOnConnect));
        return;
      }
      const QByteArray ack = QByteArray(1, 0) + char(ConnAckCode);
      FClient->write(
          Packet(0x20, FVersion == 5 ? ack + PropertyList(ConnAckCode ? ReasonProperties() : QByteArray()) : ack));
      break;
    }
    case 3: {  // PUBLISH
      const int topicLength = (quint8(aBody[0]) << 8) | quint8(aBody[1]);
      PublishedTopics.append(aBody.mid(2, topicLength));
      if (((aFirst >> 1) & 3) == 1 && PubAckCode >= 0) {
        const QByteArray id = aBody.mid(2 + topicLength, 2);
        FClient->write(Packet(0x40, v5 ? id + char(PubAckCode) + PropertyList(ReasonProperties()) : id));
      }
      break;
    }
    case 8: {  // SUBSCRIBE: identifier, (properties,) then (filter, options) pairs; all granted at QoS 0, or refused
      qsizetype pos = v5 ? AfterProperties(aBody, 2) : 2;
      QByteArray codes;
      while (pos + 2 <= aBody.size()) {
        pos += 2 + ((quint8(aBody[pos]) << 8) | quint8(aBody[pos + 1])) + 1;
        codes += RefuseSubscriptions ? char(RefusalCode) : char(0);
      }
      FClient->write(
          Packet(0x90, aBody.left(2) +
                           (v5 ? PropertyList(RefuseSubscriptions ? ReasonProperties() : QByteArray()) : QByteArray()) +
                           codes));
      if (OnSubscribed) OnSubscribed();
      break;
    }
    case 10: {  // UNSUBSCRIBE: at version 5 a reason code per filter
      QByteArray ack = aBody.left(2);
      if (v5) {
        ack += PropertyList(UnsubAckCode ? ReasonProperties() : QByteArray());
        for (qsizetype pos = AfterProperties(aBody, 2); pos + 2 <= aBody.size();
             pos += 2 + ((quint8(aBody[pos]) << 8) | quint8(aBody[pos + 1])))
          ack += char(UnsubAckCode);
      }
      FClient->write(Packet(0xB0, ack));
      break;
    }
    case 12:  // PINGREQ
      FClient->write(QByteArray("\xD0\x00", 2));
      break;
    default: break;
  }
}

QByteArray TScriptedBroker::ReasonProperties() const {
  return ReasonString.isEmpty() ? QByteArray() : ReasonStringID + String(ReasonString);
}

void TScriptedBroker::Publish(const QByteArray &aTopic, const QByteArray &aPayload, const QByteArray &aContentType,
                              const QList<QPair<QByteArray, QByteArray>> &aUserProperties) {
  if (!FClient) return;
  QByteArray body = String(aTopic);
  if (FVersion == 5) {
    QByteArray properties;
    if (!aContentType.isNull()) properties += ContentType + String(aContentType);
    for (const auto &[name, value] : aUserProperties) properties += UserProperty + String(name) + String(value);
    body += PropertyList(properties);
  }
  FClient->write(Packet(0x30, body + aPayload));
}

void TScriptedBroker::Disconnect(quint8 aCode) {
  if (!FClient) return;
  if (FVersion == 5) FClient->write(Packet(0xE0, QByteArray(1, char(aCode)) + PropertyList(ReasonProperties())));
  FClient->disconnectFromHost();
}
