/*
 * Finds, probes and holds TCP ports on 127.0.0.1. The free-port functions close their socket
 * before returning, so a port is merely free at that moment, whereas TRefusingPort keeps its
 * socket bound.
 */
#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

uint16_t FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname then tells which port it was.
  addr.sin_port = 0;
  uint16_t port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// The system may offer a port again once it is closed, so repeats are skipped, with at most 20
// tries per port wanted (60 for three).
std::vector<uint16_t> FreeLoopbackPorts(size_t aCount) {
  std::vector<uint16_t> ports;
  for (size_t tries = 0; ports.size() < aCount && tries < 20 * aCount; ++tries) {
    const uint16_t port = FreeLoopbackPort();
    if (port != 0 && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  if (ports.size() < aCount) ports.clear();
  return ports;
}

// Makes a real connection and drops it at once, which the listener sees as a short-lived client.
bool AcceptsConnections(uint16_t aPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(aPort);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// On failure the port stays 0.
TRefusingPort::TRefusingPort() {
  FFd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (FFd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    FPort = ntohs(addr.sin_port);
}

TRefusingPort::~TRefusingPort() {
  if (FFd >= 0) ::close(FFd);
}
