/*
 * Checks how a subscription's request identifier, list position and QoS are packed into one 32-bit
 * tag and read back as a stage.
 */
#include <gtest/gtest.h>

#include "MQTTSubscriptionTag.h"

TEST(SubscriptionTag, StagesOfThePackedTag) {
  using namespace SubscriptionTag;
  // Position 255 with identifier 0 marks a granted tag, so 254 is the last position that can be
  // tracked; sending at 255 gives an untracked tag that keeps just the QoS.
  const struct {
    uint32_t Tag;
    TMQTTSubscriptionStage Stage;
    uint16_t ID;
    uint32_t Position;
    TMQTTQOSType Qos;
  } cases[] = {
      {Sent(7, 0, 1), TMQTTSubscriptionStage::Pending, 7, 0, TMQTTQOSType::AtLeastOnce},
      {Sent(7, 254, 2), TMQTTSubscriptionStage::Pending, 7, 254, TMQTTQOSType::ExactlyOnce},
      {Sent(7, 255, 2), TMQTTSubscriptionStage::Untracked, 0, 0, TMQTTQOSType::ExactlyOnce},
      {Granted(1), TMQTTSubscriptionStage::Granted, 0, 255, TMQTTQOSType::AtLeastOnce},
      {0xFF00u, TMQTTSubscriptionStage::Granted, 0, 255, TMQTTQOSType::AtMostOnce},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Stage(c.Tag), c.Stage) << std::hex << c.Tag;
    EXPECT_EQ(ID(c.Tag), c.ID) << std::hex << c.Tag;
    EXPECT_EQ(Position(c.Tag), c.Position) << std::hex << c.Tag;
    EXPECT_EQ(Qos(c.Tag), c.Qos) << std::hex << c.Tag;
  }
  // 7 << 16 is 0x70000, 2 << 8 is 0x200 and the QoS is the lowest part, 1.
  EXPECT_EQ(Sent(7, 2, 1), 0x00070201u);
  EXPECT_TRUE(AwaitsSubAck(Sent(7, 2, 1), 7, 2));
  EXPECT_FALSE(AwaitsSubAck(Sent(7, 2, 1), 7, 1));
  EXPECT_FALSE(AwaitsSubAck(Granted(0), 0, 255));  // identifier 0 awaits nothing
}
