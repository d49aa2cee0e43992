// Tests of the application context: Report and the logs, the path operations, the status
// file with its run-mode lock, and whole runs against the test database.
#include "framework/ConvApp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpdRestore.h"
#include "platform/Process.h"
#include "support/ContextRun.h"
#include "support/LockHolder.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSystem.h"

namespace {

// Reads in binary mode, so the carriage returns that the status file tests compare are kept. A
// file that does not exist gives an empty string, which the report tests need when they take the
// size of a log before its first entry.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes the date from GetZoneDate, as HoldsTodaysDate goes by that date and not by the machine's
// local calendar.
std::string Today() {
  char date[9] = {};
  GetZoneDate(date);
  return date;
}

// The whole status file of a run of arcload on run that takes the status file and then does
// body, without the database.
std::string StatusAfter(ContextRun& run, const std::function<void(ConvAppUpdRestore&)>& body) {
  // Arguments and logs are set up before OpenStatus, as a run would need them, and the file is
  // read after Close because Close writes the final status. OpenStatus is checked with EXPECT_EQ,
  // since gtest's ASSERT macros cannot be used in a function that returns a value.
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsRestore);
  app.SetupArgs();
  app.SetupLogs();
  EXPECT_EQ(app.OpenStatus(), rc::kOk);
  body(app);
  app.Close();
  return run.ReadTool("conv/restore.sts");
}

// One item of arcload's sequence: announced, its status going, body, its status ended.
void Item(ConvAppUpdRestore& app, const char* caption, const std::function<void()>& body) {
  app.BeginItem(caption, true);
  app.SetTargetStatus("1", true, false);
  body();
  // Only rc::kWarning ends the item with "2". An item that failed with an error passes "0" like a
  // clean one, so the "3" that the status tests expect for it has to come from the context's
  // resultCode, not from this argument.
  app.SetTargetStatus(app.resultCode == rc::kWarning ? "2" : "0", false, true);
}

// A context of arcload whose logs are trace.log and main.log in a temporary directory.
struct ReportLogs {
  // The body runs after all members are initialized, so trace and main already hold their paths
  // although they are declared last. SetupLogs is not called; the two log paths are put into the
  // context directly.
  ReportLogs() {
    snprintf(app.logs.traceLogPath, sizeof app.logs.traceLogPath, "%s", trace.c_str());
    snprintf(app.logs.mainLogPath, sizeof app.logs.mainLogPath, "%s", main.c_str());
  }
  // Declared first because the paths below are built from it, and destroyed last, after the
  // context that logs into it.
  TempDir dir;
  const char* argv[1] = {"arcload"};
  ConvAppUpdRestore app{"restore", 1, argv};
  const std::string trace = dir.Path("trace.log");
  const std::string main = dir.Path("main.log");
};

}  // namespace

