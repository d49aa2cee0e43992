// A failed database tool run through the real programs, as the operator sees it: the tool's
// own words on standard error and in the main log, the path of a file that could not be
// written, and a closed status also when nobody reads standard error any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"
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

// Whether text holds line as one whole line (a carriage return before its line feed allowed).
bool HoldsLine(const std::string& text, const std::string& line) {
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const size_t after = at + line.size();
    if ((at == 0 || text[at - 1] == '\n') &&
        (after == text.size() || text[after] == '\n' || text.compare(after, 2, "\r\n") == 0)) {
      return true;
    }
  }
  return false;
}

TEST(ToolFailureTest, TheToolsOwnWordsReachTheConsoleAndTheMainLog) {
  struct Case {
    const char* name;
    std::function<void(FaultInstallation&, std::vector<std::string>&)> setup;
    std::string words;  // what the tool says; "" for the password file's path and errno
  };
  const Case cases[] = {
      {"wrong password", [](FaultInstallation&, std::vector<std::string>& args) { args[12] = "not the password"; },
       "password authentication failed"},
      {"missing program",
       [](FaultInstallation& inst, std::vector<std::string>& args) { args[13] = inst.dir.Path("no-postgresql"); },
       "is missing or cannot be run"},
      {"directory at the password file",
       [](FaultInstallation& inst, std::vector<std::string>&) { fs::create_directories(inst.Tool("conv/pgpass.conf")); },
       ""},
  };
  const std::string failed = "[ERR] データベース操作に失敗しました。 ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(1);
    std::vector<std::string> args = inst.SaveArgs("2");
    c.setup(inst, args);

    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, kStepFailedExit) << result.output;
    EXPECT_EQ(inst.Status("backup").substr(0, 10), "status=3\r\n");
    std::string errorLine;
    for (const std::string& line : inst.MainLines("backup")) {
      if (line.rfind("[ERR] ", 0) == 0 && errorLine.empty()) errorLine = line;
    }
    if (c.words.empty()) {
      const std::string path = "[path=" + platform::ShownPath(inst.Tool("conv/pgpass.conf")) + "] errno=[17]";
      EXPECT_NE(errorLine.find(path), std::string::npos) << errorLine;
      EXPECT_NE(result.output.find(path), std::string::npos) << result.output;
      continue;
    }
    // The error line ends with a whole line of the tool's error output, and the console says
    // the same.
    const std::string errorOutput = inst.ReadTool("conv/log/backup_dberr.log");
    EXPECT_NE(errorOutput.find(c.words), std::string::npos) << errorOutput;
    ASSERT_EQ(errorLine.rfind(failed, 0), 0u) << errorLine;
    const std::string ending = errorLine.substr(failed.size());
    EXPECT_TRUE(HoldsLine(errorOutput, ending)) << ending << "\n" << errorOutput;
    EXPECT_NE(result.output.find(ending), std::string::npos) << result.output;
    // The script hands on the tool's own message last, on either system.
    EXPECT_NE(ending.find(c.words), std::string::npos) << ending;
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
