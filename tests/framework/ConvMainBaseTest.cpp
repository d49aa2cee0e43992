// Tests of the main object: both programs run as processes on short and full command lines,
// and the failures of a run with the reports, status and result code that each leaves.
#include "framework/ConvMainBase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/ConvApp.h"
#include "support/ContextRun.h"
#include "support/TestBatch.h"
#include "support/TraceText.h"

namespace {

struct ProcessResult {
  int status;          // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the built program with the arguments args (position 0 left out) from directory dir.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const TempDir& dir) {
  std::string command =
      "cd " + Quote(dir.path()) + " && " + Quote(std::string(ARC_BINARY_DIR) + "/" + program);
  for (size_t i = 1; i < args.size(); ++i) command += " " + Quote(args[i]);
  command += " >" + Quote(dir.Path("output.txt")) + " 2>&1";
  const int raw = std::system(command.c_str());
  ProcessResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ""};
  if (dir.Exists("output.txt")) result.output = dir.Read("output.txt");
  return result;
}

// The lines of a trace log that the main object reported (source ConvMainBase).
std::vector<std::string> MainObjectLines(const std::string& trace) {
  std::vector<std::string> lines;
  for (const std::string& line : TraceLines(trace)) {
    if (line.rfind("[ConvMainBase:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

const char kShortLines[] =
    "起動引数が不足しています。バッチプログラムに指定した引数を確認してください。\n"
    "起動引数の取得に失敗しました。バッチプログラムに指定した引数を確認してください。\n";

}  // namespace

TEST(ConvMainBaseProgramTest, CommandLines) {
  struct Case {
    const char* program;
    const char* progName;  // names the status, log and SQL files
    int argCount;          // arguments after the program name
    int status;
    const char* output;
    const char* step;      // the step file's entry after the run; "" = no step file
  };
  const Case cases[] = {
      {"arcload", "restore", 8, 253, kShortLines, ""},
      {"arcload", "restore", 9, 0, "", "step=restorecomp\r\n"},
      {"arcload", "restore", 10, 0, "", "step=restorecomp\r\n"},
      {"arcsave", "backup", 12, 253, kShortLines, ""},
      {"arcsave", "backup", 13, 0, "", "step=updbkcomp\r\n"},
      {"arcsave", "backup", 14, 0, "", "step=updbkcomp\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.argCount) + " arguments");
    ContextRun run(c.program);
    // The run's first nine arguments, then a target and filler values.
    std::vector<std::string> args(run.argv(), run.argv() + run.argc());
    args.resize(c.argCount + 1);
    for (int i = 10; i <= c.argCount; ++i) args[i] = i == 10 ? "0" : "x";

    const ProcessResult result = RunProgram(c.program, args, run.dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    const std::string prog = c.progName;
    if (c.status != 0) {
      EXPECT_TRUE(std::filesystem::is_empty(run.Tool("conv/log")));
      EXPECT_FALSE(run.dir.Exists("tool/conv/" + prog + ".sts"));
    } else {
      EXPECT_NE(run.ReadTool("conv/" + prog + ".sts").find("status=0\r\n"), std::string::npos);
      EXPECT_TRUE(run.dir.Exists("tool/conv/log/" + prog + ".log"));
    }
    EXPECT_EQ(run.ReadTool("conv/main.step"), c.step);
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
    std::vector<std::string> errors;     // ERR lines of the main log
  };
  const std::string started = " [msg=バッチプログラムを開始することができませんでした。]";
  const std::string startError = "[ERR] バッチプログラムを開始することができませんでした。";
  const Case cases[] = {
      {"batch succeeds", 0, nullptr, 0, "0", {}, {}},
      {"batch warning counts as success", 1, nullptr, 0, "0", {}, {}},
      {"batch fails", -5, nullptr, rc::kStepFailed, "3",
       {"[ConvMainBase:#] [ret=-5] ", "[ConvMainBase:#] [ret=-8000003] "}, {}},
      {"context open fails", 0,
       [](ContextRun& run, TestMain&) { run.SetArg(6, "not-the-password"); }, rc::kStepFailed,
       "3", {"[ConvMainBase:#] [ret=-1001] ", "[ConvMainBase:#] [ret=-1001] " + started},
       {startError}},
      {"batch cannot be made", 0, [](ContextRun&, TestMain& main) { main.failBatch = true; },
       rc::kStepFailed, "3",
       {"[ConvMainBase:#] [ret=-8000003] ", "[ConvMainBase:#] [ret=-8000003] " + started},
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
    EXPECT_EQ(errors, c.errors);
  }
}
