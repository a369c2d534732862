#pragma once

#include <QSocketNotifier>

#include <memory>

#include "CliInput.h"
#include "CliSession.h"

// pelko-mqtt pub: publishes one message (-m, -f, -n) or every line of stdin
// (-l), keeping at most --max-inflight QoS 1/2 messages unacknowledged, and
// ends once everything has been written and acknowledged.
class TCliPub : public TCliSession {
  Q_OBJECT
public:
  explicit TCliPub(const TCliOptions &anOptions);

  // Reads the message of -f; false after saying why.
  bool Prepare();

protected:
  void Online() override;
  void Offline() override;
  void Monitor(const std::string &aLine) override;
  void Interrupted(int aSignal) override;

private:
  // Publishes as much as the window allows; ends the run when all is done.
  void Pump();
  void SchedulePump();
  void InputReady();
  void Publish(const std::string &aPayload);

  std::string FMessage;  // -m, -f, -n
  std::unique_ptr<TCliLineInput> FInput;
  std::unique_ptr<QSocketNotifier> FInputNotifier;
  std::string FLine;
  bool FHaveLine = false;
  uint64_t FLineNumber = 0;
  bool FSingleSent = false;
  bool FPumpQueued = false;
  size_t FMaxPayload;
};
