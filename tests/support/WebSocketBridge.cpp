/*
 * Runs bridge.js under node as a child process and tracks it by FPid. start() checks the listeners
 * and the ws module, picks ports, spawns the script and then waits for each port in use; stop()
 * ends the process and is also what the destructor calls.
 */
#include "WebSocketBridge.h"

#include <signal.h>
#include <chrono>
#include <utility>
#include <vector>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"

WebSocketBridge::WebSocketBridge(uint16_t aTargetPort, WebSocketListeners aListeners)
    : FListeners(std::move(aListeners)), FTargetPort(aTargetPort) {}

WebSocketBridge::~WebSocketBridge() { stop(); }

bool WebSocketBridge::start() {
  if (running()) return true;
  if (!FListeners.any()) {
    FError = "a bridge needs a WebSocket listener";
    return false;
  }
  if (!NodeModuleInstalled("ws")) {
    FError = "ws is not installed in " + NodeBrokerFolder() + " (scripts/setup.sh installs it)";
    return false;
  }
  // Ports are picked only while both are 0, so a start() after stop() uses the same ones again.
  if (FWsPort == 0 && FWssPort == 0) {
    const std::vector<uint16_t> ports = FreeLoopbackPorts(2);
    if (ports.empty()) {
      FError = "no free loopback ports";
      return false;
    }
    if (FListeners.webSocket) FWsPort = ports[0];
    if (FListeners.tls()) FWssPort = ports[1];
  }
  std::vector<std::string> argv = {"node", NodeBrokerFolder() + "/bridge.js", std::to_string(FTargetPort)};
  const std::vector<std::string> more = FListeners.arguments(FWsPort, FWssPort);
  argv.insert(argv.end(), more.begin(), more.end());
  FPid = SpawnQuiet(argv, true, FError);
  if (FPid < 0) return false;
  for (const uint16_t port : {FWsPort, FWssPort}) {
    if (port == 0) continue;
    switch (WaitUntilListening(FPid, port, std::chrono::seconds(20))) {
      // This continue belongs to the for loop and moves on to the next port; only the break of
      // TimedOut reaches the code below the switch.
      case TStartWait::Listening: continue;
      case TStartWait::Exited: FError = "the WebSocket bridge exited at start"; return false;
      case TStartWait::TimedOut: break;
    }
    FError = "the WebSocket bridge did not accept connections on port " + std::to_string(port);
    stop();
    return false;
  }
  return true;
}

void WebSocketBridge::stop() { EndProcess(FPid, SIGTERM); }
