/*
 * Writes a message as one JSON line with AppendMessageJson, reads it back with ReadRecordLine and
 * expects the same message. Lines made elsewhere must be read too, and broken ones refused with a
 * reason. These tests walk tables of cases under SCOPED_TRACE, so a failure shows which case it
 * came from. They share a fixture that fixes the time zone, because a written time carries the
 * local offset. Time texts and base64 are also tested on their own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "Base64.h"
#include "RecordLine.h"
#include "RecordRead.h"
#include "RecordTime.h"
#include "ScopedTimeZone.h"

namespace {

using std::chrono::system_clock;
using namespace std::string_literals;

// The cast is explicit because the clock's tick differs between standard libraries and may be
// coarser than a microsecond. Negative seconds give instants before 1970.
system_clock::time_point At(int64_t aSeconds, int64_t aMicroseconds) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(aSeconds) + std::chrono::microseconds(aMicroseconds)));
}

// Uses the extremes where there are some: 4294967295 is the largest 32-bit value and 268435455 the
// largest variable byte integer of MQTT.
pelko::mqtt::TProperties EveryProperty() {
  pelko::mqtt::TProperties p;
  p.PayloadFormatIndicator = 1;
  p.MessageExpiryInterval = 4294967295u;
  p.ContentType.emplace("text/plain; charset=\"utf-8\"");
  p.ResponseTopic.emplace("reply/\xc3\xa9");
  // The length is given because the data starts with a NUL, which would otherwise end it at zero
  // bytes.
  p.CorrelationData.emplace("\x00\xff\x10", 3);
  p.SubscriptionIdentifiers = {3, 268435455};
  // A name twice, in an order a JSON object would not keep.
  p.UserProperties = {{"z", "1"}, {"a", "\"quoted\"\n"}, {"z", "2"}};
  return p;
}

// Lines are written in a zone 5:30 east of UTC and read back to the same instant.
class RecordTest : public ::testing::Test {
private:
  // POSIX writes the offset as what is added to local time to get UTC, so -5:30 means east. As a
  // member it is in force before a test body starts and until that test ends.
  TScopedTimeZone FZone{"<+0530>-5:30"};
};

TEST_F(RecordTest, WhatIsWrittenReadsBackWhole) {
  const pelko::mqtt::TProperties full = EveryProperty();
  pelko::mqtt::TProperties textCorrelation;
  textCorrelation.CorrelationData = "req-1";

  const struct {
    const char *name;
    std::string topic;
    // Payloads with a NUL need the s suffix in the table: "\x00\x01\xfe\xff"s has four bytes,
    // while the plain literal would give an empty string.
    std::string payload;
    uint8_t qos;
    bool retained;
    // Null stands for a message without properties, which must read back as a default TProperties.
    const pelko::mqtt::TProperties *properties;
  } cases[] = {
      {"text", "a/b", "hello", 0, false, nullptr},
      {"empty payload", "a", "", 1, true, nullptr},
      {"binary payload", "bin", "\x00\x01\xfe\xff"s, 2, false, nullptr},
      {"one byte short of a group", "bin", "\xff\xfe"s, 1, false, nullptr},
      {"text with escapes and NUL", "t/\xc3\xb6", "a\"\\\n\t\x01\x00z\xe2\x82\xac"s, 1, false, nullptr},
      {"JSON text", "j", "{\"a\": [1, 2.50]}", 0, false, nullptr},
      {"every property", "p", "x", 1, false, &full},
      {"text correlation", "p", "", 0, true, &textCorrelation},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRecordMessage m;
    m.Topic = c.topic;
    m.Payload = c.payload;
    m.Qos = c.qos;
    m.Retained = c.retained;
    // MQTT gives a packet identifier to QoS 1 and 2 only, so QoS 0 gets 0. The identifier is not
    // compared after reading.
    m.ID = c.qos > 0 ? 17 : 0;
    m.Time = At(1470818858, 786368);
    m.Properties = c.properties;
    std::string line;
    ASSERT_TRUE(AppendMessageJson(line, m));
    // A record must stay on one line, so the line feeds in the escapes case and in a user property
    // of the full set have to be escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);

    TRecordedMessage r;
    std::string error;
    ASSERT_TRUE(ReadRecordLine(line, r, error)) << error << "\n" << line;
    EXPECT_EQ(r.Topic, c.topic);
    EXPECT_EQ(r.Payload, c.payload);
    EXPECT_EQ(r.Qos, c.qos);
    EXPECT_EQ(r.Retained, c.retained);
    ASSERT_TRUE(r.Time);
    EXPECT_EQ(*r.Time, m.Time);
    pelko::mqtt::TProperties expected = c.properties ? *c.properties : pelko::mqtt::TProperties();
    // Only the broker puts subscription identifiers into a PUBLISH.
    expected.SubscriptionIdentifiers.clear();
    EXPECT_EQ(r.Properties.PayloadFormatIndicator, expected.PayloadFormatIndicator);
    EXPECT_EQ(r.Properties.MessageExpiryInterval, expected.MessageExpiryInterval);
    EXPECT_EQ(r.Properties.ContentType, expected.ContentType);
    EXPECT_EQ(r.Properties.ResponseTopic, expected.ResponseTopic);
    EXPECT_EQ(r.Properties.CorrelationData, expected.CorrelationData);
    EXPECT_TRUE(r.Properties.SubscriptionIdentifiers.empty());
    // Compares order and duplicates as well: z=1, a, z=2 must not be sorted or merged.
    EXPECT_EQ(r.Properties.UserProperties, expected.UserProperties);
  }
}

// A payload that is a JSON object comes back as its compact text, and a null payload as an empty
// one. Without "retain" the message is not retained.
TEST_F(RecordTest, LinesOfOtherWritersAndByHand) {
  const struct {
    const char *line;
    std::string topic;
    std::string payload;
    bool retained;
    // Only the presence of a time is checked here, not its value.
    bool timed;
  } cases[] = {
      // mosquitto_sub 2.0's own %j ("Z" before the offset)
      {R"({"tst":"2027-01-04T19:46:04.778387Z+0000","topic":"resp","qos":0,"retain":0,"payloadlen":6,"payload":"answer"})",
       "resp", "answer", false, true},
      // %J: the payload is JSON of its own
      {R"({"tst":"2016-08-10T14:17:38.786368+0530","topic":"j","qos":0,"retain":1,"payload":{"a":[1,true]}})", "j",
       R"({"a":[1,true]})", true, true},
      // the least a hand-made line needs; retain as a JSON boolean
      {R"({"topic":"t","payload":"x","retain":true})", "t", "x", true, false},
      {R"(  {"topic":"t","payload":null}  )", "t", "", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    TRecordedMessage r;
    std::string error;
    ASSERT_TRUE(ReadRecordLine(c.line, r, error)) << error;
    EXPECT_EQ(r.Topic, c.topic);
    EXPECT_EQ(r.Payload, c.payload);
    EXPECT_EQ(r.Retained, c.retained);
    EXPECT_EQ(r.Time.has_value(), c.timed);
  }
}

// The two base64 cases fail for different reasons: "eA=" is not a whole group of four, while
// "eB==" has the right length but leaves non-zero bits behind its single byte, where "eA==" leaves
// zeros.
TEST_F(RecordTest, ALineThatIsNoRecordSaysWhy) {
  const struct {
    const char *line;
    const char *error;  // what the reason begins with
  } cases[] = {
      {"", "not JSON"},
      {"hello", "not JSON"},
      {R"({"topic":"t","payload":"x"} trailing)", "not JSON"},
      {R"({"topic":"t","payload":"x")", "not JSON"},
      {"{\"topic\":\"t\",\"payload\":\"\xff\"}", "not JSON"},
      {R"(["topic"])", "not a JSON object"},
      {R"({"payload":"x"})", "no \"topic\""},
      {R"({"topic":7,"payload":"x"})", "\"topic\" must be a string"},
      {R"({"topic":"t"})", "no \"payload\" or \"payload_base64\""},
      {R"({"topic":"t","payload":"x","payload_base64":"eA=="})", "both \"payload\" and \"payload_base64\""},
      {R"({"topic":"t","payload_base64":"eA="})", "\"payload_base64\" is not base64"},
      {R"({"topic":"t","payload_base64":"eB=="})", "\"payload_base64\" is not base64"},
      {R"({"topic":"t","payload":"","payloadlen":2})", "\"payloadlen\" is 2 but the payload has 0 bytes"},
      {R"({"topic":"t","payload":null,"payloadlen":-1})", "\"payloadlen\" must be a whole number"},
      {R"({"topic":"t","payload":"x","qos":3})", "\"qos\" must be a whole number from 0 to 2"},
      {R"({"topic":"t","payload":"x","qos":-1})", "\"qos\" must be a whole number from 0 to 2"},
      {R"({"topic":"t","payload":"x","retain":"yes"})", "\"retain\" must be a whole number from 0 to 1"},
      {R"({"topic":"t","payload":"x","tst":"yesterday"})", "\"tst\" is not a time"},
      {R"({"topic":"t","payload":"x","tst":"2016-13-10T14:17:38+0530"})", "\"tst\" is not a time"},
      {R"({"topic":"t","payload":"x","properties":[]})", "\"properties\" must be an object"},
      {R"({"topic":"t","payload":"x","properties":{"topic-alias":3}})", "unknown property \"topic-alias\""},
      {R"({"topic":"t","payload":"x","properties":{"payload-format-indicator":2}})",
       "\"payload-format-indicator\" must be a whole number from 0 to 1"},
      {R"({"topic":"t","payload":"x","properties":{"content-type":"a\u0000b"}})",
       "\"content-type\" must not contain U+0000"},
      {R"({"topic":"t","payload":"x","properties":{"user-properties":{"a":1}}})",
       "a user property's value must be a string"},
      {R"({"topic":"t","payload":"x","properties":{"user-properties":{"a":["b"]}}})",
       "a user property's value must be a string"},
      {R"({"topic":"t","payload":"x","properties":{"correlation-data_base64":"%%%%"}})",
       "\"correlation-data_base64\" is not base64"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    TRecordedMessage r;
    std::string error;
    EXPECT_FALSE(ReadRecordLine(c.line, r, error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the reason may go on with details.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Each text works out to 08:47:38.786368 UTC, for example 14:17:38 less 5:30, or 03:47:38 plus
// 5:00. The text without an offset counts as UTC; read in the fixture's zone it would be 5:30 off.
TEST_F(RecordTest, TimesInEveryOffsetReadToTheSameInstant) {
  const system_clock::time_point instant = At(1470818858, 786368);
  EXPECT_EQ(RecordTimeText(instant), "2016-08-10T14:17:38.786368+0530");
  for (const char *text : {"2016-08-10T14:17:38.786368+0530", "2016-08-10T08:47:38.786368Z",
                           "2016-08-10T08:47:38.786368", "2016-08-10T08:47:38.786368Z+0000",
                           "2016-08-10T03:47:38.786368-05:00", "2016-08-10T08:47:38.786368000+00:00"}) {
    SCOPED_TRACE(text);
    system_clock::time_point t;
    ASSERT_TRUE(ParseRecordTime(text, t));
    EXPECT_EQ(t, instant);
  }
  system_clock::time_point t;
  // One second before the epoch is -1, the value mktime also returns for failure, so a valid time
  // must not be taken for an error.
  ASSERT_TRUE(ParseRecordTime("1969-12-31T23:59:59Z", t));
  EXPECT_EQ(t, At(-1, 0));
  // In turn: a blank for the "T", a point without digits, a one-digit offset, no seconds.
  for (const char *bad : {"2016-08-10 08:47:38", "2016-08-10T08:47:38.", "2016-08-10T08:47:38+5", "2016-08-10T08:47"}) {
    EXPECT_FALSE(ParseRecordTime(bad, t)) << bad;
  }
}

TEST(Base64Test, RoundTripsEveryLengthAndRefusesOtherSpellings) {
  std::string bytes;
  // Lengths 0 to 6 meet each remainder of a three-byte group at least twice. The bytes start at
  // 0xF0, so they are negative where char is signed.
  for (int n = 0; n < 7; ++n) {
    std::string coded;
    AppendBase64(coded, bytes);
    std::string back;
    ASSERT_TRUE(DecodeBase64(coded, back)) << coded;
    EXPECT_EQ(back, bytes);
    bytes.push_back(static_cast<char>(0xF0 + n));
  }
  std::string out;
  // Wrong lengths, too much padding, a blank inside, and padding before data are each refused.
  for (const char *bad : {"A", "AB=", "A===", "ab c", "AB=C", "=AAA"}) EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

}  // namespace
