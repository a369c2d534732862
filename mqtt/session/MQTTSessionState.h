#pragma once

// The named states of the session and of each message and subscription it
// tracks, and the one rule for what an acknowledgement does to an outbound
// exchange.

#include <cstdint>

#include "MQTTPackets.h"

namespace pelko::mqtt {

enum class TConnectionState : uint8_t {
  Down,             // no attempt and no connection (the connect timer may be pending)
  Connecting,       // the link is making an attempt
  AwaitingConnAck,  // CONNECT written, its CONNACK to come
  Online,           // CONNACK 0 received
  Closing           // the session asked the link to close; its down report is to come
};

// Where an outbound exchange stands: the acknowledgement it awaits next.
enum class TOutboundStage : uint8_t {
  AwaitingPubAck,   // a QoS 1 PUBLISH
  AwaitingPubRec,   // a QoS 2 PUBLISH
  AwaitingPubComp,  // a QoS 2 PUBLISH whose PUBREC came: its PUBREL is repeated
  AwaitingSubAck,
  AwaitingUnsubAck
};

// An inbound QoS 2 message held from its PUBLISH to its PUBREL.
enum class TInboundStage : uint8_t { AwaitingPubRel };

// Filters past this position of a SUBSCRIBE are not tracked to their SUBACK.
constexpr uint32_t LastTrackedPosition = 254;

enum class TSubscriptionState : uint8_t {
  Pending,    // sent in the SUBSCRIBE with its identifier, at its position; awaiting the SUBACK
  Untracked,  // recorded offline, or sent past the last tracked position: no SUBACK applies
  Granted     // the SUBACK granted its QoS
};

// What an acknowledgement does to an exchange at a stage.
enum class TAckEffect : uint8_t {
  Complete,        // the exchange is done: the record goes
  CompleteAsQos1,  // a QoS 2 PUBLISH acknowledged with PUBACK: done
  Recorded,        // PUBREC: now awaiting PUBCOMP, a PUBREL answers
  RecRepeated,     // PUBREC again: still awaiting PUBCOMP, a PUBREL answers again
  Mismatch         // not what the stage awaits: nothing changes
};

// The acknowledgement a stage awaits.
constexpr TPacketType AwaitedAck(TOutboundStage aStage) {
  switch (aStage) {
    case TOutboundStage::AwaitingPubAck: return TPacketType::PubAck;
    case TOutboundStage::AwaitingPubRec: return TPacketType::PubRec;
    case TOutboundStage::AwaitingPubComp: return TPacketType::PubComp;
    case TOutboundStage::AwaitingSubAck: return TPacketType::SubAck;
    case TOutboundStage::AwaitingUnsubAck: return TPacketType::UnsubAck;
  }
  return TPacketType::Reserved15;
}

// The one transition rule for acknowledgements.
constexpr TAckEffect AckEffect(TOutboundStage aStage, TPacketType anAck) {
  if (aStage == TOutboundStage::AwaitingPubRec && anAck == TPacketType::PubRec) return TAckEffect::Recorded;
  if (aStage == TOutboundStage::AwaitingPubRec && anAck == TPacketType::PubAck) return TAckEffect::CompleteAsQos1;
  if (aStage == TOutboundStage::AwaitingPubComp && anAck == TPacketType::PubRec) return TAckEffect::RecRepeated;
  return AwaitedAck(aStage) == anAck ? TAckEffect::Complete : TAckEffect::Mismatch;
}

// The stage after an acknowledgement that did not complete the exchange.
constexpr TOutboundStage StageAfter(TOutboundStage aStage, TAckEffect anEffect) {
  return anEffect == TAckEffect::Recorded || anEffect == TAckEffect::RecRepeated ? TOutboundStage::AwaitingPubComp
                                                                                 : aStage;
}

// Whether the record itself is sent again when due (else its PUBREL is).
constexpr bool ResendsItself(TOutboundStage aStage) { return aStage != TOutboundStage::AwaitingPubComp; }

// Whether the PUBLISH itself is what goes again when due.
constexpr bool ResendsPublish(TOutboundStage aStage) {
  return aStage == TOutboundStage::AwaitingPubAck || aStage == TOutboundStage::AwaitingPubRec;
}

// The packet a record at aStage holds (and sends again when due).
constexpr TPacketType HeldPacket(TOutboundStage aStage) {
  return aStage == TOutboundStage::AwaitingSubAck     ? TPacketType::Subscribe
         : aStage == TOutboundStage::AwaitingUnsubAck ? TPacketType::Unsubscribe
                                                      : TPacketType::Publish;
}

constexpr bool IsPublishStage(TOutboundStage aStage) {
  return aStage == TOutboundStage::AwaitingPubAck || aStage == TOutboundStage::AwaitingPubRec ||
         aStage == TOutboundStage::AwaitingPubComp;
}

}  // namespace pelko::mqtt
