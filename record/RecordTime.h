#pragma once

// Times of a record line: the local time split for strftime(3), and the
// "tst" text (2016-08-10T09:47:38.123456+0100) written and read back.

#include <time.h>

#include <chrono>
#include <string>
#include <string_view>

struct TLocalTime {
  struct tm Tm {};
  long Nanoseconds = 0;
  time_t Seconds = 0;
};

TLocalTime LocalTime(std::chrono::system_clock::time_point aTime);
std::string Strftime(const char *aFormat, const struct tm &aTm);

// Local time with microseconds and the zone's offset.
std::string RecordTimeText(std::chrono::system_clock::time_point aTime);
// Reads what RecordTimeText writes; the fraction may have any number of
// digits or none, and the offset may be "Z", "+01:00", "Z+0000" (as older
// mosquitto_sub writes) or missing (then UTC). False when aText is no such time.
bool ParseRecordTime(std::string_view aText, std::chrono::system_clock::time_point &aTime);
