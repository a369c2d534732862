#include "QtWebSocketLink.h"

#include <QRegularExpression>
#include <QSslConfiguration>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <string>
#include <utility>

using pelko::mqtt::TMQTTStatus;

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

// Qt's words name an HTTP answer to the upgrade request.
bool UpgradeAnswered(const QString &aQtText) {
  return aQtText.contains(
      QRegularExpression(QStringLiteral("status code: \\d+|handshake"), QRegularExpression::CaseInsensitiveOption));
}

// Close codes that say more than "closed".
bool TellsWhy(QWebSocketProtocol::CloseCode aCode) {
  return aCode != QWebSocketProtocol::CloseCodeNormal && aCode != QWebSocketProtocol::CloseCodeGoingAway &&
         aCode != QWebSocketProtocol::CloseCodeMissingStatusCode &&
         aCode != QWebSocketProtocol::CloseCodeAbnormalDisconnection;
}

}  // namespace

TQtWebSocketLink::TQtWebSocketLink(QObject *aParent) : TQtLinkBase(aParent) { NewSocket(); }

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

QAbstractSocket::SocketState TQtWebSocketLink::SocketState() const { return FSocket->state(); }

void TQtWebSocketLink::ResetAttempt() {
  FAbortQueued = false;
  FHeld.clear();
}

void TQtWebSocketLink::StartAttempt() {
  NewSocket();
  const QUrl url = TargetUrl(FTarget);
  if (!url.isValid()) {
    NoteError(TLinkError::Network, QStringLiteral("not a valid WebSocket address: ") + url.errorString());
    return;
  }
  if (FTarget.Tls.Enabled) {
    QSslConfiguration config;
    if (!TlsConfiguration(config)) return;
    FSocket->setSslConfiguration(config);
  }
  FSocket->setProxy(FProxy);
  QWebSocketHandshakeOptions options;
  options.setSubprotocols({Subprotocol});
  FSocket->open(url, options);
  StartConnectTimer();
}

void TQtWebSocketLink::SocketConnected() {
  if (FTarget.Tls.Enabled && AlpnRefused(FSocket->sslConfiguration())) {
    Abort();
    return;
  }
  if (FSocket->subprotocol() != Subprotocol) {
    NoteError(TLinkError::Upgrade, QStringLiteral("the WebSocket server at \"%1\" does not speak MQTT (its answer "
                                                  "lacks the subprotocol \"mqtt\")")
                                       .arg(PathOf(FTarget.WsPath)));
    Abort();
    return;
  }
  AttemptUp();
}

bool TQtWebSocketLink::SocketUp() const { return FSocket->state() == QAbstractSocket::ConnectedState; }

void TQtWebSocketLink::Send(std::string_view aBytes) {
  FSocket->sendBinaryMessage(QByteArray(aBytes.data(), static_cast<qsizetype>(aBytes.size())));
}

std::size_t TQtWebSocketLink::BytesToWrite() const { return static_cast<std::size_t>(FSocket->bytesToWrite()); }

std::string TQtWebSocketLink::LocalPort() const { return std::to_string(FSocket->localPort()); }

void TQtWebSocketLink::Closing() { FHeld.clear(); }

// Queued frames leave first, then the closing handshake.
void TQtWebSocketLink::CloseSocket() { FSocket->close(QWebSocketProtocol::CloseCodeNormal); }

void TQtWebSocketLink::AbortSocket() { FSocket->abort(); }

