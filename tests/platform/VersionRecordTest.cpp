/*
 * Checks the version record reader against good, unsuitable and damaged files. The running test
 * executable serves as the good sample and as the source of the damaged copies. Every failure must
 * return false with an error text, which for files without a record also names the path.
 */
#include "VersionRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<char> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The numbers must match the version built into this test program, 2.10.0 build 305.
TEST(VersionRecord, ReadsTheRecordOfTheRunningExecutable) {
  TVersionRecord r;
  std::string error;
  ASSERT_TRUE(ReadOwnVersionRecord(r, error)) << error;
  EXPECT_EQ(r.Major, 2);
  EXPECT_EQ(r.Minor, 10);
  EXPECT_EQ(r.Release, 0);
  EXPECT_EQ(r.Build, 305);
}

TEST(VersionRecord, FilesWithoutARecordFailWithAClearError) {
  const std::string text = ::testing::TempDir() + "/settings_not_elf.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(text) << "just text, no executable";
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {PELKO_PLAIN_PROGRAM, "has no version record"},
      {text, "is not an executable"},
      {::testing::TempDir() + "/settings_missing_file", "cannot open"},
  };
  for (const Case &c : cases) {
    TVersionRecord r;
    std::string error;
    EXPECT_FALSE(ReadVersionRecord(c.path, r, error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
  std::remove(text.c_str());
}

// Cut-off and scribbled copies of a real executable fail cleanly; the
// sanitizers catch any read out of range.
TEST(VersionRecord, DamagedExecutablesNeverReadOutOfRange) {
  const std::vector<char> exe = ReadAll("/proc/self/exe");
  // Keeps the fixed cuts and the header bytes overwritten below inside the file.
  ASSERT_GT(exe.size(), 4096u);
  const std::string copy = ::testing::TempDir() + "/settings_damaged_exe";
  std::vector<std::vector<char>> variants;
  // 3 bytes cut into the four-byte ELF magic; 63 and 64 lie either side of a complete 64-bit ELF
  // header.
  for (size_t cut : {size_t{3}, size_t{20}, size_t{63}, size_t{64}, exe.size() / 2, exe.size() - 1})
    variants.emplace_back(exe.begin(), exe.begin() + static_cast<std::ptrdiff_t>(cut));
  // Scribble over the section header fields of the file header.
  for (size_t at : {size_t{0x28}, size_t{0x3A}, size_t{0x3C}, size_t{0x3E}}) {
    variants.push_back(exe);
    // Stops at the end of the 64-byte header: from 0x3A, which is 58, six bytes are overwritten
    // rather than eight.
    for (size_t i = 0; i < 8 && at + i < 64; ++i) variants.back()[at + i] = '\xff';
  }
  for (const auto &bytes : variants) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TVersionRecord r;
    std::string error;
    EXPECT_FALSE(ReadVersionRecord(copy, r, error)) << bytes.size();
    EXPECT_FALSE(error.empty());
  }
  std::filesystem::remove(copy);
}
