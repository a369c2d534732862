#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include "CliInput.h"
#include "CliSession.h"

// pelko-mqtt pub: publishes one message (-m, -f, -n) or every line of stdin
// (-l), keeping at most --max-inflight QoS 1/2 messages unacknowledged and
// little more than a window of bytes queued in the link, and ends once
// everything has been handed to the system and acknowledged.
class TCliPub : public TCliSession {
  Q_OBJECT
public:
  explicit TCliPub(const TCliOptions &anOptions);

  // Reads the message of -f; false after saying why.
  bool Prepare();

protected:
  void Online() override;
  void Offline() override;
  void Delivered() override;
  void Interrupted(int aSignal) override;
  void BytesWritten() override;

private:
  // Publishes as much as the window allows; ends the run when all is done.
  void Pump();
  void SchedulePump();
  void InputReady();
  // False when the message was not sent; a run that cannot go on is ended.
  bool Publish(const std::string &aPayload);
  // True while the link still holds at least aLimit bytes; the stall timer
  // runs as long as bytes wait to be handed on.
  bool Backlogged(size_t aLimit);

  std::string FMessage;  // -m, -f, -n
  std::unique_ptr<TCliLineInput> FInput;
  std::unique_ptr<QSocketNotifier> FInputNotifier;
  std::string FLine;
  bool FHaveLine = false;
  uint64_t FLineNumber = 0;
  bool FSingleSent = false;
  bool FPumpQueued = false;
  size_t FMaxPayload;
  QTimer FStall;  // the broker has taken nothing for this long
};
