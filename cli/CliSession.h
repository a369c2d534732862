#pragma once

// What sub and pub share: a client set up from the options, the connect
// timeout, the monitor lines, refusal and failure, signals, and an orderly
// end (DISCONNECT, then exit with a status).

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "CliOptions.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "CliTimer.h"
#include "uMQTTComps.h"

class TCliSession {
public:
  explicit TCliSession(const TCliOptions &anOptions);
  virtual ~TCliSession();
  TCliSession(const TCliSession &) = delete;
  TCliSession &operator=(const TCliSession &) = delete;

  // Switches the client on; Run then runs the event loop until Finish has
  // switched it off again, and returns the status.
  void Start();
  int Run();

protected:
  // A message of the tool itself on stderr, "pelko-mqtt: " in front.
  static void Say(const std::string &aText);
  // The broker's reason (MQTT 5) as ": Not authorized (0x87): its reason
  // string"; "" when it gave none.
  static std::string ReasonText(const TMQTTReason &aReason);
  bool Version5() const { return FOptions.Protocol == TMQTTProtocol::V5; }
  // Ends the run with aStatus (only the first call counts): switches the
  // client off after the current event has been handled, waits for the
  // DISCONNECT to leave, then leaves the event loop.
  void Finish(int aStatus);
  bool Finishing() const { return FFinishing; }
  // Calls aThen on the event loop once the current event has been handled.
  void Post(std::function<void()> aThen);
  // Calls aThen once, aDelay from now, from the event loop.
  void After(std::chrono::milliseconds aDelay, std::function<void()> aThen);
  boost::asio::io_context &Context() { return FContext; }

  // The hooks below are called from the client's events while not finishing.
  // aConnAck: the properties of the CONNACK that accepted the connection
  // (empty below version 5).
  virtual void Online(const pelko::mqtt::TProperties &aConnAck) = 0;
  // The connection ended; the client reconnects by itself.
  virtual void Offline() {}
  // aProperties: the message's MQTT 5 properties (empty when none came).
  virtual void Message(const pelko::mqtt::TDeliver &aMessage, const pelko::mqtt::TProperties &aProperties) {
    (void)aMessage, (void)aProperties;
  }
  // A message of ours has been acknowledged (PUBACK, PUBCOMP).
  virtual void Delivered(uint16_t anID) { (void)anID; }
  // The broker refused a message of ours (MQTT 5: a failure code in its
  // PUBACK, PUBREC or PUBCOMP), for aReason.
  virtual void Refused(uint16_t anID, const TMQTTReason &aReason) { (void)anID, (void)aReason; }
  // One filter of a SUBACK, and of an UNSUBACK.
  virtual void Subscription(const pelko::mqtt::TSubscriptionOutcome &anOutcome) { (void)anOutcome; }
  virtual void Unsubscription(const pelko::mqtt::TUnsubscriptionOutcome &anOutcome) { (void)anOutcome; }
  virtual void Interrupted(int aSignal) = 0;
  // The link handed queued bytes to the system; not called once finishing.
  virtual void BytesWritten() {}

  const TCliOptions &FOptions;
  // Before everything that waits on it, so that it goes last.
  boost::asio::io_context FContext{1};
  std::unique_ptr<TMQTTClient> FClient;
  TCliSignals FSignals;

private:
  // Every event of the client, handed to the handler of its kind.
  void Handle(const TMQTTEvent &anEvent);
  void ConnAck(const pelko::mqtt::TConnAckReceived &aConnAck);
  void BrokerDisconnect(const pelko::mqtt::TBrokerDisconnect &aDisconnect);
  void GivenUp(const pelko::mqtt::TGivenUp &aGivenUp);
  void ConnectFailed(const pelko::mqtt::TConnectFailed &aFailure);
  void WentOnline();
  void WentOffline();
  void Deliver(const pelko::mqtt::TDeliver &aMessage);

  // The broker as messages name it: host and port (and the WebSocket path).
  std::string Where() const;
  void ConnectTimedOut();
  void SwitchOff();
  // Leaves once the switch-off is complete and nothing is left queued.
  void TryLeave();
  // Leaves now; a success with bytes left unsent becomes a failure.
  void Leave();

  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> FKeepRunning;
  TCliTimer FConnectTimer;
  TCliTimer FLeaveGuard;
  std::string FLastFailure;  // why the last attempt failed, in words
  // The properties of the last CONNACK (null when it had none).
  std::shared_ptr<const pelko::mqtt::TProperties> FConnAckProperties;
  bool FFinishing = false;
  bool FSwitchedOff = false;
  bool FAwaitOffline = false;  // switched off while online: OnOffline follows
  uint64_t FCutBefore = 0;     // the link's BytesCut at the switch-off
  bool FLeft = false;
  int FStatus = ceSuccess;
};
