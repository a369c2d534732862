/*
 * Starts, watches and ends a broker as a direct child process. The pid from SpawnQuiet goes by
 * reference to the other two functions, which set it to -1 once the child is reaped, so that a
 * later EndProcess does nothing.
 */
#include "BrokerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "LoopbackPorts.h"

pid_t SpawnQuiet(const std::vector<std::string> &anArgv, bool aKeepStderr, std::string &aError) {
  // Filled before the fork; the pointers refer to the strings of anArgv, which must outlive the
  // exec.
  std::vector<char *> argv;
  for (const std::string &a : anArgv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    aError = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
      if (!aKeepStderr) ::dup2(devnull, STDERR_FILENO);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

TStartWait WaitUntilListening(pid_t &aPid, uint16_t aPort, std::chrono::seconds aLimit) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before the port, so a child that has already exited is not reported as listening
    // because another process answers there.
    if (::waitpid(aPid, &status, WNOHANG) == aPid) {
      aPid = -1;
      return TStartWait::Exited;
    }
    if (AcceptsConnections(aPort)) return TStartWait::Listening;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return TStartWait::TimedOut;
}

void EndProcess(pid_t &aPid, int aSignal) {
  if (aPid <= 0) return;
  ::kill(aPid, aSignal);
  int status = 0;
  // A signal can interrupt the wait, which is then repeated.
  while (::waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
  }
  aPid = -1;
}
