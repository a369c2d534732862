#pragma once

// Base64 (RFC 4648, with padding) for payloads and correlation data that are
// not UTF-8.

#include <string>
#include <string_view>

void AppendBase64(std::string &aOut, std::string_view aBytes);
// False when aText is not base64 as AppendBase64 writes it (padded, no blanks).
bool DecodeBase64(std::string_view aText, std::string &aBytes);
