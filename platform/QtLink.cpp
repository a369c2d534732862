/*
 * Carries a broker connection over a plain TCP or an encrypted Qt socket and tells the base class
 * how it fares. An attempt picks the socket kind, starts connecting and arms the connect timer;
 * the socket's signals then lead to AttemptUp, or to a noted error and the unconnected state from
 * which the base makes its down report. Received bytes pass through one shared buffer to
 * OnReceived in bounded passes, which flags keep from nesting or being queued twice.
 */
#include "QtLink.h"

#include <QSslConfiguration>

#include <string>

TQtLink::TQtLink(QObject *aParent) : TQtLinkBase(aParent), FReadBuffer(std::make_unique<char[]>(ReadSliceBytes)) {
  UseSocket(false);
}

// abort() emits stateChanged at once, so the signals are cut first; otherwise the slots would run
// on an object being destroyed.
TQtLink::~TQtLink() {
  FSocket->disconnect(this);
  FSocket->abort();
}

void TQtLink::UseSocket(bool aTls) {
  // A socket already of the wanted kind is used again, with its connections; only a change between
  // plain and TLS replaces it.
  if (FSocket && (FSsl != nullptr) == aTls) return;
  if (FSocket) {
    FSocket->disconnect(this);
    FSocket->abort();
    FSocket->deleteLater();  // a notification of it may still be on the stack
  }
  FSsl = aTls ? new QSslSocket(this) : nullptr;
  FSocket = aTls ? FSsl : new QTcpSocket(this);
  FSocket->setReadBufferSize(ReadBufferBytes);
  connect(FSocket, &QAbstractSocket::stateChanged, this, &TQtLink::SocketStateChanged);
  connect(FSocket, &QAbstractSocket::errorOccurred, this, &TQtLink::SocketError);
  connect(FSocket, &QIODevice::readyRead, this, &TQtLink::SocketReadyRead);
  connect(FSocket, &QIODevice::bytesWritten, this, [this] {
    if (OnBytesWritten) OnBytesWritten();
  });
  if (FSsl) {
    connect(FSsl, &QAbstractSocket::connected, this, [this] { FTcpUp = true; });
    connect(FSsl, &QSslSocket::encrypted, this, [this] {
      // The refusal is noted before the abort, so the down report that the abort leads to carries
      // it as its cause.
      if (AlpnRefused(FSsl->sslConfiguration())) {
        Abort();
        return;
      }
      AttemptUp();
    });
    connect(FSsl, &QSslSocket::sslErrors, this, &TQtLink::SslErrors);
    connect(FSsl, &QSslSocket::alertReceived, this, &TQtLink::TlsAlert);
    // With TLS, bytesWritten means that plain bytes were encrypted; this signal means that
    // encrypted ones went out. BytesToWrite counts both stages, so both are passed on.
    connect(FSsl, &QSslSocket::encryptedBytesWritten, this, [this] {
      if (OnBytesWritten) OnBytesWritten();
    });
  } else {
    connect(FSocket, &QAbstractSocket::connected, this, [this] {
      FTcpUp = true;
      AttemptUp();
    });
  }
}

QAbstractSocket::SocketState TQtLink::SocketState() const { return FSocket->state(); }

void TQtLink::ResetAttempt() { FTcpUp = false; }

void TQtLink::StartAttempt() {
  UseSocket(FTarget.Tls.Enabled);
  const QString host = QString::fromStdString(FTarget.Host);
  FSocket->setProxy(FProxy);
  if (!FSsl) {
    FSocket->connectToHost(host, FTarget.Port);
  } else {
    QSslConfiguration config;
    // The socket stays unconnected, from which Connect sees that the attempt did not start; the
    // reason is noted already and stands.
    if (!TlsConfiguration(config)) return;
    FSsl->setSslConfiguration(config);
    FSsl->connectToHostEncrypted(host, FTarget.Port);
  }
  StartConnectTimer();
}

bool TQtLink::SocketUp() const {
  return FSocket->state() == QAbstractSocket::ConnectedState && (!FSsl || FSsl->isEncrypted());
}

void TQtLink::Send(std::string_view aBytes) { FSocket->write(aBytes.data(), static_cast<qint64>(aBytes.size())); }

std::string TQtLink::LocalPort() const { return std::to_string(FSocket->localPort()); }

std::size_t TQtLink::BytesToWrite() const {
  qint64 queued = FSocket->bytesToWrite();
  // With 100 plain bytes still to be encrypted and 300 encrypted ones still to be sent, the result
  // is 400.
  if (FSsl) queued += FSsl->encryptedBytesToWrite();
  return static_cast<std::size_t>(queued);
}

void TQtLink::CloseSocket() { FSocket->disconnectFromHost(); }

void TQtLink::AbortSocket() { FSocket->abort(); }

void TQtLink::SocketReadyRead() {
  // A pass already queued takes these bytes too.
  if (!FHandOnQueued) HandOnReceived();
}

void TQtLink::HandOnReceived() {
  // A handler that runs a nested event loop is not entered again; the outer
  // pass goes on once it returns.
  if (FHandingOn) return;
  FHandingOn = true;
  const uint64_t attempt = FAttempt;
  // Bytes that arrive while a handler runs a nested event loop get no
  // readyRead of their own: the pass goes on while there are any.
  qint64 handed = 0;
  // A handler may close the link, start another attempt or take OnReceived away, so all of this is
  // tested again before each read.
  while (attempt == FAttempt && !FCloseAsked && OnReceived && FSocket->bytesAvailable() > 0) {
    // The limit is tested before a read, so a pass that has handed on ReadSliceBytes - 1 bytes may
    // still read a full slice; it stays below twice ReadSliceBytes.
    if (handed >= ReadSliceBytes) break;
    const qint64 n = FSocket->read(FReadBuffer.get(), ReadSliceBytes);
    if (n <= 0) break;
    handed += n;
    OnReceived(std::string_view(FReadBuffer.get(), static_cast<size_t>(n)));
  }
  FHandingOn = false;
  // The rest of a flood, or bytes of an attempt a handler started, next turn.
  if (!FCloseAsked && OnReceived && FSocket->bytesAvailable() > 0)
    QueueOnce(FHandOnQueued, [this] { HandOnReceived(); });
  // A down report held back for the received bytes is queued again once no further pass is due.
  if (FReportWaits && !FHandOnQueued) {
    FReportWaits = false;
    QueueDownReport();
  }
}

bool TQtLink::HandOnRest() {
  const qint64 before = FSocket->bytesAvailable();
  if (before <= 0) return false;
  if (!FHandingOn && !FHandOnQueued) HandOnReceived();
  const qint64 left = FSocket->bytesAvailable();
  // While a pass runs further up the stack or is queued, the caller has to hold its report back.
  return !FCloseAsked && (FHandingOn || FHandOnQueued || (left > 0 && left < before));
}

void TQtLink::SocketError(QAbstractSocket::SocketError anError) {
  if (anError == QAbstractSocket::RemoteHostClosedError && FSsl && FTcpUp && !FUp)
    NoteError(TLinkError::Tls, QStringLiteral("the broker closed the connection during the TLS handshake "
                                              "(is it a TLS port?)"));
  else
    NoteSocketError(anError, FSocket->errorString());
}

void TQtLink::SslErrors(const QList<QSslError> &anErrors) {
  if (NoteSslErrors(anErrors, FSsl->peerCertificate())) FSsl->ignoreSslErrors(anErrors);
}

QString TQtLink::Missing() const { return FTcpUp ? QStringLiteral("no TLS handshake") : QStringLiteral("no answer"); }