void TQtWebSocketLink::SocketError(QAbstractSocket::SocketError anError) {
  const bool tcpUp = FSocket->localPort() != 0;
  // Through a proxy, a refusal is the upgrade's only when it is an HTTP answer.
  const bool upgradeAnswer = FProxy.type() == QNetworkProxy::NoProxy || UpgradeAnswered(FSocket->errorString());
  if (anError == QAbstractSocket::ConnectionRefusedError && tcpUp && !FUp && upgradeAnswer) {
    NoteError(TLinkError::Upgrade,
              CauseText(TMQTTStatus::Upgrade) +
                  QStringLiteral(" to \"%1\": %2").arg(PathOf(FTarget.WsPath), UpgradeRefusal(FSocket->errorString())));
  } else if (anError == QAbstractSocket::RemoteHostClosedError) {
    // Once up, the down report tells the broker's close code.
    if (!FUp && FTarget.Tls.Enabled && FSocket->sslConfiguration().peerCertificate().isNull())
      NoteError(TLinkError::Tls, QStringLiteral("the broker closed the connection during the TLS handshake "
                                                "(is it a TLS port?)"));
    else if (!FUp)
      NoteError(TLinkError::Network, QStringLiteral("the broker closed the connection during the WebSocket "
                                                    "upgrade (is it a WebSocket port?)"));
  } else {
    NoteSocketError(anError, FSocket->errorString());
  }
  // A refused upgrade may leave the connection open (HTTP keep-alive).
  if (!FUp) QueueOnce(FAbortQueued, [this] { Abort(); });
}

void TQtWebSocketLink::SslErrors(const QList<QSslError> &anErrors) {
  if (NoteSslErrors(anErrors, FSocket->sslConfiguration().peerCertificate())) FSocket->ignoreSslErrors(anErrors);
}

void TQtWebSocketLink::FrameReceived(const QByteArray &aFrame) {
  if (FCloseAsked || aFrame.isEmpty()) return;
  if (!FHandingOn && FHeld.isEmpty() && OnReceived) {
    HandOn(aFrame);
    if (!FHeld.isEmpty()) QueueOnce(FHandOnQueued, [this] { HandOnHeld(); });
    return;
  }
  // A handler is busy (a nested event loop): keep the order, within bounds.
  if (!FHeld.isEmpty() && FHeld.size() + aFrame.size() > HeldBytesLimit) {
    NoteError(TLinkError::Network, QStringLiteral("the broker sent more than %1 MiB while the client was busy")
                                       .arg(HeldBytesLimit / (1024 * 1024)));
    FHeld.clear();
    QueueOnce(FAbortQueued, [this] { Abort(); });
    return;
  }
  FHeld += aFrame;
  if (!FHandingOn) QueueOnce(FHandOnQueued, [this] { HandOnHeld(); });
}

void TQtWebSocketLink::HandOn(const QByteArray &aBytes) {
  FHandingOn = true;
  const uint64_t attempt = FAttempt;
  for (qsizetype at = 0; at < aBytes.size() && attempt == FAttempt && !FCloseAsked && OnReceived;) {
    const qsizetype n = std::min<qsizetype>(ReadSliceBytes, aBytes.size() - at);
    OnReceived(std::string_view(aBytes.constData() + at, static_cast<size_t>(n)));
    at += n;
  }
  FHandingOn = false;
}

void TQtWebSocketLink::HandOnHeld() {
  // A handler that runs a nested event loop is not entered again.
  if (FHandingOn) return;
  const uint64_t attempt = FAttempt;
  while (attempt == FAttempt && !FCloseAsked && OnReceived && !FHeld.isEmpty()) {
    const QByteArray bytes = std::exchange(FHeld, QByteArray());
    HandOn(bytes);
  }
  if (attempt != FAttempt) return;
  if (FReportWaits && (FHeld.isEmpty() || FCloseAsked || !OnReceived)) {
    FReportWaits = false;
    QueueDownReport();
  }
}

bool TQtWebSocketLink::HandOnRest() {
  if (FHeld.isEmpty()) return false;
  if (!FHandingOn) HandOnHeld();
  return FHandingOn || !FHeld.isEmpty();
}

QString TQtWebSocketLink::Missing() const { return QStringLiteral("no WebSocket connection"); }

std::string TQtWebSocketLink::PeerCloseText() const {
  std::string text = TQtLinkBase::PeerCloseText();
  const QWebSocketProtocol::CloseCode code = FSocket->closeCode();
  if (TellsWhy(code)) {
    text += " (WebSocket close code " + std::to_string(static_cast<int>(code));
    const QString reason = FSocket->closeReason();
    if (!reason.isEmpty()) text += ": " + reason.left(200).toStdString();
    text += ")";
  }
  return text;
}
