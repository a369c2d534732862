#include "CliFormat.h"
#include "ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

// 2016-08-10T08:47:38.786368637Z, shown in a zone 5:30 east of UTC.
class CliFormatTest : public ::testing::Test {
protected:
  static TCliMessage Message(std::string_view aTopic, std::string_view aPayload, uint8_t aQos = 1,
                             bool aRetained = true, uint16_t anID = 7) {
    TCliMessage m;
    m.Topic = aTopic;
    m.Payload = aPayload;
    m.Qos = aQos;
    m.Retained = aRetained;
    m.ID = anID;
    m.Time = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(1470818858) + std::chrono::nanoseconds(786368637)));
    return m;
  }

  // The format applied to aMessage; "PARSE: ..." or a "JSON!" suffix tell a failure.
  static std::string Lay(const std::string &aFormat, const TCliMessage &aMessage) {
    TCliFormat f;
    std::string error;
    if (!f.Parse(aFormat, error)) return "PARSE: " + error;
    std::string out;
    if (!f.Append(out, aMessage)) out += "JSON!";
    return out;
  }

private:
  TScopedTimeZone FZone{"<+0530>-5:30"};
};

TEST_F(CliFormatTest, EachConversionAsMosquittoSubWritesIt) {
  const std::string payload = "a\"\\\n\x01\xc3\xa9";
  const TCliMessage m = Message("t/\xc3\xb6", payload);
  const struct {
    const char *format;
    std::string out;
  } cases[] = {
      {"%t|%l|%q|%r|%m|%%", "t/\xc3\xb6|7|1|1|7|%"},
      {"%p", payload},
      {"%x %X", "61225c0a01c3a9 61225C0A01C3A9"},
      {"%I", "2016-08-10T14:17:38+0530"},
      {"%U", "1470818858.786368637"},
      {"@Y-@m-@d @H:@M:@S @N @@ @%", "2016-08-10 14:17:38 786368637 @ %"},
      {"%j",
       "{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"t/\xc3\xb6\",\"qos\":1,\"retain\":1,"
       "\"payloadlen\":7,\"mid\":7,\"payload\":\"a\\\"\\\\\\n\\u0001\xc3\xa9\"}"},
      // Flags and widths: "0" only for numbers and hex, a maximum only for %t and %I.
      {"[%5l][%-5l][%05l][%-05l][%05t][%5.2t][%.2t][%.10I][%6q][%6r][%6j]",
       "[    7][7    ][00007][7    ][ t/\xc3\xb6][   t/][t/][2016-08-10][1][1]"
       "[{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"t/\xc3\xb6\",\"qos\":1,\"retain\":1,"
       "\"payloadlen\":7,\"mid\":7,\"payload\":\"a\\\"\\\\\\n\\u0001\xc3\xa9\"}]"},
      {"[%16x][%-016X][%3m][%.1p]", "[  61225c0a01c3a9][61225C0A01C3A9  ][  7][" + payload + "]"},
      {"\\0\\a\\e\\n\\r\\t\\v\\\\", std::string("\0\a\x1b\n\r\t\v\\", 8)},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Lay(c.format, m), c.out) << c.format;
}

TEST_F(CliFormatTest, JsonAtQos0HasNoMidAndNoPayloadIsNull) {
  EXPECT_EQ(Lay("%j", Message("a", "", 0, false, 0)),
            "{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"a\",\"qos\":0,\"retain\":0,\"payloadlen\":0,"
            "\"payload\":null}");
  EXPECT_EQ(Lay("%m", Message("a", "", 0, false, 0)), "0");
}

TEST_F(CliFormatTest, JsonStaysValidForAnyBytes) {
  const std::string head = "{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":";
  // NUL and DEL are characters like any other; bytes that are not UTF-8 go
  // into payload_base64; a topic that is not UTF-8 gets U+FFFD.
  EXPECT_EQ(Lay("%j", Message("t", std::string("x\0\x7f\x1f", 4))),
            head + "\"t\",\"qos\":1,\"retain\":1,\"payloadlen\":4,\"mid\":7,\"payload\":\"x\\u0000\x7f\\u001f\"}");
  EXPECT_EQ(Lay("%j", Message("t", "\xff\xfe")),
            head + "\"t\",\"qos\":1,\"retain\":1,\"payloadlen\":2,\"mid\":7,\"payload_base64\":\"//4=\"}");
  EXPECT_EQ(Lay("%j", Message("t", std::string("ab\xc3", 3))),
            head + "\"t\",\"qos\":1,\"retain\":1,\"payloadlen\":3,\"mid\":7,\"payload_base64\":\"YWLD\"}");
  EXPECT_EQ(Lay("%j", Message("t\xc0/\"", "\xed\xa0\x80")),  // a surrogate is not UTF-8 either
            head +
                "\"t\xef\xbf\xbd/\\\"\",\"qos\":1,\"retain\":1,\"payloadlen\":3,\"mid\":7,"
                "\"payload_base64\":\"7aCA\"}");
}

