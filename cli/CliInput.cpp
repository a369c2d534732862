/*
 * Gathers a descriptor's bytes in one buffer and cuts lines out of it. A caller takes lines with
 * NextLine until it returns false, then calls ReadMore for more bytes. FScanned counts from FPos,
 * so erasing consumed bytes leaves it valid.
 */
#include "CliInput.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

bool TCliLineInput::ReadMore() {
  if (FEof) return true;
  // Consumed bytes go once they make up half the buffer, so that short lines do not each shift the
  // whole rest.
  if (FPos > 0 && FPos * 2 >= FBuffer.size()) {
    FBuffer.erase(0, FPos);
    FPos = 0;
  }
  constexpr size_t Chunk = 1 << 16;
  const size_t old = FBuffer.size();
  FBuffer.resize(old + Chunk);
  ssize_t n;
  do n = ::read(FFd, &FBuffer[old], Chunk);
  while (n < 0 && errno == EINTR);
  FBuffer.resize(old + static_cast<size_t>(n > 0 ? n : 0));
  if (n == 0) FEof = true;
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    FError = std::strerror(errno);
    FEof = true;
    return false;
  }
  return true;
}

bool TCliLineInput::NextLine(std::string &aLine) {
  const size_t from = FPos + FScanned;
  const void *nl = from < FBuffer.size() ? std::memchr(FBuffer.data() + from, '\n', FBuffer.size() - from) : nullptr;
  if (nl) {
    const size_t end = static_cast<size_t>(static_cast<const char *>(nl) - FBuffer.data());
    aLine.assign(FBuffer, FPos, end - FPos);
    FPos = end + 1;
    FScanned = 0;
    return true;
  }
  FScanned = FBuffer.size() - FPos;
  if (FEof && FPos < FBuffer.size()) {
    aLine.assign(FBuffer, FPos, std::string::npos);
    FPos = FBuffer.size();
    FScanned = 0;
    return true;
  }
  return false;
}
