#include "QtLink.h"

#include <QSslConfiguration>

#include <string>

#include "LinkTlsSetup.h"

TQtLink::TQtLink(QObject *aParent) : QObject(aParent) {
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
    if (OnBytesWritten) OnBytesWritten(this, 0);
  });
  if (FSsl) {
    connect(FSsl, &QAbstractSocket::connected, this, [this] { FTcpUp = true; });
    connect(FSsl, &QSslSocket::encrypted, this, &TQtLink::SessionUp);
    connect(FSsl, &QSslSocket::sslErrors, this, &TQtLink::SslErrors);
    connect(FSsl, &QSslSocket::alertReceived, this, &TQtLink::TlsAlert);
    connect(FSsl, &QSslSocket::encryptedBytesWritten, this, [this] {
      if (OnBytesWritten) OnBytesWritten(this, 0);
    });
  } else {
    connect(FSocket, &QAbstractSocket::connected, this, [this] {
      FTcpUp = true;
      SessionUp();
    });
  }
}

void TQtLink::Connect() {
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
    bool ok = false;
    const uint port = QString::fromStdString(Port()).toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || Proto() != "tcp") {
      NoteError(TLinkError::Network, QStringLiteral("invalid port \"%1\"").arg(QString::fromStdString(Port())));
      QueueClosedReport();
      return;
    }
    StartAttempt(static_cast<quint16>(port));
  } catch (...) {
  }
  if (FSocket->state() == QAbstractSocket::UnconnectedState) {
    NoteError(TLinkError::Network, QStringLiteral("cannot start the connection"));
    QueueClosedReport();
  }
}

void TQtLink::StartAttempt(quint16 aPort) {
  UseSocket(FTls.Enabled);
  const QString host = QString::fromStdString(Addr());
  if (!FSsl) {
    FSocket->connectToHost(host, aPort);
  } else {
    QSslConfiguration config;
    QString error;
    if (!QSslSocket::supportsSsl()) {
      NoteError(TLinkError::Tls, QStringLiteral("TLS is not available on this system"));
      return;
    }
    if (!MakeLinkTlsConfiguration(FTls, config, error)) {
      NoteError(TLinkError::Tls, error);
      return;
    }
    FSsl->setSslConfiguration(config);
    FSsl->connectToHostEncrypted(host, aPort);
  }
  if (FConnectTimeoutMs > 0) FConnectTimer.start(FConnectTimeoutMs);
}

void TQtLink::SessionUp() {
  FConnectTimer.stop();
  FUp = true;
  if (OnSessionConnected) OnSessionConnected(this, 0);
}

bool TQtLink::Connected() const {
  return FSocket->state() == QAbstractSocket::ConnectedState && (!FSsl || FSsl->isEncrypted());
}

void TQtLink::Send(const void *aData, std::size_t aLength) {
  FSocket->write(static_cast<const char *>(aData), static_cast<qint64>(aLength));
}

std::string TQtLink::ReceiveStrA() {
  const QByteArray bytes = FSocket->read(ReadSliceBytes);
  FBytesRead += static_cast<uint64_t>(bytes.size());
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string TQtLink::GetXPort() const { return std::to_string(FSocket->localPort()); }

void TQtLink::CloseDelayed() { QueueOnce(FCloseQueued, &TQtLink::CloseNow); }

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

void TQtLink::Close() {
  FCloseAsked = true;
  Abort();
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
      FCloseAsked = true;
      // Let what is queued (a DISCONNECT) leave first, but not for ever.
      const uint64_t session = FSession;
      FSocket->disconnectFromHost();
      if (FSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(FlushTimeoutMs, this, [this, session] {
          if (session == FSession) Abort();
        });
      break;
    }
    default:
      FCloseAsked = true;
      Abort();
      break;
  }
}

void TQtLink::SocketStateChanged(QAbstractSocket::SocketState aState) {
  if (aState == QAbstractSocket::UnconnectedState) {
    FConnectTimer.stop();
    QueueClosedReport();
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
  // Bytes that arrive while a handler runs a nested event loop get no
  // readyRead of their own; hand them on as long as the handler reads.
  qint64 available = FSocket->bytesAvailable();
  qint64 handed = 0;
  // Counted by what the handler reads: with the read buffer bounded, more may
  // have come in meanwhile than was taken out.
  while (available > 0 && OnDataAvailable) {
    if (handed >= ReadSliceBytes) {
      QueueOnce(FHandOnQueued, &TQtLink::HandOnReceived);
      break;
    }
    const uint64_t before = FBytesRead;
    OnDataAvailable(this, 0);
    if (FBytesRead == before) break;
    handed += static_cast<qint64>(FBytesRead - before);
    available = FSocket->bytesAvailable();
  }
  FHandingOn = false;
  if (FReportWaits && !FHandOnQueued) {
    FReportWaits = false;
    QueueClosedReport();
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
  if (FTls.Insecure && OnlyHostNameMismatch(anErrors)) {
    FSsl->ignoreSslErrors(anErrors);
    return;
  }
  NoteError(TLinkError::Tls, DescribeSslErrors(anErrors, FSsl->peerCertificate(), QString::fromStdString(Addr())));
}

void TQtLink::TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription) {
  if (aLevel != QSsl::AlertLevel::Fatal) return;
  QString text = DescribeTlsAlert(aType, !FTls.CertFile.empty());
  if (text.isEmpty()) text = QStringLiteral("the broker ended the TLS session (%1)").arg(aDescription);
  NoteError(TLinkError::Tls, text);
}

void TQtLink::ConnectTimedOut() {
  const QString seconds = QString::number(FConnectTimeoutMs / 1000.0);
  NoteError(TLinkError::TimedOut, FTcpUp ? QStringLiteral("timed out: no TLS handshake within %1 s").arg(seconds)
                                         : QStringLiteral("timed out: no answer within %1 s").arg(seconds));
  Abort();
}

void TQtLink::NoteError(TLinkError anError, const QString &aText) {
  if (FCloseAsked || FError != TLinkError::None) return;
  FError = anError;
  FErrorText = aText;
}

void TQtLink::QueueClosedReport() {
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
        if (before > 0 && OnDataAvailable) {
          if (!FHandingOn && !FHandOnQueued) HandOnReceived();
          const qint64 left = FSocket->bytesAvailable();
          if (FHandingOn || FHandOnQueued || (left > 0 && left < before)) {
            FReportWaits = true;
            return;
          }
        }
        ReportClosed();
      },
      Qt::QueuedConnection);
}

void TQtLink::ReportClosed() {
  FOwesReport = false;
  if (FCloseAsked) {
    FLastError = TLinkError::None;
    FLastErrorText.clear();
  } else if (FError != TLinkError::None) {
    FLastError = FError;
    FLastErrorText = FErrorText.toStdString();
  } else {
    FLastError = FUp ? TLinkError::ClosedByPeer : TLinkError::Network;
    FLastErrorText = FUp ? "connection closed by the broker" : "connection failed";
  }
  const uint16_t errCode =
      FSocket->error() == QAbstractSocket::UnknownSocketError ? 0 : static_cast<uint16_t>(FSocket->error() + 1);
  if (OnSessionClosed) OnSessionClosed(this, errCode);
}
