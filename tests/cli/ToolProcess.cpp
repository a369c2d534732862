#include "ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

TToolProcess::~TToolProcess() {
  if (FPid > 0) Wait(std::chrono::milliseconds(0));
}

bool TToolProcess::Start(const std::vector<std::string> &aArgv, std::string aInput, bool aKeepStdinOpen) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits before reading all its input
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
  // Built before the fork: the child of a threaded process must not allocate.
  std::vector<char *> args;
  for (const auto &a : aArgv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  FPid = ::fork();
  if (FPid < 0) return false;
  if (FPid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  FDone = false;
  FOut.clear();
  FErr.clear();
  if (aKeepStdinOpen) FKeptStdin = ::fcntl(in[1], F_DUPFD_CLOEXEC, 0);
  FGatherer = std::thread(&TToolProcess::Gather, this, in[1], out[0], err[0], std::move(aInput));
  return true;
}

void TToolProcess::Gather(int anIn, int anOut, int anErr, std::string anInput) {
  size_t written = 0;
  if (anInput.empty()) {
    ::close(anIn);
    anIn = -1;
  } else {
    ::fcntl(anIn, F_SETFL, O_NONBLOCK);
  }
  char buf[65536];
  while (anOut >= 0 || anErr >= 0) {
    pollfd fds[3];
    int n = 0;
    if (anIn >= 0) fds[n++] = {anIn, POLLOUT, 0};
    if (anOut >= 0) fds[n++] = {anOut, POLLIN, 0};
    if (anErr >= 0) fds[n++] = {anErr, POLLIN, 0};
    if (::poll(fds, n, 100) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == anIn) {
        const ssize_t w = ::write(anIn, anInput.data() + written, anInput.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == anInput.size()) {
          ::close(anIn);
          anIn = -1;
        }
        continue;
      }
      const bool isOut = fds[i].fd == anOut;
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        std::lock_guard<std::mutex> lock(FLock);
        (isOut ? FOut : FErr).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (isOut ? anOut : anErr) = -1;
      }
    }
  }
  if (anIn >= 0) ::close(anIn);
  std::lock_guard<std::mutex> lock(FLock);
  FDone = true;
}

bool TToolProcess::WaitForErr(const std::string &aText, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FErr.find(aText) != std::string::npos || FOut.find(aText) != std::string::npos) return true;
      if (FDone) return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TToolProcess::Kill(int aSignal) {
  if (FPid > 0) ::kill(FPid, aSignal);
}

TToolProcess::TResult TToolProcess::Wait(std::chrono::milliseconds aTimeout) {
  TResult result;
  if (FPid <= 0) return result;
  if (FKeptStdin >= 0) {
    ::close(FKeptStdin);
    FKeptStdin = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FDone) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.TimedOut = true;
      Kill(SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FGatherer.join();
  int status = 0;
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  FPid = -1;
  if (WIFEXITED(status))
    result.Status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.Signal = WTERMSIG(status);
  result.Out = std::move(FOut);
  result.Err = std::move(FErr);
  return result;
}

TToolProcess::TResult TToolProcess::Run(const std::vector<std::string> &aArgv, std::string aInput,
                                        std::chrono::milliseconds aTimeout) {
  TToolProcess p;
  if (!p.Start(aArgv, std::move(aInput))) return {};
  return p.Wait(aTimeout);
}
