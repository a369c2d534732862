#pragma once

// Bytes as hex text and back, to write packets in tests as they read in a
// capture.

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

// "30 0A 00" from the bytes.
inline std::string Hex(std::string_view aBytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : aBytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bytes of "30 0A 00"; blanks are ignored. Throws std::invalid_argument
// on anything but hex digits and blanks, or an odd number of digits.
inline std::string Unhex(std::string_view aHex) {
  std::string out;
  std::string digits;
  for (char c : aHex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex");
    digits += c;
    if (digits.size() == 2) {
      out += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd hex");
  return out;
}
