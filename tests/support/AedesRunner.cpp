/*
 * Runs aedes as a child process under node. start() checks the modules, picks ports, builds the
 * command line and waits for the TCP port; stop() ends the process. FPid carries the state between
 * them: it is above 0 while a process is held, and the helpers set it to -1 once it is reaped.
 */
#include "AedesRunner.h"

#include <signal.h>
#include <chrono>
#include <utility>
#include <vector>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"

AedesRunner::AedesRunner() = default;

AedesRunner::AedesRunner(Options options) : FOptions(std::move(options)) {}

AedesRunner::~AedesRunner() { stop(); }

bool AedesRunner::start() {
  if (running()) return true;
  if (!NodeModuleInstalled("aedes") || (FOptions.any() && !NodeModuleInstalled("ws"))) {
    FError = "aedes or ws is not installed in " + NodeBrokerFolder() + " (scripts/setup.sh installs them)";
    return false;
  }
  if (FPort == 0) {
    // Asks for all three at once, though ports of listeners that are off stay 0.
    const std::vector<uint16_t> ports = FreeLoopbackPorts(3);
    if (ports.empty()) {
      FError = "no free loopback ports";
      return false;
    }
    FPort = ports[0];
    if (FOptions.webSocket) FWsPort = ports[1];
    if (FOptions.tls()) FWssPort = ports[2];
  }
  const std::string port = std::to_string(FPort);
  std::vector<std::string> argv = {"node", NodeBrokerFolder() + "/start.js", port};
  const std::vector<std::string> more = FOptions.arguments(FWsPort, FWssPort);
  argv.insert(argv.end(), more.begin(), more.end());
  // Standard error is kept, so node's own messages reach the test output.
  FPid = SpawnQuiet(argv, true, FError);
  if (FPid < 0) return false;
  // start.js opens the TCP listener after the WebSocket ones.
  switch (WaitUntilListening(FPid, FPort, std::chrono::seconds(20))) {
    case TStartWait::Listening: return true;
    case TStartWait::Exited: {
      std::string command;
      for (const std::string &a : argv) command += (command.empty() ? "" : " ") + a;
      FError = "aedes exited at start (" + command + ")";
      return false;
    }
    case TStartWait::TimedOut: break;
  }
  FError = "aedes did not accept connections on port " + port;
  // After a timeout the process is still running and has to be ended; after Exited it is already
  // reaped.
  stop();
  return false;
}

void AedesRunner::stop() { EndProcess(FPid, SIGTERM); }
