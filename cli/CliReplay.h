#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CliInput.h"
#include "CliSession.h"
#include "RecordRead.h"

// pelko-mqtt pub --replay FILE: publishes the records of FILE (as sub -F %j
// or the window's recording writes them; "-": stdin) in order, spaced as
// they were recorded (--replay-speed times faster; 0: at once), with their
// topic, payload, QoS, retain flag and MQTT 5 properties; -t, -q and -r
// override. A line that is no record ends the reading (status 1 once the
// messages before it are delivered) unless --replay-skip-bad; blank lines
// are passed over. The window of unacknowledged messages and the link's
// backlog hold publishing back as with -l.
class TCliReplay : public TCliSession {
public:
  explicit TCliReplay(const TCliOptions &anOptions);
  ~TCliReplay() override;

  // Opens the file; false after saying why.
  bool Prepare();

protected:
  void Online(const pelko::mqtt::TProperties &aConnAck) override;
  void Offline() override;
  void Delivered(uint16_t anID) override;
  void Refused(uint16_t anID, const TMQTTReason &aReason) override;
  void Interrupted(int aSignal) override;
  void BytesWritten() override;

private:
  enum class TNext { Ready, Waiting, End };

  // Publishes what is due and what the window allows; ends the run when all is done.
  void Pump();
  void SchedulePump();
  // Pumps again after aDelay (one wake-up at a time).
  void Wake(std::chrono::milliseconds aDelay);
  // Fills FNext from the input.
  TNext ReadNext();
  // False when the record cannot be sent as it stands (said, and skipped or the reading ended).
  bool Check(const TRecordedMessage &aRecord);
  void BadLine(const std::string &aWhy);
  std::string LineName(uint64_t aLine) const;

  std::unique_ptr<TCliLineInput> FInput;
  bool FOwnFd = false;
  std::string FLine;
  uint64_t FLineNumber = 0;
  std::optional<TRecordedMessage> FNext;
  bool FInputEnded = false;  // at the end, or stopped at a bad line
  int FEndStatus = ceSuccess;
  // The spacing: the first timed record's time and when it went out.
  std::optional<std::chrono::system_clock::time_point> FFirstRecorded;
  std::chrono::steady_clock::time_point FFirstSent;
  unsigned FWindow;
  std::map<uint16_t, uint64_t> FLineOf;  // the line of each message in flight
  bool FPumpQueued = false;
  bool FWakeArmed = false;
  bool FPropertiesDropped = false;
};
