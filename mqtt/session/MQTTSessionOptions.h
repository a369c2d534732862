#pragma once

// The settings a session works with. The driver may change them at any time;
// each takes effect where the session next reads it (the CONNECT's fields at
// the next connection, the keep-alive at the next write, ...).

#include <cstdint>
#include <optional>
#include <string>

#include "MQTTPackets.h"

namespace pelko::mqtt {

struct TSessionOptions {
  std::string Host;
  int32_t Port = 1883;
  std::string ClientID;  // the CONNECT's; the driver fills in a made-up one
  std::string UserName;  // empty: none
  std::string Password;  // empty: none
  std::optional<TWill> Will;
  uint16_t KeepAlive = 10;  // seconds; 0: no ping
  bool Clean = false;
  bool Broker = false;  // CONNECT as packet type 0
  TProtocol Protocol = TProtocol::V31;
  uint16_t RetryTime = 60;  // ticks of 100 ms before a packet is sent again
  uint16_t MaxRetries = 8;
  bool KeepAliveWatch = false;
  uint32_t ConnAckTimeout = 10;  // seconds; 0: as long as the link stays up
  uint64_t MaxHeldBytes = uint64_t{64} << 20;
  bool AutoSubscribe = false;
  bool LocalBounce = false;
  uint32_t FirstAttemptDelay = 100;  // milliseconds
  bool MonitorLines = true;          // false: no TMonitor actions (nobody reads them)
  // MQTT 5. The CONNECT's properties (Topic Alias Maximum is never sent), the
  // will's, and the reason code and properties of the DISCONNECT sent on switching off.
  TProperties ConnectProperties;
  TProperties WillProperties;
  uint8_t DisconnectCode = 0;
  TProperties DisconnectProperties;
};

}  // namespace pelko::mqtt
