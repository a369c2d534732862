#pragma once

// The 32-bit tag of a Subscriptions entry, packed as the list keeps it:
// bits 0-7 the QoS (requested, then granted), bits 8-15 the filter's
// position in its SUBSCRIBE or 255 once granted, bits 16-31 the SUBSCRIBE's
// identifier or 0 once granted. Named views over those fields.

#include <cstdint>

#include "MQTTSessionState.h"
#include "uMQTT.h"

enum class TMQTTSubscriptionStage : uint8_t {
  Pending,    // sent in the SUBSCRIBE with ID(), at Position(); awaiting its SUBACK
  Untracked,  // sent at a position past pelko::mqtt::LastTrackedPosition: no SUBACK applies
  Granted     // the SUBACK granted Qos()
};

namespace SubscriptionTag {

constexpr uint32_t GrantedPosition = 255;
using pelko::mqtt::LastTrackedPosition;

constexpr uint16_t ID(uint32_t aTag) { return static_cast<uint16_t>(aTag >> 16); }
constexpr uint32_t Position(uint32_t aTag) { return (aTag >> 8) & 0xFFu; }
// The two low bits: what AutoSubscribe asks for again.
constexpr TMQTTQOSType Qos(uint32_t aTag) { return static_cast<TMQTTQOSType>(aTag & 3u); }

constexpr TMQTTSubscriptionStage Stage(uint32_t aTag) {
  return ID(aTag) != 0                       ? TMQTTSubscriptionStage::Pending
         : Position(aTag) == GrantedPosition ? TMQTTSubscriptionStage::Granted
                                             : TMQTTSubscriptionStage::Untracked;
}

// The tag of a filter at aPosition of the SUBSCRIBE anID: Pending, or
// Untracked past LastTrackedPosition.
constexpr uint32_t Sent(uint16_t anID, uint32_t aPosition, uint32_t aQos) {
  return aPosition <= LastTrackedPosition ? (static_cast<uint32_t>(anID) << 16) + (aPosition << 8) + aQos : aQos;
}
// A filter recorded offline, for AutoSubscribe to ask for (Untracked).
constexpr uint32_t Recorded(uint32_t aQos) { return aQos & 3u; }
constexpr uint32_t Granted(uint32_t aQos) { return (GrantedPosition << 8) + (aQos & 3u); }

// Whether aTag waits for the SUBACK of anID at aPosition.
constexpr bool AwaitsSubAck(uint32_t aTag, uint16_t anID, uint32_t aPosition) {
  return anID != 0 && ID(aTag) == anID && Position(aTag) == aPosition;
}

}  // namespace SubscriptionTag
