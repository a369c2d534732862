#pragma once

#include <QObject>
#include <QTcpSocket>

#include <cstdint>

#include "LinkTls.h"
#include "MQTTLink.h"

// The client's link over a QTcpSocket. Notifications arrive on the Qt event
// loop of the thread that owns the object. Every attempt that fails and every
// connection that ends is reported closed exactly once, always from the event
// loop (never from inside Connect, Close or CloseDelayed).
class TQtLink : public QObject, public TMQTTLink {
  Q_OBJECT
public:
  explicit TQtLink(QObject *aParent = nullptr);
  ~TQtLink() override;

  void Connect() override;
  bool Connected() const override;
  void Send(const void *aData, std::size_t aLength) override;
  std::string ReceiveStrA() override;
  std::string GetXPort() const override;
  void CloseDelayed() override;
  void Close() override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  // Takes effect with the next Connect.
  void SetTls(const TLinkTls &aTls) { FTls = aTls; }
  const TLinkTls &Tls() const { return FTls; }

  // How long a close waits for queued bytes (e.g. a DISCONNECT) to leave
  // before the connection is cut.
  static constexpr int FlushTimeoutMs = 2000;

private:
  void SocketStateChanged(QAbstractSocket::SocketState aState);
  void SocketReadyRead();
  void CloseNow();
  // Aborts the socket, counting what it throws away unsent.
  void Abort();
  // Reports the current session closed from the event loop, once.
  void QueueClosedReport();

  QTcpSocket FSocket;
  uint64_t FSession = 0;     // counts Connect calls
  bool FOwesReport = false;  // the current session has not been reported closed
  bool FReportQueued = false;
  bool FCloseQueued = false;
  uint64_t FBytesCut = 0;
  TLinkTls FTls;
};
