#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TestCertificates;

// The MQTT over WebSocket listeners of a test broker on 127.0.0.1, served
// with the npm ws package (tests/support/aedes/websocket.js): plain (ws)
// and TLS (wss). An upgrade must offer the subprotocol "mqtt" (HTTP 400
// otherwise) and, with webSocketPath set, ask for that path (HTTP 404
// otherwise). Only binary frames carry MQTT: a text frame closes the
// WebSocket with 1003.
struct WebSocketListeners {
  // A plain listener.
  bool webSocket = false;
  // With a certificate (PEM), a TLS listener.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  std::string tlsCaFile;
  // wss clients must present a certificate signed by tlsCaFile.
  bool tlsRequireCertificate = false;
  // Empty: every path is served.
  std::string webSocketPath;

  bool tls() const { return !tlsCertFile.empty(); }
  bool any() const { return webSocket || tls(); }
  // The scripts' options for these listeners on aWsPort and aWssPort.
  std::vector<std::string> arguments(uint16_t aWsPort, uint16_t aWssPort) const;
};

// Both listeners, wss showing aServer's certificate from aCerts (aServer.crt
// and aServer.key, signed by ca.crt).
WebSocketListeners BothWebSocketListeners(const TestCertificates &aCerts, const std::string &aServer = "server",
                                          bool aRequireCertificate = false);

// The folder of the Node.js test brokers and their modules.
const std::string &NodeBrokerFolder();
// aModule is installed there (scripts/setup.sh installs them).
bool NodeModuleInstalled(const std::string &aModule);
