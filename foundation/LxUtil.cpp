// Date, time and text utilities: log target and writer, clock readings, path and text helpers.
#include "foundation/LxUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/LxString.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// The current log target; inactive (and empty) until LogSetTarget names a file.
char gLogTarget[kLogTargetSize] = {};
// True only while gLogTarget holds a path that is not empty and fits with its terminator;
// LogSetTarget sets both together.
bool gLogActive = false;

// The zone of every stored date and time: UTC+09:00, with no extra minutes.
constexpr const char* kZone = "+0900";
constexpr int kZoneExtraMinutes = 0;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kLastYear = 9999;  // the last year that fits the four digits of a date

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (month 1–12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February count as months 10 and 11 of the year before, so the leap day falls at
  // the end of a year and shifts no later month.
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. For
  // 1970-01-01: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 -
  // 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

// The calendar date of a day count from 1970-01-01 (not negative).
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  int64_t era = days / 146097;
  int64_t dayOfEra = days - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 gives 145999 / 365 = 399, where 146000 would give 400, a year past the era.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

// Dashes pass, so Field may read a negative or shortened number: "-5" is -5, "1-" is 1 and "--" is
// 0.
bool DigitsOrDashes(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if ((text[i] < '0' || text[i] > '9') && text[i] != '-') return false;
  }
  return true;
}

// The decimal number in the first length characters of text (at most 4).
int Field(const char* text, size_t length) {
  char copy[5] = {};
  memcpy(copy, text, length);
  return static_cast<int>(strtol(copy, nullptr, 10));
}

}  // namespace

// The new path is copied into next before previous is written, so both arguments may be the same
// buffer. previous needs kLogTargetSize bytes, as the whole array is copied. A null, empty or too
// long path turns logging off.
void LogSetTarget(const char* path, char* previous) {
  char next[kLogTargetSize] = {};
  size_t length = path == nullptr ? 0 : strlen(path);
  bool active = length > 0 && length < sizeof next;
  if (active) memcpy(next, path, length + 1);
  if (previous != nullptr) {
    if (gLogActive) {
      memcpy(previous, gLogTarget, sizeof gLogTarget);
    } else {
      previous[0] = '\0';
    }
  }
  memcpy(gLogTarget, next, sizeof next);
  gLogActive = active;
}

namespace {
// Null means that this thread's lines are not held. The list belongs to the caller and must live
// until the thread's pointer is changed.
thread_local LxHeldOutput* tHeldOutput = nullptr;
// The longest text of a log line, and its buffer: three bytes more than are written, to see
// whether the cut falls inside a character.
constexpr size_t kLineTextMax = 8191;
using LineText = char[kLineTextMax + 4];
}  // namespace

void LxHoldOutputIn(LxHeldOutput* held) { tHeldOutput = held; }

LxHeldOutput* LxOutputHeldIn() { return tHeldOutput; }

// True also when no log is active or the line was only held; false means that the file could not
// be opened, written or closed.
bool LogPrintf(const char* format, ...) {
  if (tHeldOutput != nullptr) {
    va_list args;
    va_start(args, format);
    LineText text;
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes through "%s" so that percent signs in it are not taken for conversions. The
    // line is stamped with the time at which it is finally written. End the holding on the thread
    // that runs the entries first, or LogPrintf would append them to a list again.
    tHeldOutput->push_back([line = std::string(text)] { (void)LogPrintf("%s", line.c_str()); });
    return true;
  }
  if (!gLogActive) return true;
  // Binary: a line ends in the line feed written here, also on Windows.
  FILE* file = platform::OpenFileForAppending(gLogTarget);
  if (file == nullptr) return false;

  const platform::LocalTime local = platform::CurrentLocalTime();
  fprintf(file, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", local.year, local.month, local.day, local.hour,
          local.minute, local.second, local.millisecond);

  LineText text;
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length > 0) {
    // vsnprintf returns the length the full text would have, so it is limited to what the buffer
    // holds: 9000 becomes 8194, which Utf8CutLength then reduces to at most 8191 without splitting
    // a character.
    const size_t formatted = std::min(static_cast<size_t>(length), sizeof text - 1);
    fwrite(text, 1, Utf8CutLength(text, formatted, kLineTextMax), file);
  }
  // Read before fclose, after which file is no longer valid. fclose writes out what is still
  // buffered, so its own failure counts too, and it runs even after a failed write.
  const bool failed = ferror(file) != 0;
  return fclose(file) == 0 && !failed;
}

