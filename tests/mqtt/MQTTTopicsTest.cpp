/*
 * Checks how topics are matched against filters, split into levels, and validated as publish
 * topics or as filters.
 */
#include <gtest/gtest.h>

#include "MQTTTopics.h"

TEST(TopicMatches, Table) {
  struct Case {
    const char *filter;
    const char *topic;
    bool match;
  };
  // Matching goes level by level and is case-sensitive. + takes exactly one level, which may be
  // empty, so a/+ matches a/ but not a. # takes the parent level and everything below it, but just
  // as the last level; elsewhere, as in a/#/c, it is compared as plain text.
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
  // n slashes give n + 1 levels, so empty text is one empty level.
  EXPECT_EQ(SplitTopic(""), V{""});
  EXPECT_EQ(SplitTopic("a/"), (V{"a", ""}));
  EXPECT_EQ(SplitTopic("/a"), (V{"", "a"}));
  EXPECT_EQ(SplitTopic("a//b"), (V{"a", "", "b"}));
}

TEST(TopicChecks, PublishTopicsAndFilters) {
  using F = TTopicFault;
  struct Case {
    std::string text;
    F asTopic;
    F asFilter;
  };
  // 65535 is the largest length a two-byte prefix can express. A wildcard is a fault in a publish
  // topic wherever it stands, but in a filter just when it shares its level with other text or,
  // for #, is not last.
  const Case cases[] = {
      {"a/b", F::None, F::None},
      {"/", F::None, F::None},
      {"", F::Empty, F::Empty},
      {std::string(65535, 'x'), F::None, F::None},
      {std::string(65536, 'x'), F::TooLong, F::TooLong},
      {"a/\xc3", F::NotUtf8, F::NotUtf8},
      {"a/\xc0\xaf", F::NotUtf8, F::NotUtf8},    // overlong "/"
      {"\xed\xa0\x80", F::NotUtf8, F::NotUtf8},  // a surrogate
      {"t/\xe2\x80\xae", F::None, F::None},      // U+202E is valid text
      {"a/#", F::Wildcard, F::None},
      {"#", F::Wildcard, F::None},
      {"+/b/+", F::Wildcard, F::None},
      {"a/b#", F::Wildcard, F::BadWildcard},
      {"a/#/c", F::Wildcard, F::BadWildcard},
      {"a+/b", F::Wildcard, F::BadWildcard},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CheckPublishTopic(c.text), c.asTopic) << c.text.substr(0, 20);
    EXPECT_EQ(CheckTopicFilter(c.text), c.asFilter) << c.text.substr(0, 20);
  }
}
