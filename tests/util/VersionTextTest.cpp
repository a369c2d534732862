#include "VersionText.h"

#include <gtest/gtest.h>

TEST(VersionText, FormatsTheFourNumbers) {
  const struct {
    uint16_t major, minor, release, build;
    const char *text;
  } cases[] = {
      {1, 0, 7, 12, "v1.0 R7 Build 12"},
      {2, 10, 0, 305, "v2.10 R0 Build 305"},
      {0, 0, 0, 0, "v0.0 R0 Build 0"},
      {65535, 65535, 65535, 65535, "v65535.65535 R65535 Build 65535"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatVersionText(c.major, c.minor, c.release, c.build), QString::fromLatin1(c.text));
}

// This executable carries the project version (1.0.0.1).
TEST(VersionText, ReadsTheRunningExecutablesRecord) { EXPECT_EQ(GetVersionText(), QStringLiteral("v1.0 R0 Build 1")); }
