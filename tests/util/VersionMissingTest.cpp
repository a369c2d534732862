// This executable carries no version record.
#include "VersionText.h"

#include <gtest/gtest.h>

TEST(VersionTextWithoutRecord, FailsWithAClearError) {
  try {
    const QString text = GetVersionText();
    FAIL() << "returned " << text.toStdString();
  } catch (const EVersionError &e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("no version record"), std::string::npos) << what;
    EXPECT_NE(what.find("test_util_version_missing"), std::string::npos) << what;
  }
}
