#include "AedesRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"

namespace {

const std::string Folder = PELKO_AEDES_DIR;

}  // namespace

AedesRunner::AedesRunner() = default;

AedesRunner::~AedesRunner() { stop(); }

bool AedesRunner::start() {
  if (running()) return true;
  if (::access((Folder + "/node_modules/aedes/package.json").c_str(), R_OK) != 0) {
    FError = "aedes is not installed in " + Folder + " (scripts/setup.sh installs it)";
    return false;
  }
  if (FPort == 0) FPort = FreeLoopbackPort();
  if (FPort == 0) {
    FError = "no free loopback port";
    return false;
  }
  const std::string port = std::to_string(FPort);
  const std::string script = Folder + "/start.js";
  FPid = SpawnQuiet({"node", script, port}, true, FError);
  if (FPid < 0) return false;
  switch (WaitUntilListening(FPid, FPort, std::chrono::seconds(20))) {
    case TStartWait::Listening: return true;
    case TStartWait::Exited: FError = "aedes exited at start (node " + script + " " + port + ")"; return false;
    case TStartWait::TimedOut: break;
  }
  FError = "aedes did not accept connections on port " + port;
  stop();
  return false;
}

void AedesRunner::stop() { EndProcess(FPid, SIGTERM); }
