#include "CliOutput.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

TCliOutput::~TCliOutput() { Flush(); }

void TCliOutput::AppendMessage(std::string_view aTopic, std::string_view aPayload, bool aVerbose, bool aNoEol) {
  if (aVerbose) {
    FBuffer.append(aTopic);
    FBuffer.push_back(' ');
  }
  FBuffer.append(aPayload);
  if (!aNoEol) FBuffer.push_back('\n');
}

bool TCliOutput::Flush() {
  if (Failed()) {
    FBuffer.clear();
    return false;
  }
  size_t done = 0;
  while (done < FBuffer.size()) {
    const ssize_t n = ::write(FFd, FBuffer.data() + done, FBuffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FReaderGone = errno == EPIPE;
      FError = std::strerror(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  FBuffer.clear();
  return !Failed();
}
