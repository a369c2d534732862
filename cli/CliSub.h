#pragma once

#include "CliSession.h"

// pelko-mqtt sub: subscribes each time the client comes online and writes
// every delivered message to stdout.
class TCliSub : public TCliSession {
  Q_OBJECT
public:
  TCliSub(const TCliOptions &anOptions, TCliOutput &anOutput);

protected:
  void Online() override;
  void Message(const std::string &aTopic, const std::string &aPayload, TMQTTQOSType aQos, bool aRetained,
               uint16_t anID) override;
  void Interrupted(int aSignal) override;

private:
  void Flush();

  TCliOutput &FOutput;
  std::string FLine;  // a message laid out by -F
  TTaggedTextList FFilters;
  QTimer FWait;
  uint64_t FReceived = 0;
  bool FFlushQueued = false;
};
