// The local clock on Windows: the system's time zone (GetLocalTime and its zone information).
#include "platform/Clock.h"

#include <windows.h>

namespace platform {

namespace {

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
  return static_cast<int>(SecondsOf(local) - SecondsOf(utc));
}

bool UtcCalendar(int64_t seconds, std::tm& out) {
  const __time64_t clock = seconds;
  return _gmtime64_s(&out, &clock) == 0;
}

}  // namespace platform
