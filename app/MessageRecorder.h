#pragma once

// Records arriving messages to a file, one JSON line each as `pelko-mqtt sub
// -F %j` writes it, whatever the log shows of them. Each line goes to the
// system as the message arrives, so a crash of the program loses nothing
// recorded; a write that fails, or a file that was removed, stops the
// recording.

#include <cstdint>
#include <string>

#include "RecordLine.h"

class TMessageRecorder {
public:
  TMessageRecorder() = default;
  ~TMessageRecorder();
  TMessageRecorder(const TMessageRecorder &) = delete;
  TMessageRecorder &operator=(const TMessageRecorder &) = delete;

  // Appends to aFileName (created if need be); false with the reason in anError.
  bool Start(const std::string &aFileName, std::string &anError);
  // Appends aMessage. False when it could not be written: the recording has
  // then stopped and Error() says why.
  bool Record(const TRecordMessage &aMessage);
  // Stops (when recording) and closes the file.
  void Stop();

  bool Recording() const { return FFd >= 0; }
  const std::string &FileName() const { return FFileName; }
  // Messages written since Start.
  uint64_t Count() const { return FCount; }
  // Why the last Start or Record failed.
  const std::string &Error() const { return FError; }

private:
  int FFd = -1;
  std::string FFileName;
  std::string FLine;
  uint64_t FCount = 0;
  std::string FError;
};
