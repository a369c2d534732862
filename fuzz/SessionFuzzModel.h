#pragma once

// The driver's bookkeeping in the session fuzzer: the link and the pending
// timers as a driver keeps them, what the broker sent on the connection (read
// as the session reads it) and what the session wrote, the publishes accepted
// and their outcomes. Every action of every step passes through Take, which
// checks the invariants against this bookkeeping and aborts with
// "fuzz invariant <name> broken: ..." (names listed in session_fuzzer.cpp).

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MQTTPacketDecoder.h"
#include "MQTTSession.h"

namespace pelko::mqtt::fuzz {

// Aborts naming the invariant, unless PELKO_FUZZ_SKIP (a comma-separated
// list of names) skips it.
void Broken(const char *aName, const std::string &aWhat);
// Whether PELKO_FUZZ_TRACE is set: each driver step is printed.
bool Tracing();
void Trace(const std::string &aLine);

// A packet of the broker's awaiting the session's answer; a QoS 2 PUBLISH
// with the bytes it takes to hold.
struct TArrival {
  uint16_t ID = 0;
  uint64_t Size = 0;
};

enum class TLinkStage : uint8_t {
  None,        // no attempt
  Connecting,  // TOpenLink carried out, LinkUp or a down report to come
  Up,          // LinkUp given
  Dropped,     // went down by itself; its down report is to come
  Closing      // TCloseLink carried out; its down report is to come
};

class TFuzzModel {
public:
  explicit TFuzzModel(const TSession &aSession) : FSession(aSession) {}

  // The driver's own moves.
  void LinkUpGiven(TProtocol aDecoderLevel, uint32_t aOurMaximumPacketSize);
  void LinkDropped() { FLink = TLinkStage::Dropped; }
  void LinkDownGiven() { FLink = TLinkStage::None; }
  void TimerFired(TTimer aTimer) { FPending.erase(aTimer); }
  // Bytes about to be handed to the session, read as its decoder reads them.
  void Mirror(std::string_view aBytes);
  // A publish at QoS 1 or 2 the session took, with its identifier.
  void Accepted(uint16_t anID) { FOpen.insert(anID); }
  void Drain(size_t aBytes) { FBacklog -= std::min(FBacklog, aBytes); }

  // One action of a step being carried out: checked and booked. A write's
  // packet is returned for the broker.
  std::optional<TPacket> Take(const TStep &aStep, const TAction &anAction);
  // After the last action of a step.
  void StepDone();
  // At the end of the input.
  void RunDone() const;

  TLinkStage Link() const { return FLink; }
  bool LinkAlive() const { return FLink == TLinkStage::Up; }
  const std::set<TTimer> &Pending() const { return FPending; }
  bool FailurePending() const { return FFailure; }
  void FailureAnswered() { FFailure = false; }
  size_t Backlog() const { return FBacklog; }

private:
  void Heard(const TEvent &anEvent);

  // An outbound PUBLISH, SUBSCRIBE or UNSUBSCRIBE written and not yet ended.
  struct TFlight {
    TPacketType Type = TPacketType::Publish;
    TPublish Message;                  // a PUBLISH's topic, payload, QoS and retain flag
    std::vector<std::string> Filters;  // a SUBSCRIBE's or UNSUBSCRIBE's
    uint64_t Seq = 0;                  // the order of first writing
  };
  // A QoS 2 message the broker sent under an identifier in its current session.
  struct TInstance {
    std::string Topic;
    std::string Payload;
    bool Delivered = false;
    uint64_t Connection = 0;  // sent on this connection,
    uint64_t At = 0;          // as its At-th packet
  };
  // One link from LinkUp to its down report.
  struct TConnection {
    TProtocol Level = TProtocol::V311;  // from its CONNECT
    size_t Writes = 0;
    bool DisconnectWritten = false;
    bool CloseCarried = false;
    uint64_t Mirrored = 0;                               // packets the broker sent on it
    std::deque<std::pair<TConnAck, uint64_t>> ConnAcks;  // sent (as packet n), not yet taken by the session
    std::optional<TConnAck> ConnAck;                     // the last accepting CONNACK the session took
    uint32_t MaximumPacketSize = 0;
    uint32_t ReceiveMaximum = 65535;
    std::set<uint16_t> PublishedHere;      // QoS 1/2 PUBLISH identifiers written here, not yet ended
    std::map<uint16_t, uint32_t> Resends;  // copies of each PUBLISH sent again on this connection
    // Arrivals awaiting their answer, in order; those passed over.
    std::deque<TArrival> Qos1Arrivals, Qos2Arrivals, RecArrivals;
    std::set<uint16_t> Qos1Skipped, Qos2Skipped, RecSkipped;
    std::set<uint16_t> SubAcked;  // identifiers of SUBACKs and UNSUBACKs the broker sent
    TPacketDecoder Mirror;
    TDecoded Decoded;
  };

  void Write(std::string_view aBytes);
  void WroteOutbound(const TPacket &aPacket, bool aDup, std::string_view aBytes);
  void FreeAcknowledged(uint16_t anID);
  void Resent(uint16_t anID, const TFlight &aFlight);
  void Ended(uint16_t anID, bool aDelivered);
  void DeliveredQos2(const TDeliver &aMessage);
  void Mirrored(const TPacket &aPacket);
  void ConnAckTaken();

  const TSession &FSession;
  TLinkStage FLink = TLinkStage::None;
  std::set<TTimer> FPending;
  bool FFailure = false;
  size_t FBacklog = 0;
  TConnection FConn;
  uint64_t FConnections = 0;
  uint64_t FSeq = 0;
  std::map<uint16_t, TFlight> FFlight;
  std::set<uint16_t> FOpen;  // accepted QoS 1/2 publishes without an outcome
  std::map<uint16_t, std::vector<TInstance>> FInstances;
};

// Where the driver tells the session how many written bytes the link has not
// yet handed to the system. TSession::SetLinkBacklog is still to come: until
// then this does nothing.
void TellLinkBacklog(TSession &aSession, size_t aBytesNotYetHandedToTheSystem);

}  // namespace pelko::mqtt::fuzz
