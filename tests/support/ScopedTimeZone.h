#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Sets TZ for as long as it lives, then puts back what was there.
class TScopedTimeZone {
public:
  explicit TScopedTimeZone(const char *aZone) {
    if (const char *tz = ::getenv("TZ")) FOld = tz, FHad = true;
    ::setenv("TZ", aZone, 1);
    ::tzset();
  }
  ~TScopedTimeZone() {
    if (FHad)
      ::setenv("TZ", FOld.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TScopedTimeZone(const TScopedTimeZone &) = delete;
  TScopedTimeZone &operator=(const TScopedTimeZone &) = delete;

private:
  std::string FOld;
  bool FHad = false;
};
