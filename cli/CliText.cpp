#include "CliText.h"

#include <cstdint>
#include <cstdio>

#include "Utf8.h"

namespace {

// Code points that change or hide what a terminal shows.
bool Invisible(uint32_t aCode) {
  return aCode < 0x20 || (aCode >= 0x7F && aCode <= 0x9F) || aCode == 0xAD || aCode == 0x061C || aCode == 0x180E ||
         (aCode >= 0x200B && aCode <= 0x200F) || (aCode >= 0x2028 && aCode <= 0x202E) ||
         (aCode >= 0x2060 && aCode <= 0x206F) || aCode == 0xFEFF || (aCode >= 0xFFF9 && aCode <= 0xFFFB) ||
         (aCode >= 0xE0000 && aCode <= 0xE007F);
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
    const size_t n = Utf8SequenceLength(aText, i, &code);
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
