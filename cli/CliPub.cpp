#include "CliPub.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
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
      FWindow(anOptions.MaxInflight),
      FStall(Context(), [this] {
        if (Finishing()) return;
        const auto ms = static_cast<uint64_t>(FStall.Interval().count());
        std::string seconds = std::to_string(ms / 1000);
        if (ms % 1000 >= 100) seconds += "." + std::to_string(ms % 1000 / 100);
        Say("the broker has taken no data for " + seconds + " s; " + std::to_string(FClient->BytesToWrite()) +
            " bytes are still to be sent");
        Finish(ceFailure);
      }) {
  // As long as the client waits for an acknowledgement before giving up.
  FStall.SetInterval(
      std::chrono::milliseconds(uint64_t{FOptions.RetryTime} * 100 * (uint64_t{FOptions.MaxRetries} + 1)));
}

TCliPub::~TCliPub() = default;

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
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        Say("cannot read " + name + ": " + std::strerror(errno));
        return false;
      }
      // Read in pieces: a pipe or device may be larger than it says.
      std::string piece(1 << 20, '\0');
      bool ok = true;
      for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          Say("cannot read " + name + ": " + std::strerror(errno));
          ok = false;
          break;
        }
        if (n == 0) break;
        FMessage.append(piece.data(), static_cast<size_t>(n));
        if (FMessage.size() > FMaxPayload) {
          Say("the file " + name + " is too large for one message (at most " + std::to_string(FMaxPayload) + " bytes)");
          ok = false;
          break;
        }
      }
      ::close(fd);
      if (!ok) return false;
      break;
    }
    case TCliSource::Lines: {
      FInput = std::make_unique<TCliLineInput>(STDIN_FILENO);
      const int copy = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
      if (copy >= 0) {
        FInputWatch = std::make_unique<boost::asio::posix::stream_descriptor>(Context());
        boost::system::error_code ignored;
        FInputWatch->assign(copy, ignored);
        if (ignored) {
          ::close(copy);
          FInputWatch.reset();
        }
      }
      break;
    }
  }
  return true;
}

void TCliPub::AwaitInput() {
  if (FAwaitingInput) return;
  FAwaitingInput = true;
  // A file or /dev/null cannot be waited on, but reading it never blocks.
  if (!FInputWatch) {
    Post([this] { InputReady(); });
    return;
  }
  FInputWatch->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [this](const boost::system::error_code &anError) {
                            if (anError == boost::asio::error::operation_aborted) return;
                            InputReady();
                          });
}

void TCliPub::Online(const pelko::mqtt::TProperties &aConnAck) {
  // A connection that came back after a loss is not used: see Offline.
  if (const auto &most = aConnAck.ReceiveMaximum; most && *most < FWindow) {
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

void TCliPub::Refused(uint16_t anID, const TMQTTReason &aReason) {
  const auto line = FLineOf.find(anID);
  std::string what = "the message";
  if (line != FLineOf.end()) {
    what = "line " + std::to_string(line->second);
    FLineOf.erase(line);
  }
  Say("the broker refused " + what + ReasonText(aReason));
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
    FStall.Stop();
  else
    FStall.Start();
  SchedulePump();
}

bool TCliPub::Backlogged(size_t aLimit) {
  const size_t queued = FClient->BytesToWrite();
  if (queued == 0)
    FStall.Stop();
  else if (!FStall.Active())
    FStall.Start();
  return queued > 0 && queued >= aLimit;
}

void TCliPub::SchedulePump() {
  if (FPumpQueued) return;
  FPumpQueued = true;
  Post([this] {
    FPumpQueued = false;
    if (FClient->Online() && !Finishing()) Pump();
  });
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
  FAwaitingInput = false;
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
          if (!FInput->Ended()) AwaitInput();  // InputReady pumps again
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
