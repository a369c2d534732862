/*
 * Compiles an output format once into a list of items and then lays out messages by it. Parse
 * splits the format into literal text and conversions and settles which flags and widths count for
 * which letter, so Append applies them without asking again. Append walks the items in order and
 * adds to the caller's string without clearing it. Widths and maximum widths count bytes, not
 * characters.
 */
#include "CliFormat.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "RecordTime.h"
#include "Utf8.h"

namespace {

void AppendHex(std::string &aOut, std::string_view aBytes, bool anUpper) {
  const char *digits = anUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  aOut.reserve(aOut.size() + 2 * aBytes.size());
  for (char ch : aBytes) {
    // A plain char may be signed, and a byte such as 0xAF would then give a negative index. As
    // unsigned it splits into 10 and 15, "af".
    const auto b = static_cast<unsigned char>(ch);
    aOut.push_back(digits[b >> 4]);
    aOut.push_back(digits[b & 15]);
  }
}

// Local time as 2016-08-10T09:47:38+0100.
std::string IsoTime(const TLocalTime &aTime) { return Strftime("%Y-%m-%dT%H:%M:%S%z", aTime.Tm); }

// A value longer than the width is written whole. With width 5 and pad "0", "42" becomes "00042";
// left-aligned it is followed by three blanks, as zeros behind a number would change it.
void AppendPadded(std::string &aOut, std::string_view aValue, bool aLeft, char aPad, size_t aWidth) {
  const size_t pad = aWidth > aValue.size() ? aWidth - aValue.size() : 0;
  if (!aLeft) aOut.append(pad, aPad);
  aOut.append(aValue);
  if (aLeft) aOut.append(pad, ' ');
}

}  // namespace

bool TCliFormat::Parse(const std::string &aFormat, std::string &anError) {
  FItems.clear();
  FGiven = false;
  // Gives the literal item at the end of the list, adding one if the last item is a conversion, so
  // that neighbouring characters and escapes share one item.
  const auto text = [this]() -> std::string & {
    if (FItems.empty() || FItems.back().Kind != 0) FItems.emplace_back();
    return FItems.back().Text;
  };
  for (size_t i = 0; i < aFormat.size(); ++i) {
    const char c = aFormat[i];
    if (c == '\\') {
      if (++i == aFormat.size()) {
        anError = "incomplete escape \"\\\" at the end";
        return false;
      }
      // Letters and Chars run in parallel: the position of a letter in the first is that of its
      // character in the second.
      static const std::string_view Letters = "\\0aenrtv";
      static const char Chars[] = {'\\', '\0', '\a', '\x1b', '\n', '\r', '\t', '\v'};
      const size_t k = Letters.find(aFormat[i]);
      if (k == std::string_view::npos) {
        anError = "unknown escape \"\\" + aFormat.substr(i, std::max<size_t>(Utf8SequenceLength(aFormat, i), 1)) + "\"";
        return false;
      }
      text().push_back(Chars[k]);
    } else if (c == '@') {
      if (++i == aFormat.size()) {
        anError = "incomplete time conversion \"@\" at the end";
        return false;
      }
      if (aFormat[i] == '@') {
        text().push_back('@');
      } else {
        TItem item;
        item.Kind = aFormat[i];
        item.Time = true;
        FItems.push_back(item);
      }
    } else if (c == '%') {
      TItem item;
      size_t j = i + 1;
      for (; j < aFormat.size() && (aFormat[j] == '-' || aFormat[j] == '0'); ++j)
        (aFormat[j] == '-' ? item.Left : item.Zero) = true;
      for (; j < aFormat.size() && aFormat[j] >= '0' && aFormat[j] <= '9'; ++j)
        item.Width = std::min<size_t>(item.Width * 10 + static_cast<size_t>(aFormat[j] - '0'), 100000);
      if (j < aFormat.size() && aFormat[j] == '.') {
        // A "." without digits leaves the maximum at 0, so the value is cut to nothing.
        item.Max = 0;
        for (++j; j < aFormat.size() && aFormat[j] >= '0' && aFormat[j] <= '9'; ++j)
          item.Max = std::min<size_t>(item.Max * 10 + static_cast<size_t>(aFormat[j] - '0'), 100000);
      }
      if (j == aFormat.size()) {
        anError = "incomplete conversion \"" + aFormat.substr(i) + "\" at the end";
        return false;
      }
      const char kind = aFormat[j];
      if (std::string_view("%tpxXlqrmIUjJPACDEFRS").find(kind) == std::string_view::npos) {
        const size_t n = std::max<size_t>(Utf8SequenceLength(aFormat, j), 1);
        anError = "unknown conversion \"%" + aFormat.substr(j, n) + "\"";
        return false;
      }
      i = j;
      if (kind == '%') {
        text().push_back('%');
        continue;
      }
      item.Kind = kind;
      // Flags and widths that a letter does not take are dropped without an error: "%5q" writes
      // the same as "%q". Left alignment also cancels the zeros.
      if (std::string_view("ACEFIlmpRStxX").find(kind) == std::string_view::npos) item.Width = 0;
      if (std::string_view("CIRt").find(kind) == std::string_view::npos) item.Max = std::string::npos;
      if (item.Left || std::string_view("AEFlmSxX").find(kind) == std::string_view::npos) item.Zero = false;
      FItems.push_back(item);
    } else {
      text().push_back(c);
    }
  }
  FGiven = true;
  return true;
}

