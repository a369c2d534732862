#pragma once

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the well-formed sequence at aText[i], with its code point in
// *aCode when given; 0 when none starts there.
size_t Utf8SequenceLength(std::string_view aText, size_t i, uint32_t *aCode = nullptr);
// Whether all of aText is well-formed UTF-8.
bool ValidUtf8(std::string_view aText);