TEST(ConvAppReportTest, WritesTraceAndMainLinesAndLeavesTheLogTarget) {
  ReportLogs logs;
  ConvAppUpdRestore& app = logs.app;
  const std::string& trace = logs.trace;
  const std::string& main = logs.main;
  const std::string other = logs.dir.Path("other.log");

  // Each case is one ARC_REPORT call with the lines it must add to both logs. Code 0 writes the
  // bare message without site or code and leaves resultCode alone. Negative codes are marked [ERR]
  // in the main log and positive ones [WARN]. Without a message the main log gets nothing, even
  // when toMainLog is true.
  struct Case {
    const char* name;
    Result code;
    const char* detail;
    bool toMainLog;
    const char* format;
    const char* value;
    std::string trace;  // decoded lines; @ stands for the report site "ConvAppTest:<line>"
    std::string main;   // lines of the main log
    Result resultCode;  // afterwards (99 before each case)
  };
  const Case cases[] = {
      {"information", 0, nullptr, true, "%s", "T", "T\n", "[INFO] T\n", 99},
      {"information without message", 0, nullptr, true, nullptr, nullptr, "\n", "", 99},
      {"catalog text converted, value as it is", -1021, nullptr, true, kTextDeleteContinued,
       "パス/P",
       "[@] [ret=-1021]  [msg=ディレクトリの削除に失敗しましたが処理を続行しました。[path=パス/P]]\n",
       "[ERR] ディレクトリの削除に失敗しましたが処理を続行しました。[path=パス/P]\n", -1021},
      {"code only", -19, nullptr, true, nullptr, nullptr, "[@] [ret=-19] \n", "", -19},
      {"code 3 counts as 1", 3, nullptr, true, "%s", "w", "[@] [ret=1]  [msg=w]\n",
       "[WARN] w\n", 1},
      {"code 2 counts as 1", 2, nullptr, false, "%s", "w", "[@] [ret=1]  [msg=w]\n", "", 1},
      {"positive code", 5, nullptr, true, "%s", "w", "[@] [ret=5]  [msg=w]\n", "[WARN] w\n", 5},
      {"detail", -7, "d/f", false, "%s", "m", "[@] [ret=-7]  [msg=m] [detail=d/f]\n", "", -7},
      {"empty detail", -7, "", true, "%s", "m", "[@] [ret=-7]  [msg=m]\n", "[ERR] m\n", -7},
      {"trace: carriage return dropped, line feed kept; main log: one line", 0, nullptr, true,
       "%s", "a\r\nb", "a\nb\n", "[INFO] a\\r\\nb\n", 99},
      {"a value cannot forge a main-log line", 0, nullptr, true, "%s",
       "d5\n2026/01/01 00:00:00.000 [INFO] forged line",
       "d5\n2026/01/01 00:00:00.000 [INFO] forged line\n",
       "[INFO] d5\\n2026/01/01 00:00:00.000 [INFO] forged line\n", 99},
      {"control characters and bytes that are not UTF-8 escaped in the main log", 5, nullptr,
       true, "%s", "tab\there esc\x1b[31m del\x7f bad\xff\xfe cut\xe3\x81 ok \xe3\x81\x82",
       "[@] [ret=5]  [msg=tab\there esc\x1b[31m del\x7f bad\xff\xfe cut\xe3\x81 ok \xe3\x81\x82]\n",
       "[WARN] tab\\there esc\\x1b[31m del\\x7f bad\\xff\\xfe cut\\xe3\\x81 ok \xe3\x81\x82\n", 5},
  };
  // A target that belongs to neither log is active during the loop. Report has to switch to its
  // own logs and then back to this one.
  LogSetTarget(other.c_str(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The logs grow from case to case. Remembering their sizes lets the checks below look at just
    // the part that this case appended.
    const size_t traceBefore = FileText(trace).size();
    const size_t mainBefore = FileText(main).size();
    // No case reports 99, so finding it afterwards proves that the report did not touch
    // resultCode.
    app.resultCode = 99;
    // Names the statement directly below, because ARC_REPORT records where it stands. Nothing may
    // be put between the two, or the expected site no longer matches.
    const int line = __LINE__ + 1;
    ARC_REPORT(&app, c.code, c.detail, c.toMainLog, c.format, c.value);
    std::string expected = c.trace;
    size_t at = expected.find('@');
    // Codes 0 have no site and so no @ in their text; for them find returns npos and the expected
    // text stays as it is.
    if (at != std::string::npos) expected.replace(at, 1, "ConvAppTest:" + std::to_string(line));
    EXPECT_EQ(JoinLines(TraceLines(FileText(trace).substr(traceBefore))), expected);
    EXPECT_EQ(JoinLines(LogLines(FileText(main).substr(mainBefore))), c.main);
    EXPECT_EQ(app.resultCode, c.resultCode);
    char previous[kLogTargetSize];
    // Reads the target that Report left behind and sets the same one again, so the next case
    // starts from the same state.
    LogSetTarget(other.c_str(), previous);
    EXPECT_EQ(std::string(previous), other);
  }
  EXPECT_FALSE(logs.dir.Exists("other.log"));

  LogSetTarget(nullptr, nullptr);
  // With no target active beforehand, Report must leave none active. A target left on trace.log or
  // main.log would catch later output that has nothing to do with this context.
  ARC_REPORT(&app, -1, "d", true, "%s", "x");
  char previous[kLogTargetSize];
  LogSetTarget(nullptr, previous);
  EXPECT_EQ(std::string(previous), "");

  const std::string traceBefore = FileText(trace);
  // A null context has no log paths and no resultCode, so the call must return without writing.
  // The cast gives the null pointer the type that the macro's call needs.
  ARC_REPORT(static_cast<ConvApp*>(nullptr), -1, "d", true, "%s", "no context");
  EXPECT_EQ(FileText(trace), traceBefore);
}

// A message keeps 7,999 bytes at most, a decoded trace line 4,094 (one append holds 8,191
// bytes, every byte two hex digits), both cut after a whole character, and both lines end.
TEST(ConvAppReportTest, LongMessagesAreCutOnCharacterBoundariesAndTheLinesStillEnd) {
  // 9000 bytes, three per character. Neither 7999 nor the room left in a trace line has to be a
  // multiple of three, so a cut by bytes alone could split a character.
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "あ";
  for (const std::string& longValue : {std::string(9000, 'x'), wide}) {
    const size_t width = longValue[0] == 'x' ? 1 : 3;
    SCOPED_TRACE(width);
    ReportLogs logs;
    ConvAppUpdRestore& app = logs.app;
    const std::string& trace = logs.trace;
    const std::string& main = logs.main;
    const int line = __LINE__ + 1;
    ARC_REPORT(&app, -1, nullptr, true, "%s", longValue.c_str());
    // A second report shows that the cut line was ended properly: without its line feed, "next"
    // would be joined to the long text.
    ARC_REPORT(&app, 0, nullptr, true, "%s", "next");

    // Rounds down to whole characters: 7999 for x, and 7999 / 3 = 2666 characters or 7998 bytes
    // for the wide text.
    const std::string message = longValue.substr(0, 7999 / width * width);
    const std::string head = "[ConvAppTest:" + std::to_string(line) + "] [ret=-1]  [msg=";
    const std::vector<std::string> traceLines = TraceLines(FileText(trace));
    ASSERT_EQ(traceLines.size(), 2u);
    // The head counts towards the 4094 bytes. With a head of 33 bytes, 4061 remain, which is 1353
    // wide characters or 4059 bytes. The closing bracket of [msg= falls behind the cut and is
    // missing from the line, while the main log below still holds the whole message.
    EXPECT_TRUE(traceLines[0] == head + longValue.substr(0, (4094 - head.size()) / width * width));
    EXPECT_EQ(traceLines[1], "next");
    EXPECT_TRUE(JoinLines(LogLines(FileText(main))) == "[ERR] " + message + "\n[INFO] next\n");
  }
}

// Runs the trace decoder with args, its output in dir: the exit code, standard output and
// standard error.
struct Decoded {
  int exitCode;
  std::string out;
  std::string err;
};
Decoded RunDecoder(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string program = std::string(ARC_BINARY_DIR) + "/arctrace";
  // The pointers refer to the strings in program and args, which both live until RunProcess has
  // returned. The list must end with a null pointer.
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // Starts at -1, so a decoder that never ran cannot be mistaken for one that ended with 0.
  Decoded decoded{-1, "", ""};
  int systemError = 0;
  const Result r = platform::RunProcess(dir.Path("decoded.out").c_str(), dir.Path("decoded.err").c_str(),
                                        argv.data(), decoded.exitCode, systemError);
  // rc::kProcessFailed is accepted too, because some callers expect the decoder to end with 1 or
  // 2. They compare the exit code themselves.
  EXPECT_TRUE(r == rc::kOk || r == rc::kProcessFailed) << r;
  decoded.out = dir.Read("decoded.out");
  decoded.err = dir.Read("decoded.err");
  return decoded;
}

// The installation's decoder prints a trace log as text: stamps kept, a message's line feed
// as a line of its own, control characters escaped.
TEST(ConvAppReportTest, TheShippedDecoderPrintsATraceLogAsText) {
  ReportLogs logs;
  ConvAppUpdRestore& app = logs.app;
  const std::string& trace = logs.trace;
  ARC_REPORT(&app, 0, nullptr, false, "%s", "画像の復元を開始します。");
  const int line = __LINE__ + 1;
  // The tab and the line feed are treated differently: the tab appears as \x09, while the line
  // feed ends the output line and the rest follows without a stamp of its own.
  ARC_REPORT(&app, -7, "d/f", false, "%s", "a\tb\nc");

  const Decoded decoded = RunDecoder(logs.dir, {trace});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.err, "");
  // Stamped lines keep their stamp; the text after it is the decoded line.
  std::vector<std::string> lines;
  std::istringstream in(decoded.out);
  for (std::string text; std::getline(in, text);) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A stamp takes 24 bytes, with a slash at index 4, a colon at 13 and a space at 23. Lines
    // without one are marked, so a stamp that is lost or printed where none belongs makes the
    // comparison fail.
    const bool stamped = text.size() > 24 && text[4] == '/' && text[13] == ':' && text[23] == ' ';
    lines.push_back(stamped ? text.substr(24) : "(no stamp) " + text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "画像の復元を開始します。",
                       "[ConvAppTest:" + std::to_string(line) + "] [ret=-7]  [msg=a\\x09b",
                       "(no stamp) c] [detail=d/f]",
                   }));
}

