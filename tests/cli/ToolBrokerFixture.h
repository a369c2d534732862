#pragma once

// The built pelko-mqtt against a private mosquitto: the broker, and the
// tool's command lines for it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "MosquittoRunner.h"

inline const std::string Tool = PELKO_MQTT_TOOL;

inline std::string ReadFile(const std::string &aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ToolBrokerFixture : public ::testing::Test {
protected:
  void SetUp() override { StartBroker({}); }

  // A broker with anOptions in place of the one running.
  void StartBroker(MosquittoRunner::Options anOptions) {
    FBroker = std::make_unique<MosquittoRunner>(std::move(anOptions));
    ASSERT_TRUE(FBroker->start()) << FBroker->error();
  }

  // pelko-mqtt aCommand for the broker, then aMore.
  std::vector<std::string> Args(const std::string &aCommand, std::vector<std::string> aMore) const {
    std::vector<std::string> a{Tool, aCommand, "-h", "127.0.0.1", "-p", std::to_string(FBroker->port())};
    a.insert(a.end(), aMore.begin(), aMore.end());
    return a;
  }

  std::unique_ptr<MosquittoRunner> FBroker;
};
