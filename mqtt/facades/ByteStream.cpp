#include "ByteStream.h"

#include <cstring>

TByteStream::TByteStream(std::string_view aBytes) : FData(aBytes) {}

void TByteStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TByteStream::Release() {
  std::string().swap(FData);
  FPosition = 0;
}

void TByteStream::SetSize(size_t aSize) {
  FData.resize(aSize);
  if (FPosition > aSize) FPosition = aSize;
}

size_t TByteStream::Read(void *aDest, size_t aCount) {
  size_t n = Remaining();
  if (aCount < n) n = aCount;
  if (n > 0) std::memcpy(aDest, FData.data() + FPosition, n);
  FPosition += n;
  return n;
}

void TByteStream::Write(const void *aSource, size_t aCount) {
  if (aCount == 0) return;
  if (FPosition == FData.size()) {
    FData.append(static_cast<const char *>(aSource), aCount);
  } else {
    if (FPosition + aCount > FData.size()) FData.resize(FPosition + aCount);
    std::memcpy(&FData[FPosition], aSource, aCount);
  }
  FPosition += aCount;
}

void TByteStream::WriteUInt8(uint8_t aByte) {
  if (FPosition == FData.size()) {
    FData.push_back(static_cast<char>(aByte));
    ++FPosition;
  } else {
    Write(&aByte, 1);
  }
}

void TByteStream::Swap(std::string &aBytes) {
  FData.swap(aBytes);
  FPosition = FData.size();
}

void TByteStream::Assign(const TByteStream &aSource) {
  if (this != &aSource) FData = aSource.FData;
  FPosition = 0;
}
