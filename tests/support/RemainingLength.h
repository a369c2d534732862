#pragma once

#include <cstddef>

// MQTT's remaining length, seven bits a byte with the lowest first, appended
// to aOut: for peers that make their packets by hand. TBytes is std::string
// or QByteArray.
template <class TBytes>
void PutRemainingLength(TBytes &aOut, std::size_t aLength) {
  do {
    char b = char(aLength % 128);
    aLength /= 128;
    if (aLength) b = char(b | 0x80);
    aOut.push_back(b);
  } while (aLength);
}
