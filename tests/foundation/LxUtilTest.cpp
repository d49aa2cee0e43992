// Tests of the utilities: log target and writer, zone date and time, path and text helpers.
#include "foundation/LxUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace {

// Leaves the process-wide log target inactive before and after each test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { LogSetTarget(nullptr, nullptr); }
  // TearDown runs while dir_ still exists, so no later code can log into a path whose TempDir has
  // been destroyed.
  void TearDown() override { LogSetTarget(nullptr, nullptr); }
  TempDir dir_;
};

// True when text starts with a log time stamp "YYYY/MM/DD hh:mm:ss.mmm ".
bool StartsWithStamp(const std::string& text) {
  // A # asks for a digit and any other character for itself. Ranges are not checked, so
  // "2024/99/99 99:99:99.999 " would pass as well.
  const std::string shape = "####/##/## ##:##:##.### ";
  // Must come before the loop, which reads text[i] for the whole length of shape.
  if (text.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// Ten bytes of date, a space, twelve bytes of time with milliseconds and the closing space: 10 + 1
// + 12 + 1 = 24. The tests below use it as the offset of the logged text.
constexpr size_t kStampSize = 24;

// Covers three ways of having no target: none set yet, an empty path, and a path set and then
// cleared before anything was logged.
TEST_F(LogTest, NothingIsWrittenWithoutAnActiveTarget) {
  const std::string log = dir_.Path("a.log");
  LogPrintf("no target\n");
  // Filled beforehand so that the check below proves LogSetTarget writes an empty string when
  // there was no earlier target, instead of leaving the buffer alone.
  char previous[kLogTargetSize] = "stale";
  LogSetTarget("", previous);
  EXPECT_STREQ(previous, "");
  LogPrintf("empty target\n");
  LogSetTarget(log.c_str(), nullptr);
  // Hands back the path although nothing was logged to it. Setting a target does not create the
  // file, which is why a.log must still be missing at the end.
  LogSetTarget(nullptr, previous);
  EXPECT_EQ(previous, log);
  LogPrintf("target cleared\n");
  EXPECT_FALSE(dir_.Exists("a.log"));
}

// Paths are UTF-8 whatever the system's code page: a folder of Japanese characters holds the
// text file read and the log written, each under its own name. A text file is read as written.
TEST_F(LogTest, LogsAndTextFilesTakeUtf8Paths) {
  dir_.Write("ログ/入力.sql", "select 1;\r\n");
  std::string text;
  // ReadTextFile returns 0 or an errno value directly. The carriage return must come through, so
  // the file cannot be read in a mode that translates line ends.
  EXPECT_EQ(ReadTextFile(dir_.Path("ログ/入力.sql").c_str(), text), 0);
  EXPECT_EQ(text, "select 1;\r\n");
  EXPECT_EQ(ReadTextFile(dir_.Path("ログ/無い.sql").c_str(), text), ENOENT);
  LogSetTarget(dir_.Path("ログ/記録.log").c_str(), nullptr);
  ASSERT_TRUE(LogPrintf("line\n"));
  const std::string contents = dir_.Read("ログ/記録.log");
  EXPECT_TRUE(StartsWithStamp(contents)) << contents;
  EXPECT_EQ(contents.substr(kStampSize), "line\n");
}

TEST_F(LogTest, EachLineIsAppendedWithALocalTimeStamp) {
  const std::string log = dir_.Path("trace.log");
  dir_.Write("trace.log", "kept\n");
  LogSetTarget(log.c_str(), nullptr);
  LogPrintf("first %d\n", 1);
  LogPrintf("%s", "second\n");
  const std::string contents = dir_.Read("trace.log");
  // Offset of the second entry: 5 bytes of "kept\n", a 24-byte stamp and 8 bytes of "first 1\n"
  // make 37. The whole file is then 37 + 24 + 7 = 68 bytes.
  const size_t second = 5 + kStampSize + 8;
  ASSERT_EQ(contents.size(), second + kStampSize + 7) << contents;
  EXPECT_EQ(contents.substr(0, 5), "kept\n");
  EXPECT_TRUE(StartsWithStamp(contents.substr(5))) << contents;
  EXPECT_EQ(contents.substr(5 + kStampSize, 8), "first 1\n");
  EXPECT_TRUE(StartsWithStamp(contents.substr(second))) << contents;
  EXPECT_EQ(contents.substr(second + kStampSize), "second\n");

  // The stamp is today's local date (allowing for a midnight between the two readings).
  const tm local = LocalCalendar(time(nullptr));
  char today[64];
  snprintf(today, sizeof today, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // If midnight fell between logging and this reading, the file holds yesterday's date. That is
  // accepted while the local hour is 0.
  EXPECT_TRUE(contents.find(today) != std::string::npos || local.tm_hour == 0) << contents;
}

TEST_F(LogTest, TheTextIsCutAt8191BytesAfterTheStampOnACharacterBoundary) {
  LogSetTarget(dir_.Path("long.log").c_str(), nullptr);
  const std::string text(10000, 'x');
  // Cutting is not a failure: LogPrintf still returns true. No line feed is added in place of the
  // lost end either, so the file is exactly 24 + 8191 bytes.
  EXPECT_TRUE(LogPrintf("%s", text.c_str()));
  std::string contents = dir_.Read("long.log");
  ASSERT_EQ(contents.size(), kStampSize + 8191);
  EXPECT_TRUE(StartsWithStamp(contents));
  EXPECT_EQ(contents.substr(kStampSize), text.substr(0, 8191));

  // 8191 is not a multiple of three: the last whole character is the last one written.
  std::string wide;
  // Three bytes per character give 9000 bytes. 8191 / 3 is 2730 with one byte left over, so 2730 *
  // 3 = 8190 bytes are kept.
  for (int i = 0; i < 3000; ++i) wide += "あ";
  LogSetTarget(dir_.Path("wide.log").c_str(), nullptr);
  EXPECT_TRUE(LogPrintf("%s", wide.c_str()));
  // Compared inside EXPECT_TRUE, so a failure does not print two texts of more than 8,000 bytes.
  EXPECT_TRUE(dir_.Read("wide.log").substr(kStampSize) == wide.substr(0, 8190));
}

TEST_F(LogTest, AFileThatCannotBeOpenedIsSkippedAndSaidSo) {
  LogSetTarget(dir_.Path("missing/dir/x.log").c_str(), nullptr);
  // Cleared first, so the ENOENT checked below must have been set by LogPrintf and cannot be left
  // over from an earlier call.
  errno = 0;
  EXPECT_FALSE(LogPrintf("lost\n"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(dir_.Exists("missing"));
}

TEST(LxUtilTest, EscapedLogText) {
  struct Case {
    const char* text;
    size_t max;
    const char* escaped;
  };
  // The fourth case holds a lead byte without its continuation, an encoded surrogate, an overlong
  // form and a code point above U+10FFFF. None is valid UTF-8, so their bytes are escaped one by
  // one, while the "(" after \xc3 stays readable.
  const Case cases[] = {
      {"plain あ text", 100, "plain あ text"},
      {"line\nfeed\r\n\ttab", 100, "line\\nfeed\\r\\n\\ttab"},
      {"\x01\x1f\x7f", 100, "\\x01\\x1f\\x7f"},
      {"\xc3\x28 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80", 100,
       "\\xc3( \\xed\\xa0\\x80 \\xc0\\xaf \\xf4\\x90\\x80\\x80"},
      {"cut before あ", 9, "cut befor"},
      {"ab\ncd", 3, "ab"},     // no half escape
      {"abあ", 4, "ab"},        // no half character
      {"abあ", 5, "abあ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = ">";
    // out already holds one byte, and a limit of max + 1 leaves room for max bytes of escaped
    // text. In "ab\ncd" with max 3, "\\n" would need bytes 3 and 4, so the text ends at "ab" and
    // the c that would fit is not taken either.
    AppendEscapedLogText(out, c.text, c.max + 1);
    EXPECT_EQ(out, std::string(">") + c.escaped);
  }
}

TEST_F(LogTest, ATargetPathTooLongForTheBufferLeavesTheTargetInactive) {
  char previous[kLogTargetSize];
  // The longest path that fits: kLogTargetSize - 1 bytes and the terminator fill the buffer
  // exactly.
  const std::string longest(kLogTargetSize - 1, 'p');
  LogSetTarget(longest.c_str(), nullptr);
  LogSetTarget(dir_.Path("ok.log").c_str(), previous);
  EXPECT_EQ(previous, longest);

  // Exactly kLogTargetSize bytes, one too many once the terminator is counted. The subtraction is
  // unsigned, so the temporary directory's path must be shorter than kLogTargetSize.
  const std::string tooLong = dir_.Path("") + std::string(kLogTargetSize - dir_.Path("").size(), 'q');
  LogSetTarget(tooLong.c_str(), nullptr);
  LogSetTarget(nullptr, previous);
  EXPECT_STREQ(previous, "");
  LogSetTarget(tooLong.c_str(), nullptr);
  LogPrintf("nowhere\n");
  // One q fewer is the name that a path cut to the buffer would have. Its absence, with the empty
  // previous target above, shows that the path was refused and not shortened.
  EXPECT_FALSE(dir_.Exists(std::string(kLogTargetSize - 1 - dir_.Path("").size(), 'q')));
}

TEST(LxUtilTest, ZoneDateTimeIsUtcPlusNineHours) {
  // The shift of nine hours is 32400 seconds. 253402268399 + 32400 = 253402300799 is the last
  // second of year 9999, so one second more must fail.
  struct Case {
    const char* what;
    int64_t utcSeconds;
    Result expected;
    const char* date;
    const char* time;
  } cases[] = {
      {"epoch", 0, rc::kOk, "19700101", "090000"},
      {"15:00:00 UTC is next midnight", 1710082800, rc::kOk, "20240311", "000000"},
      {"14:59:59 UTC is the last second", 1710082799, rc::kOk, "20240310", "235959"},
      {"year end", 1704047400, rc::kOk, "20240101", "033000"},
      {"leap day", 1709132400, rc::kOk, "20240229", "000000"},
      {"2100 is no leap year", 4107510000, rc::kOk, "21000301", "000000"},
      {"last representable second", 253402268399, rc::kOk, "99991231", "235959"},
      {"past year 9999", 253402268400, rc::kZoneConversionFailed, "", ""},
      {"before 1970", -1, rc::kZoneConversionFailed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for eight digits and the terminator, and for six in time. Both start empty, so a failed
    // conversion must leave no digits behind.
    char date[9] = "";
    char time[7] = "";
    EXPECT_EQ(lxutil_detail::ZoneDateTimeAt(c.utcSeconds, date, time), c.expected);
    EXPECT_STREQ(date, c.date);
    EXPECT_STREQ(time, c.time);
  }
  char buffer[9];
  EXPECT_EQ(lxutil_detail::ZoneDateTimeAt(0, nullptr, buffer), rc::kZoneMissingBuffer);
  EXPECT_EQ(lxutil_detail::ZoneDateTimeAt(0, buffer, nullptr), rc::kZoneMissingBuffer);
}

TEST(LxUtilTest, ConvertZoneChecksItsTextsAndCarriesOver) {
  // The offset is added to the given time: 1200 with +0900 gives 210000, and 003000 with -0130
  // goes back to 230000 on the day before. A time may have four or six digits. 19691231 235959
  // with +0900 would land in 1970 but still fails, because the given time itself lies before 1970.
  struct Case {
    const char* date;
    const char* time;
    const char* zone;
    // Added on top of the zone offset: 120000 with +0000 and 90 minutes gives 133000.
    int extraMinutes;
    Result expected;
    const char* outDate;
    const char* outTime;
  } cases[] = {
      {"20240310", "1200", "+0900", 0, rc::kOk, "20240310", "210000"},
      {"20240310", "003000", "-0130", 0, rc::kOk, "20240309", "230000"},
      {"20240310", "120000", "+0000", 90, rc::kOk, "20240310", "133000"},
      {"20231301", "000000", "+0000", 0, rc::kOk, "20240101", "000000"},  // month 13 carries
      {"2024031099", "000000", "+0900", 0, rc::kOk, "20240310", "090000"},  // extra digits ignored
      {"19700101", "000000", "-0100", 0, rc::kZoneConversionFailed, "", ""},
      {"19691231", "235959", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"2024031", "000000", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"2024031x", "000000", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "00000", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "0000000", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "00:000", "+0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "000000", "0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "000000", "+09000", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "000000", "*0900", 0, rc::kZoneConversionFailed, "", ""},
      {"20240310", "000000", "+09a0", 0, rc::kZoneConversionFailed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time + " " + c.zone);
    char date[9] = "";
    char time[7] = "";
    EXPECT_EQ(lxutil_detail::ConvertZone(c.date, c.time, c.zone, c.extraMinutes, date, time), c.expected);
    EXPECT_STREQ(date, c.outDate);
    EXPECT_STREQ(time, c.outTime);
  }
}

TEST(LxUtilTest, ClockReadings) {
  // The reading before and the one after bracket the calls between them. Their results are checked
  // against this range, as the exact moment of a call is not known.
  int64_t before = static_cast<int64_t>(time(nullptr));
  int64_t millis = NowMillis();
  char date[9] = "";
  char time[7] = "";
  ASSERT_EQ(GetZoneDateTime(date, time), rc::kOk);
  char zoneDate[9] = "stale";
  GetZoneDate(zoneDate);
  // The array named time hides the library function from its declaration on, so the global one has
  // to be named with ::.
  int64_t after = static_cast<int64_t>(::time(nullptr));

  EXPECT_GE(millis, before * 1000);
  // time() may read a coarse clock that lags the precise one by a tick (glibc on Linux): across
  // the turn of a second, after can still name the second before the one that millis is in.
  EXPECT_LT(millis, (after + 2) * 1000);
  char dateBefore[9], dateAfter[9], unused[7];
  ASSERT_EQ(lxutil_detail::ZoneDateTimeAt(before, dateBefore, unused), rc::kOk);
  ASSERT_EQ(lxutil_detail::ZoneDateTimeAt(after, dateAfter, unused), rc::kOk);
  // If midnight in the zone passes during the test, the two dates may differ, so either bound is
  // accepted for each.
  for (const char* got : {static_cast<const char*>(date), static_cast<const char*>(zoneDate)}) {
    SCOPED_TRACE(got);
    EXPECT_EQ(strlen(got), 8u);
    EXPECT_TRUE(strcmp(got, dateBefore) == 0 || strcmp(got, dateAfter) == 0);
  }
  EXPECT_EQ(strspn(time, "0123456789"), 6u);
  EXPECT_EQ(GetZoneDateTime(nullptr, time), rc::kZoneMissingBuffer);
  EXPECT_EQ(GetZoneDateTime(date, nullptr), rc::kZoneMissingBuffer);
}

TEST(LxUtilTest, PathExistsDropsOneTrailingSeparator) {
  TempDir dir;
  dir.Write("sub/file", "x");
  // "/" must be found although it consists of nothing but a trailing separator: dropping it would
  // leave the empty path, which counts as missing.
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {dir.Path("sub"), 1},
      {dir.Path("sub/"), 1},
      {dir.Path("sub\\"), 1},
      {dir.Path("sub//"), 1},       // "sub/" is still the directory
      {dir.Path("sub/file"), 1},
      {dir.Path("sub/file/"), 1},
      {dir.Path("sub/file//"), 0},  // only one is dropped: "file/" is no directory
      {dir.Path("missing"), 0},
      {"/", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathExists(c.path.c_str()), c.expected);
  }
  EXPECT_EQ(PathExists(nullptr), 0);
}

TEST(LxUtilTest, DirectoryPart) {
  // The result buffer has 512 bytes, so of the 600 d's 511 are kept, followed by the terminator.
  const std::string deep = std::string(600, 'd') + "/file";
  // The text is cut at the last separator of either kind. Nothing is returned when only a drive or
  // the root would remain: "C:/file.txt" and "/file" both give an empty string, and so does
  // "dir/C:".
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:/a/b/file.txt", "C:/a/b"}, {"C:/file.txt", ""},    {"a/b/", "a/b"},
      {"file.txt", ""},              {"C:file", ""},         {"a\\b\\c.txt", "a\\b"},
      {"a/b\\c", "a/b"},             {"/file", ""},          {"/tmp/x/y", "/tmp/x"},
      {"dir/C:", ""},                {"", ""},               {deep, std::string(511, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 30));
    char out[512] = "stale";
    DirectoryPart(out, c.path.c_str());
    EXPECT_EQ(out, c.expected);
  }
  char out[512] = "stale";
  DirectoryPart(out, nullptr);
  EXPECT_STREQ(out, "");
  // There is no result to compare; the call just has to return without writing through the null
  // pointer.
  DirectoryPart(nullptr, "a/b");
}

TEST(LxUtilTest, StripExtension) {
  // The last dot decides, wherever it stands: "a.b.c" gives "a.b" and "dir.old/file" gives "dir".
  // A dot in first place does not start an extension, so ".profile" stays whole.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"thumb.jpg", "thumb"}, {"dir.old/file", "dir"}, {".profile", ".profile"},
      {"name", "name"},       {"a.b.c", "a.b"},         {"a.", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[32];
    // Without this fill, a zeroed buffer could hide a missing terminator.
    memset(out, 'z', sizeof out);
    StripExtension(out, c.path);
    EXPECT_STREQ(out, c.expected);
  }
  char out[8] = "stale";
  StripExtension(out, nullptr);
  EXPECT_STREQ(out, "");
  StripExtension(nullptr, "a.b");
}

TEST(LxUtilTest, TrimRight) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"value \t\r\n", "value"}, {"  lead", "  lead"}, {"a b", "a b"}, {" \t\r\n", ""}, {"", ""},
      {"x\v", "x\v"},  // only space, tab, CR and LF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    TrimRight(text.data());
    // TrimRight shortens the text in place by moving the terminator. The std::string keeps its old
    // size, so the comparison has to go through c_str().
    EXPECT_STREQ(text.c_str(), c.expected);
  }
  TrimRight(nullptr);
}

TEST(LxUtilTest, SeparatorAfterAndTodaysDate) {
  // Null and empty get no separator, so a file name joined to them stays relative instead of
  // turning into a path from the root. A closing backslash counts as a separator already there.
  const std::pair<const char*, const char*> separators[] = {
      {nullptr, ""}, {"", ""}, {"a", "/"}, {"a/", ""}, {"c:\\tool\\", ""}, {"a/b", "/"}};
  for (const auto& [dir, separator] : separators) {
    SCOPED_TRACE(dir == nullptr ? "(null)" : dir);
    EXPECT_STREQ(SeparatorAfter(dir), separator);
  }
  char today[9] = {};
  GetZoneDate(today);
  EXPECT_TRUE(HoldsTodaysDate((std::string("/trace/") + today + "/").c_str()));
  EXPECT_FALSE(HoldsTodaysDate("/trace/19991231/"));
  EXPECT_FALSE(HoldsTodaysDate(nullptr));
}

}  // namespace
