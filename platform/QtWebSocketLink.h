#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>

#include "QtLinkBase.h"

// The link over a QWebSocket: MQTT in binary frames, the subprotocol "mqtt"
// asked for in the upgrade and required in the answer; ws://, or wss:// when
// the target asks for TLS. Its contract is TQtLinkBase's; a refused upgrade,
// or an answer without the subprotocol, ends the attempt with the cause
// Upgrade.
class TQtWebSocketLink : public TQtLinkBase {
  Q_OBJECT
public:
  explicit TQtWebSocketLink(QObject *aParent = nullptr);
  ~TQtWebSocketLink() override;

  std::size_t BytesToWrite() const override;
  std::string LocalPort() const override;

  // The URL an attempt to aTarget opens.
  static QUrl TargetUrl(const TLinkTarget &aTarget);

  // Largest WebSocket frame and message taken in: one MQTT packet of the
  // largest size (a longer one closes the connection with 1009).
  static constexpr quint64 MaxMessageBytes = 268435455ull + 5;
  // Received bytes held while OnReceived is busy (a handler running a nested
  // event loop); a WebSocket cannot be told to stop reading, so more ends
  // the connection instead of filling memory. One message is always taken.
  static constexpr qint64 HeldBytesLimit = 64 * 1024 * 1024;

private:
  // The attempt: a new socket each.
  void NewSocket();
  void ResetAttempt() override;
  void StartAttempt() override;
  QString Missing() const override;
  // Checks the subprotocol of the answer.
  void SocketConnected();
  void SocketError(QAbstractSocket::SocketError anError);
  void SslErrors(const QList<QSslError> &anErrors);
  QAbstractSocket::SocketState SocketState() const override;
  // Once the upgrade has been answered with the subprotocol "mqtt".
  bool SocketUp() const override;

  // The bytes, a binary message each way.
  void Send(std::string_view aBytes) override;
  void FrameReceived(const QByteArray &aFrame);
  // Hands aBytes on in slices while the attempt is open.
  void HandOn(const QByteArray &aBytes);
  // Hands on what was held while OnReceived was busy.
  void HandOnHeld();
  bool HandOnRest() override;

  // The end: the closing handshake, or the broker's close code.
  void Closing() override;
  void CloseSocket() override;
  void AbortSocket() override;
  // With the broker's close code and reason where they say more.
  std::string PeerCloseText() const override;

  QWebSocket *FSocket = nullptr;
  bool FAbortQueued = false;
  QByteArray FHeld;  // received while OnReceived was busy, in order
};
