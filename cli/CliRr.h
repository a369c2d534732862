#pragma once

#include <string>

#include "CliSession.h"

// pelko-mqtt rr: subscribes to the response topic (-e), publishes the
// request to -t with that Response Topic and a Correlation Data of its own
// (or the one -D publish correlation-data gives), writes the first message
// on the response topic whose correlation data matches as sub writes it
// (-F, -v, -N; -R passes over retained ones), and ends (status 0). -W
// bounds the wait, connecting included (status 27).
class TCliRr : public TCliSession {
public:
  TCliRr(const TCliOptions &anOptions, TCliOutput &anOutput);

  // Reads the request of -f, -s or -l; false after saying why.
  bool Prepare();

protected:
  void Online(const pelko::mqtt::TProperties &aConnAck) override;
  void Offline() override;
  void Message(const pelko::mqtt::TDeliver &aMessage, const pelko::mqtt::TProperties &aProperties) override;
  void Refused(uint16_t anID, const TMQTTReason &aReason) override;
  void Subscription(const pelko::mqtt::TSubscriptionOutcome &anOutcome) override;
  void Interrupted(int aSignal) override;

private:
  void SendRequest();

  TCliOutput &FOutput;
  std::string FRequest;
  pelko::mqtt::TProperties FRequestProperties;
  bool FRequestSent = false;
};
