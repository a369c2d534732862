/*
 * Turns received messages into output text, either by a printf-like format or as JSON.
 * TCliFormat::Parse compiles the format once into FItems, a list of literal texts and conversions,
 * and Append walks that list for each message, so a successful Parse has to come first. %j and %J
 * go through AppendMessageJson, which in turn uses PropertiesJson and, for a payload that is
 * itself JSON, TJsonMinifier. The helpers append to a string of the caller. Bytes that are not
 * valid UTF-8 are replaced or written as base64, which keeps the JSON output valid text.
 */
#include "CliFormat.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "Utf8.h"

namespace {

void AppendHex(std::string &aOut, std::string_view aBytes, bool anUpper) {
  const char *digits = anUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  aOut.reserve(aOut.size() + 2 * aBytes.size());
  for (char ch : aBytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index before the digits. As
    // unsigned it gives 'e' and '9'.
    const auto b = static_cast<unsigned char>(ch);
    aOut.push_back(digits[b >> 4]);
    aOut.push_back(digits[b & 15]);
  }
}

// A JSON string body: quote, backslash and control characters escaped, the
// rest (valid UTF-8) as it is.
void AppendJsonString(std::string &aOut, std::string_view aText) {
  aOut.push_back('"');
  for (char ch : aText) {
    switch (ch) {
      case '"': aOut += "\\\""; break;
      case '\\': aOut += "\\\\"; break;
      case '\b': aOut += "\\b"; break;
      case '\f': aOut += "\\f"; break;
      case '\n': aOut += "\\n"; break;
      case '\r': aOut += "\\r"; break;
      case '\t': aOut += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
          aOut += buf;
        } else {
          aOut.push_back(ch);
        }
    }
  }
  aOut.push_back('"');
}

// A string that is not UTF-8 (a topic can only be one from a faulty broker):
// each byte that does not belong to a valid sequence becomes U+FFFD.
void AppendJsonText(std::string &aOut, std::string_view aText) {
  if (ValidUtf8(aText)) return AppendJsonString(aOut, aText);
  std::string mended;
  for (size_t i = 0; i < aText.size();) {
    const size_t n = Utf8SequenceLength(aText, i);
    if (n == 0) {
      // The three bytes are U+FFFD in UTF-8. Stepping on by a single byte lets the scan pick up
      // again at the next valid character: 'a', 0xFF, 'b' becomes a, U+FFFD, b.
      mended += "\xEF\xBF\xBD";
      ++i;
    } else {
      mended.append(aText.substr(i, n));
      i += n;
    }
  }
  AppendJsonString(aOut, mended);
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits: "Man" becomes "TWFu".
void AppendBase64(std::string &aOut, std::string_view aBytes) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= aBytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i + 1])) << 8 |
                       static_cast<unsigned char>(aBytes[i + 2]);
    aOut += {Digits[v >> 18], Digits[(v >> 12) & 63], Digits[(v >> 6) & 63], Digits[v & 63]};
  }
  // One or two bytes can remain. They fill the top of the 24 bits, the rest being zero, and '='
  // pads the group to four characters: "M" gives "TQ==", "Ma" gives "TWE=".
  const size_t left = aBytes.size() - i;
  if (left == 0) return;
  uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i])) << 16;
  if (left == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(aBytes[i + 1])) << 8;
  aOut += {Digits[v >> 18], Digits[(v >> 12) & 63], left == 2 ? Digits[(v >> 6) & 63] : '=', '='};
}

// Checks aText as one JSON value (RFC 8259) and appends it without the
// blanks between its tokens.
class TJsonMinifier {
public:
  // Keeps a view and a reference, so the text and the output must outlive the object, and the
  // output must not be the string being read.
  TJsonMinifier(std::string_view aText, std::string &aOut) : FText(aText), FOut(aOut) {}

  // The rules below write while they check, so a failure can leave half a value behind; cutting
  // FOut back to its old length removes it. Blanks may surround the value but nothing else may
  // follow, so "1 2" is refused, as is an empty text.
  bool Run() {
    const size_t start = FOut.size();
    Blanks();
    const bool ok = Value(0) && (Blanks(), FPos == FText.size());
    if (!ok) FOut.resize(start);
    return ok;
  }

private:
  // Deeper nesting is refused rather than risking the stack.
  static constexpr int MaxDepth = 512;

