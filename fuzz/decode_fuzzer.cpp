// Feeds arbitrary bytes to the packet decoder whole and in arbitrary splits,
// at level 4 and at level 5 (with a maximum packet size for some inputs), and
// checks that the split changes nothing, that the decoder of level 4 accepts
// what the codec's receive parser accepts, and that every value it decodes
// and can encode again at its level decodes to itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CodecTrace.h"
#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "PacketTrace.h"
#include "uMQTT.h"

using namespace pelko::mqtt;

namespace {

std::vector<std::string> ParserTrace(std::string_view aBytes) {
  TMQTTParser parser;
  TCodecTrace trace(parser);
  parser.Parse(aBytes);
  return trace.Lines;
}

void CheckRoundTrip(const TPacket &aPacket, TProtocol aProtocol) {
  std::string bytes;
  if (Encode(aPacket, bytes, aProtocol) != TEncodeStatus::Ok) return;
  std::string_view input = bytes;
  TPacketDecoder decoder(aProtocol);
  TDecoded again;
  if (!decoder.Next(input, again) || !again.Ok() || !(*again.Packet == aPacket) || !input.empty()) __builtin_trap();
}

}  // namespace

// The first byte seeds the split pattern and, with its top bit, sets a
// maximum packet size at level 5; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  if (aSize == 0) return 0;
  const uint32_t maximum = aData[0] & 0x80 ? 2 + (aData[0] & 0x3F) : 0;
  uint32_t rng = aData[0] * 2654435761u + 1;
  const std::string_view stream(reinterpret_cast<const char *>(aData + 1), aSize - 1);

  std::vector<std::string_view> chunks;
  for (size_t pos = 0; pos < stream.size();) {
    rng = rng * 1103515245u + 12345u;
    chunks.push_back(stream.substr(pos, (rng >> 16) % 9));  // chunks of 0..8 bytes
    pos += chunks.back().size();
  }
  if (DecodeChunks({stream}) != DecodeChunks(chunks)) __builtin_trap();
  if (DecoderTrace(stream) != ParserTrace(stream)) __builtin_trap();
  if (DecodeChunks({stream}, TProtocol::V5, maximum) != DecodeChunks(chunks, TProtocol::V5, maximum)) __builtin_trap();

  for (TProtocol level : {TProtocol::V311, TProtocol::V5}) {
    TPacketDecoder decoder(level);
    std::string_view input = stream;
    TDecoded d;
    while (decoder.Next(input, d))
      if (d.Ok()) CheckRoundTrip(*d.Packet, level);
  }
  return 0;
}
