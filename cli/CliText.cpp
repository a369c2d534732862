#include "CliText.h"

#include <cstdint>
#include <cstdio>

namespace {

// Code points that change or hide what a terminal shows.
bool Invisible(uint32_t aCode) {
  return aCode < 0x20 || (aCode >= 0x7F && aCode <= 0x9F) || aCode == 0xAD || aCode == 0x061C || aCode == 0x180E ||
         (aCode >= 0x200B && aCode <= 0x200F) || (aCode >= 0x2028 && aCode <= 0x202E) ||
         (aCode >= 0x2060 && aCode <= 0x206F) || aCode == 0xFEFF || (aCode >= 0xFFF9 && aCode <= 0xFFFB) ||
         (aCode >= 0xE0000 && aCode <= 0xE007F);
}

// The length of the UTF-8 sequence at aText[i] and its code point; 0 when
// it is not well-formed (overlong forms, surrogates and values past U+10FFFF
// included).
size_t Decode(std::string_view aText, size_t i, uint32_t &aCode) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(aText[k]); };
  const uint8_t lead = b(i);
  size_t n;
  uint32_t min;
  if (lead < 0x80) {
    aCode = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, aCode = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, aCode = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, aCode = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > aText.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    aCode = (aCode << 6) | (b(i + k) & 0x3Fu);
  }
  if (aCode < min || aCode > 0x10FFFF || (aCode >= 0xD800 && aCode <= 0xDFFF)) return 0;
  return n;
}

void AppendHex(std::string &aOut, const char *aFormat, uint32_t aValue) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, aFormat, static_cast<unsigned>(aValue));
  aOut += buffer;
}

}  // namespace

std::string CliEscaped(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    uint32_t code = 0;
    const size_t n = Decode(aText, i, code);
    if (n == 0) {
      AppendHex(out, "\\x%02X", static_cast<uint8_t>(aText[i]));
      ++i;
      continue;
    }
    if (code == '\\')
      out += "\\\\";
    else if (code == '\n')
      out += "\\n";
    else if (code == '\r')
      out += "\\r";
    else if (code == '\t')
      out += "\\t";
    else if (code < 0x20 || code == 0x7F)
      AppendHex(out, "\\x%02X", code);
    else if (Invisible(code))
      AppendHex(out, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
    else
      out.append(aText.substr(i, n));
    i += n;
  }
  return out;
}
