#pragma once

// Reads back one line of the kind RecordLine writes (also from %J, whose
// payload is JSON of its own): what a replay publishes again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MQTTProperties.h"

struct TRecordedMessage {
  std::optional<std::chrono::system_clock::time_point> Time;  // "tst"; none: no spacing known
  std::string Topic;
  std::string Payload;
  uint8_t Qos = 0;
  bool Retained = false;
  // As they can be published again: no subscription identifiers.
  pelko::mqtt::TProperties Properties;
};

// False, with the reason in anError ("no \"topic\"", "\"qos\" must be 0, 1 or
// 2", ...), when aLine is not such a record. Members it does not know (mid,
// payloadlen, ...) are passed over; a property it does not know is an error.
bool ReadRecordLine(std::string_view aLine, TRecordedMessage &aMessage, std::string &anError);
