/*
 * Sets up a TCP listening socket in the constructor and hands out accepted connections, whose
 * descriptors the caller must close. A setup step that fails leaves FPort at 0.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TLoopbackListener::TLoopbackListener(uint16_t aPort, int aBacklog) {
  FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FFd < 0) return;
  int one = 1;
  ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(aPort);
  socklen_t len = sizeof a;
  if (::bind(FFd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(FFd, aBacklog) != 0 ||
      ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return;
  // Read back from the socket, since for aPort 0 the system picks the number.
  FPort = ntohs(a.sin_port);
}

TLoopbackListener::~TLoopbackListener() { Close(); }

int TLoopbackListener::Accept(int aTimeoutMs) {
  if (FFd < 0) return -1;
  pollfd p{FFd, POLLIN, 0};
  if (::poll(&p, 1, aTimeoutMs) <= 0) return -1;
  return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}

void TLoopbackListener::Shutdown() {
  if (FFd >= 0) ::shutdown(FFd, SHUT_RDWR);
}

void TLoopbackListener::Close() {
  if (FFd >= 0) ::close(FFd);
  // Turns a second Close, such as the destructor's, into a no-op.
  FFd = -1;
}
