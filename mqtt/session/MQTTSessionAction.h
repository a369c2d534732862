#pragma once

// What the session asks its driver to do, as values, in the order given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "MQTTLink.h"
#include "MQTTPackets.h"
#include "MQTTReasonCodes.h"
#include "MQTTStatus.h"

namespace pelko::mqtt {

// The session's one-shot timers; starting a pending one restarts it.
enum class TTimer : uint8_t {
  Connect = 1,  // the next attempt
  Ping = 2,     // nothing sent for 0.75 keep-alive periods
  Retry = 3,    // the retransmission tick, every 100 ms while online
  Watch = 4,    // nothing received for 1.5 keep-alive periods (KeepAliveWatch)
  Idle = 5,     // nothing received for 0.75 keep-alive periods
  ConnAck = 6   // the CONNECT's answer is late
};

// The broker's reason for an outcome (MQTT 5): its reason code, the packet
// it came in and its Reason String; code 0 and "" below version 5.
struct TReason {
  uint8_t Code = 0;
  TPacketType Packet = TPacketType::ConnAck;
  std::string String;
  // "Not authorized", "Session taken over", ...
  std::string Name() const { return std::string(ReasonCodeName(Code, Packet)); }
};

// I/O.
// One encoded packet: Size bytes at Offset of its step's Wire.
struct TWrite {
  size_t Offset = 0;
  size_t Size = 0;
};
struct TStartTimer {
  TTimer Timer;
  uint32_t PeriodMs;
};
struct TStopTimer {
  TTimer Timer;
};
struct TOpenLink {};   // start an attempt to the options' host and port
struct TCloseLink {};  // end the attempt or connection; its down report follows
struct TMonitor {
  std::string Line;
};

// A message for the application; its strings are handed on, not copied.
struct TDeliver {
  std::string Topic;
  std::string Payload;
  TQos Qos = TQos::AtMostOnce;
  bool Retain = false;
  uint16_t ID = 0;  // the packet identifier it came with; 0 at QoS 0 and for a local bounce
  std::shared_ptr<const TProperties> Properties{};  // MQTT 5; null when none came
};

// Outcomes.
struct TEnableChanged {};
struct TConnAckReceived {
  uint8_t Code = 0;
  bool SessionPresent = false;
  TReason Reason{};
};
struct TWentOnline {};
struct TWentOffline {
  bool Graceful = false;
  TReason Reason{};  // MQTT 5: the broker's DISCONNECT that ended the connection
};
struct TConnectFailed {
  TLinkError Cause = TLinkError::None;
  TMQTTStatus Status = TMQTTStatus::Closed;
  std::string Text;
  TReason Reason{};  // MQTT 5: a broker's DISCONNECT that ended the attempt
};
struct TDelivered {
  uint16_t ID = 0;
};
// A QoS 1 or 2 publish that ends undelivered (or a SUBSCRIBE or UNSUBSCRIBE
// left unanswered); its identifier is free again.
struct TGivenUp {
  uint16_t ID = 0;
  TReason Reason{};  // MQTT 5: the failure code of an acknowledgement
  TMQTTStatus Status = TMQTTStatus::NoAcknowledgement;
};
struct TSubscriptionOutcome {
  std::string Filter;
  bool Granted = false;
  TQos Qos = TQos::AtMostOnce;
  TReason Reason{};
};
struct TSubscriptionDowngrade {
  std::string Filter;
  TQos Requested = TQos::AtMostOnce;
  TQos Granted = TQos::AtMostOnce;
};
struct TAckMismatch {
  uint16_t ID = 0;
  TPacketType Received = TPacketType::Reserved15;
  TPacketType Awaited = TPacketType::Reserved15;
};
// Reason 0 keep-alive timeout, 1 retries exhausted, 2 held-bytes limit. Always
// the last action of its step: the driver answers with TSession::AnswerFailure
// whether the connection is to be closed, and the session goes on from there.
struct TFailure {
  int32_t Reason = 0;
};

// One filter of an UNSUBACK: removed, or (MQTT 5) a failure code.
struct TUnsubscriptionOutcome {
  std::string Filter;
  bool Removed = true;
  TReason Reason{};
};
// The broker sent DISCONNECT (MQTT 5); the connection is closing.
struct TBrokerDisconnect {
  TReason Reason{};
};

using TAction = std::variant<TWrite, TStartTimer, TStopTimer, TOpenLink, TCloseLink, TMonitor, TDeliver, TEnableChanged,
                             TConnAckReceived, TWentOnline, TWentOffline, TConnectFailed, TDelivered, TGivenUp,
                             TSubscriptionOutcome, TSubscriptionDowngrade, TAckMismatch, TFailure,
                             TUnsubscriptionOutcome, TBrokerDisconnect>;
using TActions = std::vector<TAction>;

// The position of the action T in TAction, for a switch over index().
template <class T, class TVariant = TAction>
struct TActionIndex;
template <class T, class... TAll>
struct TActionIndex<T, std::variant<TAll...>> {
  static constexpr size_t Value = [] {
    constexpr bool same[] = {std::is_same_v<T, TAll>...};
    size_t i = 0;
    while (!same[i]) ++i;
    return i;
  }();
};
template <class T>
constexpr size_t ActionIndex = TActionIndex<T>::Value;

// What one input to the session did, and the actions it asks for.
struct TStep {
  TMQTTStatus Status = TMQTTStatus::Ok;
  uint16_t ID = 0;    // the packet identifier used, when a packet was sent
  size_t Taken = 0;   // BytesReceived: how many of the bytes the step took
  bool More = false;  // work is left: once this step is carried out, TSession::Continue
  TActions Actions;
  std::string Wire;  // the packets of the step's writes, one after the other

  std::string_view Bytes(const TWrite &aWrite) const {
    return std::string_view(Wire).substr(aWrite.Offset, aWrite.Size);
  }
};

}  // namespace pelko::mqtt
