/*
 * Sends recorded messages to the broker in input order, spaced as they were recorded. Pump drives
 * the run: it takes a record from ReadNext, waits until that record is due, holds back while the
 * link or the window is full, then publishes it. Each early return of Pump leaves the rest to a
 * later event: Wake for time or unready input, SchedulePump for written bytes and
 * acknowledgements, Offline or Finish for the end. FNext keeps the one record read but not yet
 * sent, so stopping anywhere loses nothing. Prepare has to succeed before the session goes online,
 * because Pump reads through FInput.
 */
#include "CliReplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "MQTTTopics.h"

namespace {
// Publishing waits while the link holds this many bytes not yet handed to
// the system.
constexpr size_t BacklogLimit = 64 * 1024;
// How often input that is not ready yet (a pipe) is looked at again.
constexpr std::chrono::milliseconds InputPoll{5};
// A line longer than this cannot hold a message that fits a PUBLISH, escapes included.
constexpr size_t MaxLine = size_t{6} * MaxRemainingLength + 65536;
// Longer waits are taken in pieces.
constexpr std::chrono::milliseconds LongestWait{3600 * 1000};

// A zero timeout makes this a mere look: reading an empty pipe would block the thread that also
// handles acknowledgements and timers.
bool Readable(int aFd) {
  pollfd p{aFd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n != 0;  // an error shows at the read
}
}  // namespace

TCliReplay::TCliReplay(const TCliOptions &anOptions) : TCliSession(anOptions), FWindow(anOptions.MaxInflight) {}

TCliReplay::~TCliReplay() {
  // FOwnFd is set only once FInput holds a descriptor opened by Prepare, so stdin stays open and
  // FInput is not null here.
  if (FOwnFd) ::close(FInput->Fd());
}

bool TCliReplay::Prepare() {
  const std::string &name = FOptions.ReplayFile;
  if (name == "-") {
    FInput = std::make_unique<TCliLineInput>(STDIN_FILENO);
    return true;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("cannot read " + name + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX systems, so it has to be recognised here rather
  // than by a failed open.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Say("cannot read " + name + ": it is a folder");
    return false;
  }
  FInput = std::make_unique<TCliLineInput>(fd);
  FOwnFd = true;
  return true;
}

std::string TCliReplay::LineName(uint64_t aLine) const {
  return "line " + std::to_string(aLine) + " of " + (FOptions.ReplayFile == "-" ? "the input" : FOptions.ReplayFile);
}

void TCliReplay::Online(const pelko::mqtt::TProperties &aConnAck) {
  // The window only ever shrinks: with 20 asked for and a receive maximum of 10 it becomes 10,
  // with 50 it stays 20.
  if (const auto &most = aConnAck.ReceiveMaximum; most && *most < FWindow) FWindow = *most;
  Pump();
}

void TCliReplay::Offline() {
  Say("the connection was lost before every message was delivered");
  Finish(ceFailure);
}

void TCliReplay::Delivered(uint16_t anID) {
  FLineOf.erase(anID);
  SchedulePump();
}

void TCliReplay::Refused(uint16_t anID, const TMQTTReason &aReason) {
  const auto line = FLineOf.find(anID);
  Say("the broker refused " + (line != FLineOf.end() ? LineName(line->second) : std::string("a message")) +
      ReasonText(aReason));
  if (line != FLineOf.end()) FLineOf.erase(line);
  // A status already set by a bad line (ceUsage) is kept; a refusal only replaces success.
  if (FEndStatus == ceSuccess) FEndStatus = ceFailure;
  SchedulePump();
}

void TCliReplay::Interrupted(int aSignal) {
  Say("interrupted; not every message was delivered");
  Finish(128 + aSignal);
}

void TCliReplay::BytesWritten() { SchedulePump(); }

void TCliReplay::SchedulePump() {
  // Several events in a row share one queued pump. The flag is cleared before Pump runs, so events
  // raised during that pump can queue the next.
  if (FPumpQueued || Finishing()) return;
  FPumpQueued = true;
  After(std::chrono::milliseconds(0), [this] {
    FPumpQueued = false;
    if (FClient->Online() && !Finishing()) Pump();
  });
}

void TCliReplay::Wake(std::chrono::milliseconds aDelay) {
  // A request made while a wake-up is armed is dropped. That is enough because Pump works out
  // afresh what is due and arms another wait if it came too early; a wait of 2.5 hours is thus
  // taken as 1, 1 and 0.5 hours.
  if (FWakeArmed) return;
  FWakeArmed = true;
  After(std::min(aDelay, LongestWait), [this] {
    FWakeArmed = false;
    if (FClient->Online() && !Finishing()) Pump();
  });
}

void TCliReplay::BadLine(const std::string &aWhy) {
  if (FOptions.ReplaySkipBad) {
    Say(LineName(FLineNumber) + " " + aWhy + "; skipped");
    return;
  }
  Say(LineName(FLineNumber) + " " + aWhy + "; nothing after it is sent");
  // Ends the reading, not the run: messages already published are still awaited, and Pump then
  // finishes with this status.
  FInputEnded = true;
  FEndStatus = ceUsage;
}

bool TCliReplay::Check(const TRecordedMessage &r) {
  // Topic and QoS are chosen by the same rules as in Pump, so the limit is worked out for what
  // will really be sent. Properties count only at MQTT 5, since they are left out below it.
  const std::string &topic = FOptions.Topics.empty() ? r.Topic : FOptions.Topics[0];
  const TTopicFault fault = CheckPublishTopic(topic);
  if (fault != TTopicFault::None) {
    BadLine(std::string("has a topic that cannot be published to") + (fault == TTopicFault::Wildcard
                                                                          ? " (\"+\" or \"#\")"
                                                                      : fault == TTopicFault::Empty ? " (empty)"
                                                                                                    : ""));
    return false;
  }
  const uint8_t qos = FOptions.QosGiven ? FOptions.Qos : r.Qos;
  const size_t most = CliMaxPayload(topic.size(), qos, Version5() ? CliPropertiesSize(r.Properties) : size_t{0});
  if (r.Payload.size() > most) {
    BadLine("is too large for one message (" + std::to_string(r.Payload.size()) + " bytes, at most " +
            std::to_string(most) + ")");
    return false;
  }
  return true;
}

TCliReplay::TNext TCliReplay::ReadNext() {
  // A record still held in FNext skips the loop, so repeated calls return the same one until Pump
  // resets it.
  while (!FNext && !FInputEnded) {
    if (!FInput->NextLine(FLine)) {
      // Asked only after NextLine has nothing more to give, so lines still buffered are used
      // before the input counts as ended.
      if (FInput->Ended()) {
        FInputEnded = true;
        break;
      }
      if (FInput->PartialSize() > MaxLine) {
        // No way to find the next line but to keep all of this one.
        Say(LineName(FLineNumber + 1) + " is too long for a record (more than " + std::to_string(MaxLine) +
            " bytes); nothing after it is sent");
        FInputEnded = true;
        FEndStatus = ceUsage;
        break;
      }
      if (!Readable(FInput->Fd())) return TNext::Waiting;
      if (!FInput->ReadMore()) {
        Say("cannot read " + (FOptions.ReplayFile == "-" ? std::string("the input") : FOptions.ReplayFile) + ": " +
            FInput->Error());
        // The continue below then leaves the loop through its condition, and what was read before
        // the error is still delivered.
        FInputEnded = true;
        FEndStatus = ceUsage;
      }
      continue;
    }
    // Counted before blank and bad lines are passed over, so the numbers in messages match the
    // lines of the input.
    ++FLineNumber;
    if (FLine.find_first_not_of(" \t\r") == std::string::npos) continue;
    TRecordedMessage record;
    std::string error;
    if (!ReadRecordLine(FLine, record, error)) {
      BadLine("is not a record: " + error);
      continue;
    }
    // A rejected record leaves FNext empty: the loop goes on to the next line, or stops if BadLine
    // ended the reading.
    if (Check(record)) FNext = std::move(record);
  }
  return FNext ? TNext::Ready : TNext::End;
}

void TCliReplay::Pump() {
  for (;;) {
    const TNext next = ReadNext();
    if (next == TNext::Waiting) {
      Wake(InputPoll);
      return;
    }
    if (next == TNext::End) break;
    TRecordedMessage &r = *FNext;

    // Due at the recorded distance from the first timed record.
    if (r.Time && FOptions.ReplaySpeed > 0) {
      // The steady clock keeps the spacing unaffected by changes to the system time.
      const auto now = std::chrono::steady_clock::now();
      if (!FFirstRecorded) {
        FFirstRecorded = r.Time;
        FFirstSent = now;
      }
      // A record older than the first timed one counts as distance zero and is due at once.
      // Otherwise, 10 s after the first at speed 2 means due 5 s after FFirstSent. Measuring from
      // the first record rather than the previous one keeps delays from adding up.
      const auto recorded = std::max(*r.Time - *FFirstRecorded, std::chrono::system_clock::duration::zero());
      const auto due =
          FFirstSent + std::chrono::duration_cast<std::chrono::steady_clock::duration>(recorded / FOptions.ReplaySpeed);
      if (now < due) {
        // Rounded up, so that the wake-up does not come just before the record is due and find it
        // still waiting.
        Wake(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        return;
      }
    }
    const uint8_t qos = FOptions.QosGiven ? FOptions.Qos : r.Qos;
    // BytesWritten and Delivered pump again.
    if (FClient->BytesToWrite() >= BacklogLimit) return;
    // QoS 0 messages are not acknowledged, so only the backlog holds them back.
    if (qos > 0 && FClient->InFlightCount() >= FWindow) return;

    const std::string &topic = FOptions.Topics.empty() ? r.Topic : FOptions.Topics[0];
    const bool retain = r.Retained || FOptions.Retain;
    if (!Version5() && !r.Properties.Empty() && !FPropertiesDropped) {
      FPropertiesDropped = true;
      Say(LineName(FLineNumber) + " has MQTT 5 properties, which are not sent below MQTT 5 (give -V 5)");
    }
    const auto q = static_cast<TMQTTQOSType>(qos);
    const TMQTTSendResult sent = Version5() ? FClient->Publish(topic, r.Payload, q, retain, r.Properties)
                                            : FClient->Publish(topic, r.Payload, q, retain);
    switch (sent.Status) {
      case TMQTTSendStatus::Ok: break;
      // The link went down; Offline ends the run.
      case TMQTTSendStatus::Offline: return;
      case TMQTTSendStatus::ReceiveMaximum:
        // With messages in flight, an acknowledgement will pump again and retry the held record.
        // With none, nothing would wake the run, so it ends with the error.
        if (FClient->InFlightCount() > 0) return;
        [[fallthrough]];
      default:
        Say(LineName(FLineNumber) + ": " + std::string(pelko::mqtt::StatusText(sent.Status)));
        Finish(ceFailure);
        return;
    }
    // ReadNext stops at the record it hands over, so FLineNumber is still the line of the message
    // just sent.
    if (qos > 0) FLineOf[sent.ID] = FLineNumber;
    FNext.reset();
  }
  // Everything published: done once nothing is left unacknowledged and every
  // byte has been handed to the system (BytesWritten pumps again).
  if (FClient->InFlightCount() == 0 && FClient->BytesToWrite() == 0) Finish(FEndStatus);
}
