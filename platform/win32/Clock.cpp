// The local clock on Windows: the system's time zone (GetLocalTime and its zone information).
#include "platform/Clock.h"

#include <windows.h>

namespace platform {

namespace {

// Reads the local time and its offset from UTC, and turns Unix seconds into UTC calendar fields.
// SecondsOf serves the offset: it puts a calendar time on a scale of whole seconds, or gives 0 if
// the conversion fails, so that two times can be subtracted. UtcCalendar goes the other way, from
// seconds through ticks to fields.
int64_t SecondsOf(const SYSTEMTIME& time) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  return static_cast<int64_t>(ticks.QuadPart / 10000000);
}

}  // namespace

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

int LocalOffsetSeconds() {
  SYSTEMTIME utc;
  SYSTEMTIME local;
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  // Both show the same instant, so 12:00 UTC seen as 14:00 gives 7200.
  return static_cast<int>(SecondsOf(local) - SecondsOf(utc));
}

bool UtcCalendar(int64_t seconds, std::tm& out) {
  // Through the system's own calendar, which reaches the year 30827 (the C run-time's gmtime
  // stops at 3000).
  constexpr int64_t kSecondsFrom1601 = 11644473600;
  constexpr int64_t kTicksPerSecond = 10000000;
  // Before 1601 the sum below would be negative; past the upper bound the product would exceed a
  // signed 64-bit value.
  if (seconds < -kSecondsFrom1601 || seconds > INT64_MAX / kTicksPerSecond - kSecondsFrom1601) return false;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<uint64_t>(seconds + kSecondsFrom1601) * kTicksPerSecond;
  const FILETIME file = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME time;
  if (!FileTimeToSystemTime(&file, &time)) return false;
  static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = time.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  out = std::tm();
  out.tm_year = year - 1900;
  out.tm_mon = time.wMonth - 1;
  out.tm_mday = time.wDay;
  out.tm_hour = time.wHour;
  out.tm_min = time.wMinute;
  out.tm_sec = time.wSecond;
  out.tm_wday = time.wDayOfWeek;
  // Counted from 0: 1 March 2024 is 59 + 1 - 1, plus 1 for the leap day, so 60.
  out.tm_yday = kDaysBefore[out.tm_mon] + out.tm_mday - 1 + (leap && out.tm_mon > 1 ? 1 : 0);
  return true;
}

}  // namespace platform
