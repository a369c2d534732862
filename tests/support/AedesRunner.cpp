#include "AedesRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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
  FPid = ::fork();
  if (FPid < 0) {
    FError = std::string("fork: ") + std::strerror(errno);
    FPid = -1;
    return false;
  }
  if (FPid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
    }
    ::execlp("node", "node", script.c_str(), port.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      FError = "aedes exited at start (node " + script + " " + port + ")";
      return false;
    }
    if (AcceptsConnections(FPort)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FError = "aedes did not accept connections on port " + port;
  stop();
  return false;
}

void AedesRunner::stop() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  int status = 0;
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
}
