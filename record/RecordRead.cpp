/*
 * Parses a line with nlohmann/json and fills a message from it, checking type and range of the
 * members it uses. The helpers report a fault by throwing TBadRecord through Bad, and
 * ReadRecordLine turns that, or an exception of the library, into its error text. User properties
 * are collected by a callback during the parse, because the finished object no longer has repeated
 * names; ReadProperties then takes that list and not the parsed members.
 */
#include "RecordRead.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>
#include <vector>

#include "Base64.h"
#include "RecordTime.h"

namespace {

using nlohmann::json;

struct TBadRecord {
  std::string Text;
};

// Being noreturn, it lets the code after a failed check rely on what was checked, without an else.
[[noreturn]] void Bad(std::string aText) { throw TBadRecord{std::move(aText)}; }

std::string Quoted(const std::string &aName) { return "\"" + aName + "\""; }

// The reference points into aValue and is valid only as long as that JSON value.
const std::string &Text(const json &aValue, const std::string &aName) {
  if (!aValue.is_string()) Bad(Quoted(aName) + " must be a string");
  return aValue.get_ref<const std::string &>();
}

// The library stores -1 as a signed number and 1.0 as a floating one, so both are refused here.
// The limit aMost is what makes the callers' casts to narrower types lossless.
uint64_t Whole(const json &aValue, const std::string &aName, uint64_t aMost) {
  if (!aValue.is_number_unsigned() || aValue.get<uint64_t>() > aMost)
    Bad(Quoted(aName) + " must be a whole number from 0 to " + std::to_string(aMost));
  return aValue.get<uint64_t>();
}

// A string member, or its "_base64" twin for bytes that are not UTF-8.
std::optional<std::string> Bytes(const json &anObject, const std::string &aName) {
  const auto plain = anObject.find(aName);
  const auto coded = anObject.find(aName + "_base64");
  if (plain != anObject.end() && coded != anObject.end())
    Bad("both " + Quoted(aName) + " and " + Quoted(aName + "_base64"));
  if (coded != anObject.end()) {
    std::string bytes;
    if (!DecodeBase64(Text(*coded, aName + "_base64"), bytes)) Bad(Quoted(aName + "_base64") + " is not base64");
    return bytes;
  }
  // Having neither member gives nullopt, which callers can tell from a member that is present but
  // empty.
  if (plain == anObject.end()) return std::nullopt;
  return Text(*plain, aName);
}

std::string MqttText(const json &aValue, const std::string &aName) {
  const std::string &text = Text(aValue, aName);
  // JSON can spell U+0000 as an escape, but an MQTT string must not contain it.
  if (!pelko::mqtt::ValidMqttText(text)) Bad(Quoted(aName) + " must not contain U+0000");
  return text;
}

void ReadProperties(const json &anObject, const std::vector<pelko::mqtt::TUserProperty> &aUserProperties,
                    pelko::mqtt::TProperties &p) {
  if (!anObject.is_object()) Bad("\"properties\" must be an object");
  for (const auto &[name, value] : anObject.items()) {
    if (name == "payload-format-indicator")
      p.PayloadFormatIndicator = static_cast<uint8_t>(Whole(value, name, 1));
    else if (name == "message-expiry-interval")
      p.MessageExpiryInterval = static_cast<uint32_t>(Whole(value, name, std::numeric_limits<uint32_t>::max()));
    else if (name == "content-type")
      p.ContentType = MqttText(value, name);
    else if (name == "response-topic")
      p.ResponseTopic = MqttText(value, name);
    else if (name == "user-properties") {
      if (!value.is_object()) Bad("\"user-properties\" must be an object");
      for (const auto &pair : aUserProperties) {
        if (!pelko::mqtt::ValidMqttText(pair.first) || !pelko::mqtt::ValidMqttText(pair.second))
          Bad("a user property must not contain U+0000");
      }
      // Takes the gathered list, in its order and with repeated names; value holds just one entry
      // per name.
      p.UserProperties = aUserProperties;
    } else if (name == "subscription-identifier") {
      // The broker's for the subscription it came through; never published.
      Whole(value, name, pelko::mqtt::MaxVariableByteInteger);
    } else if (name != "correlation-data" && name != "correlation-data_base64") {
      Bad("unknown property " + Quoted(name));
    }
  }
  // Done after the loop, which merely lets both names pass, since Bytes has to see the two
  // together to refuse a record that has both.
  p.CorrelationData = Bytes(anObject, "correlation-data");
}

void Read(std::string_view aLine, TRecordedMessage &m) {
  // A JSON object keeps one value per name: the user properties, which may
  // repeat a name, are gathered in their order while parsing.
  std::vector<pelko::mqtt::TUserProperty> userProperties;
  std::vector<std::string> path;  // member names from the top down
  bool userPropertiesNonString = false;
  const json::parser_callback_t gather = [&](int aDepth, json::parse_event_t anEvent, json &aParsed) {
    // A member's name comes at the depth of its value, one below its object.
    const auto depth = static_cast<size_t>(aDepth);
    // For {"properties":{"user-properties":{"a":"1"}}} the keys come at depths 1, 2 and 3. Cutting
    // path to depth - 1 drops the previous sibling and everything below it, so path holds the
    // names leading to the coming value.
    if (anEvent == json::parse_event_t::key) {
      path.resize(depth - 1);
      path.push_back(aParsed.get<std::string>());
      return true;
    }
    // Three names are required as well as depth 3: the elements of an array under
    // "user-properties" also lie at depth 3, but with only two names in path.
    if (depth != 3 || path.size() != 3 || path[0] != "properties" || path[1] != "user-properties") return true;
    if (anEvent == json::parse_event_t::value && aParsed.is_string())
      userProperties.emplace_back(path[2], aParsed.get<std::string>());
    else if (anEvent != json::parse_event_t::object_end && anEvent != json::parse_event_t::array_end)
      userPropertiesNonString = true;
    return true;
  };
  // With exceptions off, bad syntax yields a discarded value. The callback returns true
  // throughout, so it never discards a value itself. The flag it sets is looked at after the
  // syntax check, so "not JSON" is reported first.
  const json record = json::parse(aLine.begin(), aLine.end(), gather, false);
  if (record.is_discarded()) Bad("not JSON");
  if (!record.is_object()) Bad("not a JSON object");
  if (userPropertiesNonString) Bad("a user property's value must be a string");

  const auto topic = record.find("topic");
  if (topic == record.end()) Bad("no \"topic\"");
  m.Topic = Text(*topic, "topic");
  if (const auto qos = record.find("qos"); qos != record.end()) m.Qos = static_cast<uint8_t>(Whole(*qos, "qos", 2));
  if (const auto retain = record.find("retain"); retain != record.end()) {
    if (retain->is_boolean())
      m.Retained = retain->get<bool>();
    else
      m.Retained = Whole(*retain, "retain", 1) == 1;
  }
  if (const auto tst = record.find("tst"); tst != record.end()) {
    std::chrono::system_clock::time_point time;
    if (!ParseRecordTime(Text(*tst, "tst"), time)) Bad("\"tst\" is not a time as 2016-08-10T09:47:38.123456+0100");
    m.Time = time;
  }
  // Bytes refuses a string "payload" beside "payload_base64". A payload that is null or other JSON
  // does not reach Bytes, so that pair is refused here.
  const auto payload = record.find("payload");
  if (payload != record.end() && !payload->is_string() && record.contains("payload_base64"))
    Bad("both \"payload\" and \"payload_base64\"");
  if (payload != record.end() && payload->is_null()) {
    m.Payload.clear();
  } else if (payload != record.end() && !payload->is_string()) {
    // %J: the payload was JSON and stands as it is.
    m.Payload = payload->dump();
  } else if (auto bytes = Bytes(record, "payload")) {
    m.Payload = std::move(*bytes);
  } else {
    Bad("no \"payload\" or \"payload_base64\"");
  }
  // A payload cut short (mosquitto_sub's %j leaves one that is not UTF-8
  // empty) is not the message that was recorded.
  if (const auto length = record.find("payloadlen");
      length != record.end() && (payload == record.end() || payload->is_string() || payload->is_null())) {
    // An embedded object, array, number or boolean is not measured: "payloadlen" counts its bytes
    // before blanks were dropped, so { "a": 1 } has 10 but returns as {"a":1} with 7.
    const uint64_t bytes = Whole(*length, "payloadlen", std::numeric_limits<uint32_t>::max());
    if (bytes != m.Payload.size())
      Bad("\"payloadlen\" is " + std::to_string(bytes) + " but the payload has " + std::to_string(m.Payload.size()) +
          " bytes");
  }
  if (const auto properties = record.find("properties"); properties != record.end())
    ReadProperties(*properties, userProperties, m.Properties);
}

}  // namespace

bool ReadRecordLine(std::string_view aLine, TRecordedMessage &aMessage, std::string &anError) {
  // Members absent from the line keep the defaults set here: QoS 0, not retained, no time. After a
  // failure aMessage may hold what was read before the fault, so go by the return value. anError
  // is written only on failure.
  aMessage = TRecordedMessage();
  try {
    Read(aLine, aMessage);
    return true;
  } catch (const TBadRecord &e) {
    anError = e.Text;
  } catch (const json::exception &e) {
    anError = e.what();
  }
  return false;
}
