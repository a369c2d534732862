#include "QtLink.h"

#include <QSslConfiguration>

#include <algorithm>
#include <climits>
#include <string>

#include "LinkTlsSetup.h"

TQtLink::TQtLink(QObject *aParent) : QObject(aParent), FReadBuffer(std::make_unique<char[]>(ReadSliceBytes)) {
  FConnectTimer.setSingleShot(true);
  connect(&FConnectTimer, &QTimer::timeout, this, &TQtLink::ConnectTimedOut);
  UseSocket(false);
}

TQtLink::~TQtLink() {
  FSocket->disconnect(this);
  FSocket->abort();
}

void TQtLink::UseSocket(bool aTls) {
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
    connect(FSsl, &QSslSocket::encrypted, this, &TQtLink::SessionUp);
    connect(FSsl, &QSslSocket::sslErrors, this, &TQtLink::SslErrors);
    connect(FSsl, &QSslSocket::alertReceived, this, &TQtLink::TlsAlert);
    connect(FSsl, &QSslSocket::encryptedBytesWritten, this, [this] {
      if (OnBytesWritten) OnBytesWritten();
    });
  } else {
    connect(FSocket, &QAbstractSocket::connected, this, [this] {
      FTcpUp = true;
      SessionUp();
    });
  }
}

void TQtLink::Connect(const TLinkTarget &aTarget) {
  // A session still open is folded into the new one, which owes the only report.
  FOwesReport = false;
  if (FSocket->state() != QAbstractSocket::UnconnectedState) Abort();
  FConnectTimer.stop();
  ++FSession;
  FOwesReport = true;
  FReportQueued = false;
  FReportWaits = false;
  FCloseQueued = false;
  FHandOnQueued = false;
  FCloseAsked = false;
  FTcpUp = false;
  FUp = false;
  FError = TLinkError::None;
  FErrorText.clear();
  try {
    FTarget = aTarget;
    if (FTarget.Port == 0) {
      NoteError(TLinkError::Network, QStringLiteral("invalid port \"0\""));
      QueueDownReport();
      return;
    }
    StartAttempt();
  } catch (...) {
  }
  if (FSocket->state() == QAbstractSocket::UnconnectedState) {
    NoteError(TLinkError::Network, QStringLiteral("cannot start the connection"));
    QueueDownReport();
  }
}

void TQtLink::StartAttempt() {
  UseSocket(FTarget.Tls.Enabled);
  const QString host = QString::fromStdString(FTarget.Host);
  if (!FSsl) {
    FSocket->connectToHost(host, FTarget.Port);
  } else {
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
    FSsl->setSslConfiguration(config);
    FSsl->connectToHostEncrypted(host, FTarget.Port);
  }
  if (FTarget.ConnectTimeoutMs > 0)
    FConnectTimer.start(static_cast<int>(std::min<uint32_t>(FTarget.ConnectTimeoutMs, INT_MAX)));
}

void TQtLink::SessionUp() {
  FConnectTimer.stop();
  // A close asked for meanwhile ends the attempt unreported as up.
  if (FCloseAsked) return;
  FUp = true;
  if (OnUp) OnUp();
}

bool TQtLink::Up() const {
  return FUp && !FCloseAsked && FSocket->state() == QAbstractSocket::ConnectedState && (!FSsl || FSsl->isEncrypted());
}

void TQtLink::Write(std::string_view aBytes) {
  if (Up()) FSocket->write(aBytes.data(), static_cast<qint64>(aBytes.size()));
}

std::string TQtLink::LocalPort() const { return std::to_string(FSocket->localPort()); }

void TQtLink::Close() {
  if (!FOwesReport || FCloseAsked) return;
  FCloseAsked = true;
  FConnectTimer.stop();
  QueueOnce(FCloseQueued, &TQtLink::CloseNow);
}

void TQtLink::QueueOnce(bool &aQueued, void (TQtLink::*aWork)()) {
  if (aQueued) return;
  aQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, &aQueued, aWork, session] {
        // A new session has cleared the flag and may have set it again.
        if (session != FSession) return;
        aQueued = false;
        (this->*aWork)();
      },
      Qt::QueuedConnection);
}

std::size_t TQtLink::BytesToWrite() const {
  qint64 queued = FSocket->bytesToWrite();
  if (FSsl) queued += FSsl->encryptedBytesToWrite();
  return static_cast<std::size_t>(queued);
}

std::uint64_t TQtLink::BytesCut() const { return FBytesCut; }

void TQtLink::Abort() {
  FConnectTimer.stop();
  FBytesCut += static_cast<uint64_t>(BytesToWrite());
  FSocket->abort();
}

