/*
 * Turns bytes into padded base64 text and back, three bytes to four digits, through a 24-bit group
 * held in a uint32_t. The encoder appends, so a caller can build a larger text around it, whereas
 * the decoder clears its output first and may leave part of a result there when it fails.
 */
#include "Base64.h"

#include <cstdint>

namespace {
const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char aChar) {
  if (aChar >= 'A' && aChar <= 'Z') return aChar - 'A';
  if (aChar >= 'a' && aChar <= 'z') return aChar - 'a' + 26;
  if (aChar >= '0' && aChar <= '9') return aChar - '0' + 52;
  if (aChar == '+') return 62;
  if (aChar == '/') return 63;
  return -1;
}
}  // namespace

void AppendBase64(std::string &aOut, std::string_view aBytes) {
  size_t i = 0;
  for (; i + 3 <= aBytes.size(); i += 3) {
    // Without the unsigned char step a byte from 0x80 up would sign-extend where char is signed
    // and overwrite its neighbours' bits.
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i + 1])) << 8 |
                       static_cast<unsigned char>(aBytes[i + 2]);
    aOut += {Digits[v >> 18], Digits[(v >> 12) & 63], Digits[(v >> 6) & 63], Digits[v & 63]};
  }
  const size_t left = aBytes.size() - i;
  if (left == 0) return;
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i])) << 16;
  if (left == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i + 1])) << 8;
  aOut += {Digits[v >> 18], Digits[(v >> 12) & 63], left == 2 ? Digits[(v >> 6) & 63] : '=', '='};
}

bool DecodeBase64(std::string_view aText, std::string &aBytes) {
  aBytes.clear();
  if (aText.size() % 4 != 0) return false;
  aBytes.reserve(aText.size() / 4 * 3);
  for (size_t i = 0; i < aText.size(); i += 4) {
    const bool last = i + 4 == aText.size();
    // Only the last group may be padded; an '=' anywhere else reaches DigitValue and is refused.
    const size_t pad = last ? (aText[i + 3] == '=') + (aText[i + 2] == '=' && aText[i + 3] == '=') : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4 - pad; ++k) {
      const int d = DigitValue(aText[i + k]);
      if (d < 0) return false;
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // Puts the digits where a full group has them: "TQ==" gives 0x4D0, then 0x4D0000, the byte
    // 'M'. "TR==" leaves 0x1000 over.
    v <<= 6 * pad;
    // Bits a padded group leaves over must be zero: one text for one payload.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return false;
    aBytes.push_back(static_cast<char>(v >> 16));
    if (pad < 2) aBytes.push_back(static_cast<char>(v >> 8 & 0xFF));
    if (pad < 1) aBytes.push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}
