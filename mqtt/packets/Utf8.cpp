/*
 * Decodes UTF-8 one sequence at a time; ValidUtf8 steps through the text by the lengths returned
 * and stops at the first 0.
 */
#include "Utf8.h"

// Needs i below aText.size(), as the lead byte is read first. *aCode is written only on success.
size_t Utf8SequenceLength(std::string_view aText, size_t i, uint32_t *aCode) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(aText[k]); };
  const uint8_t lead = byte(i);
  size_t n;
  uint32_t code;
  uint32_t min;
  if (lead < 0x80) {
    n = 1, code = lead, min = 0;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, code = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, code = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, code = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (n > aText.size() - i) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
  // 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (aCode) *aCode = code;
  return n;
}

bool ValidUtf8(std::string_view aText) {
  for (size_t i = 0; i < aText.size();) {
    const size_t n = Utf8SequenceLength(aText, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}
