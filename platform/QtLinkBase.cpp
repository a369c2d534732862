#include "QtLinkBase.h"

#include <QSslSocket>

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

#include "LinkProxy.h"
#include "LinkTlsSetup.h"
#include "MQTTStatus.h"

using pelko::mqtt::StatusText;
using pelko::mqtt::TMQTTStatus;

TQtLinkBase::TQtLinkBase(QObject *aParent) : QObject(aParent) {
  FConnectTimer.setSingleShot(true);
  connect(&FConnectTimer, &QTimer::timeout, this, &TQtLinkBase::ConnectTimedOut);
}

QString TQtLinkBase::CauseText(TMQTTStatus aStatus) {
  const std::string_view text = StatusText(aStatus);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TQtLinkBase::Connect(const TLinkTarget &aTarget) {
  // An attempt still open is folded into the new one, which owes the only report.
  FOwesReport = false;
  if (SocketState() != QAbstractSocket::UnconnectedState) Abort();
  FConnectTimer.stop();
  ++FAttempt;
  FOwesReport = true;
  FReportQueued = false;
  FReportWaits = false;
  FCloseQueued = false;
  FHandOnQueued = false;
  FCloseAsked = false;
  FUp = false;
  FError = TLinkError::None;
  FErrorText.clear();
  ResetAttempt();
  QString thrown;
  try {
    FTarget = aTarget;
    FProxy = LinkProxyOf(FTarget);
    if (FTarget.Port == 0) {
      NoteError(TLinkError::Network, CauseText(TMQTTStatus::InvalidPort) + QStringLiteral(" \"0\""));
      QueueDownReport();
      return;
    }
    StartAttempt();
  } catch (const std::exception &e) {
    thrown = QStringLiteral(": ") + QString::fromUtf8(e.what());
  } catch (...) {
    thrown = QStringLiteral(": unknown error");
  }
  // An attempt that threw ends with what it threw; one that did not start, too.
  if (SocketState() == QAbstractSocket::UnconnectedState || !thrown.isNull()) {
    NoteError(TLinkError::Network, QStringLiteral("cannot start the connection") + thrown);
    if (SocketState() != QAbstractSocket::UnconnectedState) Abort();
    QueueDownReport();
  }
}

bool TQtLinkBase::TlsConfiguration(QSslConfiguration &aConfig) {
  if (!QSslSocket::supportsSsl()) {
    NoteError(TLinkError::Tls, QStringLiteral("TLS is not available on this system"));
    return false;
  }
  QString error;
  if (!MakeLinkTlsConfiguration(FTarget.Tls, aConfig, error)) {
    NoteError(TLinkError::Tls, error);
    return false;
  }
  return true;
}

void TQtLinkBase::StartConnectTimer() {
  if (FTarget.ConnectTimeoutMs > 0)
    FConnectTimer.start(static_cast<int>(std::min<uint32_t>(FTarget.ConnectTimeoutMs, INT_MAX)));
}

void TQtLinkBase::AttemptUp() {
  FConnectTimer.stop();
  // A close asked for meanwhile ends the attempt unreported as up.
  if (FCloseAsked) return;
  FUp = true;
  if (OnUp) OnUp();
}

void TQtLinkBase::Write(std::string_view aBytes) {
  if (Up()) Send(aBytes);
}

bool TQtLinkBase::Up() const { return FUp && !FCloseAsked && SocketUp(); }

std::uint64_t TQtLinkBase::BytesCut() const { return FBytesCut; }

void TQtLinkBase::Close() {
  if (!FOwesReport || FCloseAsked) return;
  FCloseAsked = true;
  FConnectTimer.stop();
  Closing();
  QueueOnce(FCloseQueued, [this] { CloseNow(); });
}

void TQtLinkBase::QueueOnce(bool &aQueued, std::function<void()> aWork) {
  if (aQueued) return;
  aQueued = true;
  const uint64_t attempt = FAttempt;
  QMetaObject::invokeMethod(
      this,
      [this, &aQueued, work = std::move(aWork), attempt] {
        // A new attempt has cleared the flag and may have set it again.
        if (attempt != FAttempt) return;
        aQueued = false;
        work();
      },
      Qt::QueuedConnection);
}

void TQtLinkBase::Abort() {
  FConnectTimer.stop();
  FBytesCut += static_cast<uint64_t>(BytesToWrite());
  AbortSocket();
}

void TQtLinkBase::CloseNow() {
  switch (SocketState()) {
    case QAbstractSocket::UnconnectedState: break;
    case QAbstractSocket::ConnectedState: {
      // Let what is queued (a DISCONNECT) leave first, but not for ever.
      const uint64_t attempt = FAttempt;
      CloseSocket();
      if (SocketState() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(FlushTimeoutMs, this, [this, attempt] {
          if (attempt == FAttempt) Abort();
        });
      break;
    }
    default: Abort(); break;
  }
}

void TQtLinkBase::SocketStateChanged(QAbstractSocket::SocketState aState) {
  if (aState == QAbstractSocket::UnconnectedState) {
    FConnectTimer.stop();
    QueueDownReport();
  }
}

bool TQtLinkBase::AlpnRefused(const QSslConfiguration &aSession) {
  const QString refusal = AlpnRefusal(FTarget.Tls, aSession);
  if (refusal.isEmpty()) return false;
  NoteError(TLinkError::Tls, refusal);
  return true;
}

void TQtLinkBase::NoteSocketError(QAbstractSocket::SocketError anError, const QString &aQtText) {
  if (FProxy.type() != QNetworkProxy::NoProxy && !FUp && (ProxyError(anError) || !ProxyStepDone())) {
    // Qt's words for what the proxy answered (or that it did not).
    const TLinkError cause = anError == QAbstractSocket::HostNotFoundError        ? TLinkError::HostNotFound
                             : anError == QAbstractSocket::ConnectionRefusedError ? TLinkError::Refused
                                                                                  : TLinkError::Network;
    NoteError(cause, QStringLiteral("through %1: %2").arg(ProxyName(FProxy), aQtText));
    return;
  }
  switch (anError) {
    case QAbstractSocket::HostNotFoundError:
      NoteError(TLinkError::HostNotFound, CauseText(TMQTTStatus::HostNotFound));
      break;
    case QAbstractSocket::ConnectionRefusedError:
      NoteError(TLinkError::Refused, CauseText(TMQTTStatus::Refused));
      break;
    case QAbstractSocket::SocketTimeoutError: NoteError(TLinkError::TimedOut, CauseText(TMQTTStatus::TimedOut)); break;
    case QAbstractSocket::RemoteHostClosedError:
      NoteError(TLinkError::ClosedByPeer, CauseText(TMQTTStatus::ClosedByPeer));
      break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      NoteError(TLinkError::Tls, QStringLiteral("TLS error: ") + aQtText);
      break;
    default: NoteError(TLinkError::Network, CauseText(TMQTTStatus::Network) + QStringLiteral(": ") + aQtText); break;
  }
}

bool TQtLinkBase::NoteSslErrors(const QList<QSslError> &anErrors, const QSslCertificate &aPeer) {
  if (FTarget.Tls.Insecure && OnlyHostNameMismatch(anErrors)) return true;
  NoteError(TLinkError::Tls, DescribeSslErrors(anErrors, aPeer, QString::fromStdString(FTarget.Host)));
  return false;
}

void TQtLinkBase::TlsAlert(QSsl::AlertLevel aLevel, QSsl::AlertType aType, const QString &aDescription) {
  if (aLevel != QSsl::AlertLevel::Fatal) return;
  QString text = DescribeTlsAlert(aType, !FTarget.Tls.CertFile.empty());
  if (text.isEmpty()) text = QStringLiteral("the broker ended the TLS session (%1)").arg(aDescription);
  NoteError(TLinkError::Tls, text);
}

void TQtLinkBase::ConnectTimedOut() {
  const QString seconds = QString::number(FTarget.ConnectTimeoutMs / 1000.0);
  NoteError(TLinkError::TimedOut,
            CauseText(TMQTTStatus::TimedOut) + QStringLiteral(": %1 within %2 s").arg(Missing(), seconds));
  Abort();
}

void TQtLinkBase::NoteError(TLinkError anError, const QString &aText) {
  if (FCloseAsked || FError != TLinkError::None) return;
  FError = anError;
  FErrorText = aText;
}

void TQtLinkBase::QueueDownReport() {
  if (!FOwesReport || FReportQueued) return;
  FReportQueued = true;
  const uint64_t attempt = FAttempt;
  QMetaObject::invokeMethod(
      this,
      [this, attempt] {
        if (attempt != FAttempt || !FOwesReport) return;
        FReportQueued = false;
        // What the broker sent before the end is handed on first; the report
        // waits while that goes on.
        if (!FCloseAsked && OnReceived) {
          const bool waits = HandOnRest();
          if (attempt != FAttempt || !FOwesReport) return;
          if (waits) {
            FReportWaits = true;
            return;
          }
        }
        ReportDown();
      },
      Qt::QueuedConnection);
}

std::string TQtLinkBase::PeerCloseText() const { return std::string(StatusText(TMQTTStatus::ClosedByPeer)); }

void TQtLinkBase::ReportDown() {
  FOwesReport = false;
  TLinkError cause = FError;
  std::string text = FErrorText.toStdString();
  if (cause != TLinkError::None) {
    // The first cause stands, also when a close was asked for after it.
  } else if (FCloseAsked) {
    text.clear();
  } else if (FUp) {
    cause = TLinkError::ClosedByPeer;
    text = PeerCloseText();
  } else {
    cause = TLinkError::Network;
    text = StatusText(TMQTTStatus::NotConnected);
  }
  if (OnDown) OnDown(cause, text);
}
