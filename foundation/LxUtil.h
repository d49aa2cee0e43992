// LxUtil: the log target and its writer, clock readings, and small path and text routines.

// Date, time and text utilities: the process-wide log target and its time-stamped writer,
// the clock readings (milliseconds, and the date and time of the fixed zone UTC+09:00), and
// small path and text routines.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"

// Size of the buffer that holds a log target path (at most 1023 bytes of text).
constexpr int kLogTargetSize = 1024;

// Makes path the current log target (active), or makes the target empty and inactive when
// path is null or empty. A path longer than 1023 bytes also leaves the target inactive, so
// that nothing is written to a shortened, different path. previous, when not null
// (kLogTargetSize bytes), receives the old target path, or "" when it was inactive.
void LogSetTarget(const char* path, char* previous);

// Appends the local time stamp "YYYY/MM/DD hh:mm:ss.mmm " and the formatted text (cut at
// 8191 bytes, never inside a UTF-8 sequence) to the current log target, opening the file
// (created with mode 0666 less the umask when missing) and closing it again. The caller
// supplies the line end. Returns false, with errno set, when the target is active but the file
// cannot be opened or written; true otherwise (nothing is written while the target is
// inactive). On a thread that holds its output, the formatted text is held (true).
bool LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Output that a thread holds back: the calls that would write it, in order, for another thread
// to make later (LxOrderedTasks writes each task's output when its result is taken, so the
// logs read as if the tasks had run one after the other on the taking thread).
using LxHeldOutput = std::vector<std::function<void()>>;
// Makes the calling thread hold its output in held from now on (LogPrintf, and the writers
// that ask LxOutputHeldIn), or write it at once again with null.
void LxHoldOutputIn(LxHeldOutput* held);
// Where the calling thread holds its output, or null when it writes at once.
LxHeldOutput* LxOutputHeldIn();

// Appends text to out so that it reads as one line of UTF-8: line feed, carriage return and
// tab as "\n", "\r" and "\t", every other control character and every byte that is not part
// of a well-formed UTF-8 character as "\xHH". Stops before the first character or escape that
// would make out longer than max bytes.
void AppendEscapedLogText(std::string& out, const char* text, size_t max);

// The text of format filled with values, cut to at most max bytes on a UTF-8 character
// boundary ("" when the format yields nothing).
std::string FormatCut(const char* format, va_list values, size_t max);
// The text of format filled with the values.
std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds since 1970-01-01 00:00:00 UTC. Safe inside a signal handler.
int64_t NowMillis();

// The calendar date and time of seconds since 1970-01-01 00:00:00 (UTC plus whatever offset
// the caller added) as the fourteen digits "YYYYMMDDhhmmss" into out (15 bytes): true, or
// false with out "" for a time before 1970 or after 9999. Arithmetic only: safe inside a
// signal handler.
bool CivilDigits(int64_t seconds, char* out);

// The seconds that the fixed zone of the stored dates and times adds to UTC (UTC+09:00).
int ZoneOffsetSeconds();

// The date "YYYYMMDD" (9 bytes) and time "hhmmss" (7 bytes) of now in the zone UTC+09:00:
// 0, kZoneMissingBuffer when date or time is null, kZoneConversionFailed when the clock
// cannot be converted (buffers then untouched).
[[nodiscard]] Result GetZoneDateTime(char* date, char* time);

// The date "YYYYMMDD" of now in the zone UTC+09:00 into out (9 bytes); "" when the clock
// cannot be converted.
void GetZoneDate(char* out);

// True when text holds today's date (GetZoneDate) anywhere: the date switch of the debug log
// and the SQL traces.
bool HoldsTodaysDate(const char* text);

// 1 when a file, directory or link of that name exists (one trailing '/' or '\' is ignored;
// a lone "/" is kept), 0 when not or for a null path, or the string's negative code when the
// path cannot be copied.
int PathExists(const char* path);

// The directory part of path into out (512 bytes): the text before the last '/' or '\' or up
// to and including the last ':', whichever ends later, at most 511 bytes; "" when there is
// none or it is only a drive ("C:"). A null path gives "".
void DirectoryPart(char* out, const char* path);

// path without its extension (the text before the last '.', when that stands after the
// first character; otherwise the whole path) into out, which must be at least as large as
// path with its terminator. Nothing happens for a null out; a null path gives "".
void StripExtension(char* out, const char* path);

// Reads the whole file at path into text (emptied first): 0, or the C errno of the failed
// open or read.
int ReadTextFile(const char* path, std::string& text);

// "/" when dir must be followed by one to name something inside it; "" when dir is empty or
// already ends in "/" or "\".
const char* SeparatorAfter(const char* dir);

// Removes trailing spaces, tabs, carriage returns and line feeds in place; null is ignored.
void TrimRight(char* text);

// The steps inside GetZoneDateTime, open to tests so that fixed clock values can be checked.
namespace lxutil_detail {

// Converts a UTC date "YYYYMMDD" and time "hhmmss" (or "hhmm") to the zone "+hhmm" / "-hhmm"
// plus extraMinutes, writing date (9 bytes) and time (7 bytes): 0, or kZoneConversionFailed
// for a malformed text, a time before 1970 or after 9999 (outputs untouched).
[[nodiscard]] Result ConvertZone(const char* utcDate, const char* utcTime, const char* zone,
                                 int extraMinutes, char* date, char* time);

// GetZoneDateTime for the UTC clock reading utcSeconds (seconds since 1970).
[[nodiscard]] Result ZoneDateTimeAt(int64_t utcSeconds, char* date, char* time);

}  // namespace lxutil_detail
