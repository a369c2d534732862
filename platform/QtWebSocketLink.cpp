#include "QtWebSocketLink.h"

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <climits>
#include <string>

#include "LinkTlsSetup.h"

namespace {

const QString Subprotocol = QStringLiteral("mqtt");

// The path part of a configured path ("/mqtt", "mqtt", "/mqtt?x=1").
QString PathOf(const std::string &aPath) {
  QString path = QString::fromStdString(aPath);
  path.truncate(path.indexOf(QLatin1Char('?')) < 0 ? path.size() : path.indexOf(QLatin1Char('?')));
  if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  return path;
}

// Qt's words for a refused upgrade, without its function name.
QString UpgradeRefusal(const QString &aQtText) {
  static const QRegularExpression status(QStringLiteral("status code: (\\d+) \\(([^)]*)\\)"));
  const QRegularExpressionMatch m = status.match(aQtText);
  if (m.hasMatch()) return QStringLiteral("HTTP %1 %2").arg(m.captured(1), m.captured(2));
  QString text = aQtText;
  text.remove(QRegularExpression(QStringLiteral("^\\w+::\\w+: ")));
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

// Close codes that say more than "closed".
bool TellsWhy(QWebSocketProtocol::CloseCode aCode) {
  return aCode != QWebSocketProtocol::CloseCodeNormal && aCode != QWebSocketProtocol::CloseCodeGoingAway &&
         aCode != QWebSocketProtocol::CloseCodeMissingStatusCode &&
         aCode != QWebSocketProtocol::CloseCodeAbnormalDisconnection;
}

}  // namespace

TQtWebSocketLink::TQtWebSocketLink(QObject *aParent) : QObject(aParent) {
  FConnectTimer.setSingleShot(true);
  connect(&FConnectTimer, &QTimer::timeout, this, &TQtWebSocketLink::ConnectTimedOut);
  NewSocket();
}

TQtWebSocketLink::~TQtWebSocketLink() {
  FSocket->disconnect(this);
  FSocket->abort();
}

QUrl TQtWebSocketLink::TargetUrl(const TLinkTarget &aTarget) {
  QUrl url;
  url.setScheme(aTarget.Tls.Enabled ? QStringLiteral("wss") : QStringLiteral("ws"));
  url.setHost(QString::fromStdString(aTarget.Host));
  url.setPort(aTarget.Port);
  url.setPath(PathOf(aTarget.WsPath));
  const std::string::size_type query = aTarget.WsPath.find('?');
  if (query != std::string::npos) url.setQuery(QString::fromStdString(aTarget.WsPath.substr(query + 1)));
  return url;
}

void TQtWebSocketLink::NewSocket() {
  if (FSocket) {
    FSocket->disconnect(this);
    FSocket->abort();
    FSocket->deleteLater();  // a notification of it may still be on the stack
  }
  FSocket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  FSocket->setMaxAllowedIncomingFrameSize(MaxMessageBytes);
  FSocket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
  connect(FSocket, &QWebSocket::connected, this, &TQtWebSocketLink::SocketConnected);
  connect(FSocket, &QWebSocket::stateChanged, this, &TQtWebSocketLink::SocketStateChanged);
  connect(FSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &TQtWebSocketLink::SocketError);
  connect(FSocket, &QWebSocket::sslErrors, this, &TQtWebSocketLink::SslErrors);
  connect(FSocket, &QWebSocket::alertReceived, this, &TQtWebSocketLink::TlsAlert);
  connect(FSocket, &QWebSocket::binaryFrameReceived, this,
          [this](const QByteArray &aFrame, bool) { FrameReceived(aFrame); });
  connect(FSocket, &QWebSocket::textMessageReceived, this, [this](const QString &) {
    NoteError(TLinkError::Network, QStringLiteral("the broker sent a text frame; MQTT travels in binary frames"));
    FSocket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported);
  });
  connect(FSocket, &QWebSocket::bytesWritten, this, [this] {
    if (OnBytesWritten) OnBytesWritten();
  });
}

