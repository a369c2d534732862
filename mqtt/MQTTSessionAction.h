#pragma once

// What the session asks its driver to do, as values, in the order given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MQTTLink.h"
#include "MQTTPackets.h"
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
};

// Outcomes.
struct TEnableChanged {};
struct TConnAckReceived {
  uint8_t Code = 0;
  bool SessionPresent = false;
};
struct TWentOnline {};
struct TWentOffline {
  bool Graceful = false;
};
struct TConnectFailed {
  TLinkError Cause = TLinkError::None;
  TMQTTStatus Status = TMQTTStatus::Closed;
  std::string Text;
};
struct TDelivered {
  uint16_t ID = 0;
};
struct TGivenUp {
  uint16_t ID = 0;
};
struct TSubscriptionOutcome {
  std::string Filter;
  bool Granted = false;
  TQos Qos = TQos::AtMostOnce;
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

using TAction = std::variant<TWrite, TStartTimer, TStopTimer, TOpenLink, TCloseLink, TMonitor, TDeliver, TEnableChanged,
                             TConnAckReceived, TWentOnline, TWentOffline, TConnectFailed, TDelivered, TGivenUp,
                             TSubscriptionOutcome, TSubscriptionDowngrade, TAckMismatch, TFailure>;
using TActions = std::vector<TAction>;

// What one input to the session did, and the actions it asks for.
struct TStep {
  TMQTTStatus Status = TMQTTStatus::Ok;
  uint16_t ID = 0;  // the packet identifier used, when a packet was sent
  TActions Actions;
  std::string Wire;  // the packets of the step's writes, one after the other

  std::string_view Bytes(const TWrite &aWrite) const {
    return std::string_view(Wire).substr(aWrite.Offset, aWrite.Size);
  }
};

}  // namespace pelko::mqtt
