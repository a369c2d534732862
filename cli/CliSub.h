#pragma once

#include "CliSession.h"

// pelko-mqtt sub: subscribes each time the client comes online (having
// removed the filters of -U first) and writes every delivered message to
// stdout. A filter the broker refuses is named on stderr; when it refuses
// every one the run ends with status 4.
class TCliSub : public TCliSession {
public:
  TCliSub(const TCliOptions &anOptions, TCliOutput &anOutput);

protected:
  void Online(const pelko::mqtt::TProperties &aConnAck) override;
  void Message(const pelko::mqtt::TDeliver &aMessage, const pelko::mqtt::TProperties &aProperties) override;
  void Subscription(const pelko::mqtt::TSubscriptionOutcome &anOutcome) override;
  void Unsubscription(const pelko::mqtt::TUnsubscriptionOutcome &anOutcome) override;
  void Interrupted(int aSignal) override;

private:
  void Flush();

  TCliOutput &FOutput;
  std::string FLine;  // a message laid out by -F
  TTaggedTextList FFilters;
  TTaggedTextList FRemoved;  // -U
  size_t FAnswered = 0;      // filters of this connection's SUBSCRIBE answered
  size_t FGranted = 0;
  TCliTimer FWait;
  uint64_t FReceived = 0;
  bool FFlushQueued = false;
};
