/*
 * Tests three free functions with no client or link involved: filter matching from a table,
 * splitting a topic into levels, and changing the DUP flag inside an encoded packet.
 */
#include <gtest/gtest.h>

#include "uMQTTComps.h"

TEST(TopicMatches, Table) {
  struct Case {
    const char *filter;
    const char *topic;
    bool match;
  };
  // A + stands for one whole level, even an empty one, so a/+ matches a/ but not a. A last # also
  // covers its parent: a/# matches a. Elsewhere # is literal, so a/#/c matches only that same
  // text.
  const Case cases[] = {
      {"a/b", "a/b", true},       {"a/b", "A/b", false},   {"a/+/c", "a/b/c", true},  {"a/+", "a/", true},
      {"a/+", "a", false},        {"a/+", "a/b/c", false}, {"+/+", "/x", true},       {"#", "", true},
      {"#", "a/b/c", true},       {"a/#", "a", true},      {"a/#", "a/b/c", true},    {"a/#", "b", false},
      {"a/b/#", "a", false},      {"a/+/#", "a/b", true},  {"a/#/c", "a/x/c", false}, {"a/#/c", "a/#/c", true},
      {"/a", "a", false},         {"", "", true},          {"a+/b", "ax/b", false},   {"a/b#", "a/b/c", false},
      {"$SYS/#", "$SYS/x", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TopicMatches(c.filter, c.topic), c.match) << '"' << c.filter << "\" vs \"" << c.topic << '"';
}

TEST(SplitTopic, EverySlashStartsALevel) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitTopic(""), V{""});
  EXPECT_EQ(SplitTopic("a/"), (V{"a", ""}));
  EXPECT_EQ(SplitTopic("/a"), (V{"", "a"}));
  EXPECT_EQ(SplitTopic("a//b"), (V{"a", "", "b"}));
}

TEST(SetDup, SetsOrClearsBit3OfTheFirstByteOnly) {
  TByteStream packet(std::string("\x32\x09\x08", 3));
  // A position away from the start shows that SetDup leaves it where it was.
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