  void Blanks() {
    while (FPos < FText.size() &&
           (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r'))
      ++FPos;
  }
  // Copies and steps over the character only on a match and otherwise changes nothing, so it
  // serves both for required characters and for testing optional ones.
  bool Take(char aChar) {
    if (FPos >= FText.size() || FText[FPos] != aChar) return false;
    FOut.push_back(aChar);
    ++FPos;
    return true;
  }
  // A text that ends early compares unequal. What follows the word is left to the caller: "truex"
  // passes here and fails on the 'x'.
  bool Word(std::string_view aWord) {
    if (FText.substr(FPos, aWord.size()) != aWord) return false;
    FOut.append(aWord);
    FPos += aWord.size();
    return true;
  }
  bool Digits() {
    const size_t start = FPos;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') FOut.push_back(FText[FPos++]);
    return FPos > start;
  }
  bool Number() {
    Take('-');
    // A leading zero stands alone: of "01" only the 0 is taken, and the caller then refuses the 1.
    // The number is copied as written, so "1.50e+03" keeps its form and precision.
    if (!Take('0') && !(FPos < FText.size() && FText[FPos] >= '1' && FText[FPos] <= '9' && Digits())) return false;
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
  // Checks the digits alone, not whether surrogates come in pairs, which the JSON grammar does not
  // demand either.
  bool Hex4() {
    for (int k = 0; k < 4; ++k) {
      if (FPos >= FText.size() || !std::isxdigit(static_cast<unsigned char>(FText[FPos]))) return false;
      FOut.push_back(FText[FPos++]);
    }
    return true;
  }
  // Escapes are checked but copied undecoded, and blanks inside the string stay, since they belong
  // to the value.
  bool String() {
    if (!Take('"')) return false;
    while (FPos < FText.size()) {
      const auto c = static_cast<unsigned char>(FText[FPos]);
      if (c == '"') return Take('"');
      if (c < 0x20) return false;
      if (c == '\\') {
        FOut.push_back('\\');
        if (++FPos >= FText.size()) return false;
        const char e = FText[FPos];
        if (e == 'u') {
          FOut.push_back(e);
          ++FPos;
          if (!Hex4()) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          FOut.push_back(e);
          ++FPos;
        } else {
          return false;
        }
        continue;
      }
      // Takes a whole UTF-8 character at a time; 0 means the bytes here form none, and the text is
      // refused rather than mended as AppendJsonText does.
      const size_t n = Utf8SequenceLength(FText, FPos);
      if (n == 0) return false;
      FOut.append(FText.substr(FPos, n));
      FPos += n;
    }
    return false;
  }
  // The first character decides the rule. Anything unexpected falls to Number, which refuses it.
  bool Value(int aDepth) {
    if (FPos >= FText.size()) return false;
    switch (FText[FPos]) {
      case '{': return Container(aDepth, '}', true);
      case '[': return Container(aDepth, ']', false);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }
  // An object (members "name": value) or an array.
  bool Container(int aDepth, char aClose, bool anObject) {
    // Depth counts from 0, so 512 nested containers pass and the 513th is refused.
    if (aDepth >= MaxDepth) return false;
    // Value has already seen the opening bracket here, so this cannot fail; it just copies it.
    Take(FText[FPos]);
    Blanks();
    // Only an empty container may close at this point. After a comma another member or value is
    // required, so "[1,]" fails when Value meets the ']'.
    if (Take(aClose)) return true;
    for (;;) {
      if (anObject) {
        if (!String()) return false;
        Blanks();
        if (!Take(':')) return false;
        Blanks();
      }
      if (!Value(aDepth + 1)) return false;
      Blanks();
      if (Take(aClose)) return true;
      if (!Take(',')) return false;
      Blanks();
    }
  }

  std::string_view FText;
  std::string &FOut;
  size_t FPos = 0;
};

// One moment as broken-down local time and as seconds since the epoch, with Nanoseconds from 0 to
// 999999999 on top.
struct TLocalTime {
  struct tm Tm {};
  long Nanoseconds = 0;
  time_t Seconds = 0;
};

TLocalTime LocalTime(std::chrono::system_clock::time_point aTime) {
  TLocalTime t;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(aTime.time_since_epoch()).count();
  t.Seconds = static_cast<time_t>(ns / 1000000000);
  t.Nanoseconds = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before the epoch leaves a negative rest. For -0.25 s it
  // gives 0 and -250000000, corrected to -1 and 750000000. This has to precede localtime_r, which
  // works from Seconds.
  if (t.Nanoseconds < 0) {
    t.Nanoseconds += 1000000000;
    --t.Seconds;
  }
  localtime_r(&t.Seconds, &t.Tm);
  return t;
}

std::string Strftime(const char *aFormat, const struct tm &aTm) {
  char buf[256];
  // strftime returns 0 when the result is empty or doesn't fit, and leaves buf unspecified in the
  // second case. Taking just n characters then gives an empty string.
  const size_t n = std::strftime(buf, sizeof buf, aFormat, &aTm);
  return std::string(buf, n);
}

// Local time as 2016-08-10T09:47:38+0100.
std::string IsoTime(const TLocalTime &aTime) { return Strftime("%Y-%m-%dT%H:%M:%S%z", aTime.Tm); }

// Right padding is done with blanks whatever aPad is, since zeros after a number would change it.
// "42" at width 5 becomes "00042" with aPad '0', or "42" and three blanks when left-aligned. A
// longer value is kept whole; the width counts bytes.
void AppendPadded(std::string &aOut, std::string_view aValue, bool aLeft, char aPad, size_t aWidth) {
  const size_t pad = aWidth > aValue.size() ? aWidth - aValue.size() : 0;
  if (!aLeft) aOut.append(pad, aPad);
  aOut.append(aValue);
  if (aLeft) aOut.append(pad, ' ');
}

}  // namespace

std::string PropertiesJson(const pelko::mqtt::TProperties &p) {
  std::string members;
  // Starts the member aName; returns where its value goes.
  const auto key = [&members](const char *aName) -> std::string & {
    // An empty members string marks the first member, so a comma goes before the later ones only.
    members += members.empty() ? "\"" : ",\"";
    members += aName;
    members += "\":";
    return members;
  };
  if (p.PayloadFormatIndicator) key("payload-format-indicator") += std::to_string(*p.PayloadFormatIndicator);
  if (p.MessageExpiryInterval) key("message-expiry-interval") += std::to_string(*p.MessageExpiryInterval);
  if (p.ContentType) AppendJsonText(key("content-type"), *p.ContentType);
  if (p.ResponseTopic) AppendJsonText(key("response-topic"), *p.ResponseTopic);
  if (p.CorrelationData) {
    // Correlation data may be arbitrary bytes. The different member name tells a reader when they
    // have to decode base64.
    if (ValidUtf8(*p.CorrelationData)) {
      key("correlation-data");
      AppendJsonString(members, *p.CorrelationData);
    } else {
      key("correlation-data_base64");
      members += '"';
      AppendBase64(members, *p.CorrelationData);
      members += '"';
    }
  }
  for (const uint32_t id : p.SubscriptionIdentifiers) key("subscription-identifier") += std::to_string(id);
  if (!p.UserProperties.empty()) {
    key("user-properties");
    members += '{';
    for (size_t i = 0; i < p.UserProperties.size(); ++i) {
      if (i > 0) members += ',';
      AppendJsonText(members, p.UserProperties[i].first);
      members += ':';
      AppendJsonText(members, p.UserProperties[i].second);
    }
    members += '}';
  }
  // TopicAlias is not among the members, so properties holding nothing else give "{}".
  return "{" + members + "}";
}

// On failure anError says why and FGiven stays false, though items from before the fault remain in
// FItems. Success leaves anError untouched.
bool TCliFormat::Parse(const std::string &aFormat, std::string &anError) {
  FItems.clear();
  FGiven = false;
  const auto text = [this]() -> std::string & {
    // Kind 0 marks literal text. Adding to the last such item merges neighbours: "a%%b" becomes
    // one item, "a%b".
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
      // Letters and Chars run in parallel: the position of a letter in the first picks its
      // character in the second, so a new escape goes into both at the same place. The '0' is the
      // digit and yields a NUL byte.
      static const std::string_view Letters = "\\0aenrtv";
      static const char Chars[] = {'\\', '\0', '\a', '\x1b', '\n', '\r', '\t', '\v'};
      const size_t k = Letters.find(aFormat[i]);
      if (k == std::string_view::npos) {
        // Quotes the whole UTF-8 character in the message instead of its first byte; the max
        // covers a byte that starts no valid character, where the length is 0.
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
        // Keeps the two sets of letters apart: %m is the message's ID, @m the month.
        item.Time = true;
        FItems.push_back(item);
      }
    } else if (c == '%') {
      TItem item;
      size_t j = i + 1;
      // Zeros are flags until the first other digit, so "%010x" means zero padding and width 10.
      // The flags may come in either order.
      for (; j < aFormat.size() && (aFormat[j] == '-' || aFormat[j] == '0'); ++j)
        (aFormat[j] == '-' ? item.Left : item.Zero) = true;
      for (; j < aFormat.size() && aFormat[j] >= '0' && aFormat[j] <= '9'; ++j)
        item.Width = std::min<size_t>(item.Width * 10 + static_cast<size_t>(aFormat[j] - '0'), 100000);
      if (j < aFormat.size() && aFormat[j] == '.') {
        // A dot without digits means a limit of 0, as in printf.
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
      // Moves to the conversion letter, and the loop's ++i then steps past it.
      i = j;
      if (kind == '%') {
        text().push_back('%');
        continue;
      }
      item.Kind = kind;
      // Options that don't apply to a letter are dropped here, so Append can use the fields
      // without asking again. "%05t" keeps its width but pads with blanks, "%.3p" prints the whole
      // payload, and "%5q" is the same as "%q".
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

// Returns false when a %j or %J could not be written, but still appends the other items.
bool TCliFormat::Append(std::string &aOut, const TCliMessage &aMessage) const {
  bool ok = true;
  bool timed = false;
  TLocalTime time;
  const auto localTime = [&]() -> const TLocalTime & {
    // Converted on first use and then kept, so a format without times doesn't pay for it and
    // several time items share one conversion.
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
    if (item.Time) {
      if (item.Kind == 'N') {
        char buf[16];
        // strftime has no conversion for nanoseconds. The leading zeros are needed for use as a
        // fraction: 5000 ns prints as 000005000.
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
    // Stands in for a message without properties, so the cases below need no null check and find
    // each property absent.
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
        // Written straight to aOut, and the continue skips limit and padding, which don't apply to
        // JSON. A failed message adds nothing.
        if (!AppendMessageJson(aOut, aMessage, item.Kind == 'J')) ok = false;
        continue;
      default: continue;
    }
    // The view must be taken again now: filling value may have moved its buffer and has changed
    // its length. Topic and payload are viewed in the message itself, which saves a copy.
    if (item.Kind != 't' && item.Kind != 'p') v = value;
    // Cut first, then padded: "%5.3t" of "abcdef" gives two blanks and "abc".
    if (v.size() > item.Max) v = v.substr(0, item.Max);
    AppendPadded(aOut, v, item.Left, item.Zero ? '0' : ' ', item.Width);
  }
  return ok;
}

// Builds the object in a string of its own and appends it at the end, so a refusal leaves aOut as
// it was.
bool AppendMessageJson(std::string &aOut, const TCliMessage &aMessage, bool aRawJson) {
  const TLocalTime t = LocalTime(aMessage.Time);
  char micro[24];
  // Microseconds are cut, not rounded, so .999999999 stays in its second as .999999.
  std::snprintf(micro, sizeof micro, ".%06ld", t.Nanoseconds / 1000);
  std::string json =
      "{\"tst\":\"" + Strftime("%Y-%m-%dT%H:%M:%S", t.Tm) + micro + Strftime("%z", t.Tm) + "\",\"topic\":";
  AppendJsonText(json, aMessage.Topic);
  json += ",\"qos\":" + std::to_string(aMessage.Qos) + ",\"retain\":" + (aMessage.Retained ? "1" : "0") +
          ",\"payloadlen\":" + std::to_string(aMessage.Payload.size());
  // An MQTT PUBLISH at QoS 0 has no packet identifier, so there is none to print.
  if (aMessage.Qos > 0) json += ",\"mid\":" + std::to_string(aMessage.ID);
  // ,"properties":{...} of a message that has any.
  if (aMessage.Properties && !aMessage.Properties->Empty())
    json += ",\"properties\":" + PropertiesJson(*aMessage.Properties);
  // Tested before aRawJson, because an empty text is no JSON value and the minifier would refuse
  // the message.
  if (aMessage.Payload.empty()) {
    // No payload at all is null, as with mosquitto_sub.
    json += ",\"payload\":null";
  } else if (aRawJson) {
    json += ",\"payload\":";
    // The payload goes in unquoted as a nested value, so it must be valid JSON or the whole object
    // would break. {"a": 1} goes in as {"a":1}.
    if (!TJsonMinifier(aMessage.Payload, json).Run()) return false;
  } else if (ValidUtf8(aMessage.Payload)) {
    json += ",\"payload\":";
    AppendJsonString(json, aMessage.Payload);
  } else {
    // Bytes that are not UTF-8 can't stand in a JSON string, so they go out as base64 under a name
    // of their own.
    json += ",\"payload_base64\":\"";
    AppendBase64(json, aMessage.Payload);
    json += '"';
  }
  json += '}';
  aOut += json;
  return true;
}
