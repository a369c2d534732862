#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A listener on a free loopback port that keeps every byte a connection
// sends it, to see what a connection attempt asks for (a WebSocket upgrade, a
// TLS hello, a proxy's greeting); OnData may answer.
class TRecordingPeer : public QObject {
public:
  explicit TRecordingPeer(QObject *parent = nullptr);

  bool Listen();
  quint16 Port() const { return FServer.serverPort(); }

  // Every byte received, from every connection, in order.
  QByteArray Received;
  // Connections taken.
  int Connections = 0;
  // Called with what has arrived so far on aSocket.
  std::function<void(QTcpSocket *aSocket, const QByteArray &aReceived)> OnData;

private:
  QTcpServer FServer;
};
