#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>

#include "LinkTls.h"
#include "MQTTLink.h"

// The client's link over a QTcpSocket, or a QSslSocket when TLS is on.
// Notifications arrive on the Qt event loop of the thread that owns the
// object. Every attempt that fails and every connection that ends is reported
// closed exactly once, always from the event loop (never from inside Connect,
// Close or CloseDelayed), with its cause in LastError and LastErrorText.
class TQtLink : public QObject, public TMQTTLink {
  Q_OBJECT
public:
  explicit TQtLink(QObject *aParent = nullptr);
  ~TQtLink() override;

  void Connect() override;
  // With TLS, only once the session is encrypted.
  bool Connected() const override;
  void Send(const void *aData, std::size_t aLength) override;
  std::string ReceiveStrA() override;
  std::string GetXPort() const override;
  void CloseDelayed() override;
  void Close() override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  TLinkError LastError() const override { return FLastError; }
  std::string LastErrorText() const override { return FLastErrorText; }
  // Takes effect with the next Connect.
  void SetTls(const TLinkTls &aTls) { FTls = aTls; }
  const TLinkTls &Tls() const { return FTls; }
  // How long an attempt may take until it is connected (and encrypted);
  // takes effect with the next Connect.
  void SetConnectTimeout(int aMs) { FConnectTimeoutMs = aMs; }

  // How long a close waits for queued bytes (e.g. a DISCONNECT) to leave
  // before the connection is cut.
  static constexpr int FlushTimeoutMs = 2000;
  static constexpr int ConnectTimeoutMs = 10000;
  // Most bytes ReceiveStrA returns, and most handed on in one turn of the
  // event loop: the rest of a flood waits for the next turn, so that a flood
  // does not hold up the event loop.
  static constexpr qint64 ReadSliceBytes = 256 * 1024;
  // Most received bytes the socket holds before it stops reading: a broker
  // that sends faster than the client takes them in waits (TCP flow
  // control) instead of filling memory. Reading resumes as bytes are handed on.
  static constexpr qint64 ReadBufferBytes = 4 * ReadSliceBytes;

private:
  // A socket of the kind the TLS settings ask for.
  void UseSocket(bool aTls);
  void StartAttempt(quint16 aPort);
  void SessionUp();
  void SocketStateChanged(QAbstractSocket::SocketState aState);
  void SocketReadyRead();
  // Hands received bytes on to OnDataAvailable, a slice a turn of the event
  // loop; the rest waits for a pass queued for the next turn.
  void HandOnReceived();
  // Runs aWork from the event loop, once however often it is asked for
  // before then (aQueued tells), and only within the current session;
  // Connect clears every such flag.
  void QueueOnce(bool &aQueued, void (TQtLink::*aWork)());
  void SocketError(QAbstractSocket::SocketError anError);
  void SslErrors(const QList<QSslError> &anErrors);
  void TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription);
  void ConnectTimedOut();
  // Keeps the first cause of the current session's end.
  void NoteError(TLinkError anError, const QString &aText);
  void CloseNow();
  // Aborts the socket, counting what it throws away unsent.
  void Abort();
  // Reports the current session closed from the event loop, once.
  void QueueClosedReport();
  void ReportClosed();

  QTcpSocket *FSocket = nullptr;
  QSslSocket *FSsl = nullptr;  // FSocket when it is a TLS socket
  QTimer FConnectTimer;
  int FConnectTimeoutMs = ConnectTimeoutMs;
  uint64_t FSession = 0;     // counts Connect calls
  bool FOwesReport = false;  // the current session has not been reported closed
  bool FReportQueued = false;
  bool FCloseQueued = false;
  bool FHandOnQueued = false;
  bool FHandingOn = false;               // OnDataAvailable is running
  bool FReportWaits = false;             // the closed report waits for the received bytes to be handed on
  bool FCloseAsked = false;              // the current session is being closed on request
  bool FTcpUp = false;                   // the current session's TCP connection was made
  bool FUp = false;                      // the current session was reported connected
  TLinkError FError = TLinkError::None;  // the current session's cause so far
  QString FErrorText;
  TLinkError FLastError = TLinkError::None;  // of the last close report
  std::string FLastErrorText;
  uint64_t FBytesCut = 0;
  uint64_t FBytesRead = 0;  // by ReceiveStrA, over the link's life
  TLinkTls FTls;
};
