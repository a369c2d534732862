#pragma once

// Runs a program as a child process with stdin fed from a string and
// stdout/stderr gathered by a thread of its own (so a chatty child never
// stalls on a full pipe), for tests of command-line tools.

#include <sys/types.h>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TToolProcess {
public:
  struct TResult {
    int Status = -1;  // exit status, or -1 when killed by a signal / not started
    int Signal = 0;   // the terminating signal, if any
    bool TimedOut = false;
    std::string Out;
    std::string Err;
  };

  TToolProcess() = default;
  ~TToolProcess();
  TToolProcess(const TToolProcess &) = delete;
  TToolProcess &operator=(const TToolProcess &) = delete;

  // Starts aArgv[0] with the rest as arguments; aInput is written to its
  // stdin, which is then closed (with aKeepStdinOpen only by Wait).
  bool Start(const std::vector<std::string> &aArgv, std::string aInput = {}, bool aKeepStdinOpen = false);
  // Waits until the child has exited and closed its output, or aTimeout has
  // passed (then SIGKILL).
  TResult Wait(std::chrono::milliseconds aTimeout);
  // Waits until aText has appeared on stderr or stdout; false after aTimeout.
  bool WaitForErr(const std::string &aText, std::chrono::milliseconds aTimeout);
  void Kill(int aSignal);

  // Start + Wait.
  static TResult Run(const std::vector<std::string> &aArgv, std::string aInput = {},
                     std::chrono::milliseconds aTimeout = std::chrono::seconds(30));

private:
  void Gather(int anIn, int anOut, int anErr, std::string anInput);

  pid_t FPid = -1;
  int FKeptStdin = -1;  // a second handle on the child's stdin, closed by Wait
  std::thread FGatherer;
  mutable std::mutex FLock;
  bool FDone = false;  // every pipe closed
  std::string FOut;
  std::string FErr;
};
