#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

class TestCertificates;

// Starts a private aedes (Node.js) on a free loopback port and stops it
// again. aedes and ws come from tests/support/aedes, installed by
// scripts/setup.sh.
//
// MQTT over TCP is always served on port(). MQTT over WebSocket can be
// served beside it on listeners of its own: plain (ws) on webSocketPort(),
// TLS (wss) on webSocketTlsPort(). A WebSocket upgrade must offer the
// subprotocol "mqtt" (HTTP 400 otherwise) and, with webSocketPath set, ask
// for that path (HTTP 404 otherwise). Only binary frames carry MQTT: a text
// frame closes the WebSocket with 1003. aedes writes a packet in several
// frames (its fixed header a byte a frame), as MQTT over WebSocket allows.
class AedesRunner {
public:
  struct Options {
    // A plain WebSocket listener.
    bool webSocket = false;
    // With a certificate (PEM), a TLS WebSocket listener.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    std::string tlsCaFile;
    // wss clients must present a certificate signed by tlsCaFile.
    bool tlsRequireCertificate = false;
    // Empty: every path is served.
    std::string webSocketPath;
  };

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

// Both WebSocket listeners, wss showing aServer's certificate from aCerts
// (aServer.crt and aServer.key, signed by ca.crt).
AedesRunner::Options WebSocketAedesOptions(const TestCertificates &aCerts, const std::string &aServer = "server",
                                           bool aRequireCertificate = false);
