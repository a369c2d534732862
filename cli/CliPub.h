#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>

#include <map>
#include <memory>

#include "CliInput.h"
#include "CliSession.h"

// pelko-mqtt pub: publishes one message (-m, -f, -n) or every line of stdin
// (-l), keeping at most --max-inflight QoS 1/2 messages unacknowledged (at
// MQTT 5 no more than the broker's receive maximum) and little more than a
// window of bytes queued in the link, and ends once everything has been
// handed to the system and acknowledged. A message the broker refuses (MQTT
// 5) is named on stderr; the rest go on, and the run ends with status 4.
class TCliPub : public TCliSession {
public:
  explicit TCliPub(const TCliOptions &anOptions);
  ~TCliPub() override;

  // Reads the message of -f; false after saying why.
  bool Prepare();

protected:
  void Online(const pelko::mqtt::TProperties &aConnAck) override;
  void Offline() override;
  void Delivered(uint16_t anID) override;
  void Refused(uint16_t anID, const TMQTTReason &aReason) override;
  void Interrupted(int aSignal) override;
  void BytesWritten() override;

private:
  // Publishes as much as the window allows; ends the run when all is done.
  void Pump();
  void SchedulePump();
  // InputReady follows once stdin can be read.
  void AwaitInput();
  void InputReady();
  // False when the message was not sent; a run that cannot go on is ended.
  bool Publish(const std::string &aPayload);
  // True while the link still holds at least aLimit bytes; the stall timer
  // runs as long as bytes wait to be handed on.
  bool Backlogged(size_t aLimit);

  std::string FMessage;  // -m, -f, -n
  std::unique_ptr<TCliLineInput> FInput;
  // A copy of stdin's descriptor to wait on (closing it leaves stdin open).
  std::unique_ptr<boost::asio::posix::stream_descriptor> FInputWatch;
  bool FAwaitingInput = false;
  std::string FLine;
  bool FHaveLine = false;
  uint64_t FLineNumber = 0;
  bool FSingleSent = false;
  bool FPumpQueued = false;
  size_t FMaxPayload;
  unsigned FWindow;                      // QoS 1/2 messages unacknowledged at most
  std::map<uint16_t, uint64_t> FLineOf;  // -l: the input line of each message in flight
  bool FRefused = false;
  TCliTimer FStall;  // the broker has taken nothing for this long
};