void TQtLink::CloseNow() {
  switch (FSocket->state()) {
    case QAbstractSocket::UnconnectedState: break;
    case QAbstractSocket::ConnectedState: {
      // Let what is queued (a DISCONNECT) leave first, but not for ever.
      const uint64_t session = FSession;
      FSocket->disconnectFromHost();
      if (FSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(FlushTimeoutMs, this, [this, session] {
          if (session == FSession) Abort();
        });
      break;
    }
    default: Abort(); break;
  }
}

void TQtLink::SocketStateChanged(QAbstractSocket::SocketState aState) {
  if (aState == QAbstractSocket::UnconnectedState) {
    FConnectTimer.stop();
    QueueDownReport();
  }
}

void TQtLink::SocketReadyRead() {
  // A pass already queued takes these bytes too.
  if (!FHandOnQueued) HandOnReceived();
}

void TQtLink::HandOnReceived() {
  // A handler that runs a nested event loop is not entered again; the outer
  // pass goes on once it returns.
  if (FHandingOn) return;
  FHandingOn = true;
  const uint64_t session = FSession;
  // Bytes that arrive while a handler runs a nested event loop get no
  // readyRead of their own: the pass goes on while there are any.
  qint64 handed = 0;
  while (session == FSession && !FCloseAsked && OnReceived && FSocket->bytesAvailable() > 0) {
    if (handed >= ReadSliceBytes) break;
    const qint64 n = FSocket->read(FReadBuffer.get(), ReadSliceBytes);
    if (n <= 0) break;
    handed += n;
    OnReceived(std::string_view(FReadBuffer.get(), static_cast<size_t>(n)));
  }
  FHandingOn = false;
  // The rest of a flood, or bytes of a session a handler started, next turn.
  if (!FCloseAsked && OnReceived && FSocket->bytesAvailable() > 0) QueueOnce(FHandOnQueued, &TQtLink::HandOnReceived);
  if (FReportWaits && !FHandOnQueued) {
    FReportWaits = false;
    QueueDownReport();
  }
}

void TQtLink::SocketError(QAbstractSocket::SocketError anError) {
  switch (anError) {
    case QAbstractSocket::HostNotFoundError:
      NoteError(TLinkError::HostNotFound, QStringLiteral("host not found"));
      break;
    case QAbstractSocket::ConnectionRefusedError:
      NoteError(TLinkError::Refused, QStringLiteral("connection refused"));
      break;
    case QAbstractSocket::SocketTimeoutError: NoteError(TLinkError::TimedOut, QStringLiteral("timed out")); break;
    case QAbstractSocket::RemoteHostClosedError:
      if (FSsl && FTcpUp && !FUp)
        NoteError(TLinkError::Tls, QStringLiteral("the broker closed the connection during the TLS handshake "
                                                  "(is it a TLS port?)"));
      else
        NoteError(TLinkError::ClosedByPeer, QStringLiteral("connection closed by the broker"));
      break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      NoteError(TLinkError::Tls, QStringLiteral("TLS error: ") + FSocket->errorString());
      break;
    default: NoteError(TLinkError::Network, QStringLiteral("network error: ") + FSocket->errorString()); break;
  }
}

void TQtLink::SslErrors(const QList<QSslError> &anErrors) {
  if (FTarget.Tls.Insecure && OnlyHostNameMismatch(anErrors)) {
    FSsl->ignoreSslErrors(anErrors);
    return;
  }
  NoteError(TLinkError::Tls,
            DescribeSslErrors(anErrors, FSsl->peerCertificate(), QString::fromStdString(FTarget.Host)));
}

void TQtLink::TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription) {
  if (aLevel != QSsl::AlertLevel::Fatal) return;
  QString text = DescribeTlsAlert(aType, !FTarget.Tls.CertFile.empty());
  if (text.isEmpty()) text = QStringLiteral("the broker ended the TLS session (%1)").arg(aDescription);
  NoteError(TLinkError::Tls, text);
}

void TQtLink::ConnectTimedOut() {
  const QString seconds = QString::number(FTarget.ConnectTimeoutMs / 1000.0);
  NoteError(TLinkError::TimedOut, FTcpUp ? QStringLiteral("timed out: no TLS handshake within %1 s").arg(seconds)
                                         : QStringLiteral("timed out: no answer within %1 s").arg(seconds));
  Abort();
}

void TQtLink::NoteError(TLinkError anError, const QString &aText) {
  if (FCloseAsked || FError != TLinkError::None) return;
  FError = anError;
  FErrorText = aText;
}

void TQtLink::QueueDownReport() {
  if (!FOwesReport || FReportQueued) return;
  FReportQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, session] {
        if (session != FSession || !FOwesReport) return;
        FReportQueued = false;
        // What the broker sent before the end is handed on first; the report
        // waits while that goes on.
        const qint64 before = FSocket->bytesAvailable();
        if (before > 0 && !FCloseAsked && OnReceived) {
          if (!FHandingOn && !FHandOnQueued) HandOnReceived();
          if (session != FSession || !FOwesReport) return;
          const qint64 left = FSocket->bytesAvailable();
          if (!FCloseAsked && (FHandingOn || FHandOnQueued || (left > 0 && left < before))) {
            FReportWaits = true;
            return;
          }
        }
        ReportDown();
      },
      Qt::QueuedConnection);
}

void TQtLink::ReportDown() {
  FOwesReport = false;
  TLinkError cause = FError;
  std::string text = FErrorText.toStdString();
  if (cause != TLinkError::None) {
    // The first cause stands, also when a close was asked for after it.
  } else if (FCloseAsked) {
    text.clear();
  } else {
    cause = FUp ? TLinkError::ClosedByPeer : TLinkError::Network;
    text = FUp ? "connection closed by the broker" : "connection failed";
  }
  if (OnDown) OnDown(cause, text);
}