TEST_F(CliFormatTest, JsonPayloadIsEmbeddedOnlyWhenItIsJson) {
  const std::string head = "<{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"t\",\"qos\":1,\"retain\":1,";
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string nested = std::string(100, '[') + std::string(100, ']');
  const struct {
    std::string payload;
    const char *embedded;  // nullptr: not JSON
  } cases[] = {
      {" {\"a\" : [1, -2.5e-3, 0, 1E+2, true, false, null, \"x \\u00e9\\/\\\" y\"] ,\n\"b\":{ }}\r\n",
       "{\"a\":[1,-2.5e-3,0,1E+2,true,false,null,\"x \\u00e9\\/\\\" y\"],\"b\":{}}"},
      {"42", "42"},
      {"\"\xc3\xa9\"", "\"\xc3\xa9\""},
      {nested, nested.c_str()},
      {"", "null"},
      {" ", nullptr},
      {"[1,]", nullptr},
      {"{\"a\"}", nullptr},
      {"{a:1}", nullptr},
      {"01", nullptr},
      {"1.", nullptr},
      {"-", nullptr},
      {".5", nullptr},
      {"\"\t\"", nullptr},
      {"\"\\x\"", nullptr},
      {"\"\\u12\"", nullptr},
      {"\"\xff\"", nullptr},
      {"[1] x", nullptr},
      {"tru", nullptr},
      {"[", nullptr},
      {deep, nullptr},
  };
  for (const auto &c : cases) {
    const std::string length = std::to_string(c.payload.size());
    const std::string want =
        c.embedded ? head + "\"payloadlen\":" + length + ",\"mid\":7,\"payload\":" + c.embedded + "}>" : "<>JSON!";
    EXPECT_EQ(Lay("<%J>", Message("t", c.payload)), want) << c.payload.substr(0, 40);
  }
}

// The property fields of an MQTT 5 message, laid out as mosquitto_sub 2.0 lays them out.
TEST_F(CliFormatTest, PropertyFieldsOfVersion5) {
  pelko::mqtt::TProperties p{};
  p.PayloadFormatIndicator = 1;
  p.MessageExpiryInterval = 100;
  p.ContentType = "text/plain";
  p.ResponseTopic = "r/t";
  p.CorrelationData = std::string("c\0d", 3);
  p.SubscriptionIdentifiers = {7, 300};
  p.UserProperties = {{"a", "b"}, {"a", "c d"}, {"\xc3\xa9", ""}};
  TCliMessage m = Message("t", "x", 0, false, 0);
  m.Properties = &p;
  const struct {
    const char *format;
    std::string out;
  } cases[] = {
      {"%P|%C|%D|%E|%F|%R|%S|%A", "a:b a:c d \xc3\xa9:|text/plain|" + std::string("c\0d", 3) + "|100|1|r/t|7 300|"},
      // Widths as mosquitto_sub's: "0" for the numbers, a maximum for %C and %R.
      {"[%12C][%-5E][%05E][%03F][%.4C][%.1R][%4A][%8S][%-3P]",
       "[  text/plain][100  ][00100][001][text][r][    ][   7 300][a:b a:c d \xc3\xa9:]"},
      {"%j",
       "{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"t\",\"qos\":0,\"retain\":0,\"payloadlen\":1,"
       "\"properties\":{\"payload-format-indicator\":1,\"message-expiry-interval\":100,\"content-type\":\"text/plain\","
       "\"response-topic\":\"r/t\",\"correlation-data\":\"c\\u0000d\",\"subscription-identifier\":7,"
       "\"subscription-identifier\":300,\"user-properties\":{\"a\":\"b\",\"a\":\"c d\",\"\xc3\xa9\":\"\"}},"
       "\"payload\":\"x\"}"},
  };
  for (const auto &c : cases) EXPECT_EQ(Lay(c.format, m), c.out) << c.format;

  // Correlation data is binary: bytes that are not UTF-8 keep JSON valid in base64.
  pelko::mqtt::TProperties binary;
  binary.CorrelationData = "\xff\xfe";
  m.Properties = &binary;
  EXPECT_EQ(Lay("%j", m),
            "{\"tst\":\"2016-08-10T14:17:38.786368+0530\",\"topic\":\"t\",\"qos\":0,\"retain\":0,\"payloadlen\":1,"
            "\"properties\":{\"correlation-data_base64\":\"//4=\"},\"payload\":\"x\"}");
  // No properties (or below version 5): the fields are empty, %j has no "properties".
  const pelko::mqtt::TProperties none;
  for (const pelko::mqtt::TProperties *q : {&none, static_cast<const pelko::mqtt::TProperties *>(nullptr)}) {
    m.Properties = q;
    EXPECT_EQ(Lay("<%P%C%D%E%F%R%S%A><%3E>", m), "<><   >");
    EXPECT_EQ(Lay("%j", m), Lay("%j", Message("t", "x", 0, false, 0)));
    EXPECT_EQ(Lay("%j", m).find("properties"), std::string::npos);
  }
}

}  // namespace
