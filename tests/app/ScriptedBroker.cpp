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

void TScriptedBroker::Handle(quint8 aFirst, const QByteArray &aBody) {
  const int type = aFirst >> 4;
  Received.append(type);
  switch (type) {
    case 1:  // CONNECT
      if (CloseOnConnect) {
        FClient->abort();
        FClient->deleteLater();
        FClient = nullptr;
        return;
      }
      FClient->write(QByteArray("\x20\x02\x00", 3) + char(ConnAckCode));
      break;
    case 3:  // PUBLISH
      PublishedTopics.append(aBody.mid(2, (quint8(aBody[0]) << 8) | quint8(aBody[1])));
      break;
    case 8: {  // SUBSCRIBE: identifier, then (filter, QoS) pairs; all granted at QoS 0, or refused
      QByteArray ack = aBody.left(2);
      for (qsizetype pos = 2; pos + 2 <= aBody.size();) {
        pos += 2 + ((quint8(aBody[pos]) << 8) | quint8(aBody[pos + 1])) + 1;
        ack += RefuseSubscriptions ? char(0x80) : char(0);
      }
      FClient->write(Packet(0x90, ack));
      if (OnSubscribed) OnSubscribed();
      break;
    }
    case 10:  // UNSUBSCRIBE
      FClient->write(Packet(0xB0, aBody.left(2)));
      break;
    case 12:  // PINGREQ
      FClient->write(QByteArray("\xD0\x00", 2));
      break;
    default: break;
  }
}

void TScriptedBroker::Publish(const QByteArray &aTopic, const QByteArray &aPayload) {
  if (!FClient) return;
  QByteArray body;
  body += char(aTopic.size() >> 8);
  body += char(aTopic.size() & 0xFF);
  FClient->write(Packet(0x30, body + aTopic + aPayload));
}
