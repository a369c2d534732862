#include "AedesRunner.h"

#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <utility>
#include <vector>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"
#include "TestCertificates.h"

namespace {

const std::string Folder = PELKO_AEDES_DIR;

bool installed(const std::string &aModule) {
  return ::access((Folder + "/node_modules/" + aModule + "/package.json").c_str(), R_OK) == 0;
}

}  // namespace

AedesRunner::AedesRunner() = default;

AedesRunner::AedesRunner(Options options) : FOptions(std::move(options)) {}

AedesRunner::~AedesRunner() { stop(); }

bool AedesRunner::start() {
  if (running()) return true;
  const bool ws = FOptions.webSocket;
  const bool wss = !FOptions.tlsCertFile.empty();
  if (!installed("aedes") || ((ws || wss) && !installed("ws"))) {
    FError = "aedes or ws is not installed in " + Folder + " (scripts/setup.sh installs them)";
    return false;
  }
  if (FPort == 0) {
    const std::vector<uint16_t> ports = FreeLoopbackPorts(3);
    if (ports.empty()) {
      FError = "no free loopback ports";
      return false;
    }
    FPort = ports[0];
    if (ws) FWsPort = ports[1];
    if (wss) FWssPort = ports[2];
  }
  const std::string port = std::to_string(FPort);
  std::vector<std::string> argv = {"node", Folder + "/start.js", port};
  if (ws) argv.insert(argv.end(), {"--ws", std::to_string(FWsPort)});
  if (wss) {
    argv.insert(argv.end(),
                {"--wss", std::to_string(FWssPort), "--cert", FOptions.tlsCertFile, "--key", FOptions.tlsKeyFile});
    if (!FOptions.tlsCaFile.empty()) argv.insert(argv.end(), {"--ca", FOptions.tlsCaFile});
    if (FOptions.tlsRequireCertificate) argv.push_back("--require-cert");
  }
  if (!FOptions.webSocketPath.empty()) argv.insert(argv.end(), {"--ws-path", FOptions.webSocketPath});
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
  stop();
  return false;
}

void AedesRunner::stop() { EndProcess(FPid, SIGTERM); }

AedesRunner::Options WebSocketAedesOptions(const TestCertificates &aCerts, const std::string &aServer,
                                           bool aRequireCertificate) {
  AedesRunner::Options options;
  options.webSocket = true;
  options.tlsCaFile = aCerts.path("ca.crt");
  options.tlsCertFile = aCerts.path(aServer + ".crt");
  options.tlsKeyFile = aCerts.path(aServer + ".key");
  options.tlsRequireCertificate = aRequireCertificate;
  return options;
}
