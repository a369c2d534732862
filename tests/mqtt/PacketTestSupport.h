#pragma once

#include <gtest/gtest.h>

#include <string>

#include "MQTTPacketEncoder.h"
#include "PacketTrace.h"

// The bytes of aPacket; fails the test when it is refused.
inline std::string Encoded(const pelko::mqtt::TPacket &aPacket) {
  std::string out;
  const pelko::mqtt::TEncodeStatus status = pelko::mqtt::Encode(aPacket, out);
  EXPECT_EQ(status, pelko::mqtt::TEncodeStatus::Ok)
      << pelko::mqtt::Describe(aPacket) << ": " << pelko::mqtt::EncodeStatusText(status);
  return out;
}
