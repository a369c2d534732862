#pragma once

#include <cstdint>

// A TCP listener on 127.0.0.1, at aPort or, for 0, at a port the system
// chooses. Ok() is false when the socket could not be set up.
class TLoopbackListener {
public:
  explicit TLoopbackListener(uint16_t aPort = 0, int aBacklog = 4);
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener &) = delete;
  TLoopbackListener &operator=(const TLoopbackListener &) = delete;

  bool Ok() const { return FPort != 0; }
  uint16_t Port() const { return FPort; }
  // Waits up to aTimeoutMs (-1: no limit) for one connection; its socket, or
  // -1 on time-out, error or after Shutdown.
  int Accept(int aTimeoutMs = -1);
  // Ends an Accept waiting on another thread; no connection is taken after.
  void Shutdown();
  // Closes the listening socket now.
  void Close();

private:
  int FFd = -1;
  uint16_t FPort = 0;
};
