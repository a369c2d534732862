#pragma once

// Helpers of the packet value tests: readable values in failure messages,
// decoding a stream in given chunks, and the receive parser's trace lines
// for a decoded outcome, so the two can be compared line by line.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTPackets.h"

namespace pelko::mqtt {

std::string Describe(const TPacket &aPacket);
std::string Describe(const TDecoded &aDecoded);
void PrintTo(const TPacket &aPacket, std::ostream *os);
void PrintTo(const TDecoded &aDecoded, std::ostream *os);

}  // namespace pelko::mqtt

// The bytes of aPacket; fails the test when it is refused.
std::string Encoded(const pelko::mqtt::TPacket &aPacket);

// Every outcome of aChunks fed in order to a fresh decoder, as described text.
std::vector<std::string> DecodeChunks(const std::vector<std::string_view> &aChunks);

// What TCodecTrace records for aBytes parsed whole, computed from the
// decoder's outcomes: a header line per packet, then its events.
std::vector<std::string> DecoderTrace(std::string_view aBytes);
