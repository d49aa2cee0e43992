// A failed database tool run through the real programs, as the operator sees it: the tool's
// own words on standard error and in the main log, the path of a file that could not be
// written, and a closed status also when nobody reads standard error any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "support/FaultInstallation.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// text in single quotes for sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The first line of text that holds part, "" when none does.
std::string LineWith(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at);
  const size_t begin = start == std::string::npos ? 0 : start + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}

TEST(ToolFailureTest, TheToolsOwnWordsReachTheConsoleAndTheMainLog) {
  struct Case {
    const char* name;
    std::function<void(FaultInstallation&, std::vector<std::string>&)> setup;
    std::string words;  // what the operator must read, on the console and in the main log
    bool fromErrorLog;  // the main-log line ends with the line of backup_dberr.log that says it
  };
  const Case cases[] = {
      {"wrong password", [](FaultInstallation&, std::vector<std::string>& args) { args[12] = "not the password"; },
       "password authentication failed", true},
      {"missing program",
       [](FaultInstallation& inst, std::vector<std::string>& args) { args[13] = inst.dir.Path("no-postgresql"); },
       "pg_dump is missing or cannot be run", true},
      {"directory at the password file",
       [](FaultInstallation& inst, std::vector<std::string>&) { fs::create_directories(inst.Tool("conv/pgpass.conf")); },
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(1);
    std::vector<std::string> args = inst.SaveArgs("2");
    c.setup(inst, args);
    const std::string words =
        c.words.empty() ? "[path=" + inst.Tool("conv/pgpass.conf") + "] errno=[17]" : c.words;

    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, kStepFailedExit) << result.output;
    EXPECT_EQ(inst.Status("backup").substr(0, 10), "status=3\r\n");
    EXPECT_NE(result.output.find(words), std::string::npos) << result.output;
    std::string errorLine;
    for (const std::string& line : inst.MainLines("backup")) {
      if (line.rfind("[ERR] ", 0) == 0 && errorLine.empty()) errorLine = line;
    }
    EXPECT_NE(errorLine.find(words), std::string::npos) << errorLine;
    // The line of the tool's error output that says it, whole.
    if (c.fromErrorLog) {
      const std::string toolLine = LineWith(inst.ReadTool("conv/log/backup_dberr.log"), words);
      ASSERT_NE(toolLine, "");
      EXPECT_EQ(errorLine, "[ERR] データベース操作に失敗しました。 " + toolLine);
    }
  }
}

TEST(ToolFailureTest, ClosedStandardErrorLeavesTheFailedRunClosed) {
  if (!HasPosixShell() || UnderWine()) GTEST_SKIP() << "SIGPIPE exists only on POSIX systems";
  FaultInstallation inst(1);
  std::vector<std::string> args = inst.SaveArgs("2");
  args[13] = inst.dir.Path("no-postgresql");  // the dump fails: the run ends with a line on standard error
  std::string command;
  for (const std::string& arg : args) command += " " + Quoted(arg);
  // Standard error is a pipe whose only reader was closed before the program started.
  bool ok = false;
  const std::string exitStatus = RunHostShell(
      "cd " + Quoted(inst.dir.Path("")) + " && mkfifo stderr.fifo && exec 3<>stderr.fifo 4>stderr.fifo 3<&- && " +
          command.substr(1) + " >/dev/null 2>&4; printf %s $?",
      ok);
  EXPECT_EQ(exitStatus, std::to_string(kStepFailedExit));
  const std::string status = inst.Status("backup");
  EXPECT_EQ(status.substr(0, 10), "status=3\r\n") << status;
  EXPECT_NE(status.find("\r\nedate="), std::string::npos) << status;
  EXPECT_NE(status.find("db_status=3\r\n"), std::string::npos) << status;
}

}  // namespace