void TQtWebSocketLink::Connect(const TLinkTarget &aTarget) {
  // A session still open is folded into the new one, which owes the only report.
  FOwesReport = false;
  if (FSocket->state() != QAbstractSocket::UnconnectedState) Abort();
  FConnectTimer.stop();
  ++FSession;
  FOwesReport = true;
  FReportQueued = false;
  FReportWaits = false;
  FCloseQueued = false;
  FAbortQueued = false;
  FHandOnQueued = false;
  FCloseAsked = false;
  FUp = false;
  FError = TLinkError::None;
  FErrorText.clear();
  FHeld.clear();
  try {
    FTarget = aTarget;
    if (FTarget.Port == 0) {
      NoteError(TLinkError::Network, QStringLiteral("invalid port \"0\""));
      QueueDownReport();
      return;
    }
    NewSocket();
    StartAttempt();
  } catch (...) {
  }
  if (FSocket->state() == QAbstractSocket::UnconnectedState) {
    NoteError(TLinkError::Network, QStringLiteral("cannot start the connection"));
    QueueDownReport();
  }
}

void TQtWebSocketLink::StartAttempt() {
  const QUrl url = TargetUrl(FTarget);
  if (!url.isValid()) {
    NoteError(TLinkError::Network, QStringLiteral("not a valid WebSocket address: ") + url.errorString());
    return;
  }
  if (FTarget.Tls.Enabled) {
    QSslConfiguration config;
    QString error;
    if (!QSslSocket::supportsSsl()) {
      NoteError(TLinkError::Tls, QStringLiteral("TLS is not available on this system"));
      return;
    }
    if (!MakeLinkTlsConfiguration(FTarget.Tls, config, error)) {
      NoteError(TLinkError::Tls, error);
      return;
    }
    FSocket->setSslConfiguration(config);
  }
  QWebSocketHandshakeOptions options;
  options.setSubprotocols({Subprotocol});
  FSocket->open(url, options);
  if (FTarget.ConnectTimeoutMs > 0)
    FConnectTimer.start(static_cast<int>(std::min<uint32_t>(FTarget.ConnectTimeoutMs, INT_MAX)));
}

void TQtWebSocketLink::SocketConnected() {
  FConnectTimer.stop();
  if (FSocket->subprotocol() != Subprotocol) {
    NoteError(TLinkError::Upgrade, QStringLiteral("the WebSocket server at \"%1\" does not speak MQTT (its answer "
                                                  "lacks the subprotocol \"mqtt\")")
                                       .arg(PathOf(FTarget.WsPath)));
    Abort();
    return;
  }
  // A close asked for meanwhile ends the attempt unreported as up.
  if (FCloseAsked) return;
  FUp = true;
  if (OnUp) OnUp();
}

bool TQtWebSocketLink::Up() const { return FUp && !FCloseAsked && FSocket->state() == QAbstractSocket::ConnectedState; }

void TQtWebSocketLink::Write(std::string_view aBytes) {
  if (Up()) FSocket->sendBinaryMessage(QByteArray(aBytes.data(), static_cast<qsizetype>(aBytes.size())));
}

std::size_t TQtWebSocketLink::BytesToWrite() const { return static_cast<std::size_t>(FSocket->bytesToWrite()); }

std::uint64_t TQtWebSocketLink::BytesCut() const { return FBytesCut; }

std::string TQtWebSocketLink::LocalPort() const { return std::to_string(FSocket->localPort()); }

void TQtWebSocketLink::Close() {
  if (!FOwesReport || FCloseAsked) return;
  FCloseAsked = true;
  FConnectTimer.stop();
  FHeld.clear();
  QueueOnce(FCloseQueued, &TQtWebSocketLink::CloseNow);
}

void TQtWebSocketLink::QueueOnce(bool &aQueued, void (TQtWebSocketLink::*aWork)()) {
  if (aQueued) return;
  aQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, &aQueued, aWork, session] {
        if (session != FSession) return;
        aQueued = false;
        (this->*aWork)();
      },
      Qt::QueuedConnection);
}

