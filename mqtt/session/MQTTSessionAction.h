#pragma once

// What the session asks its driver to do, as values, in the order given:
// I/O (write, start or stop a timer, open or close the link) and events for
// the caller, each of which carries all that is known of what happened, so
// that nobody reads the session back while an event is handed on.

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
constexpr TTimer FirstTimer = TTimer::Connect;
constexpr TTimer LastTimer = TTimer::ConnAck;
// The number a timer host knows the timer by.
constexpr uint32_t TimerID(TTimer aTimer) { return static_cast<uint32_t>(aTimer); }

// The broker's reason for an outcome (MQTT 5): its reason code, the packet
// it came in, its Reason String and the other properties of that packet;
// code 0, "" and no properties below version 5.
struct TReason {
  uint8_t Code = 0;
  TPacketType Packet = TPacketType::ConnAck;
  std::string String;
  std::shared_ptr<const TProperties> Properties{};  // null when the packet carried none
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

// Events.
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
// Reason 0 keep-alive timeout (Status KeepAliveTimeout), 1 retries exhausted
// (NoAcknowledgement), 2 held-bytes limit (HeldLimit). Always the last
// action of its step, whose Status it is: the session waits for
// TSession::AnswerFailure, whether the connection is to be closed.
struct TFailure {
  int32_t Reason = 0;
  TMQTTStatus Status = TMQTTStatus::NoAcknowledgement;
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

// What happened, for the caller.
using TEvent = std::variant<TMonitor, TDeliver, TEnableChanged, TConnAckReceived, TWentOnline, TWentOffline,
                            TConnectFailed, TDelivered, TGivenUp, TSubscriptionOutcome, TSubscriptionDowngrade,
                            TAckMismatch, TFailure, TUnsubscriptionOutcome, TBrokerDisconnect>;
// What the driver does: I/O, or hand an event on.
using TAction = std::variant<TWrite, TStartTimer, TStopTimer, TOpenLink, TCloseLink, TEvent>;
using TActions = std::vector<TAction>;

// The position of T in TVariant, for a switch over index().
template <class T, class TVariant>
struct TAlternativeIndex;
template <class T, class... TAll>
struct TAlternativeIndex<T, std::variant<TAll...>> {
  static constexpr size_t Value = [] {
    constexpr bool same[] = {std::is_same_v<T, TAll>...};
    size_t i = 0;
    while (i < sizeof...(TAll) && !same[i]) ++i;
    return i;
  }();
  static constexpr bool Holds = Value < sizeof...(TAll);
};
template <class T>
constexpr size_t ActionIndex = TAlternativeIndex<T, TAction>::Value;
template <class T>
constexpr size_t EventIndex = TAlternativeIndex<T, TEvent>::Value;
template <class T>
constexpr bool IsEvent = TAlternativeIndex<T, TEvent>::Holds;

// The I/O or the event T that anAction is, or null.
template <class T>
const T *ActionAs(const TAction &anAction) {
  if constexpr (IsEvent<T>) {
    const TEvent *event = std::get_if<TEvent>(&anAction);
    return event ? std::get_if<T>(event) : nullptr;
  } else {
    return std::get_if<T>(&anAction);
  }
}

// What one input to the session did, and the actions it asks for.
struct TStep {
  // What the input did; a step that ends at a TFailure has its status
  // (KeepAliveTimeout, NoAcknowledgement, HeldLimit) and AwaitsAnswer.
  TMQTTStatus Status = TMQTTStatus::Ok;
  uint16_t ID = 0;    // the packet identifier used, when a packet was sent
  size_t Taken = 0;   // BytesReceived: how many of the bytes the step took
  bool More = false;  // work is left: once this step is carried out, TSession::Continue
  // The session waits for TSession::AnswerFailure: the one point where the
  // driver decides whether a failure closes the connection.
  bool AwaitsAnswer = false;
  TActions Actions;
  std::string Wire;  // the packets of the step's writes, one after the other

  std::string_view Bytes(const TWrite &aWrite) const {
    return std::string_view(Wire).substr(aWrite.Offset, aWrite.Size);
  }
};

}  // namespace pelko::mqtt
