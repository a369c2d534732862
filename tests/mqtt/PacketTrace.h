#pragma once

// Readable packet values and decoder outcomes, decoding a stream in given
// chunks, and the receive parser's trace lines computed from the decoder's
// outcomes, so the two can be compared line by line. For the tests and the
// decoder's fuzz target.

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

// Every outcome of aChunks fed in order to a fresh decoder, as described text.
std::vector<std::string> DecodeChunks(const std::vector<std::string_view> &aChunks);
// The same for a decoder at aProtocol with a maximum packet size.
std::vector<std::string> DecodeChunks(const std::vector<std::string_view> &aChunks, pelko::mqtt::TProtocol aProtocol,
                                      uint32_t aMaximumPacketSize = 0);

// What TCodecTrace records for aBytes parsed whole, computed from the
// decoder's outcomes: a header line per packet, then its events.
std::vector<std::string> DecoderTrace(std::string_view aBytes);