// max limits the whole of out, including what it held before the call. A byte that starts no
// well-formed character is escaped alone and reading resumes at the next one: the bytes E3 81 41
// become \xe3\x81A.
void AppendEscapedLogText(std::string& out, const char* text, size_t max) {
  static const char kHex[] = "0123456789abcdef";
  for (const char* p = text; *p != '\0';) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char escape[5] = {};
    size_t n = Utf8CharLength(p);
    if (c == '\n' || c == '\r' || c == '\t') {
      escape[0] = '\\';
      escape[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    } else if (c < 0x20 || c == 0x7f || n == 0) {
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 0x0f];
    }
    const size_t size = escape[0] != '\0' ? strlen(escape) : n;
    // Stops at the first piece that does not fit, so neither an escape nor a character is written
    // in part.
    if (out.size() + size > max) return;
    if (escape[0] != '\0') {
      out += escape;
      ++p;
    } else {
      out.append(p, n);
      p += n;
    }
  }
}

int64_t NowMillis() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// out needs 15 bytes and is left empty on false. No zone is applied: 0 gives 19700101000000.
bool CivilDigits(int64_t seconds, char* out) {
  out[0] = '\0';
  if (seconds < 0) return false;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(seconds / kSecondsPerDay, &year, &month, &day);
  if (year > kLastYear) return false;
  const int64_t daySeconds = seconds % kSecondsPerDay;
  const int64_t fields[] = {year, month, day, daySeconds / 3600, daySeconds / 60 % 60, daySeconds % 60};
  char* at = out;
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    for (int64_t unit = i == 0 ? 1000 : 10; unit > 0; unit /= 10) *at++ = static_cast<char>('0' + fields[i] / unit % 10);
  }
  *at = '\0';
  return true;
}

int ZoneOffsetSeconds() {
  const int offset = Field(kZone + 1, 2) * 3600 + Field(kZone + 3, 2) * 60;
  return (kZone[0] == '-' ? -offset : offset) + kZoneExtraMinutes * 60;
}

Result GetZoneDateTime(char* date, char* time) {
  return lxutil_detail::ZoneDateTimeAt(static_cast<int64_t>(std::time(nullptr)), date, time);
}

void GetZoneDate(char* out) {
  if (out == nullptr) return;
  char date[9];
  char time[7];
  if (GetZoneDateTime(date, time) != rc::kOk) {
    out[0] = '\0';
    return;
  }
  memcpy(out, date, 9);
}

bool HoldsTodaysDate(const char* text) {
  char today[9] = {};
  GetZoneDate(today);
  // An empty today must be ruled out first: strstr finds the empty text in every text, so a failed
  // date reading would count as a match.
  return today[0] != '\0' && text != nullptr && strstr(text, today) != nullptr;
}

// A null or empty dir gets no separator, since a "/" there would turn a relative name into one
// from the root.
const char* SeparatorAfter(const char* dir) {
  const size_t length = dir == nullptr ? 0 : strlen(dir);
  return length == 0 || dir[length - 1] == '/' || dir[length - 1] == '\\' ? "" : "/";
}

// Compare the result with 1: besides 0 and 1 it can be the result code of a failed copy.
int PathExists(const char* path) {
  if (path == nullptr) return 0;
  size_t length = strlen(path);
  // One trailing separator is dropped, but a lone "/" still names the root.
  if (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) --length;
  LxString copy;
  Result r = copy.SetN(path, length);
  if (r != rc::kOk) return r;
  return platform::Exists(copy.Text()) ? 1 : 0;
}

// out needs 512 bytes and must not overlap path, as it is cleared before path is read.
// "C:\dir\a.txt" gives "C:\dir"; a file directly in a root ("/a", "C:\a") or without a directory
// gives "".
void DirectoryPart(char* out, const char* path) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (path == nullptr) return;
  size_t cut = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      cut = i;
    } else if (path[i] == ':') {
      cut = i + 1;
    }
  }
  if (cut > 511) cut = 511;
  if (cut == 0 || path[cut - 1] == ':') return;
  memcpy(out, path, cut);
  out[cut] = '\0';
}

void StripExtension(char* out, const char* path) {
  if (out == nullptr) return;
  if (path == nullptr) {
    out[0] = '\0';
    return;
  }
  const char* dot = strrchr(path, '.');
  // A dot in first position starts no extension: ".profile" stays whole. The memmove below lets
  // out be path itself.
  size_t length = dot != nullptr && dot > path ? static_cast<size_t>(dot - path) : strlen(path);
  memmove(out, path, length);
  out[length] = '\0';
}

int ReadTextFile(const char* path, std::string& text) {
  text.clear();
  FILE* file = platform::OpenFileForReading(path);
  if (file == nullptr) return errno;
  char chunk[8192];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  int error = 0;
  // A read error must not return 0, which means success, so EIO stands in when errno is 0. The
  // value is taken before fclose, which may change errno.
  if (ferror(file)) error = errno != 0 ? errno : EIO;
  fclose(file);
  return error;
}

