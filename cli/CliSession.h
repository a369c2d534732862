#pragma once

// What sub and pub share: a client set up from the options, the connect
// timeout, the monitor lines, refusal and failure, signals, and an orderly
// end (DISCONNECT, then exit with a status).

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "CliOptions.h"
#include "CliOutput.h"
#include "CliSignals.h"
#include "uMQTTComps.h"

class TCliSession : public QObject {
  Q_OBJECT
public:
  explicit TCliSession(const TCliOptions &anOptions);
  ~TCliSession() override;

  // Switches the client on; the event loop then runs until Finish has
  // switched it off again and left the loop with the status.
  void Start();

protected:
  // A message of the tool itself on stderr, "pelko-mqtt: " in front.
  static void Say(const std::string &aText);
  // While an event of the client runs: the broker's reason for it (MQTT 5),
  // as ": Not authorized (0x87): its reason string"; "" when it gave none.
  std::string ReasonText() const;
  bool Version5() const { return FOptions.Protocol == TMQTTProtocol::V5; }
  // Ends the run with aStatus (only the first call counts): switches the
  // client off after the current event has been handled, waits for the
  // DISCONNECT to leave, then leaves the event loop.
  void Finish(int aStatus);
  bool Finishing() const { return FFinishing; }
  // Calls aThen once, aDelay from now, from the event loop.
  void After(std::chrono::milliseconds aDelay, std::function<void()> aThen);

  virtual void Online() = 0;
  // The connection ended while not finishing; the client reconnects by itself.
  virtual void Offline() {}
  // aID: the packet identifier it came with (0 at QoS 0); aProperties: its
  // MQTT 5 properties (empty below version 5).
  virtual void Message(const std::string &aTopic, const std::string &aPayload, TMQTTQOSType aQos, bool aRetained,
                       uint16_t anID, const pelko::mqtt::TProperties &aProperties) {
    (void)aTopic, (void)aPayload, (void)aQos, (void)aRetained, (void)anID, (void)aProperties;
  }
  // A message of ours has been acknowledged (PUBACK, PUBCOMP).
  virtual void Delivered(uint16_t anID) { (void)anID; }
  // The broker refused a message of ours (MQTT 5: a failure code in its
  // PUBACK, PUBREC or PUBCOMP); ReasonText says why.
  virtual void Refused(uint16_t anID) { (void)anID; }
  virtual void Interrupted(int aSignal) = 0;
  // The link handed queued bytes to the system; not called once finishing.
  virtual void BytesWritten() {}

  const TCliOptions &FOptions;
  std::unique_ptr<TMQTTClient> FClient;
  TCliSignals FSignals;

private:
  // The broker as messages name it: host and port (and the WebSocket path).
  std::string Where() const;
  void SwitchOff();
  // Leaves once the switch-off is complete and nothing is left queued.
  void TryLeave();
  // Leaves now; a success with bytes left unsent becomes a failure.
  void Leave();

  QTimer FConnectTimer;
  QTimer FLeaveGuard;
  std::string FLastFailure;  // why the last attempt failed, in words
  bool FFinishing = false;
  bool FSwitchedOff = false;
  bool FAwaitOffline = false;  // switched off while online: OnOffline follows
  uint64_t FCutBefore = 0;     // the link's BytesCut at the switch-off
  bool FLeft = false;
  int FStatus = ceSuccess;
};
