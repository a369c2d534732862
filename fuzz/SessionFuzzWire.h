#pragma once

// Reads one packet the session wrote, as a strict broker of the connection's
// version would, and says what is wrong with it: the session fuzzer's
// "well-formed" invariant.

#include <optional>
#include <string>
#include <string_view>

#include "MQTTPackets.h"

namespace pelko::mqtt::fuzz {

struct TWritten {
  std::optional<TPacket> Packet;  // present when the write is one well-formed client packet
  std::string Fault;              // why it is not
  bool Dup = false;               // the fixed header's DUP bit
};

// aLevel is the connection's version, from its CONNECT; a CONNECT is read at
// the level it names.
TWritten ReadWritten(std::string_view aBytes, TProtocol aLevel);

}  // namespace pelko::mqtt::fuzz
