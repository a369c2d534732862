#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSsl>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "MQTTLink.h"
#include "MQTTStatus.h"

// The attempts of a link over a Qt socket and their one report each: a
// socket link keeps only what its socket needs. Notifications arrive on the
// Qt event loop of the thread that owns the object, never from inside
// Connect or Close. A Connect while an attempt or connection is still live
// ends that one without a report of its own: each Connect gets exactly one
// OnUp or OnDown, and each connection that was up exactly one OnDown.
class TQtLinkBase : public QObject, public TMQTTLink {
  Q_OBJECT
public:
  explicit TQtLinkBase(QObject *aParent = nullptr);

  void Connect(const TLinkTarget &aTarget) override;
  void Write(std::string_view aBytes) override;
  void Close() override;
  bool Up() const override;
  std::uint64_t BytesCut() const override;

  // How long a close waits for queued bytes (e.g. a DISCONNECT) to leave
  // before the connection is cut.
  static constexpr int FlushTimeoutMs = 2000;
  // Most bytes handed on in one OnReceived; over TCP also in one turn of the
  // event loop, so that a flood does not hold up the event loop.
  static constexpr qint64 ReadSliceBytes = 256 * 1024;

protected:
  // The socket's state, as its stateChanged tells it.
  virtual QAbstractSocket::SocketState SocketState() const = 0;
  // Connected (and encrypted) as far as the socket goes.
  virtual bool SocketUp() const = 0;
  // Clears what the link keeps of an attempt on top of what this class keeps.
  virtual void ResetAttempt() {}
  // Starts the socket's attempt to FTarget, or notes why it cannot.
  virtual void StartAttempt() = 0;
  // Queues aBytes on the socket, which is up.
  virtual void Send(std::string_view aBytes) = 0;
  // A close was asked for: nothing more is handed on.
  virtual void Closing() {}
  // Begins the socket's orderly close once queued bytes have left.
  virtual void CloseSocket() = 0;
  virtual void AbortSocket() = 0;
  // Hands on what the broker sent before the end, as the down report is
  // due; true while some of it is still to be handed on (the link then
  // clears FReportWaits and queues the report again once it is).
  virtual bool HandOnRest() = 0;
  // The proxy's part of the attempt is done: the broker's connection stands.
  virtual bool ProxyStepDone() const { return false; }
  // What an attempt lacked when the connect timer ran out ("no answer").
  virtual QString Missing() const = 0;
  // The text of a connection the broker closed.
  virtual std::string PeerCloseText() const;

  // The text of a link cause, or of a client status, as Qt text.
  static QString CauseText(pelko::mqtt::TMQTTStatus aStatus);
  // The TLS session aSession does not do (no ALPN name agreed): notes why.
  bool AlpnRefused(const QSslConfiguration &aSession);
  // Notes the cause of an error that needs no more than Qt's words for it;
  // one of the proxy's step names the proxy.
  void NoteSocketError(QAbstractSocket::SocketError anError, const QString &aQtText);
  // Notes failed certificate checks; true when the insecure switch lets
  // them pass, which the socket is then to be told.
  bool NoteSslErrors(const QList<QSslError> &anErrors, const QSslCertificate &aPeer);
  void TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription);
  // The TLS configuration of FTarget; false with the cause noted.
  bool TlsConfiguration(QSslConfiguration &aConfig);
  void StartConnectTimer();
  // Keeps the first cause of the current attempt's end.
  void NoteError(TLinkError anError, const QString &aText);
  // The attempt is connected (and encrypted): reported up unless a close
  // was asked for meanwhile.
  void AttemptUp();
  void SocketStateChanged(QAbstractSocket::SocketState aState);
  // Runs aWork from the event loop, once however often it is asked for
  // before then (aQueued tells), and only within the current attempt;
  // Connect clears every such flag.
  void QueueOnce(bool &aQueued, std::function<void()> aWork);
  // Aborts the socket, counting what it throws away unsent.
  void Abort();
  // Reports the current attempt down from the event loop, once.
  void QueueDownReport();

  TLinkTarget FTarget;    // of the current attempt
  QNetworkProxy FProxy;   // the current attempt goes through
  uint64_t FAttempt = 0;  // counts Connect calls
  bool FHandOnQueued = false;
  bool FHandingOn = false;    // OnReceived is running
  bool FReportWaits = false;  // the down report waits for the received bytes to be handed on
  bool FCloseAsked = false;   // the current attempt is being closed on request
  bool FUp = false;           // the current attempt was reported up

private:
  void ConnectTimedOut();
  void CloseNow();
  void ReportDown();

  QTimer FConnectTimer;
  bool FOwesReport = false;  // the current attempt has not been reported down
  bool FReportQueued = false;
  bool FCloseQueued = false;
  TLinkError FError = TLinkError::None;  // the current attempt's cause so far
  QString FErrorText;
  uint64_t FBytesCut = 0;
};