void TQtWebSocketLink::Abort() {
  FConnectTimer.stop();
  FBytesCut += static_cast<uint64_t>(FSocket->bytesToWrite());
  FSocket->abort();
}

void TQtWebSocketLink::CloseNow() {
  switch (FSocket->state()) {
    case QAbstractSocket::UnconnectedState: break;
    case QAbstractSocket::ConnectedState: {
      // Queued frames leave first, then the closing handshake, but not for ever.
      const uint64_t session = FSession;
      FSocket->close(QWebSocketProtocol::CloseCodeNormal);
      if (FSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(FlushTimeoutMs, this, [this, session] {
          if (session == FSession) Abort();
        });
      break;
    }
    default: Abort(); break;
  }
}

void TQtWebSocketLink::SocketStateChanged(QAbstractSocket::SocketState aState) {
  if (aState == QAbstractSocket::UnconnectedState) {
    FConnectTimer.stop();
    QueueDownReport();
  }
}

void TQtWebSocketLink::SocketError(QAbstractSocket::SocketError anError) {
  const bool tcpUp = FSocket->localPort() != 0;
  switch (anError) {
    case QAbstractSocket::HostNotFoundError:
      NoteError(TLinkError::HostNotFound, QStringLiteral("host not found"));
      break;
    case QAbstractSocket::ConnectionRefusedError:
      if (tcpUp && !FUp)
        NoteError(TLinkError::Upgrade, QStringLiteral("the broker refused the WebSocket upgrade to \"%1\": %2")
                                           .arg(PathOf(FTarget.WsPath), UpgradeRefusal(FSocket->errorString())));
      else
        NoteError(TLinkError::Refused, QStringLiteral("connection refused"));
      break;
    case QAbstractSocket::SocketTimeoutError: NoteError(TLinkError::TimedOut, QStringLiteral("timed out")); break;
    case QAbstractSocket::RemoteHostClosedError:
      // Once up, the down report tells the broker's close code.
      if (FUp) break;
      if (FTarget.Tls.Enabled && FSocket->sslConfiguration().peerCertificate().isNull())
        NoteError(TLinkError::Tls, QStringLiteral("the broker closed the connection during the TLS handshake "
                                                  "(is it a TLS port?)"));
      else
        NoteError(TLinkError::Network, QStringLiteral("the broker closed the connection during the WebSocket "
                                                      "upgrade (is it a WebSocket port?)"));
      break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      NoteError(TLinkError::Tls, QStringLiteral("TLS error: ") + FSocket->errorString());
      break;
    default: NoteError(TLinkError::Network, QStringLiteral("network error: ") + FSocket->errorString()); break;
  }
  // A refused upgrade may leave the connection open (HTTP keep-alive).
  if (!FUp) QueueOnce(FAbortQueued, &TQtWebSocketLink::Abort);
}

void TQtWebSocketLink::SslErrors(const QList<QSslError> &anErrors) {
  if (FTarget.Tls.Insecure && OnlyHostNameMismatch(anErrors)) {
    FSocket->ignoreSslErrors(anErrors);
    return;
  }
  NoteError(TLinkError::Tls, DescribeSslErrors(anErrors, FSocket->sslConfiguration().peerCertificate(),
                                               QString::fromStdString(FTarget.Host)));
}

void TQtWebSocketLink::TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription) {
  if (aLevel != QSsl::AlertLevel::Fatal) return;
  QString text = DescribeTlsAlert(aType, !FTarget.Tls.CertFile.empty());
  if (text.isEmpty()) text = QStringLiteral("the broker ended the TLS session (%1)").arg(aDescription);
  NoteError(TLinkError::Tls, text);
}

