#pragma once

// Topic and filter rules: levels, matching and the checks a topic or filter
// must pass before it goes to a broker.

#include <string>
#include <vector>

#include "Utf8.h"

// Levels of a topic or filter, split at every "/" (an empty topic is one
// empty level).
std::vector<std::string> SplitTopic(const std::string &aTopic);
// Whether aTopic matches aFilter with the "+" and "#" wildcards; a shared
// subscription "$share/group/filter" matches as its filter.
bool TopicMatches(const std::string &aFilter, const std::string &aTopic);

// Why a topic or filter cannot be used.
enum class TTopicFault {
  None,
  Empty,       // no characters at all
  TooLong,     // more than 65535 bytes
  NotUtf8,     // not valid UTF-8
  Wildcard,    // "+" or "#" in a topic to publish to
  BadWildcard  // a filter with "+" not a whole level or "#" not the whole last level
};

// The first fault of aTopic as a topic to publish to.
TTopicFault CheckPublishTopic(const std::string &aTopic);
// The first fault of aFilter as a subscription filter.
TTopicFault CheckTopicFilter(const std::string &aFilter);
