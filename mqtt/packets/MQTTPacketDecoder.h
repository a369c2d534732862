#pragma once

// Turns the received byte stream, in chunks of any size, into one outcome per
// packet: its value or why it was dropped. Any split of the stream gives the
// same outcomes. A body that lies whole in one chunk is decoded in place; one
// split across chunks is gathered, a PUBLISH payload straight into the string
// that the value then takes over, so a payload is copied once.
// The decoder speaks the protocol level of its connection (3.1 and 3.1.1 by
// default; MQTT 5 bodies carry properties), and may be given a maximum packet
// size: a larger packet is reported as soon as its length is read, and its
// body is skipped, never gathered.

#include <cstdint>
#include <string>
#include <string_view>

#include "MQTTPacketBody.h"

namespace pelko::mqtt {

class TPacketDecoder {
public:
  enum class TStage : uint8_t { Header, Length, Body, Skip };

  TPacketDecoder() = default;
  // aMaximumPacketSize 0: no limit but the wire's.
  explicit TPacketDecoder(TProtocol aProtocol, uint32_t aMaximumPacketSize = 0);

  // The level applies from the next packet on.
  void SetProtocol(TProtocol aProtocol) { FProtocol = aProtocol; }
  TProtocol Protocol() const { return FProtocol; }
  // Bytes of a whole packet (fixed header included); 0 for no limit.
  void SetMaximumPacketSize(uint32_t aBytes) { FMaximumPacketSize = aBytes; }
  uint32_t MaximumPacketSize() const { return FMaximumPacketSize; }

  // Takes bytes from the front of aInput until a packet is complete, puts
  // its outcome in aOut and returns true; or takes them all and returns
  // false when none completes (aOut is then left alone), continuing the
  // partial packet with the next call. Passing the same aOut packet after
  // packet saves building each outcome afresh. After a malformed remaining
  // length (FramingLost) the next byte is taken as a fixed-header byte again;
  // after a packet over the maximum size (PacketTooLarge) its body is skipped.
  bool Next(std::string_view &aInput, TDecoded &aOut);

  // Drops a partial or skipped packet: the next byte is a fixed-header byte.
  void Reset();

  TStage Stage() const { return FStage; }
  // The fixed-header byte of the packet being received (past TStage::Header).
  uint8_t Header() const { return FHeader; }

private:
  void StartBody();
  bool TakeBody(std::string_view &aInput);
  size_t PublishFieldsWanted() const;
  void FinishBody(TDecoded &aOut);

  TStage FStage = TStage::Header;
  uint8_t FHeader = 0;
  unsigned FShift = 0;   // bit position of the next remaining-length group
  uint32_t FLength = 0;  // the remaining length
  bool FSplit = false;   // a PUBLISH gathered as fields and payload
  std::string FBody;     // the body, or a PUBLISH's fields
  std::string FPayload;  // a PUBLISH's payload
  TProtocol FProtocol = TProtocol::V311;
  TProtocol FPacketProtocol = TProtocol::V311;  // the level when the packet being received began
  uint32_t FMaximumPacketSize = 0;
};

}  // namespace pelko::mqtt
