#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 if none.
uint16_t FreeLoopbackPort();
// aCount different such ports; empty if there are not that many.
std::vector<uint16_t> FreeLoopbackPorts(size_t aCount);
// Something accepts connections on 127.0.0.1:aPort.
bool AcceptsConnections(uint16_t aPort);

// A TCP port on 127.0.0.1 that refuses connections while this object lives:
// bound, never listening, so no other test can take it meanwhile.
class TRefusingPort {
public:
  TRefusingPort();
  ~TRefusingPort();
  TRefusingPort(const TRefusingPort &) = delete;
  TRefusingPort &operator=(const TRefusingPort &) = delete;

  uint16_t Port() const { return FPort; }

private:
  int FFd = -1;
  uint16_t FPort = 0;
};