bool TCliFormat::Append(std::string &aOut, const TCliMessage &aMessage) const {
  bool ok = true;
  bool timed = false;
  TLocalTime time;
  // Converts the time at the first item that needs it and keeps it for the rest of this message.
  const auto localTime = [&]() -> const TLocalTime & {
    if (!timed) time = LocalTime(aMessage.Time);
    timed = true;
    return time;
  };
  std::string value;
  for (const TItem &item : FItems) {
    if (item.Kind == 0) {
      aOut += item.Text;
      continue;
    }
    // Must come before the switch, because "@" and "%" share letters: "@S" is seconds, "%S"
    // subscription identifiers.
    if (item.Time) {
      if (item.Kind == 'N') {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09ld", localTime().Nanoseconds);
        aOut += buf;
      } else {
        const char conversion[] = {'%', item.Kind, '\0'};
        aOut += Strftime(conversion, localTime().Tm);
      }
      continue;
    }
    value.clear();
    std::string_view v = value;
    static const pelko::mqtt::TProperties none;
    const pelko::mqtt::TProperties &p = aMessage.Properties ? *aMessage.Properties : none;
    const auto number = [&value](const auto &anOptional) {
      if (anOptional) value = std::to_string(*anOptional);
    };
    switch (item.Kind) {
      case 't': v = aMessage.Topic; break;
      case 'p': v = aMessage.Payload; break;
      case 'P':
        for (const auto &[name, text] : p.UserProperties) {
          if (!value.empty()) value += ' ';
          value += name + ":" + text;
        }
        break;
      case 'C': value = p.ContentType.value_or(""); break;
      case 'D': value = p.CorrelationData.value_or(""); break;
      case 'R': value = p.ResponseTopic.value_or(""); break;
      case 'E': number(p.MessageExpiryInterval); break;
      case 'F': number(p.PayloadFormatIndicator); break;
      case 'A': number(p.TopicAlias); break;
      case 'S':
        for (const uint32_t id : p.SubscriptionIdentifiers) value += (value.empty() ? "" : " ") + std::to_string(id);
        break;
      case 'x':
      case 'X': AppendHex(value, aMessage.Payload, item.Kind == 'X'); break;
      case 'l': value = std::to_string(aMessage.Payload.size()); break;
      case 'q': value = std::to_string(aMessage.Qos); break;
      case 'r': value = aMessage.Retained ? "1" : "0"; break;
      case 'm': value = std::to_string(aMessage.ID); break;
      case 'I': value = IsoTime(localTime()); break;
      case 'U': {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(localTime().Seconds),
                      localTime().Nanoseconds);
        value = buf;
        break;
      }
      case 'j':
      case 'J':
        // JSON goes straight to aOut, past the cutting and padding below. A failure is remembered,
        // and the remaining items are still written.
        if (!AppendMessageJson(aOut, aMessage, item.Kind == 'J')) ok = false;
        continue;
      default: continue;
    }
    // The view is taken anew here because filling value may have moved its buffer. Topic and
    // payload are viewed in the message itself, without a copy.
    if (item.Kind != 't' && item.Kind != 'p') v = value;
    // Cutting comes before padding: "%5.3t" turns "abcdef" into two blanks and "abc".
    if (v.size() > item.Max) v = v.substr(0, item.Max);
    AppendPadded(aOut, v, item.Left, item.Zero ? '0' : ' ', item.Width);
  }
  return ok;
}