void TrimRight(char* text) {
  if (text == nullptr) return;
  size_t length = strlen(text);
  while (length > 0 && strchr(" \t\r\n", text[length - 1]) != nullptr) --length;
  text[length] = '\0';
}

namespace lxutil_detail {

// Turns the UTC fields into seconds since 1970, adds the offset and splits the sum again: 20240131
// and 200000 with +0900 become 20240201 and 050000. date needs 9 bytes and time 7; they are
// written only after the last check, so a failure leaves them as they were.
Result ConvertZone(const char* utcDate, const char* utcTime, const char* zone, int extraMinutes,
                   char* date, char* time) {
  if (utcDate == nullptr || utcTime == nullptr || zone == nullptr || date == nullptr ||
      time == nullptr) {
    return rc::kZoneConversionFailed;
  }
  size_t dateLength = strlen(utcDate);
  size_t timeLength = strlen(utcTime);
  if (strlen(zone) != 5 || !DigitsOrDashes(zone + 1, 4) || dateLength < 8 ||
      !DigitsOrDashes(utcDate, dateLength) || (timeLength != 6 && timeLength != 4) ||
      !DigitsOrDashes(utcTime, timeLength)) {
    return rc::kZoneConversionFailed;
  }
  int offset = Field(zone + 1, 2) * 3600 + Field(zone + 3, 2) * 60;
  if (zone[0] == '-') {
    offset = -offset;
  } else if (zone[0] != '+') {
    return rc::kZoneConversionFailed;
  }

  // The fields are read as a calendar time without daylight saving; out-of-range months,
  // days and times carry over as a calendar would.
  int64_t year = Field(utcDate, 4);
  int64_t month = Field(utcDate + 4, 2) - 1;
  // Month 00 is -1 here and becomes December of the year before; month 13 is 12 and becomes
  // January of the next.
  year += month >= 0 ? month / 12 : (month - 11) / 12;
  month = ((month % 12) + 12) % 12;
  int64_t seconds = (DaysFromCivil(year, static_cast<int>(month) + 1, 1) + Field(utcDate + 6, 2) - 1) *
                        kSecondsPerDay +
                    Field(utcTime, 2) * 3600 + Field(utcTime + 2, 2) * 60 +
                    (timeLength == 6 ? Field(utcTime + 4, 2) : 0);
  if (seconds < 0) return rc::kZoneConversionFailed;

  seconds += offset + static_cast<int64_t>(extraMinutes) * 60;
  // Checked again because a zone behind UTC can take the time below 1970, and CivilFromDays needs
  // a day count that is not negative.
  if (seconds < 0) return rc::kZoneConversionFailed;
  int64_t days = seconds / kSecondsPerDay;
  int64_t daySeconds = seconds % kSecondsPerDay;
  int64_t zoneYear = 0;
  int zoneMonth = 0;
  int zoneDay = 0;
  CivilFromDays(days, &zoneYear, &zoneMonth, &zoneDay);
  if (zoneYear > kLastYear) return rc::kZoneConversionFailed;
  char stamp[64];  // 14 digits for the years checked above
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", static_cast<int>(zoneYear), zoneMonth,
           zoneDay, static_cast<int>(daySeconds / 3600), static_cast<int>(daySeconds / 60 % 60),
           static_cast<int>(daySeconds % 60));
  memcpy(date, stamp, 8);
  date[8] = '\0';
  memcpy(time, stamp + 8, 6);
  time[6] = '\0';
  return rc::kOk;
}

Result ZoneDateTimeAt(int64_t utcSeconds, char* date, char* time) {
  if (date == nullptr || time == nullptr) return rc::kZoneMissingBuffer;
  tm utc = {};
  if (!platform::UtcCalendar(utcSeconds, utc)) return rc::kZoneConversionFailed;
  // Keeps the year at four digits, on which the split of stamp into 8 and 6 characters rests.
  if (utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > kLastYear) return rc::kZoneConversionFailed;
  char stamp[64];  // 14 digits for the years checked above
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  char utcDate[9] = {};
  char utcTime[7] = {};
  memcpy(utcDate, stamp, 8);
  memcpy(utcTime, stamp + 8, 6);
  return ConvertZone(utcDate, utcTime, kZone, kZoneExtraMinutes, date, time);
}

}  // namespace lxutil_detail

std::string FormatCut(const char* format, va_list values, size_t max) {
  va_list copy;
  // A va_list can be walked only once: the copy measures the text, then values itself formats it
  // and is used up for the caller.
  va_copy(copy, values);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  // One byte more for the terminator that vsnprintf writes; the resize below drops it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, values);
  text.resize(Utf8CutLength(text.c_str(), static_cast<size_t>(length), max));
  return text;
}

std::string Formatted(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::string text = FormatCut(format, values, SIZE_MAX);
  va_end(values);
  return text;
}
