#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

// Starts a private aedes (Node.js) on a free loopback port and stops it
// again. aedes comes from tests/support/aedes, installed by scripts/setup.sh.
class AedesRunner {
public:
  AedesRunner();
  ~AedesRunner();
  AedesRunner(const AedesRunner &) = delete;
  AedesRunner &operator=(const AedesRunner &) = delete;

  // Starts the broker and waits until it accepts connections. False with
  // error() on failure.
  bool start();
  // SIGTERM and wait.
  void stop();

  bool running() const { return FPid > 0; }
  uint16_t port() const { return FPort; }
  const std::string &error() const { return FError; }

private:
  std::string FError;
  uint16_t FPort = 0;
  pid_t FPid = -1;
};
