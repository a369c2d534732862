#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

#include "WebSocketListeners.h"

// Starts a private aedes (Node.js) on a free loopback port and stops it
// again. aedes and ws come from tests/support/aedes, installed by
// scripts/setup.sh.
//
// MQTT over TCP is always served on port(). MQTT over WebSocket can be
// served beside it on listeners of its own (see WebSocketListeners): plain
// (ws) on webSocketPort(), TLS (wss) on webSocketTlsPort(). aedes writes a
// packet in several frames (its fixed header a byte a frame), as MQTT over
// WebSocket allows. aedes speaks MQTT 3.1 and 3.1.1 only: a version-5
// CONNECT gets CONNACK 1 (unacceptable protocol version).
class AedesRunner {
public:
  using Options = WebSocketListeners;

  AedesRunner();
  explicit AedesRunner(Options options);
  ~AedesRunner();
  AedesRunner(const AedesRunner &) = delete;
  AedesRunner &operator=(const AedesRunner &) = delete;

  // Starts the broker and waits until every listener accepts connections. The
  // first start picks free ports; later starts reuse them. False with error()
  // on failure.
  bool start();
  // SIGTERM and wait.
  void stop();

  bool running() const { return FPid > 0; }
  uint16_t port() const { return FPort; }
  // 0 when that listener is off.
  uint16_t webSocketPort() const { return FWsPort; }
  uint16_t webSocketTlsPort() const { return FWssPort; }
  const std::string &error() const { return FError; }

private:
  Options FOptions;
  std::string FError;
  uint16_t FPort = 0;
  uint16_t FWsPort = 0;
  uint16_t FWssPort = 0;
  pid_t FPid = -1;
};
