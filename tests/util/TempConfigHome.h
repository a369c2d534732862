// Points XDG_CONFIG_HOME at a fresh temporary folder for one test.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TempConfigHome : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  QTemporaryDir FDir;
};
