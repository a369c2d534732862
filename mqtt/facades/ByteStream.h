#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A growable byte buffer with a current position (a memory stream).
// Reads and writes happen at the position and advance it; a write past the
// end grows the buffer (a gap left by a position beyond the end is zero-filled).
// Reads past the end return fewer bytes. It is a value type: copying copies the
// bytes and the position.
class TByteStream {
public:
  TByteStream() = default;
  // Holds a copy of aBytes, positioned at its start.
  explicit TByteStream(std::string_view aBytes);

  size_t Size() const { return FData.size(); }
  size_t Position() const { return FPosition; }
  void SetPosition(size_t aPosition) { FPosition = aPosition; }
  // Bytes from the position to the end (0 when the position is at or past the end).
  size_t Remaining() const { return FPosition < FData.size() ? FData.size() - FPosition : 0; }
  bool AtEnd() const { return FPosition >= FData.size(); }

  // Empties the buffer and moves the position to 0.
  void Clear();
  // Empties the buffer and gives its memory back.
  void Release();
  size_t Capacity() const { return FData.capacity(); }
  // Truncates or zero-extends; a position beyond the new end moves to the end.
  void SetSize(size_t aSize);
  void Reserve(size_t aCapacity) { FData.reserve(aCapacity); }

  // Copies up to aCount bytes from the position into aDest; returns the number copied.
  size_t Read(void *aDest, size_t aCount);
  // Writes aCount bytes at the position, growing the buffer as needed.
  void Write(const void *aSource, size_t aCount);
  void Write(std::string_view aBytes) { Write(aBytes.data(), aBytes.size()); }
  void WriteUInt8(uint8_t aByte);

  // Exchanges the content with aBytes and moves the position to the end.
  void Swap(std::string &aBytes);
  // Replaces the content with every byte of aSource (from offset 0, whatever
  // its position) and moves the position to 0.
  void Assign(const TByteStream &aSource);

  // The whole content, independent of the position.
  const char *Data() const { return FData.data(); }
  std::string_view View() const { return FData; }
  const std::string &Bytes() const { return FData; }

private:
  std::string FData;
  size_t FPosition = 0;
};
