#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

class TestCertificates;

// Starts a private RabbitMQ node with its MQTT plugin (MQTT 3.1 and 3.1.1,
// at most QoS 1) and stops it again. Everything is its own: a temporary
// folder for config, data, logs and Erlang cookie, a unique node name, the
// MQTT listener, the distribution port and an epmd on free loopback ports.
// The AMQP listener is off, so a system-wide RabbitMQ never clashes with it.
// Anonymous MQTT logins map to a user made at first start with a random
// password. A start takes 15-30 s (more on a busy machine): share one node
// between tests.
//
// MQTT over TCP is always served on port(). The rabbitmq_web_mqtt plugin can
// serve MQTT over WebSocket beside it on listeners of its own: plain (ws) on
// webSocketPort(), TLS (wss) on webSocketTlsPort(), both on one path. It
// takes any subprotocol or none, sends a packet a frame, closes on a text
// frame (1000), and answers another path with HTTP 404 on a connection it
// keeps open.
class RabbitRunner {
public:
  struct Options {
    // A plain WebSocket listener.
    bool webSocket = false;
    // With a certificate (PEM), a TLS WebSocket listener.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    std::string tlsCaFile;
    // RabbitMQ's own default path.
    std::string webSocketPath = "/ws";
  };

  RabbitRunner();
  explicit RabbitRunner(Options options);
  ~RabbitRunner();
  RabbitRunner(const RabbitRunner &) = delete;
  RabbitRunner &operator=(const RabbitRunner &) = delete;

  // Starts the node and waits until its MQTT listener accepts connections.
  // False with error() (ending with the last lines the node wrote) on failure.
  bool start();
  // Stops the node (SIGTERM, then SIGKILL to its process group) and its epmd.
  // Both get SIGTERM if this process dies first.
  void stop();

  bool running() const { return FPid > 0; }
  uint16_t port() const { return FPort; }
  // 0 when that listener is off.
  uint16_t webSocketPort() const { return FWsPort; }
  uint16_t webSocketTlsPort() const { return FWssPort; }
  const std::string &webSocketPath() const { return FOptions.webSocketPath; }
  const std::string &error() const { return FError; }
  const std::string &logPath() const { return FLogPath; }

  // The server script, run as the current user (not through the Debian
  // wrapper, which switches to the rabbitmq user), or $PELKO_RABBITMQ_SERVER.
  static std::string executable();

private:
  bool writeConfig();
  bool webSockets() const { return FOptions.webSocket || !FOptions.tlsCertFile.empty(); }
  std::string outputTail() const;

  Options FOptions;
  std::string FDir;
  std::string FLogPath;  // what the node writes to stdout and stderr
  std::string FError;
  std::string FNodeName;
  std::string FPassword;
  uint16_t FPort = 0;
  uint16_t FWsPort = 0;
  uint16_t FWssPort = 0;
  uint16_t FDistPort = 0;
  uint16_t FEpmdPort = 0;
  pid_t FPid = -1;  // the server script
  pid_t FEpmdPid = -1;
};

// Both WebSocket listeners, wss showing aServer's certificate from aCerts
// (aServer.crt and aServer.key, signed by ca.crt).
RabbitRunner::Options WebSocketRabbitOptions(const TestCertificates &aCerts, const std::string &aServer = "server");
