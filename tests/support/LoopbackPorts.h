#pragma once

#include <cstdint>

// A TCP port on 127.0.0.1 that nobody listens on right now; 0 if none.
uint16_t FreeLoopbackPort();
// Something accepts connections on 127.0.0.1:aPort.
bool AcceptsConnections(uint16_t aPort);
