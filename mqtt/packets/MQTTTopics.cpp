/*
 * Checks topics and filters and matches one against the other. Both checks share CheckTopicText
 * for the rules of any MQTT string; then a publish topic refuses wildcards, while a filter has
 * their placement checked level by level. TopicMatches does not validate its arguments.
 */
#include "MQTTTopics.h"

#include <cstdint>
#include <string_view>

namespace {

// Longest MQTT string.
constexpr size_t MaxTopic = 65535;

// The first fault of aTopic as an MQTT string (no U+0000 either), and
// whether it holds "+" or "#": in one pass over ASCII, the usual case.
TTopicFault CheckTopicText(const std::string &aTopic, bool &aWildcard) {
  if (aTopic.empty()) return TTopicFault::Empty;
  if (aTopic.size() > MaxTopic) return TTopicFault::TooLong;
  bool ascii = true;
  aWildcard = false;
  for (const char c : aTopic) {
    if (c == '\0') return TTopicFault::NotUtf8;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    aWildcard = aWildcard || c == '+' || c == '#';
  }
  // The full check runs only when a byte of 0x80 or above was seen, since ASCII is already
  // well-formed.
  if (!ascii && !ValidUtf8(aTopic)) return TTopicFault::NotUtf8;
  return TTopicFault::None;
}

}  // namespace

std::vector<std::string> SplitTopic(const std::string &aTopic) {
  // Starts with one level, so "" gives one empty level and "/a" gives "" and "a".
  std::vector<std::string> levels(1);
  for (char c : aTopic) {
    if (c == '/')
      levels.emplace_back();
    else
      levels.back() += c;
  }
  return levels;
}

bool TopicMatches(const std::string &aFilter, const std::string &aTopic) {
  // A shared subscription "$share/group/filter" matches as its filter.
  if (aFilter.compare(0, 7, "$share/") == 0) {
    // Without a second slash, "$share/group" is compared as an ordinary filter.
    const size_t slash = aFilter.find('/', 7);
    if (slash != std::string::npos) return TopicMatches(aFilter.substr(slash + 1), aTopic);
  }
  const std::vector<std::string> f = SplitTopic(aFilter);
  const std::vector<std::string> t = SplitTopic(aTopic);
  const size_t nF = f.size();
  const size_t nT = t.size();
  const bool multi = f.back() == "#";
  // A last "#" also matches the parent level: "a/#" has 2 levels and "a" has 1, and 2 > 1 + 1 is
  // false. "a/b/#" against "a" fails here.
  if (multi ? nF > nT + 1 : nF != nT) return false;
  for (size_t i = 0; i < nF; ++i) {
    // Reached when only the final "#" is left over; it must come before t[i] is read.
    if (i >= nT) return true;
    if (i == nF - 1 && multi) return true;
    if (f[i] == "+") continue;
    if (f[i] != t[i]) return false;
  }
  return true;
}

TTopicFault CheckPublishTopic(const std::string &aTopic) {
  bool wildcard = false;
  const TTopicFault fault = CheckTopicText(aTopic, wildcard);
  if (fault != TTopicFault::None) return fault;
  return wildcard ? TTopicFault::Wildcard : TTopicFault::None;
}

TTopicFault CheckTopicFilter(const std::string &aFilter) {
  bool wildcard = false;
  const TTopicFault fault = CheckTopicText(aFilter, wildcard);
  if (fault != TTopicFault::None || !wildcard) return fault;
  size_t start = 0;
  for (;;) {
    const size_t slash = aFilter.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string_view level =
        std::string_view(aFilter).substr(start, last ? std::string_view::npos : slash - start);
    // "+/a/#" passes; "a+/b" and "#/a" do not.
    if (level.find_first_of("+#") != std::string_view::npos && level != "+" && !(level == "#" && last))
      return TTopicFault::BadWildcard;
    if (last) return TTopicFault::None;
    start = slash + 1;
  }
}