void TQtWebSocketLink::FrameReceived(const QByteArray &aFrame) {
  if (FCloseAsked || aFrame.isEmpty()) return;
  if (!FHandingOn && FHeld.isEmpty() && OnReceived) {
    HandOn(aFrame);
    if (!FHeld.isEmpty()) QueueOnce(FHandOnQueued, &TQtWebSocketLink::HandOnHeld);
    return;
  }
  // A handler is busy (a nested event loop): keep the order, within bounds.
  if (!FHeld.isEmpty() && FHeld.size() + aFrame.size() > HeldBytesLimit) {
    NoteError(TLinkError::Network, QStringLiteral("the broker sent more than %1 MiB while the client was busy")
                                       .arg(HeldBytesLimit / (1024 * 1024)));
    FHeld.clear();
    QueueOnce(FAbortQueued, &TQtWebSocketLink::Abort);
    return;
  }
  FHeld += aFrame;
  if (!FHandingOn) QueueOnce(FHandOnQueued, &TQtWebSocketLink::HandOnHeld);
}

void TQtWebSocketLink::HandOn(const QByteArray &aBytes) {
  FHandingOn = true;
  const uint64_t session = FSession;
  for (qsizetype at = 0; at < aBytes.size() && session == FSession && !FCloseAsked && OnReceived;) {
    const qsizetype n = std::min<qsizetype>(ReadSliceBytes, aBytes.size() - at);
    OnReceived(std::string_view(aBytes.constData() + at, static_cast<size_t>(n)));
    at += n;
  }
  FHandingOn = false;
}

void TQtWebSocketLink::HandOnHeld() {
  // A handler that runs a nested event loop is not entered again.
  if (FHandingOn) return;
  const uint64_t session = FSession;
  while (session == FSession && !FCloseAsked && OnReceived && !FHeld.isEmpty()) {
    const QByteArray bytes = std::exchange(FHeld, QByteArray());
    HandOn(bytes);
  }
  if (session != FSession) return;
  if (FReportWaits && (FHeld.isEmpty() || FCloseAsked || !OnReceived)) {
    FReportWaits = false;
    QueueDownReport();
  }
}

void TQtWebSocketLink::ConnectTimedOut() {
  const QString seconds = QString::number(FTarget.ConnectTimeoutMs / 1000.0);
  NoteError(TLinkError::TimedOut, QStringLiteral("timed out: no WebSocket connection within %1 s").arg(seconds));
  Abort();
}

void TQtWebSocketLink::NoteError(TLinkError anError, const QString &aText) {
  if (FCloseAsked || FError != TLinkError::None) return;
  FError = anError;
  FErrorText = aText;
}

void TQtWebSocketLink::QueueDownReport() {
  if (!FOwesReport || FReportQueued) return;
  FReportQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, session] {
        if (session != FSession || !FOwesReport) return;
        FReportQueued = false;
        // What the broker sent before the end is handed on first.
        if (!FHeld.isEmpty() && !FCloseAsked && OnReceived) {
          if (!FHandingOn) HandOnHeld();
          if (session != FSession || !FOwesReport) return;
          if (FHandingOn || !FHeld.isEmpty()) {
            FReportWaits = true;
            return;
          }
        }
        ReportDown();
      },
      Qt::QueuedConnection);
}

void TQtWebSocketLink::ReportDown() {
  FOwesReport = false;
  TLinkError cause = FError;
  std::string text = FErrorText.toStdString();
  if (cause != TLinkError::None) {
    // The first cause stands, also when a close was asked for after it.
  } else if (FCloseAsked) {
    text.clear();
  } else if (FUp) {
    cause = TLinkError::ClosedByPeer;
    text = "connection closed by the broker";
    const QWebSocketProtocol::CloseCode code = FSocket->closeCode();
    if (TellsWhy(code)) {
      text += " (WebSocket close code " + std::to_string(static_cast<int>(code));
      const QString reason = FSocket->closeReason();
      if (!reason.isEmpty()) text += ": " + reason.left(200).toStdString();
      text += ")";
    }
  } else {
    cause = TLinkError::Network;
    text = "connection failed";
  }
  if (OnDown) OnDown(cause, text);
}
