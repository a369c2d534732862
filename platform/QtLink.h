#pragma once

#include <QList>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstdint>
#include <memory>

#include "QtLinkBase.h"

// The link over a QTcpSocket, or a QSslSocket when the target asks for TLS,
// with TQtLinkBase's contract.
class TQtLink : public TQtLinkBase {
  Q_OBJECT
public:
  explicit TQtLink(QObject *aParent = nullptr);
  ~TQtLink() override;

  std::size_t BytesToWrite() const override;
  std::string LocalPort() const override;

  // Most received bytes the socket holds before it stops reading: a broker
  // that sends faster than the client takes them in waits (TCP flow
  // control) instead of filling memory. Reading resumes as bytes are handed on.
  static constexpr qint64 ReadBufferBytes = 4 * ReadSliceBytes;

private:
  // The attempt.
  // A socket of the kind the TLS settings ask for.
  void UseSocket(bool aTls);
  void ResetAttempt() override;
  void StartAttempt() override;
  QString Missing() const override;
  bool ProxyStepDone() const override { return FTcpUp; }
  void SocketError(QAbstractSocket::SocketError anError);
  void SslErrors(const QList<QSslError> &anErrors);
  QAbstractSocket::SocketState SocketState() const override;
  // With TLS, only once the connection is encrypted.
  bool SocketUp() const override;

  // The bytes.
  void Send(std::string_view aBytes) override;
  void SocketReadyRead();
  // Hands received bytes on to OnReceived, a slice a turn of the event loop;
  // the rest waits for a pass queued for the next turn.
  void HandOnReceived();
  bool HandOnRest() override;

  // The end.
  void CloseSocket() override;
  void AbortSocket() override;

  QTcpSocket *FSocket = nullptr;
  QSslSocket *FSsl = nullptr;           // FSocket when it is a TLS socket
  bool FTcpUp = false;                  // the current attempt's TCP connection was made
  std::unique_ptr<char[]> FReadBuffer;  // ReadSliceBytes, the bytes OnReceived sees
};
