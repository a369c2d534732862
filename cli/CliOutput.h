#pragma once

// Buffered writer for message output: whole messages go into the buffer and
// leave it in as few writes as possible. A message is never half-written
// unless the descriptor itself fails.

#include <string>
#include <string_view>

class TCliOutput {
public:
  explicit TCliOutput(int aFd) : FFd(aFd) {}
  ~TCliOutput();
  TCliOutput(const TCliOutput &) = delete;
  TCliOutput &operator=(const TCliOutput &) = delete;

  // One delivered message: payload, or topic + " " + payload when aVerbose,
  // then "\n" unless aNoEol.
  void AppendMessage(std::string_view aTopic, std::string_view aPayload, bool aVerbose, bool aNoEol);
  void Append(std::string_view aBytes) { FBuffer.append(aBytes); }
  size_t Pending() const { return FBuffer.size(); }

  // Writes everything buffered. False once the descriptor has failed; Error()
  // then says why and later output is discarded.
  bool Flush();
  bool Failed() const { return !FError.empty(); }
  const std::string &Error() const { return FError; }
  // The failure was a reader that closed its end (a pipe into head, say).
  bool ReaderGone() const { return FReaderGone; }

private:
  int FFd;
  std::string FBuffer;
  std::string FError;
  bool FReaderGone = false;
};
