#include "CliSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

int gPipe[2] = {-1, -1};

extern "C" void OnSignal(int aSignal) {
  const int saved = errno;
  const auto b = static_cast<unsigned char>(aSignal);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &b, 1);
  errno = saved;
}

}  // namespace

TCliSignals::TCliSignals(QObject *aParent) : QObject(aParent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
  FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TCliSignals::Drain);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

TCliSignals::~TCliSignals() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  for (int &fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TCliSignals::Drain() {
  unsigned char b = 0;
  while (::read(gPipe[0], &b, 1) == 1) Q_EMIT Received(b);
}
