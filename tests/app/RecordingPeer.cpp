/*
 * Takes each loopback connection as it comes and adds its bytes both to a shared record and to a
 * buffer of its own, which OnData gets whole after every read.
 */
#include "RecordingPeer.h"

#include <QHostAddress>
#include <QTcpSocket>

TRecordingPeer::TRecordingPeer(QObject *parent) : QObject(parent) {
  connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
      ++Connections;
      socket->setParent(this);
      auto *received = new QByteArray;
      // The buffer lives exactly as long as its socket.
      connect(socket, &QObject::destroyed, [received] { delete received; });
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
        const QByteArray bytes = socket->readAll();
        Received += bytes;
        *received += bytes;
        if (OnData) OnData(socket, *received);
      });
    }
  });
}

bool TRecordingPeer::Listen() { return FServer.listen(QHostAddress::LocalHost, 0); }
