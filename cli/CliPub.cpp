#include "CliPub.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {
// Publishing waits while the link holds this many bytes not yet handed to
// the system.
constexpr size_t BacklogLimit = 64 * 1024;
}  // namespace

TCliPub::TCliPub(const TCliOptions &anOptions)
    : TCliSession(anOptions),
      FMaxPayload(CliMaxPayload(
          anOptions.Topics[0].size(), anOptions.Qos,
          anOptions.Protocol == TMQTTProtocol::V5 ? CliPropertiesSize(anOptions.PublishProperties) : size_t{0})),
      FWindow(anOptions.MaxInflight) {
  // As long as the client waits for an acknowledgement before giving up.
  const uint64_t stallMs = uint64_t{FOptions.RetryTime} * 100 * (uint64_t{FOptions.MaxRetries} + 1);
  FStall.setSingleShot(true);
  FStall.setInterval(static_cast<int>(std::min<uint64_t>(stallMs, INT_MAX)));
  connect(&FStall, &QTimer::timeout, this, [this] {
    if (Finishing()) return;
    const int ms = FStall.interval();
    std::string seconds = std::to_string(ms / 1000);
    if (ms % 1000 >= 100) seconds += "." + std::to_string(ms % 1000 / 100);
    Say("the broker has taken no data for " + seconds + " s; " + std::to_string(FClient->BytesToWrite()) +
        " bytes are still to be sent");
    Finish(ceFailure);
  });
}

bool TCliPub::Prepare() {
  switch (FOptions.Source) {
    case TCliSource::Message: FMessage = FOptions.Message; break;
    case TCliSource::Empty:
    case TCliSource::None:
    case TCliSource::Stdin:          // rr's
    case TCliSource::Replay: break;  // TCliReplay's
    case TCliSource::File: {
      const std::string &name = FOptions.FileName;
      struct stat st {};
      if (::stat(name.c_str(), &st) != 0) {
        Say("cannot read " + name + ": " + std::strerror(errno));
        return false;
      }
      if (S_ISDIR(st.st_mode)) {
        Say("cannot read " + name + ": it is a folder");
        return false;
      }
      if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > FMaxPayload) {
        Say("the file " + name + " is too large for one message (" + std::to_string(st.st_size) + " bytes, at most " +
            std::to_string(FMaxPayload) + ")");
        return false;
      }
      QFile file(QString::fromLocal8Bit(name.c_str()));
      if (!file.open(QIODevice::ReadOnly)) {
        Say("cannot read " + name + ": " + file.errorString().toStdString());
        return false;
      }
      // Read in pieces: a pipe or device may be larger than it says.
      while (!file.atEnd()) {
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
          Say("cannot read " + name + ": " + file.errorString().toStdString());
          return false;
        }
        if (piece.isEmpty()) break;
        FMessage.append(piece.constData(), static_cast<size_t>(piece.size()));
        if (FMessage.size() > FMaxPayload) {
          Say("the file " + name + " is too large for one message (at most " + std::to_string(FMaxPayload) + " bytes)");
          return false;
        }
      }
      break;
    }
    case TCliSource::Lines:
      FInput = std::make_unique<TCliLineInput>(STDIN_FILENO);
      FInputNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
      FInputNotifier->setEnabled(false);
      connect(FInputNotifier.get(), &QSocketNotifier::activated, this, &TCliPub::InputReady);
      break;
  }
  return true;
}

void TCliPub::Online() {
  // A connection that came back after a loss is not used: see Offline.
  if (const auto &most = FClient->ConnAckProperties().ReceiveMaximum; most && *most < FWindow) {
    FWindow = *most;
    if (FOptions.Debug && FOptions.Qos > 0)
      Say("the broker takes " + std::to_string(FWindow) + " unacknowledged messages at most (--max-inflight " +
          std::to_string(FOptions.MaxInflight) + ")");
  }
  Pump();
}

void TCliPub::Offline() {
  Say("the connection was lost before every message was delivered");
  Finish(ceFailure);
}

void TCliPub::Delivered(uint16_t anID) {
  FLineOf.erase(anID);
  // The window has room again.
  if (FClient->Online() && !Finishing()) SchedulePump();
}

void TCliPub::Refused(uint16_t anID) {
  const auto line = FLineOf.find(anID);
  std::string what = "the message";
  if (line != FLineOf.end()) {
    what = "line " + std::to_string(line->second);
    FLineOf.erase(line);
  }
  Say("the broker refused " + what + ReasonText());
  FRefused = true;
  if (FClient->Online() && !Finishing()) SchedulePump();
}

