// Tests of the main object: both programs run as processes on short and full command lines,
// and the failures of a run with the reports, status and result code that each leaves.
#include "framework/ConvMainBase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/ConvApp.h"
#include "platform/FileSystem.h"
#include "support/ChildProcess.h"
#include "support/ContextRun.h"
#include "support/Installation.h"
#include "support/TestBatch.h"
#include "support/TestSystem.h"
#include "support/TraceText.h"

namespace {

// The lines of a trace log that the main object reported: from the framework (source
// ConvMainBase) or from its own class's operations (TestMain).
std::vector<std::string> MainObjectLines(const std::string& trace) {
  std::vector<std::string> lines;
  for (const std::string& line : TraceLines(trace)) {
    if (line.rfind("[ConvMainBase:", 0) == 0 || line.rfind("[TestMain:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

const char kShortLines[] =
    "起動引数が不足しています。バッチプログラムに指定した引数を確認してください。\n"
    "起動引数の取得に失敗しました。バッチプログラムに指定した引数を確認してください。\n";

}  // namespace

// Both programs on an installation: a short command line prints the two lines and leaves no
// file behind; a full one runs the sequence to its end (arcsave's target "0" selects nothing).
TEST(ConvMainBaseProgramTest, CommandLines) {
  struct Case {
    const char* program;
    int argCount;        // arguments after the program name
    int status;
    const char* output;
    const char* step;    // the step file after the run; "" = none
  };
  const Case cases[] = {
      {"arcload", 8, ExitStatusOf(rc::kStepFailed), kShortLines, ""},
      {"arcload", 9, 0, "", "step=restorecomp\r\n"},
      {"arcload", 10, 0, "", "step=restorecomp\r\n"},
      {"arcsave", 12, ExitStatusOf(rc::kStepFailed), kShortLines, ""},
      {"arcsave", 13, 0, "", "step=updbkcomp\r\n"},
      {"arcsave", 14, 0, "", "step=updbkcomp\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.argCount) + " arguments");
    Installation inst;
    const bool save = std::string(c.program) == "arcsave";
    std::vector<std::string> args = save ? inst.SaveArgs("0") : inst.LoadArgs("0", 9);
    args.resize(c.argCount + 1, "x");
    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, ConsoleText(c.output));
    const std::string prog = save ? "backup" : "restore";
    if (c.status != 0) {
      // conv/log holds what the installation ships with it, nothing more.
      std::vector<std::string> logs;
      for (const auto& entry : std::filesystem::directory_iterator(inst.Tool("conv/log")))
        logs.push_back(entry.path().filename().string());
      EXPECT_EQ(logs, std::vector<std::string>{".gitkeep"});
      EXPECT_EQ(inst.ReadTool("conv/" + prog + ".sts"), "");
    } else {
      EXPECT_NE(inst.ReadTool("conv/" + prog + ".sts").find("status=0\r\n"), std::string::npos);
      EXPECT_NE(inst.ReadTool("conv/log/" + prog + ".log"), "");
    }
    EXPECT_EQ(inst.ReadTool("conv/main.step"), c.step);
  }
}

// --help and --version alone answer on standard output with exit status 0, whatever program
// runs; with other arguments beside them they are positions like any other.
TEST(ConvMainBaseProgramTest, HelpAndVersionAnswerOnTheirOwn) {
  struct Case {
    const char* program;
    const char* option;
    const char* begins;  // the start of the output
  };
  const Case cases[] = {
      {"arcsave", "--help",
       "usage: arcsave TOOL_BASE SETTINGS_DIR HOST PORT USER PASSWORD DATABASE SQL_TRACE_DIR\n"
       "               BACKUP_DIR TARGET TOOL_USER TOOL_PASSWORD PGSQL_DIR\n"},
      {"arcload", "--help",
       "usage: arcload TOOL_BASE SETTINGS_DIR HOST PORT USER PASSWORD DATABASE SQL_TRACE_DIR\n"
       "               BACKUP_DIR [TARGET [TOOL_USER [TOOL_PASSWORD [PGSQL_DIR]]]]\n"},
      {"arcsave", "--version", "arcsave " ARC_VERSION "\n"},
      {"arcload", "--version", "arcload " ARC_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    Installation inst;
    const std::string program = inst.LoadArgs("0", 9)[0];
    const std::string path = program.substr(0, program.rfind('/') + 1) + c.program;
    const Installation::RunResult alone = inst.Run({path, c.option});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.output.substr(0, ConsoleText(c.begins).size()), ConsoleText(c.begins));
    if (std::string(c.option) == "--help") {
      EXPECT_NE(alone.output.find("  13 PGSQL_DIR"), std::string::npos) << alone.output;
    } else {
      EXPECT_EQ(alone.output, ConsoleText(c.begins));
    }
    const Installation::RunResult beside = inst.Run({path, c.option, "x"});
    EXPECT_EQ(beside.status, ExitStatusOf(rc::kStepFailed));
    EXPECT_EQ(beside.output, ConsoleText(kShortLines));
  }
}

// What a run tells on standard error: nothing when it ends well; one line naming what stopped
// it and where the logs are when it fails; once for each log that cannot be written. The
// status file and the exit status are what they would be without the lines.
TEST(ConvMainBaseProgramTest, StandardErrorSaysWhatFailedAndWhereTheLogsAre) {
  struct Case {
    const char* name;
    std::function<std::string(Installation&, std::vector<std::string>&)> prepare;  // the base
    int status;
    const char* statusLine;  // first line of the status file; "" = none
    std::function<std::string(const std::string& base)> output;
    bool logs;               // both logs are written
  };
  const std::string longName(200, 'd');
  // A copy of the tool base below a path of about length bytes.
  auto longBase = [&](Installation& inst, size_t length) {
    std::string base = inst.dir.Path("");
    while (base.size() + longName.size() + 1 < length) base += longName + "/";
    base += std::string(length - base.size() - 1, 'e') + "/";
    std::filesystem::create_directories(base);
    // Entry by entry: MinGW's copy of a whole directory fails for a source path that ends in a
    // separator and for a target directory that exists.
    for (const auto& entry : std::filesystem::directory_iterator(inst.Tool()))
      std::filesystem::copy(entry.path(), base + entry.path().filename().string(),
                            std::filesystem::copy_options::recursive);
    return base;
  };
  const Case cases[] = {
      {"a run that ends well", [](Installation& inst, std::vector<std::string>&) { return inst.Tool(); },
       0, "status=0", [](const std::string&) { return ""; }, true},
      {"wrong password",
       [](Installation& inst, std::vector<std::string>& args) {
         args[6] = "not-the-password";
         return inst.Tool();
       },
       ExitStatusOf(rc::kStepFailed), "status=3",
       [](const std::string& base) {
         return "arcload: the database could not be opened: connection to server at \"" +
                TestServerValue("PGHOST") + "\", port " + TestServerValue("PGPORT") +
                " failed: FATAL:  28P01: password authentication failed for user \"" +
                TestServerValue("PGUSER") + "\" (see " + platform::ShownPath(base + "conv/log/restore.log") +
                " and restore_trace.log)\n";
       },
       true},
      {"unreadable message catalog",
       [](Installation& inst, std::vector<std::string>&) {
         std::filesystem::create_directories(inst.dir.Path("product/local/ja_JP/com"));
         return inst.Tool();
       },
       ExitStatusOf(rc::kCatalogUnreadable), "status=3",
       [](const std::string& base) {
         return "arcload: the message catalog \"com\" could not be read (see " +
                platform::ShownPath(base + "conv/log/restore.log") + " and restore_trace.log)\n";
       },
       true},
      {"tool base of 629 bytes: logs as usual", [&](Installation& inst, std::vector<std::string>&) { return longBase(inst, 629); },
       0, "status=0", [](const std::string&) { return ""; }, true},
      {"no log folder: each log named once",
       [](Installation& inst, std::vector<std::string>&) {
         std::filesystem::remove_all(inst.Tool("conv/log"));
         return inst.Tool();
       },
       0, "status=0",
       [](const std::string& base) {
         return "arcload: the log " + platform::ShownPath(base + "conv/log/restore_trace.log") + " cannot be written: " +
                strerror(ENOENT) + "\narcload: the log " + platform::ShownPath(base + "conv/log/restore.log") +
                " cannot be written: " + strerror(ENOENT) + "\n";
       },
       false},
      {"tool base of 1,100 bytes: neither log nor status file fits",
       [&](Installation& inst, std::vector<std::string>&) { return longBase(inst, 1100); },
       ExitStatusOf(rc::kStepFailed), "",
       [](const std::string& base) {
         return "arcload: the log " + platform::ShownPath(base + "conv/log/restore.log") +
                " cannot be written: its path is too long\narcload: the log " +
                platform::ShownPath(base + "conv/log/restore_trace.log") +
                " cannot be written: its path is too long\narcload: the status file " +
                platform::ShownPath(base + "conv/restore.sts") + " could not be written: its path is too long (no log could be written)\n";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    std::vector<std::string> args = inst.LoadArgs("0", 9);
    const std::string base = c.prepare(inst, args);
    args[1] = base;
    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, ConsoleText(c.output(base)));
    std::ifstream statusFile(base + "conv/restore.sts");
    std::string first;
    std::getline(statusFile, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    EXPECT_EQ(first, c.statusLine);
    for (const char* log : {"conv/log/restore.log", "conv/log/restore_trace.log"}) {
      const bool written = std::filesystem::exists(base + log) && std::filesystem::file_size(base + log) > 0;
      EXPECT_EQ(written, c.logs) << log;
    }
  }
}

// While a program runs (here: waiting for its database tool), its command line as every local
// user sees it holds no password: positions 6 and 12 are overwritten, the rest is as given.
TEST(ConvMainBaseProgramTest, PasswordsLeaveTheVisibleCommandLineAtOnce) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  for (const std::string program : {"arcsave", "arcload"}) {
    SCOPED_TRACE(program);
    Installation inst;
    const bool save = program == "arcsave";
    std::vector<std::string> args = save ? inst.SaveArgs("2") : inst.LoadArgs("2");
    const std::string password = TestServerValue("PGPASSWORD");
    ASSERT_EQ(args[6], password);
    ASSERT_EQ(args[12], password);
    // A PostgreSQL installation whose tools say that they started and then take their time.
    const std::string started = inst.dir.Path("tool-started");
    const std::string pgHome = inst.dir.Path("slow-pg");
    for (const char* tool : {"pg_dump", "pg_restore", "dropdb", "createdb", "psql"}) {
      inst.dir.Write("slow-pg/bin/" + std::string(tool), "#!/bin/sh\ntouch '" + started + "'\nsleep 2\nexit 1\n");
      std::filesystem::permissions(pgHome + "/bin/" + tool, std::filesystem::perms::owner_all);
    }
    args[13] = pgHome;
    if (!save) inst.dir.Write("backup/trvnv1db_backup.dump", "dump");

    ChildProcess run(args, inst.dir.Path("run.out"));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(started); }, 30000));
    std::ifstream cmdline("/proc/" + std::to_string(run.pid()) + "/cmdline", std::ios::binary);
    std::vector<std::string> seen;
    for (std::string arg; std::getline(cmdline, arg, '\0');) seen.push_back(arg);
    run.Wait();
    ASSERT_EQ(seen.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      SCOPED_TRACE(i);
      const bool secret = i == 6 || i == 12;
      EXPECT_EQ(seen[i], secret ? std::string(password.size(), 'x') : args[i]);
    }
  }
}

TEST(ConvMainBaseRunTest, FailuresReportAndEndWithTheirCodes) {
  struct Case {
    const char* name;
    Result batchResult;                  // what the batch's sequence returns
    void (*prepare)(ContextRun&, TestMain&);
    Result result;                       // of Main
    const char* status;                  // final status of the status file
    std::vector<std::string> reports;    // the main object's trace lines (# = digits)
    std::vector<std::string> errors;     // ERR lines of the main log (their beginnings)
  };
  const std::string started = " [msg=バッチプログラムを開始することができませんでした。]";
  const std::string startError = "[ERR] バッチプログラムを開始することができませんでした。";
  const Case cases[] = {
      {"batch succeeds", 0, nullptr, 0, "0", {}, {}},
      {"batch warning counts as success (the status says it)", 1, nullptr, 0, "2", {}, {}},
      {"batch fails", -5, nullptr, rc::kStepFailed, "3",
       {"[ConvMainBase:#] [ret=-5] ", "[ConvMainBase:#] [ret=-8000003] "}, {}},
      {"context open fails", 0,
       [](ContextRun& run, TestMain&) { run.SetArg(6, "not-the-password"); }, rc::kStepFailed,
       "3", {"[ConvMainBase:#] [ret=-1001] ", "[ConvMainBase:#] [ret=-1001] " + started},
       {"[ERR] データベースのオープンに失敗しました。[-1:connection to server at ", startError}},
      {"batch cannot be made", 0, [](ContextRun&, TestMain& main) { main.failBatch = true; },
       rc::kStepFailed, "3",
       {"[TestMain:#] [ret=-1102] ", "[ConvMainBase:#] [ret=-8000003] ",
        "[ConvMainBase:#] [ret=-8000003] " + started},
       {startError}},
      {"catalog unreadable", 0,
       [](ContextRun& run, TestMain&) {
         std::filesystem::create_directories(run.dir.Path("product/local/ja_JP/com"));
       },
       rc::kCatalogUnreadable, "3",
       {"[ConvMainBase:#] [ret=-30000] ", "[ConvMainBase:#] [ret=-30000] ",
        "[ConvMainBase:#] [ret=-30000] "},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextRun run;
    bool ran = false;
    TestMain main([&](TestBatch&) {
      ran = true;
      return c.batchResult;
    });
    if (c.prepare != nullptr) c.prepare(run, main);
    EXPECT_EQ(main.Main(run.argc(), run.argv()), c.result);
    EXPECT_EQ(main.app, nullptr);
    EXPECT_EQ(main.bat, nullptr);
    EXPECT_EQ(ran, c.result == rc::kOk || c.batchResult != 0);
    EXPECT_NE(run.ReadTool("conv/restore.sts").find(std::string("status=") + c.status + "\r\n"),
              std::string::npos);
    const std::vector<std::string> reports =
        MainObjectLines(run.ReadTool("conv/log/restore_trace.log"));
    ASSERT_EQ(reports.size(), c.reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_TRUE(MatchesWithNumbers(reports[i], c.reports[i])) << reports[i];
    }
    std::vector<std::string> errors;
    for (const std::string& line : LogLines(run.ReadTool("conv/log/restore.log"))) {
      if (line.rfind("[ERR]", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), c.errors.size());
    for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
  }
}
