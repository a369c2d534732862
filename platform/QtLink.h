#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "MQTTLink.h"

// The link over a QTcpSocket, or a QSslSocket when the target asks for TLS.
// Notifications arrive on the Qt event loop of the thread that owns the
// object, never from inside Connect or Close. A Connect while an attempt or
// connection is still live ends that one without a report of its own: each
// Connect gets exactly one OnUp or OnDown, and each connection that was up
// exactly one OnDown.
class TQtLink : public QObject, public TMQTTLink {
  Q_OBJECT
public:
  explicit TQtLink(QObject *aParent = nullptr);
  ~TQtLink() override;

  void Connect(const TLinkTarget &aTarget) override;
  void Write(std::string_view aBytes) override;
  void Close() override;
  // With TLS, only once the session is encrypted.
  bool Up() const override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  std::string LocalPort() const override;

  // How long a close waits for queued bytes (e.g. a DISCONNECT) to leave
  // before the connection is cut.
  static constexpr int FlushTimeoutMs = 2000;
  // Most bytes handed on in one OnReceived, and in one turn of the event
  // loop: the rest of a flood waits for the next turn, so that a flood does
  // not hold up the event loop.
  static constexpr qint64 ReadSliceBytes = 256 * 1024;
  // Most received bytes the socket holds before it stops reading: a broker
  // that sends faster than the client takes them in waits (TCP flow
  // control) instead of filling memory. Reading resumes as bytes are handed on.
  static constexpr qint64 ReadBufferBytes = 4 * ReadSliceBytes;

private:
  // A socket of the kind the TLS settings ask for.
  void UseSocket(bool aTls);
  void StartAttempt();
  void SessionUp();
  void SocketStateChanged(QAbstractSocket::SocketState aState);
  void SocketReadyRead();
  // Hands received bytes on to OnReceived, a slice a turn of the event loop;
  // the rest waits for a pass queued for the next turn.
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
  // Reports the current session down from the event loop, once.
  void QueueDownReport();
  void ReportDown();

  QTcpSocket *FSocket = nullptr;
  QSslSocket *FSsl = nullptr;  // FSocket when it is a TLS socket
  QTimer FConnectTimer;
  TLinkTarget FTarget;       // of the current session
  uint64_t FSession = 0;     // counts Connect calls
  bool FOwesReport = false;  // the current session has not been reported down
  bool FReportQueued = false;
  bool FCloseQueued = false;
  bool FHandOnQueued = false;
  bool FHandingOn = false;               // OnReceived is running
  bool FReportWaits = false;             // the down report waits for the received bytes to be handed on
  bool FCloseAsked = false;              // the current session is being closed on request
  bool FTcpUp = false;                   // the current session's TCP connection was made
  bool FUp = false;                      // the current session was reported up
  TLinkError FError = TLinkError::None;  // the current session's cause so far
  QString FErrorText;
  uint64_t FBytesCut = 0;
  std::unique_ptr<char[]> FReadBuffer;  // ReadSliceBytes, the bytes OnReceived sees
};
