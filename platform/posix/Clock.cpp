// The local clock on POSIX: the C library's time zone of the process (localtime_r).
#include "platform/Clock.h"

namespace platform {

LocalTime CurrentLocalTime() {
  timespec now = {};
  timespec_get(&now, TIME_UTC);
  const time_t seconds = now.tv_sec;
  std::tm local = {};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

int LocalOffsetSeconds() {
  const time_t now = std::time(nullptr);
  std::tm local = {};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

bool UtcCalendar(int64_t seconds, std::tm& out) {
  const time_t clock = static_cast<time_t>(seconds);
  return gmtime_r(&clock, &out) != nullptr;
}

}  // namespace platform
