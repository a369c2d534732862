#pragma once

// Lines of a file descriptor (stdin), read only when more are wanted.

#include <cstddef>
#include <string>

class TCliLineInput {
public:
  explicit TCliLineInput(int aFd) : FFd(aFd) {}

  int Fd() const { return FFd; }
  // One read() into the buffer; call it when the descriptor is readable.
  // False with Error() set when the read failed.
  bool ReadMore();
  // The next whole line without its "\n"; at the end of the input the last
  // line may lack its "\n". False when no whole line is buffered.
  bool NextLine(std::string &aLine);
  bool AtEnd() const { return FEof && FPos == FBuffer.size(); }
  bool Ended() const { return FEof; }
  // Bytes of the line being gathered that has no "\n" yet.
  size_t PartialSize() const { return FBuffer.size() - FPos; }
  const std::string &Error() const { return FError; }

private:
  int FFd;
  std::string FBuffer;
  size_t FPos = 0;
  size_t FScanned = 0;  // from FPos, bytes known to hold no "\n"
  bool FEof = false;
  std::string FError;
};
