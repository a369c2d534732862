#include "CliPub.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Bytes published in one turn of the event loop before the link gets a
// chance to write them out.
constexpr size_t kTurnBudget = 16 * 1024;
} // namespace

TCliPub::TCliPub(const TCliOptions &anOptions)
    : TCliSession(anOptions), FMaxPayload(CliMaxPayload(anOptions.Topics[0].size(), anOptions.Qos))
{
}

bool TCliPub::Prepare()
{
  switch (FOptions.Source) {
  case TCliSource::Message:
    FMessage = FOptions.Message;
    break;
  case TCliSource::Empty:
  case TCliSource::None:
    break;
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
      Say("the file " + name + " is too large for one message (" + std::to_string(st.st_size) +
          " bytes, at most " + std::to_string(FMaxPayload) + ")");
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
      if (piece.isEmpty())
        break;
      FMessage.append(piece.constData(), static_cast<size_t>(piece.size()));
      if (FMessage.size() > FMaxPayload) {
        Say("the file " + name + " is too large for one message (at most " + std::to_string(FMaxPayload) +
            " bytes)");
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

void TCliPub::Online()
{
  // A connection that came back after a loss is not used: see Offline.
  Pump();
}

void TCliPub::Offline()
{
  Say("the connection was lost before every message was delivered");
  Finish(ceFailure);
}

void TCliPub::Monitor(const std::string &)
{
  // Acknowledgements show up as monitor lines; the window may have room again.
  if (FClient->Online() && !Finishing())
    SchedulePump();
}

void TCliPub::Interrupted(int aSignal)
{
  Say("interrupted; not every message was delivered");
  Finish(128 + aSignal);
}

void TCliPub::SchedulePump()
{
  if (FPumpQueued)
    return;
  FPumpQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FPumpQueued = false;
        if (FClient->Online() && !Finishing())
          Pump();
      },
      Qt::QueuedConnection);
}

void TCliPub::Publish(const std::string &aPayload)
{
  FClient->Publish(FOptions.Topics[0], aPayload, static_cast<TMQTTQOSType>(FOptions.Qos), FOptions.Retain);
}

void TCliPub::InputReady()
{
  FInputNotifier->setEnabled(false);
  if (!FInput->ReadMore()) {
    Say("cannot read the input: " + FInput->Error());
    Finish(ceUsage);
    return;
  }
  if (FClient->Online() && !Finishing())
    Pump();
}

void TCliPub::Pump()
{
  const auto windowFull = [this] {
    return FOptions.Qos > 0 && static_cast<unsigned>(FClient->InFlight->Count()) >= FOptions.MaxInflight;
  };

  if (!FInput) {
    if (!FSingleSent) {
      FSingleSent = true;
      Publish(FMessage);
    }
  } else {
    size_t budget = 0;
    while (!windowFull()) {
      if (!FHaveLine) {
        FHaveLine = FInput->NextLine(FLine);
        if (!FHaveLine) {
          if (FInput->PartialSize() > FMaxPayload) {
            Say("line " + std::to_string(FLineNumber + 1) + " of the input is too large for one message (more than " +
                std::to_string(FMaxPayload) + " bytes)");
            Finish(ceUsage);
            return;
          }
          if (!FInput->Ended())
            FInputNotifier->setEnabled(true);  // InputReady pumps again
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
      if (budget >= kTurnBudget) {
        SchedulePump();
        return;
      }
      Publish(FLine);
      FHaveLine = false;
      budget += FLine.size() + FOptions.Topics[0].size() + 8;
    }
    if (!FInput->AtEnd() || FHaveLine)
      return;
  }
  // Everything written; done once nothing is left unacknowledged.
  if (FClient->InFlight->Count() == 0)
    Finish(ceSuccess);
}
