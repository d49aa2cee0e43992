// The platform layer's clock: local date and time of now, the local offset from UTC, the UTC calendar of a moment.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// A calendar date and time with milliseconds; month and day count from 1.
struct LocalTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

// Now, in the local time of the system.
LocalTime CurrentLocalTime();

// The seconds that local time adds to UTC now (0 when the system cannot tell).
int LocalOffsetSeconds();

// The UTC calendar fields of seconds since 1970-01-01 00:00:00 UTC into out, as gmtime gives
// them: true, or false when the moment cannot be converted.
bool UtcCalendar(int64_t seconds, std::tm& out);

}  // namespace platform