void TCliPub::Interrupted(int aSignal) {
  Say("interrupted; not every message was delivered");
  Finish(128 + aSignal);
}

void TCliPub::BytesWritten() {
  // Bytes move: the stall count starts again.
  if (FClient->BytesToWrite() == 0)
    FStall.stop();
  else
    FStall.start();
  SchedulePump();
}

bool TCliPub::Backlogged(size_t aLimit) {
  const size_t queued = FClient->BytesToWrite();
  if (queued == 0)
    FStall.stop();
  else if (!FStall.isActive())
    FStall.start();
  return queued > 0 && queued >= aLimit;
}

void TCliPub::SchedulePump() {
  if (FPumpQueued) return;
  FPumpQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FPumpQueued = false;
        if (FClient->Online() && !Finishing()) Pump();
      },
      Qt::QueuedConnection);
}

bool TCliPub::Publish(const std::string &aPayload) {
  const auto qos = static_cast<TMQTTQOSType>(FOptions.Qos);
  const TMQTTSendResult r =
      Version5() ? FClient->Publish(FOptions.Topics[0], aPayload, qos, FOptions.Retain, FOptions.PublishProperties)
                 : FClient->Publish(FOptions.Topics[0], aPayload, qos, FOptions.Retain);
  switch (r.Status) {
    case TMQTTSendStatus::Ok:
      if (FInput && FOptions.Qos > 0) FLineOf[r.ID] = FLineNumber;
      return true;
    // The link went down; the message stays unsent and Offline ends the run.
    case TMQTTSendStatus::Offline: return false;
    case TMQTTSendStatus::NoFreeID: Say("no free message identifier: the message was not sent"); break;
    case TMQTTSendStatus::TooLarge: Say("the message is too large to send"); break;
    // The window follows the receive maximum; should the two still differ,
    // Delivered pumps again once the broker has taken one.
    case TMQTTSendStatus::ReceiveMaximum:
      if (FClient->InFlightCount() > 0) return false;
      [[fallthrough]];
    // What the broker's CONNACK rules out (QoS, retain, packet size).
    default: Say(std::string(pelko::mqtt::StatusText(r.Status))); break;
  }
  Finish(ceFailure);
  return false;
}

void TCliPub::InputReady() {
  FInputNotifier->setEnabled(false);
  if (!FInput->ReadMore()) {
    Say("cannot read the input: " + FInput->Error());
    Finish(ceUsage);
    return;
  }
  if (FClient->Online() && !Finishing()) Pump();
}

void TCliPub::Pump() {
  const auto windowFull = [this] { return FOptions.Qos > 0 && FClient->InFlightCount() >= FWindow; };

  if (!FInput) {
    if (!FSingleSent) {
      if (!Publish(FMessage)) return;
      FSingleSent = true;
    }
  } else {
    // BytesWritten pumps again once the link has handed bytes on.
    while (!Backlogged(BacklogLimit) && !windowFull()) {
      if (!FHaveLine) {
        FHaveLine = FInput->NextLine(FLine);
        if (!FHaveLine) {
          if (FInput->PartialSize() > FMaxPayload) {
            Say("line " + std::to_string(FLineNumber + 1) + " of the input is too large for one message (more than " +
                std::to_string(FMaxPayload) + " bytes)");
            Finish(ceUsage);
            return;
          }
          if (!FInput->Ended()) FInputNotifier->setEnabled(true);  // InputReady pumps again
          break;
        }
        ++FLineNumber;
        if (FLine.size() > FMaxPayload) {
          Say("line " + std::to_string(FLineNumber) + " of the input is too large for one message (" +
              std::to_string(FLine.size()) + " bytes, at most " + std::to_string(FMaxPayload) + ")");
          Finish(ceUsage);
          return;
        }
      }
      // A line not sent is kept: the run ends without claiming it delivered.
      if (!Publish(FLine)) return;
      FHaveLine = false;
    }
    if (!FInput->AtEnd() || FHaveLine) return;
  }
  // Everything published; done once nothing is left unacknowledged and every
  // byte has been handed to the system (BytesWritten pumps again).
  if (FClient->InFlightCount() == 0 && !Backlogged(1)) Finish(FRefused ? ceFailure : ceSuccess);
}
