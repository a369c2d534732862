#include "MQTTPacketDecoder.h"

#include <algorithm>
#include <utility>

namespace pelko::mqtt {

namespace {

constexpr unsigned LastLengthShift = 21;       // the fourth remaining-length byte
constexpr size_t FirstPayloadReserve = 65536;  // a declared length alone reserves no more
constexpr size_t KeptBodyCapacity = 1 << 20;   // a larger gathering buffer is given back

bool IsPublish(uint8_t aHeader) { return (aHeader >> 4) == static_cast<uint8_t>(TPacketType::Publish); }

// Appends up to aCount bytes from the front of aInput to aTo.
void Take(std::string &aTo, std::string_view &aInput, size_t aCount) {
  const size_t n = std::min(aCount, aInput.size());
  aTo.append(aInput.data(), n);
  aInput.remove_prefix(n);
}

}  // namespace

TPacketDecoder::TPacketDecoder(TProtocol aProtocol, uint32_t aMaximumPacketSize)
    : FProtocol(aProtocol), FMaximumPacketSize(aMaximumPacketSize) {}

bool TPacketDecoder::Next(std::string_view &aInput, TDecoded &aOut) {
  while (!aInput.empty()) {
    switch (FStage) {
      case TStage::Header:
        FHeader = static_cast<uint8_t>(aInput.front());
        aInput.remove_prefix(1);
        FShift = 0;
        FLength = 0;
        FPacketProtocol = FProtocol;
        FStage = TStage::Length;
        break;
      case TStage::Length: {
        const uint8_t b = static_cast<uint8_t>(aInput.front());
        aInput.remove_prefix(1);
        FLength |= static_cast<uint32_t>(b & 0x7F) << FShift;
        if (b & 0x80) {
          if (FShift == LastLengthShift) {
            FStage = TStage::Header;
            aOut.Header = FHeader;
            aOut.Malformed = TMalformed::LengthTooLong;
            aOut.Property = 0;
            aOut.Level = FPacketProtocol == TProtocol::V5 ? TProtocol::V5 : TProtocol::V311;
            aOut.Packet.reset();
            return true;
          }
          FShift += 7;
          break;
        }
        // The fixed-header byte, the length's bytes and the body.
        if (FMaximumPacketSize != 0 && 2 + FShift / 7 + uint64_t{FLength} > FMaximumPacketSize) {
          FStage = FLength > 0 ? TStage::Skip : TStage::Header;
          aOut.Header = FHeader;
          aOut.Malformed = TMalformed::PacketTooLarge;
          aOut.Property = 0;
          aOut.Level = FPacketProtocol == TProtocol::V5 ? TProtocol::V5 : TProtocol::V311;
          aOut.Packet.reset();
          return true;
        }
        if (aInput.size() >= FLength) {  // the whole body is here: decode it in place
          const std::string_view body = aInput.substr(0, FLength);
          aInput.remove_prefix(FLength);
          FStage = TStage::Header;
          DecodeBody(FHeader, body, aOut, FPacketProtocol);
          return true;
        }
        StartBody();
        break;
      }
      case TStage::Body:
        if (TakeBody(aInput)) {
          FinishBody(aOut);
          return true;
        }
        break;
      case TStage::Skip: {  // FLength counts down the bytes still to skip
        const size_t n = std::min<size_t>(FLength, aInput.size());
        aInput.remove_prefix(n);
        FLength -= static_cast<uint32_t>(n);
        if (FLength == 0) FStage = TStage::Header;
        break;
      }
    }
  }
  return false;
}

void TPacketDecoder::Reset() {
  FStage = TStage::Header;
  FBody.clear();
  FPayload = std::string();
}

void TPacketDecoder::StartBody() {
  FStage = TStage::Body;
  FSplit = IsPublish(FHeader) && FLength >= 3;
  if (FBody.capacity() > KeptBodyCapacity)
    FBody = std::string();
  else
    FBody.clear();
  FPayload = std::string();
}

size_t TPacketDecoder::PublishFieldsWanted() const {
  if (FPacketProtocol == TProtocol::V5) return PublishFieldsSize(FHeader, FBody, FLength, FPacketProtocol);
  if (FBody.size() < 2) return 2;  // the topic length first
  const uint16_t topicLength =
      static_cast<uint16_t>((static_cast<uint8_t>(FBody[0]) << 8) | static_cast<uint8_t>(FBody[1]));
  return PublishFieldsSize(FHeader, topicLength, FLength);
}

// Takes what the current packet still lacks from aInput; true once complete.
bool TPacketDecoder::TakeBody(std::string_view &aInput) {
  if (!FSplit) {
    Take(FBody, aInput, FLength - FBody.size());
    return FBody.size() == FLength;
  }
  const size_t fields = PublishFieldsWanted();
  if (FBody.size() < fields) {
    Take(FBody, aInput, fields - FBody.size());
  } else {
    const size_t payload = FLength - FBody.size();  // the whole payload's size
    const size_t n = std::min(payload - FPayload.size(), aInput.size());
    // Reserve towards the declared size as bytes arrive, never ahead of them
    // by much; once half of it is here, all of it.
    const size_t arrived = FPayload.size() + n;
    if (arrived > FPayload.capacity())
      FPayload.reserve(2 * arrived >= payload
                           ? payload
                           : std::min(payload, std::max({arrived, 2 * FPayload.capacity(), FirstPayloadReserve})));
    Take(FPayload, aInput, n);
  }
  return FBody.size() + FPayload.size() == FLength;
}

void TPacketDecoder::FinishBody(TDecoded &aOut) {
  FStage = TStage::Header;
  if (!FSplit) return DecodeBody(FHeader, FBody, aOut, FPacketProtocol);
  if (TPublish *p = DecodePublishFields(FHeader, FBody, FLength, aOut, FPacketProtocol))
    p->Payload = std::move(FPayload);
  FPayload = std::string();
}

}  // namespace pelko::mqtt
