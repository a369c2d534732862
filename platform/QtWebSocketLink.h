#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>

#include "MQTTLink.h"

// The link over a QWebSocket: MQTT in binary frames, the subprotocol "mqtt"
// asked for in the upgrade and required in the answer; ws://, or wss:// when
// the target asks for TLS. Its contract is TQtLink's: notifications arrive
// on the Qt event loop, never from inside Connect or Close; each Connect gets
// exactly one OnUp or OnDown, and each connection that was up exactly one
// OnDown. A Connect while an attempt or connection is still live ends that
// one without a report of its own. A refused upgrade, or an answer without
// the subprotocol, ends the attempt with the cause Upgrade.
class TQtWebSocketLink : public QObject, public TMQTTLink {
  Q_OBJECT
public:
  explicit TQtWebSocketLink(QObject *aParent = nullptr);
  ~TQtWebSocketLink() override;

  void Connect(const TLinkTarget &aTarget) override;
  void Write(std::string_view aBytes) override;
  void Close() override;
  // Once the upgrade has been answered with the subprotocol "mqtt".
  bool Up() const override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  std::string LocalPort() const override;

  // The URL an attempt to aTarget opens.
  static QUrl TargetUrl(const TLinkTarget &aTarget);

  // How long a close waits for queued bytes and the closing handshake.
  static constexpr int FlushTimeoutMs = 2000;
  // Most bytes handed on in one OnReceived.
  static constexpr qint64 ReadSliceBytes = 256 * 1024;
  // Largest WebSocket frame and message taken in: one MQTT packet of the
  // largest size (a longer one closes the connection with 1009).
  static constexpr quint64 MaxMessageBytes = 268435455ull + 5;
  // Received bytes held while OnReceived is busy (a handler running a nested
  // event loop); a WebSocket cannot be told to stop reading, so more ends
  // the connection instead of filling memory. One message is always taken.
  static constexpr qint64 HeldBytesLimit = 64 * 1024 * 1024;

private:
  void NewSocket();
  void StartAttempt();
  void SocketConnected();
  void SocketStateChanged(QAbstractSocket::SocketState aState);
  void SocketError(QAbstractSocket::SocketError anError);
  void SslErrors(const QList<QSslError> &anErrors);
  void TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription);
  void FrameReceived(const QByteArray &aFrame);
  // Hands aBytes on in slices while the session is open.
  void HandOn(const QByteArray &aBytes);
  // Hands on what was held while OnReceived was busy.
  void HandOnHeld();
  void QueueOnce(bool &aQueued, void (TQtWebSocketLink::*aWork)());
  void ConnectTimedOut();
  void NoteError(TLinkError anError, const QString &aText);
  void CloseNow();
  void Abort();
  void QueueDownReport();
  void ReportDown();

  QWebSocket *FSocket = nullptr;
  QTimer FConnectTimer;
  TLinkTarget FTarget;  // of the current session
  uint64_t FSession = 0;
  bool FOwesReport = false;
  bool FReportQueued = false;
  bool FCloseQueued = false;
  bool FAbortQueued = false;
  bool FHandOnQueued = false;
  bool FHandingOn = false;
  bool FReportWaits = false;
  bool FCloseAsked = false;
  bool FUp = false;
  TLinkError FError = TLinkError::None;
  QString FErrorText;
  QByteArray FHeld;  // received while OnReceived was busy, in order
  uint64_t FBytesCut = 0;
};