// What is not a line of pairs of lower-case digits after an optional stamp is printed as it
// is; a carriage return before the line feed goes, as does nothing else. Logs that cannot be
// read are named with the reason while the others are still printed; a wrong option gets the
// usage line.
TEST(ConvAppReportTest, TheDecoderKeepsOtherLinesAndNamesWhatItCannotDo) {
  TempDir dir;
  const std::string stamp = "2026/12/16 16:41:18.626 ";
  // The first two entries can be decoded, one with a stamp and one without. The others lack a
  // digit, use capitals, have a stamp one digit short or are no hex at all, and must stay as they
  // are. The last entry has no line feed, yet the output ends with one.
  dir.Write("log", stamp + "41097f0a42\r\n" + "e697a5\n" + stamp + "\n" + "\n" + stamp + "4A42\n" +
                       stamp + "414\n" + "2026/12/16 16:41:18.62 4142\n" + "not hex\n" + stamp + "4142");
  const std::string log = dir.Path("log");
  const std::string missing = dir.Path("missing");
  const std::string decodedLog = stamp + "A\\x09\\x7f\\x0aB\n" + "日\n" + stamp + "\n" + "\n" + stamp + "4A42\n" +
                                 stamp + "414\n" + "2026/12/16 16:41:18.62 4142\n" + "not hex\n" + stamp + "AB\n";
  // Printed to standard output with exit code 0 when asked for by --help, but to standard error
  // with exit code 2 after an unknown option. In that case the log named beside the option is not
  // printed.
  const std::string usage = "usage: arctrace [TRACE_LOG...]    (standard input when no file is named, or for \"-\")\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  // A log that cannot be opened makes the exit code 1 but does not stop the run: with the missing
  // one in the middle, the readable log appears twice in the output.
  const Case cases[] = {
      {"one log", {log}, 0, decodedLog, ""},
      {"a missing log between two", {log, missing, log}, 1, decodedLog + decodedLog,
       "arctrace: cannot open " + missing + ": " + std::strerror(ENOENT) + "\n"},
      {"a directory", {dir.path()}, 1, "", "arctrace: cannot open " + dir.path() + ": " + std::strerror(EISDIR) + "\n"},
      {"the standard input (empty here)", {"-"}, 0, "", ""},
      {"help", {"--help"}, 0, usage, ""},
      {"an unknown option", {"-x", log}, 2, "", "arctrace: unknown option -x\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = RunDecoder(dir, c.args);
    EXPECT_EQ(decoded.exitCode, c.exitCode);
    EXPECT_EQ(decoded.out, ConsoleText(c.out));
    EXPECT_EQ(decoded.err, ConsoleText(c.err));
  }
}

TEST(ConvAppReportTest, NonZeroCodeFirstMovesThePendingTraceText) {
  ReportLogs logs;
  ConvAppUpdRestore& app = logs.app;
  const std::string& trace = logs.trace;
  ASSERT_EQ(CreateSettings(), rc::kOk);
  // The text is held in the process-wide settings and reaches no file yet. It is written when a
  // report with a code other than 0 comes along.
  ASSERT_EQ(SettingsTrace("pending %d", 1), rc::kOk);

  // Code 0 must leave the pending text where it is.
  ARC_REPORT(&app, 0, nullptr, false, "%s", "info");
  EXPECT_STRNE(CurrentSettings()->PendingTrace(), "");
  const int line = __LINE__ + 1;
  ARC_REPORT(&app, -5, nullptr, false, nullptr);
  EXPECT_STREQ(CurrentSettings()->PendingTrace(), "");
  // The pending text comes after "info" and before the error's own entry, so the trace shows what
  // led up to the error first.
  EXPECT_EQ(JoinLines(TraceLines(FileText(trace))),
            "info\npending 1\n[ConvAppTest:" + std::to_string(line) + "] [ret=-5] \n");
  // The settings are shared by the whole process, so they are removed before another test creates
  // its own.
  DeleteSettings();
}

TEST(ConvAppPathTest, DirectoriesArgumentsAndModes) {
  ContextRun run;
  // cid becomes the directory appended to the file paths, maxdir the number of ids that share one
  // bucket, and dbdirfile the start of the company file path.
  run.WriteSettings("cid=12\r\nmaxdir=1000\r\ndbdirfile=/srv/files\r\n");
  ASSERT_EQ(CreateSettings(), rc::kOk);
  ASSERT_EQ(CurrentSettings()->Load(run.dir.Path("product").c_str()), rc::kOk);
  run.SetArg(3, "create");
  // Has no SetupArgs call, unlike app below, and must still recognize the create mode from
  // argument 3.
  ConvApp plain("restore", run.argc(), run.argv());
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetupArgs();

  auto fileDir = [&](const char* dir) {
    EXPECT_EQ(app.fileDir.Set(dir), rc::kOk);
    LxString out;
    app.GetFileDir(out);
    return std::string(out.Text());
  };
  // how picks the method under test: 0 puts a bucket before the id, 1 puts "user/" before the
  // bucket, 2 leaves the bucket out. The path is both input and result, as the methods append to
  // it.
  auto idDir = [&](const char* start, const char* id, int how) {
    LxString path;
    EXPECT_EQ(path.Set(start), rc::kOk);
    if (how == 0) app.GetIdDir(path, id);
    if (how == 1) app.GetUserDir(path, id);
    if (how == 2) app.AppendIdDir(path, id, false);
    return std::string(path.Text());
  };
  // Building a std::string from a null pointer is undefined, so null is turned into a text that
  // the table can compare.
  auto text = [](const char* value) { return std::string(value != nullptr ? value : "(null)"); };
  struct Case {
    const char* name;
    std::function<std::string()> got;
    std::string expected;
  };
  // The entries are functions that run in the loop below, not while the table is built, and they
  // capture by reference. With maxdir 1000 the bucket is the id divided by 1000 plus one: 999 goes
  // to bucket 1 and 1000 to bucket 2.
  const Case cases[] = {
      {"file dir empty", [&] { return fileDir(""); }, "12/"},
      {"file dir without slash", [&] { return fileDir("/f"); }, "/f/12/"},
      {"file dir with slash", [&] { return fileDir("/f/"); }, "/f/12/"},
      {"file dir with backslash", [&] { return fileDir("c:\\f\\"); }, "c:\\f\\12/"},
      {"company file dir",
       [&] {
         LxString out;
         app.GetCompanyFileDir(out);
         return std::string(out.Text());
       },
       "/srv/files/12/"},
      {"id 999", [&] { return idDir("a/", "999", 0); }, "a/1/999/"},
      {"id 1000", [&] { return idDir("a/", "1000", 0); }, "a/2/1000/"},
      {"user dir", [&] { return idDir("a/", "999", 1); }, "a/user/1/999/"},
      {"no bucket", [&] { return idDir("a/", "999", 2); }, "a/999/"},
      {"sql path", [&] { return text(app.GetSqlPath("x")); }, run.Tool("sql/restore/x.sql")},
      {"argument 0", [&] { return text(app.GetArg(0)); }, "arcload"},
      {"argument count", [&] { return text(app.GetArg(app.argCount)); }, "(null)"},
      {"negative index", [&] { return text(app.GetArg(-1)); }, "(null)"},
      {"create mode from argument 3", [&] { return std::to_string(plain.IsCreateMode()); }, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got(), c.expected);
  }

  run.WriteSettings("maxdir=abc\r\n");
  // The loaded settings have to be deleted and created again before the changed file is loaded. A
  // maxdir that is no number switches the buckets off, so id 999 then lies directly below "a/".
  DeleteSettings();
  ASSERT_EQ(CreateSettings(), rc::kOk);
  ASSERT_EQ(CurrentSettings()->Load(run.dir.Path("product").c_str()), rc::kOk);
  EXPECT_EQ(idDir("a/", "999", 0), "a/999/");
  DeleteSettings();
  // Without any settings the path methods still work: the company directory becomes 0 and ids get
  // no bucket.
  EXPECT_EQ(fileDir("/f"), "/f/0/");
  EXPECT_EQ(idDir("a/", "999", 0), "a/999/");

  run.SetArg(3, "clean");
  ConvApp clean("restore", run.argc(), run.argv());
  EXPECT_FALSE(clean.IsCreateMode());
  // An argument count of 0 comes with a null array, so GetArg has to check the index before it
  // reads the array.
  ConvApp noArgs("restore", 0, nullptr);
  EXPECT_EQ(noArgs.GetArg(0), nullptr);
}

TEST(ConvAppPathTest, IsContinuable) {
  const char* argv[] = {"arcload"};
  ConvApp app("restore", 1, argv);
  // For errors that concern a single file or directory the result is 1, the code of a warning, so
  // the caller can go on with the next one.
  for (int error : {EACCES, EOVERFLOW, ENOENT, EEXIST, EBUSY, EFBIG, ENAMETOOLONG, EISDIR, ENOTDIR,
                    EAGAIN}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(app.IsContinuable(error, -77), 1);
  }
  // Errors that would meet the next file as well, such as a full or read-only disk, give back the
  // caller's own code. So does 0, which names no error at all.
  for (int error : {ENOSPC, EIO, EROFS, 0}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(app.IsContinuable(error, -77), -77);
  }
}

TEST(ConvAppStatusTest, FinalStatusFollowsTheItemResults) {
  // status is the digit in the status file after Close, while resultCode is the context's value
  // just before it. They differ on purpose in the second case: the next item starts again from 0,
  // but the status file still ends with the warning's "2".
  struct Case {
    const char* name;
    std::function<void(ConvAppUpdRestore&)> run;
    const char* status;
    Result resultCode;
  };
  const Case cases[] = {
      {"clean items",
       [](ConvAppUpdRestore& app) {
         Item(app, kTextItemImages, [] {});
         Item(app, kTextItemAddedFiles, [] {});
       },
       "0", 0},
      {"a warning item followed by a clean item",
       [](ConvAppUpdRestore& app) {
         Item(app, kTextItemImages, [&] { ARC_REPORT(&app, 1, nullptr, false, nullptr); });
         Item(app, kTextItemAddedFiles, [] {});
       },
       "2", 0},
      {"a warning in the last item",
       [](ConvAppUpdRestore& app) {
         Item(app, kTextItemImages, [] {});
         Item(app, kTextItemAddedFiles, [&] { ARC_REPORT(&app, 1, nullptr, false, nullptr); });
       },
       "2", 1},
      {"a failed step",
       [](ConvAppUpdRestore& app) {
         Item(app, kTextItemImages, [&] { ARC_REPORT(&app, rc::kStepFailed, nullptr, false, nullptr); });
       },
       "3", rc::kStepFailed},
      {"an error stays through the next item",
       [](ConvAppUpdRestore& app) {
         Item(app, kTextItemImages, [&] { ARC_REPORT(&app, -1032, nullptr, false, nullptr); });
         Item(app, kTextItemAddedFiles, [] {});
       },
       "3", -1032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result resultCode = 0;
    ContextRun run;
    // resultCode is copied inside the body because the context is gone once StatusAfter returns,
    // and because Close has not run yet at that point.
    const std::string status = StatusAfter(run, [&](ConvAppUpdRestore& app) {
      c.run(app);
      resultCode = app.resultCode;
    });
    // "status=", one digit and CR LF are ten bytes, so this compares the complete first entry.
    EXPECT_EQ(status.substr(0, 10), std::string("status=") + c.status + "\r\n");
    EXPECT_EQ(resultCode, c.resultCode);
  }

  // An item that failed gets no end text when the next one starts.
  ContextRun run;
  // The second item's start would normally be the moment to write the end text of the first. Its
  // name followed by that text must not be found, because the first item failed.
  const std::string status = StatusAfter(run, [](ConvAppUpdRestore& app) {
    Item(app, kTextItemImages, [&] { ARC_REPORT(&app, -1032, nullptr, false, nullptr); });
    Item(app, kTextItemAddedFiles, [] {});
  });
  EXPECT_EQ(status.find("画像の復元を終了しました。"), std::string::npos) << status;
}

TEST(ConvAppStatusTest, OtherModeHeldByAnotherProcessFailsOpenWith19) {
  ContextRun run;
  // A clean-mode run has written its status file and holds its lock.
  run.dir.Write("tool/conv/restore_clean.sts", "status=1\r\n");
  // The lock lies on a file of its own beside the status file, with ".lk" added to the name. The
  // holder is another process, as a second run would be.
  LockHolder holder(run.Tool("conv/restore_clean.sts.lk"), platform::LockMode::Exclusive);
  ASSERT_EQ(holder.outcome(), platform::LockOutcome::Locked);
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsRestore);
  // The other mode's lock makes Open fail before it gets to the database, so productDb is still
  // null.
  EXPECT_EQ(app.Open(nullptr), rc::kFileIoLockTestBusy);
  EXPECT_EQ(app.productDb, nullptr);
  // The own status file is written and locked until Close.
  EXPECT_NE(TryLockInOtherProcess(run.Tool("conv/restore.sts.lk"), platform::LockMode::Read),
            platform::LockOutcome::Locked);
  app.Close();

  // A failed Open still leaves a complete status file: Close enters the error status, both times
  // and the text for an aborted run. The times vary, so they are masked.
  EXPECT_EQ(MaskStamps(run.ReadTool("conv/restore.sts")),
            "status=3\r\nsdate=<T>\r\nedate=<T>\r\ndispmsg=復元を中断しました。\r\n");
  EXPECT_EQ(JoinLines(LogLines(run.ReadTool("conv/log/restore.log"))),
            "[ERR] 現在、他のプロセスが\"clean\"モードで処理中です。しばらくお待ちください。\n"
            "[INFO] 復元を中断しました。\n");
  std::vector<std::string> trace = TraceLines(run.ReadTool("conv/log/restore_trace.log"));
  // Three entries: the report with the message, a second report from ConvApp with the same code
  // but no message, and the text for the aborted run that Close writes. The second has no message,
  // so it does not show up in the main log above.
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_NE(trace[0].find("] [ret=-19]  [msg=現在、他のプロセスが\"clean\"モードで"), std::string::npos);
  EXPECT_EQ(trace[1].find("[ConvApp:"), 0u);
  EXPECT_NE(trace[1].find("] [ret=-19] "), std::string::npos);
  EXPECT_EQ(trace[2], "復元を中断しました。");
  // An exclusive lock is granted to another process now, which proves that Close has released the
  // context's own.
  EXPECT_EQ(TryLockInOtherProcess(run.Tool("conv/restore.sts.lk"), platform::LockMode::Exclusive),
            platform::LockOutcome::Locked);
}

TEST(ConvAppStatusTest, SameModeHeldByAnotherProcessFailsOpenWith17AfterItsTries) {
  ContextRun run;
  // This time the lock that the context itself needs is taken, not the one of the other mode. Open
  // therefore tries again instead of giving up at once.
  LockHolder holder(run.Tool("conv/restore.sts.lk"), platform::LockMode::Exclusive);
  ASSERT_EQ(holder.outcome(), platform::LockOutcome::Locked);
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  // A steady clock, so that setting the system time during the test cannot change the measured
  // wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.Open(nullptr), rc::kFileIoLockBusy);
  // Three attempts, 2 s apart, and no other wait below them: the lock's own retries must not
  // multiply the context's.
  const auto waited = std::chrono::steady_clock::now() - start;
  // Three attempts have two pauses between them, 2 * 2 s = 4 s. The upper bound leaves room for a
  // slow machine but not for further waits inside an attempt.
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_LT(waited, std::chrono::seconds(8));
  app.Close();

  // The status file is not written before its lock is held, so the other run's status cannot be
  // overwritten.
  EXPECT_FALSE(run.dir.Exists("tool/conv/restore.sts"));
  std::vector<std::string> trace = TraceLines(run.ReadTool("conv/log/restore_trace.log"));
  ASSERT_GE(trace.size(), 2u);
  // The detail names the status file, not the ".lk" file on which the lock lies.
  EXPECT_NE(trace[0].find("] [ret=-17]  [msg=errno[" + std::to_string(EACCES) + "]] [detail=" +
                          run.Tool("conv/restore.sts") + "]"),
            std::string::npos)
      << trace[0];
  EXPECT_EQ(trace[0].find("[ConvApp:"), 0u);
}

TEST(ConvAppStatusTest, FirstRunCreatesTheConvDirectory) {
  ContextRun run;
  // Takes the log directory below conv away as well. OpenStatus then has to create conv itself
  // before it can write the status file.
  std::filesystem::remove_all(run.Tool("conv"));
  const std::string status = StatusAfter(run, [](ConvAppUpdRestore&) {});
  EXPECT_EQ(status.substr(0, 10), "status=0\r\n");
}

class ConvAppRunTest : public TestDatabase {
 protected:
  // Opens and closes an arcload context on run; during runs between the two.
  static Result OpenAndClose(ContextRun& run,
                             const std::function<void(ConvAppUpdRestore&)>& during = {}) {
    // Close runs whether Open succeeded or not, so that a failed run also finishes its status file
    // and gives up its lock. during is skipped after a failed Open, as it may count on an open
    // context.
    ConvAppUpdRestore app("restore", run.argc(), run.argv());
    app.SetTextSet(kProgressTextsRestore);
    Result opened = app.Open(nullptr);
    if (opened == rc::kOk && during) during(app);
    app.Close();
    return opened;
  }
  // Every file below root whose contents hold text.
  static std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
    // Compares raw bytes of whole files, so text inside a longer entry is found too. It returns
    // the paths, so a failed check names the files and does not print what they hold.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && FileText(entry.path().string()).find(text) != std::string::npos) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }
};

TEST_F(ConvAppRunTest, LogsRotateOverTwoRuns) {
  ContextRun run;
  // No item was begun, so the %s of the end text is filled with an empty name and the closing
  // entry starts directly with the text after it.
  ASSERT_EQ(OpenAndClose(run, [](ConvAppUpdRestore& app) {
              ARC_REPORT(&app, 0, nullptr, true, "%s", "first run");
            }),
            rc::kOk);
  EXPECT_EQ(JoinLines(LogLines(run.ReadTool("conv/log/restore.log"))),
            "[INFO] first run\n[INFO] の復元を終了しました。\n");
  EXPECT_FALSE(run.dir.Exists("tool/conv/log/restore_back.log"));
  EXPECT_FALSE(run.dir.Exists("tool/conv/log/restore_trace_back.log"));
  const std::string firstMain = run.ReadTool("conv/log/restore.log");
  const std::string firstTrace = run.ReadTool("conv/log/restore_trace.log");
  EXPECT_EQ(JoinLines(TraceLines(firstTrace)), "first run\nの復元を終了しました。\n");

  ASSERT_EQ(OpenAndClose(run, [](ConvAppUpdRestore& app) {
              ARC_REPORT(&app, 0, nullptr, true, "%s", "second run");
            }),
            rc::kOk);
  // Opening the second run keeps the first run's logs unchanged under names with "_back" and
  // starts new ones. The comparison is byte for byte, stamps included.
  EXPECT_EQ(run.ReadTool("conv/log/restore_back.log"), firstMain);
  EXPECT_EQ(run.ReadTool("conv/log/restore_trace_back.log"), firstTrace);
  EXPECT_EQ(JoinLines(LogLines(run.ReadTool("conv/log/restore.log"))),
            "[INFO] second run\n[INFO] の復元を終了しました。\n");

  // Only one older log is kept: the third run puts the second run's log in place of the first
  // one's.
  ASSERT_EQ(OpenAndClose(run), rc::kOk);
  EXPECT_EQ(JoinLines(LogLines(run.ReadTool("conv/log/restore_back.log"))),
            "[INFO] second run\n[INFO] の復元を終了しました。\n");
}

TEST_F(ConvAppRunTest, NoLogWithoutTheLogDirectory) {
  ContextRun run;
  // conv itself stays, so the status file can be written. The run must not create the log
  // directory, and must not fail because it is missing.
  std::filesystem::remove_all(run.Tool("conv/log"));
  ASSERT_EQ(OpenAndClose(run, [](ConvAppUpdRestore& app) {
              ARC_REPORT(&app, -3, "d", true, "%s", "lost");
            }),
            rc::kOk);
  EXPECT_FALSE(run.dir.Exists("tool/conv/log"));
  // Searches the whole temporary directory, so a log that had moved to some other place would be
  // noticed too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(run.dir.path())) {
    EXPECT_NE(entry.path().extension(), ".log") << entry.path();
  }
  // The report reached no log but still set the result code, which Close turns into status 3.
  EXPECT_EQ(run.ReadTool("conv/restore.sts").substr(0, 10), "status=3\r\n");
}

