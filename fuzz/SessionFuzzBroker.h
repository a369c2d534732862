#pragma once

// The scripted broker of the session fuzzer. It answers what the session
// wrote (acknowledgements with the identifiers the session used), keeps its
// own session of messages sent to the client across connections or loses it
// (session present 1 or 0, identifiers then used afresh), and builds each of
// its turns from the fuzzer's input: mostly well-formed packets of the
// connection's version, sometimes damaged ones.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MQTTPackets.h"

namespace pelko::mqtt::fuzz {

class TFuzzBroker {
public:
  // A new connection: its CONNECT is still to be read.
  void LinkUp();
  // The connection ended: a clean session, or one of MQTT 5 without a
  // Session Expiry Interval, ends with it.
  void LinkDown();
  // A packet the session wrote.
  void Heard(const TPacket &aPacket);

  bool ConnAckDue() const { return FConnectRead && !FConnAckSent; }
  bool Owes() const { return !FOwed.empty(); }
  // The natural next packet: the CONNACK when due, else the oldest answer owed.
  void Advance(FuzzedDataProvider &anIn, std::string &aOut);
  // One to three packets of any kind, some damaged.
  void Turn(FuzzedDataProvider &anIn, std::string &aOut);

private:
  enum class TStage : uint8_t { AwaitingPubAck, AwaitingPubRec, AwaitingPubComp };
  // An answer the broker owes to a packet of the session's.
  struct TOwed {
    TPacketType Answer = TPacketType::PubAck;
    uint16_t ID = 0;
    size_t Filters = 0;
  };
  struct TSent {
    TStage Stage = TStage::AwaitingPubAck;
    TPublish Message;
  };

  void ConnAck(FuzzedDataProvider &anIn, std::string &aOut);
  void Answer(FuzzedDataProvider &anIn, size_t anIndex, std::string &aOut);
  void NewPublish(FuzzedDataProvider &anIn, std::string &aOut);
  void Append(const TPacket &aPacket, std::string &aOut) const;
  void Damage(FuzzedDataProvider &anIn, std::string &aOut, size_t aFrom) const;
  uint8_t AckCode(FuzzedDataProvider &anIn) const;
  TSent *Pick(FuzzedDataProvider &anIn, bool aReleasing);

  TProtocol FLevel = TProtocol::V311;
  bool FConnectRead = false;
  bool FConnAckSent = false;
  bool FClean = false;
  uint32_t FSessionExpiry = 0;
  uint32_t FClientMaximum = 0;  // the client's Maximum Packet Size
  bool FSessionExists = false;
  std::vector<TOwed> FOwed;
  std::map<uint16_t, TSent> FSent;  // QoS 1/2 messages to the client, in the broker's session
};

}  // namespace pelko::mqtt::fuzz
