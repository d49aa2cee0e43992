// Two runs at once in one tool base directory: a second run of the same program is refused by
// the status lock, a run of the other program by its probe of the running program's lock, and
// the refused run leaves the first run's status file, logs and work, the file store and the
// backup alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "support/FaultInstallation.h"
#include "support/TableLock.h"
#include "support/TestSystem.h"

namespace {

// Exit status of a run that failed with kStepFailed (its low eight bits).
const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// The number of sessions on the installation's database that wait for a lock.
int WaitingSessions(const Installation& inst) {
  return std::stoi(inst.Query("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + inst.Database() +
                              "' AND wait_event_type = 'Lock'"));
}

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(ConcurrentRunTest, SecondRunIsRefusedAndLeavesTheFirstRunAlone) {
  struct Case {
    const char* program;  // program name of the status file and the logs
    bool save;            // arcsave (else arcload)
    const char* target;
    const char* table;    // locked to hold the first run in its database work
    const char* lastLine; // the first run's last main-log line
  };
  const Case cases[] = {
      {"backup", true, "3", "TT_ATTACH_CHAT_CONT", "[INFO] データベースのバックアップを終了しました。"},
      {"restore", false, "", "TTPR_ATTACH_CAB", "[INFO] 追加ファイルの復元を終了しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    FaultInstallation inst(5);
    const std::vector<std::string> args = c.save ? inst.SaveArgs(c.target) : inst.LoadArgs(c.target, 9);
    const std::string log = "conv/log/" + std::string(c.program);
    // The logs of the run before, which the first run keeps as its "_back" logs.
    inst.dir.Write("tool/" + log + ".log", "previous main\r\n");
    inst.dir.Write("tool/" + log + "_trace.log", "previous trace\r\n");

    TableLock lock(TestServerValue("PGHOST"), TestServerValue("PGPORT"), TestServerValue("PGUSER"),
                   TestServerValue("PGPASSWORD"), inst.Database(), c.table);
    ASSERT_EQ(lock.error(), "");
    auto first = inst.Start(args, "first");
    ASSERT_TRUE(WaitUntil([&] { return WaitingSessions(inst) > 0; }, 60000)) << inst.Output("first");
    const std::string firstStatus = inst.Status(c.program);
    const std::string firstMain = inst.ReadTool(log + ".log");
    ASSERT_EQ(firstStatus.substr(0, 10), "status=1\r\n");

    auto second = inst.Start(args, "second");
    // The second run has tried the lock for its whole time and reported that it is busy.
    ASSERT_TRUE(WaitUntil([&] { return Contains(inst.TraceLog(c.program), "[ret=-17]"); }, 60000));
    EXPECT_EQ(inst.Status(c.program), firstStatus);
    EXPECT_EQ(inst.ReadTool(log + "_back.log"), "previous main\r\n");
    EXPECT_EQ(inst.ReadTool(log + "_trace_back.log"), "previous trace\r\n");
    EXPECT_TRUE(StartsWith(inst.ReadTool(log + ".log"), firstMain));

    // The first run goes on while the second one ends: the second must not write its closing
    // status over the first run's once the lock is free.
    lock.Release();
    EXPECT_EQ(first->Wait(120000), 0) << inst.Output("first");
    EXPECT_EQ(second->Wait(120000), kStepFailedExit) << inst.Output("second");

    const std::string status = inst.Status(c.program);
    EXPECT_EQ(status.substr(0, 10), "status=0\r\n") << status;
    EXPECT_EQ(status.find("status=3"), std::string::npos) << status;
    EXPECT_EQ(inst.ReadTool(log + "_back.log"), "previous main\r\n");
    EXPECT_EQ(inst.ReadTool(log + "_trace_back.log"), "previous trace\r\n");
    EXPECT_TRUE(StartsWith(inst.ReadTool(log + ".log"), firstMain));
    const std::vector<std::string> lines = inst.MainLines(c.program);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastLine);
    // The refused run's own lines went to the same logs, where the operator sees them.
    EXPECT_TRUE(Contains(lines, "[ERR] バッチプログラムを開始することができませんでした。"));
    const std::vector<std::string> trace = inst.TraceLog(c.program);
    EXPECT_TRUE(Contains(trace, "] [ret=-17]  [msg=errno[13]] [detail=" + inst.Tool("conv/" + std::string(c.program) + ".sts") + "]"));
    if (c.save) {
      EXPECT_TRUE(std::filesystem::file_size(inst.Backup("trvnv1db_backup.dump")) > 0);
      EXPECT_TRUE(std::filesystem::exists(inst.Backup("trvnv1image_backup/file/1/" +
                                                      FaultInstallation::UserDir(5) + "uset/face.png")));
    } else {
      EXPECT_EQ(inst.RemovedThumbnails(), 5);
    }
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
  }
}

TEST(ConcurrentRunTest, ArcsaveAndArcloadExcludeEachOther) {
  struct Case {
    const char* first;    // program name of the run that holds its run
    const char* second;   // program name of the run that starts meanwhile
    const char* table;    // locked to hold the first run in its database work
    const char* message;  // the refused run's main-log line
  };
  const Case cases[] = {
      {"backup", "restore", "TT_ATTACH_CHAT_CONT",
       "[ERR] 現在、他のプロセスが\"backup\"の処理中です。しばらくお待ちください。"},
      {"restore", "backup", "TTPR_ATTACH_CAB",
       "[ERR] 現在、他のプロセスが\"restore\"の処理中です。しばらくお待ちください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.second) + " while " + c.first + " runs");
    FaultInstallation inst(5);
    // A complete backup that the refused arcsave must not replace and arcload puts back.
    const Installation::RunResult saved = inst.Run(inst.SaveArgs("3"));
    ASSERT_EQ(saved.status, 0) << saved.output;
    auto args = [&](const std::string& program) {
      return program == "backup" ? inst.SaveArgs("3") : inst.LoadArgs("3");
    };

    TableLock lock(TestServerValue("PGHOST"), TestServerValue("PGPORT"), TestServerValue("PGUSER"),
                   TestServerValue("PGPASSWORD"), inst.Database(), c.table);
    ASSERT_EQ(lock.error(), "");
    auto first = inst.Start(args(c.first), "first");
    ASSERT_TRUE(WaitUntil([&] { return WaitingSessions(inst) > 0; }, 60000)) << inst.Output("first");
    const std::string firstStatus = inst.Status(c.first);
    const auto store = TreeState(inst.Company());
    const auto backup = TreeState(inst.Backup());
    ASSERT_EQ(firstStatus.substr(0, 10), "status=1\r\n");

    // The second program is refused at once: it waits for nothing and changes nothing.
    auto second = inst.Start(args(c.second), "second");
    EXPECT_EQ(second->Wait(30000), kStepFailedExit) << inst.Output("second");
    EXPECT_EQ(inst.Status(c.second).substr(0, 10), "status=3\r\n") << inst.Status(c.second);
    EXPECT_TRUE(Contains(inst.MainLines(c.second), c.message));
    EXPECT_TRUE(Contains(inst.TraceLog(c.second), "[ret=-19]"));
    EXPECT_EQ(inst.Status(c.first), firstStatus);
    EXPECT_EQ(TreeState(inst.Company()), store);
    EXPECT_EQ(TreeState(inst.Backup()), backup);

    lock.Release();
    EXPECT_EQ(first->Wait(120000), 0) << inst.Output("first");
    EXPECT_EQ(inst.Status(c.first).substr(0, 10), "status=0\r\n") << inst.Status(c.first);
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
  }
}

}  // namespace
