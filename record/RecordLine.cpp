/*
 * Builds the JSON line of a message, and the object of its MQTT 5 properties, by appending to
 * strings. Topics and property texts that are not UTF-8 are mended, while a payload or correlation
 * data goes out as base64 under another name, so that its bytes survive. A payload to be embedded
 * as JSON passes through a recursive-descent checker that copies each token as it reads it.
 * AppendMessageJson works on a local string and adds it to the caller's only at the end, so a
 * refused payload leaves nothing behind.
 */
#include "RecordLine.h"

#include <cctype>
#include <cstdio>

#include "Base64.h"
#include "RecordTime.h"
#include "Utf8.h"

namespace {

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
    // A length of 0 means that no valid sequence starts here. Stepping on by a single byte keeps a
    // valid sequence right behind it: 'a', 0xFF, 'b' becomes 'a', U+FFFD, 'b'.
    if (n == 0) {
      mended += "\xEF\xBF\xBD";
      ++i;
    } else {
      mended.append(aText.substr(i, n));
      i += n;
    }
  }
  AppendJsonString(aOut, mended);
}

// Checks aText as one JSON value (RFC 8259) and appends it without the
// blanks between its tokens.
class TJsonMinifier {
public:
  TJsonMinifier(std::string_view aText, std::string &aOut) : FText(aText), FOut(aOut) {}

  // The comma expression skips trailing blanks before it tests for the end, so "1 " passes and "1
  // 2" does not. Tokens are copied before the whole text is known to be good; on failure FOut is
  // therefore cut back to its length at the start.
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
  // Consumes and copies aChar if it is next, and otherwise changes nothing, so callers can use it
  // to try an optional or alternative character.
  bool Take(char aChar) {
    if (FPos >= FText.size() || FText[FPos] != aChar) return false;
    FOut.push_back(aChar);
    ++FPos;
    return true;
  }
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
  // The sign is optional, hence the ignored result. A leading 0 is taken alone: in "01" the 1 is
  // left over, and the caller finds it where only an end, a comma or a closing bracket may stand.
  // Digits are copied, not converted, so 1.0 and very long numbers keep their spelling.
  bool Number() {
    Take('-');
    if (!Take('0') && !(FPos < FText.size() && FText[FPos] >= '1' && FText[FPos] <= '9' && Digits())) return false;
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool Hex4() {
    for (int k = 0; k < 4; ++k) {
      if (FPos >= FText.size() || !std::isxdigit(static_cast<unsigned char>(FText[FPos]))) return false;
      FOut.push_back(FText[FPos++]);
    }
    return true;
  }
  // Copies the string with its escapes as written. Blanks inside it stay, because Blanks() is
  // called only between tokens.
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
      const size_t n = Utf8SequenceLength(FText, FPos);
      if (n == 0) return false;
      FOut.append(FText.substr(FPos, n));
      FPos += n;
    }
    return false;
  }
  // Expects blanks to be skipped already. The first character decides the kind; whatever fits no
  // other case goes to Number, which refuses it unless it is one.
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
    // The outermost container has depth 0, so 512 nested ones pass and the 513th is refused.
    if (aDepth >= MaxDepth) return false;
    // Value has already seen the opening bracket, so this cannot fail; it is called to copy the
    // bracket and step over it.
    Take(FText[FPos]);
    Blanks();
    // An empty container is accepted only here, before the first member. After a comma a member
    // must follow, so "[1,]" fails when Value meets the bracket.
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

  // A view and a reference: the text and the output must both outlive the minifier.
  std::string_view FText;
  std::string &FOut;
  size_t FPos = 0;
};

}  // namespace

// The members are gathered without braces, so that an empty string tells key() that no comma is
// needed yet.
std::string PropertiesJson(const pelko::mqtt::TProperties &p) {
  std::string members;
  // Starts the member aName; returns where its value goes.
  const auto key = [&members](const char *aName) -> std::string & {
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
  // Each identifier becomes a member of its own, so the name repeats when there are several. User
  // properties below may repeat names too, and a reader that keeps one value per name loses the
  // others.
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
  return "{" + members + "}";
}

bool AppendMessageJson(std::string &aOut, const TRecordMessage &aMessage, bool aRawJson) {
  std::string json = "{\"tst\":\"" + RecordTimeText(aMessage.Time) + "\",\"topic\":";
  AppendJsonText(json, aMessage.Topic);
  // The length is that of the payload's bytes as received, not of the text written below, which
  // escapes, base64 or dropped blanks can make longer or shorter.
  json += ",\"qos\":" + std::to_string(aMessage.Qos) + ",\"retain\":" + (aMessage.Retained ? "1" : "0") +
          ",\"payloadlen\":" + std::to_string(aMessage.Payload.size());
  // In MQTT a message with QoS 0 carries no packet identifier.
  if (aMessage.Qos > 0) json += ",\"mid\":" + std::to_string(aMessage.ID);
  // ,"properties":{...} of a message that has any.
  if (aMessage.Properties && !aMessage.Properties->Empty())
    json += ",\"properties\":" + PropertiesJson(*aMessage.Properties);
  if (aMessage.Payload.empty()) {
    // No payload at all is null, as with mosquitto_sub.
    json += ",\"payload\":null";
  } else if (aRawJson) {
    json += ",\"payload\":";
    // The minifier appends to the local json; returning here drops it together with the members
    // already written.
    if (!TJsonMinifier(aMessage.Payload, json).Run()) return false;
  } else if (ValidUtf8(aMessage.Payload)) {
    json += ",\"payload\":";
    AppendJsonString(json, aMessage.Payload);
  } else {
    json += ",\"payload_base64\":\"";
    AppendBase64(json, aMessage.Payload);
    json += '"';
  }
  json += '}';
  aOut += json;
  return true;
}
