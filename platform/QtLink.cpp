#include "QtLink.h"

#include <QTimer>

#include <string>

TQtLink::TQtLink(QObject *aParent) : QObject(aParent) {
  connect(&FSocket, &QAbstractSocket::stateChanged, this, &TQtLink::SocketStateChanged);
  connect(&FSocket, &QAbstractSocket::connected, this, [this] {
    if (OnSessionConnected) OnSessionConnected(this, 0);
  });
  connect(&FSocket, &QIODevice::readyRead, this, &TQtLink::SocketReadyRead);
  connect(&FSocket, &QIODevice::bytesWritten, this, [this] {
    if (OnBytesWritten) OnBytesWritten(this, 0);
  });
}

TQtLink::~TQtLink() {
  FSocket.disconnect(this);
  FSocket.abort();
}

void TQtLink::Connect() {
  // A session still open is folded into the new one, which owes the only report.
  FOwesReport = false;
  if (FSocket.state() != QAbstractSocket::UnconnectedState) Abort();
  ++FSession;
  FOwesReport = true;
  FReportQueued = false;
  try {
    bool ok = false;
    const uint port = QString::fromStdString(Port()).toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || Proto() != "tcp") {
      QueueClosedReport();
      return;
    }
    FSocket.connectToHost(QString::fromStdString(Addr()), static_cast<quint16>(port));
  } catch (...) {
  }
  if (FSocket.state() == QAbstractSocket::UnconnectedState) QueueClosedReport();
}

bool TQtLink::Connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }

void TQtLink::Send(const void *aData, std::size_t aLength) {
  FSocket.write(static_cast<const char *>(aData), static_cast<qint64>(aLength));
}

std::string TQtLink::ReceiveStrA() {
  const QByteArray bytes = FSocket.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string TQtLink::GetXPort() const { return std::to_string(FSocket.localPort()); }

void TQtLink::CloseDelayed() {
  if (FCloseQueued) return;
  FCloseQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, session] {
        FCloseQueued = false;
        if (session == FSession) CloseNow();
      },
      Qt::QueuedConnection);
}

void TQtLink::Close() { Abort(); }

std::size_t TQtLink::BytesToWrite() const { return static_cast<std::size_t>(FSocket.bytesToWrite()); }

std::uint64_t TQtLink::BytesCut() const { return FBytesCut; }

void TQtLink::Abort() {
  FBytesCut += static_cast<uint64_t>(FSocket.bytesToWrite());
  FSocket.abort();
}

void TQtLink::CloseNow() {
  switch (FSocket.state()) {
    case QAbstractSocket::UnconnectedState: break;
    case QAbstractSocket::ConnectedState: {
      // Let what is queued (a DISCONNECT) leave first, but not for ever.
      const uint64_t session = FSession;
      FSocket.disconnectFromHost();
      if (FSocket.state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(FlushTimeoutMs, this, [this, session] {
          if (session == FSession) Abort();
        });
      break;
    }
    default: Abort(); break;
  }
}

void TQtLink::SocketStateChanged(QAbstractSocket::SocketState aState) {
  if (aState == QAbstractSocket::UnconnectedState) QueueClosedReport();
}

void TQtLink::SocketReadyRead() {
  // Bytes that arrive while a handler runs a nested event loop get no
  // readyRead of their own; hand them on as long as the handler reads.
  qint64 available = FSocket.bytesAvailable();
  while (available > 0 && OnDataAvailable) {
    OnDataAvailable(this, 0);
    const qint64 left = FSocket.bytesAvailable();
    if (left >= available) break;
    available = left;
  }
}

void TQtLink::QueueClosedReport() {
  if (!FOwesReport || FReportQueued) return;
  FReportQueued = true;
  const uint64_t session = FSession;
  QMetaObject::invokeMethod(
      this,
      [this, session] {
        if (session != FSession || !FOwesReport) return;
        FOwesReport = false;
        FReportQueued = false;
        const uint16_t errCode =
            FSocket.error() == QAbstractSocket::UnknownSocketError ? 0 : static_cast<uint16_t>(FSocket.error() + 1);
        if (OnSessionClosed) OnSessionClosed(this, errCode);
      },
      Qt::QueuedConnection);
}
