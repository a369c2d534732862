#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

#include "WebSocketListeners.h"

// MQTT over WebSocket in front of a broker that speaks MQTT over TCP only
// (Debian's mosquitto has no WebSocket listener): each WebSocket is joined to
// a TCP connection of its own to 127.0.0.1:aTargetPort, bytes as they come,
// both ways. The broker sees the bridge's connections from the loopback.
// Runs tests/support/aedes/bridge.js on free loopback ports.
class WebSocketBridge {
public:
  WebSocketBridge(uint16_t aTargetPort, WebSocketListeners aListeners);
  ~WebSocketBridge();
  WebSocketBridge(const WebSocketBridge &) = delete;
  WebSocketBridge &operator=(const WebSocketBridge &) = delete;

  // Starts the bridge and waits until every listener accepts connections.
  // False with error() on failure (also without a listener).
  bool start();
  // SIGTERM and wait.
  void stop();

  bool running() const { return FPid > 0; }
  // 0 when that listener is off.
  uint16_t webSocketPort() const { return FWsPort; }
  uint16_t webSocketTlsPort() const { return FWssPort; }
  const std::string &error() const { return FError; }

private:
  WebSocketListeners FListeners;
  uint16_t FTargetPort;
  std::string FError;
  uint16_t FWsPort = 0;
  uint16_t FWssPort = 0;
  pid_t FPid = -1;
};