TEST_F(ConvAppRunTest, SqlTracesOnlyOnTheDayTheirDirectoryNames) {
  ContextRun run;
  const std::string todayDir = run.dir.Path("trace_" + Today());
  std::filesystem::create_directories(todayDir);
  // Argument 8 names the directory for the SQL traces. The traces are written because its name
  // contains today's date.
  run.SetArg(8, todayDir);
  ASSERT_EQ(OpenAndClose(run), rc::kOk);
  const std::string pid = std::to_string(platform::CurrentProcessId());
  EXPECT_TRUE(run.dir.Exists("trace_" + Today() + "/entDB_restore_" + pid + ".log"));
  EXPECT_TRUE(run.dir.Exists("trace_" + Today() + "/trvDB_restore_" + pid + ".log"));

  const std::string otherDay = run.dir.Path("trace_19990101");
  std::filesystem::create_directories(otherDay);
  // The directory exists and can be written, so an empty one afterwards can only be due to the
  // date in its name. It is given with a closing slash this time.
  run.SetArg(8, otherDay + "/");
  ASSERT_EQ(OpenAndClose(run), rc::kOk);
  EXPECT_TRUE(std::filesystem::is_empty(otherDay));
}

TEST_F(ConvAppRunTest, PasswordNeverWritten) {
  ContextRun run;
  // Lies below run.dir like the other output, so the search for the password covers it.
  const std::string errorLog = run.dir.Path("error_" + Today() + ".log");
  run.WriteSettings("errlogfname=" + errorLog + "\r\n");
  const std::string traceDir = run.dir.Path("trace_" + Today());
  std::filesystem::create_directories(traceDir);
  run.SetArg(8, traceDir);

  // The process id makes the text unlikely to occur in any file by chance. A hit in the search
  // below therefore means that the password was written.
  const std::string wrong = "Wr0ng-pass-" + std::to_string(platform::CurrentProcessId());
  run.SetArg(6, wrong);
  // The failed connection is checked first, because error messages are a place where connection
  // data could easily end up.
  EXPECT_EQ(OpenAndClose(run), rc::kDbOpenFailed);
  std::vector<std::string> trace = TraceLines(run.ReadTool("conv/log/restore_trace.log"));
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace[0].find("] [ret=-1001]  [msg=データベースのオープンに失敗しました。["),
            std::string::npos)
      << trace[0];
  EXPECT_FALSE(FileText(errorLog).empty()) << "the connection's error dump goes to errlogfname";
  EXPECT_EQ(FilesHolding(run.dir.path(), wrong), std::vector<std::string>{});
  EXPECT_EQ(run.ReadTool("conv/restore.sts").substr(0, 10), "status=3\r\n");

  run.SetArg(6, TestPassword());
  EXPECT_EQ(OpenAndClose(run), rc::kOk);
  // Proves that SQL traces were really written. Without them the search that follows would pass
  // without having looked at any.
  EXPECT_FALSE(std::filesystem::is_empty(traceDir));
  EXPECT_EQ(FilesHolding(run.dir.path(), TestPassword()), std::vector<std::string>{});
  // The target is process-wide and this fixture does not reset it, so it is cleared before the
  // run's directory goes away.
  LogSetTarget(nullptr, nullptr);
}
