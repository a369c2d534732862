/*
 * Checks that SetDup switches bit 3 of the first byte, 0x32 to 0x3A and back, keeping the position
 * and leaving an empty stream empty.
 */
#include <gtest/gtest.h>

#include "uMQTT.h"

TEST(SetDup, SetsOrClearsBit3OfTheFirstByteOnly) {
  TByteStream packet(std::string("\x32\x09\x08", 3));
  packet.SetPosition(2);
  SetDup(packet, true);
  EXPECT_EQ(packet.Bytes(), std::string("\x3A\x09\x08", 3));
  EXPECT_EQ(packet.Position(), 2u);
  SetDup(packet, true);
  EXPECT_EQ(packet.Bytes()[0], '\x3A');
  SetDup(packet, false);
  EXPECT_EQ(packet.Bytes()[0], '\x32');
  TByteStream empty;
  SetDup(empty, true);
  EXPECT_EQ(empty.Size(), 0u);
}
