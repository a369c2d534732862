/*
 * Converts time points to local calendar time and to the "tst" text, and reads such a text back.
 * Writing depends on the process's time zone through localtime_r; reading does its own calendar
 * arithmetic with the offset in the text, so a line means the same in any zone. The parser moves
 * one position through the text with Digits and Take, which advance it only on a match.
 */
#include "RecordTime.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: for 10 August the month index is 5, (153 * 5 + 2) / 5 is 153, and the
  // result 162. The -3 wraps in unsigned arithmetic and still gives the right index.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. 1970-01-01 is era 4 and day 135080 of it: 584388 + 135080 - 719468
  // = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly aCount digits at aPos.
bool Digits(std::string_view aText, size_t &aPos, size_t aCount, int &aValue) {
  if (aPos + aCount > aText.size()) return false;
  aValue = 0;
  for (size_t i = 0; i < aCount; ++i) {
    const char c = aText[aPos + i];
    if (c < '0' || c > '9') return false;
    aValue = aValue * 10 + (c - '0');
  }
  aPos += aCount;
  return true;
}

bool Take(std::string_view aText, size_t &aPos, char aChar) {
  if (aPos >= aText.size() || aText[aPos] != aChar) return false;
  ++aPos;
  return true;
}

}  // namespace

TLocalTime LocalTime(std::chrono::system_clock::time_point aTime) {
  TLocalTime t;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(aTime.time_since_epoch()).count();
  t.Seconds = static_cast<time_t>(ns / 1000000000);
  t.Nanoseconds = static_cast<long>(ns % 1000000000);
  // Division truncates towards zero, so before 1970 the remainder can be negative: -0.25 s gives 0
  // and -250000000, corrected to -1 and 750000000.
  if (t.Nanoseconds < 0) {
    t.Nanoseconds += 1000000000;
    --t.Seconds;
  }
  localtime_r(&t.Seconds, &t.Tm);
  return t;
}

std::string Strftime(const char *aFormat, const struct tm &aTm) {
  char buf[256];
  // strftime returns 0 when the result does not fit, which gives an empty string.
  const size_t n = std::strftime(buf, sizeof buf, aFormat, &aTm);
  return std::string(buf, n);
}

std::string RecordTimeText(std::chrono::system_clock::time_point aTime) {
  const TLocalTime t = LocalTime(aTime);
  char micro[24];
  // Cuts rather than rounds, so .9999999 cannot carry into the seconds already split off.
  std::snprintf(micro, sizeof micro, ".%06ld", t.Nanoseconds / 1000);
  return Strftime("%Y-%m-%dT%H:%M:%S", t.Tm) + micro + Strftime("%z", t.Tm);
}

bool ParseRecordTime(std::string_view aText, std::chrono::system_clock::time_point &aTime) {
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!Digits(aText, pos, 4, year) || !Take(aText, pos, '-') || !Digits(aText, pos, 2, month) ||
      !Take(aText, pos, '-') || !Digits(aText, pos, 2, day) || !Take(aText, pos, 'T') || !Digits(aText, pos, 2, hour) ||
      !Take(aText, pos, ':') || !Digits(aText, pos, 2, minute) || !Take(aText, pos, ':') ||
      !Digits(aText, pos, 2, second))
    return false;
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  int64_t nanoseconds = 0;
  if (Take(aText, pos, '.')) {
    // Worth of the first digit in nanoseconds: ".5" gives 500000000. After nine digits the scale
    // is 0, so further ones are read but add nothing.
    int64_t scale = 100000000;
    const size_t start = pos;
    for (; pos < aText.size() && aText[pos] >= '0' && aText[pos] <= '9'; ++pos, scale /= 10)
      nanoseconds += (aText[pos] - '0') * scale;
    if (pos == start) return false;
  }
  int offset = 0;  // minutes east of UTC
  Take(aText, pos, 'Z');
  if (pos < aText.size() && (aText[pos] == '+' || aText[pos] == '-')) {
    const int sign = aText[pos++] == '-' ? -1 : 1;
    int hours, minutes;
    if (!Digits(aText, pos, 2, hours)) return false;
    Take(aText, pos, ':');
    if (!Digits(aText, pos, 2, minutes) || hours > 23 || minutes > 59) return false;
    offset = sign * (hours * 60 + minutes);
  }
  if (pos != aText.size()) return false;
  // The offset is subtracted to reach UTC: 09:47 at +0100 is 08:47.
  const int64_t seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                          hour * 3600 + minute * 60 + second - int64_t{offset} * 60;
  aTime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
  return true;
}
