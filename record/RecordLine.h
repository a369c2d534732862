#pragma once

// One message as one JSON line, as `sub -F %j` writes it and the window
// records it:
//   {"tst":"2016-08-10T09:47:38.123456+0100","topic":"a/b","qos":1,"retain":0,
//    "payloadlen":5,"mid":3,"properties":{...},"payload":"hello"}
// An empty payload is null; a payload that is not UTF-8 goes into
// "payload_base64" instead of "payload". MQTT 5 properties go into
// "properties" as mosquitto_sub names them, in identifier order; correlation
// data that is not UTF-8 as "correlation-data_base64".

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "MQTTProperties.h"

struct TRecordMessage {
  std::string_view Topic;
  std::string_view Payload;
  uint8_t Qos = 0;
  bool Retained = false;
  uint16_t ID = 0;
  std::chrono::system_clock::time_point Time;
  const pelko::mqtt::TProperties *Properties = nullptr;  // MQTT 5; none below
};

// Appends aMessage as one JSON object, without a newline. With aRawJson
// (%J) the payload is embedded as JSON (blanks between its tokens dropped);
// false, with nothing appended, when it is not JSON.
bool AppendMessageJson(std::string &aOut, const TRecordMessage &aMessage, bool aRawJson = false);

// MQTT 5 properties as the JSON object that goes under "properties"; "{}"
// for none.
std::string PropertiesJson(const pelko::mqtt::TProperties &aProperties);
