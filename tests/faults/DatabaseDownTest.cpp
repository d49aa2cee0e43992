// The database server stopped during arcsave's dump, and still stopped when the next runs
// start: clear errors in the logs, status "3", exit status 253, no dump or password file left.
// The server is a cluster of the test's own, never the shared test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"
#include "support/FaultInstallation.h"
#include "support/TableLock.h"
#include "support/TestSystem.h"
#include "support/ThrowawayCluster.h"

namespace {

namespace fs = std::filesystem;

const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// A plain substring search, case-sensitive and within one line at a time: an empty list gives
// false, and an empty part matches the first line there is.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// args with the database positions (3-7, 11 and 12) pointing at cluster.
std::vector<std::string> OnCluster(std::vector<std::string> args, const ThrowawayCluster& cluster) {
  // The indexes are fixed command-line positions, so args needs at least eight entries, and a
  // change in the argument order must be repeated here. args is a by-value copy; the caller's list
  // stays as it was.
  args[3] = cluster.host;
  args[4] = cluster.port;
  args[5] = cluster.user;
  args[6] = cluster.password;
  args[7] = cluster.database;
  // The second user and password pair is set only when the list reaches index 12, so a list of 13
  // entries is the shortest that gets it.
  if (args.size() > 12) {
    args[11] = cluster.user;
    args[12] = cluster.password;
  }
  return args;
}

TEST(DatabaseDownTest, ServerStoppedDuringTheDumpAndBeforeTheNextRuns) {
  ThrowawayCluster cluster;
  ASSERT_EQ(cluster.error(), "");
  std::ifstream schema(std::string(ARC_SOURCE_DIR) + "/install/schema.sql");
  std::stringstream sql;
  sql << schema.rdbuf();
  ASSERT_EQ(cluster.Exec(sql.str()), "");
  ASSERT_EQ(cluster.Exec("INSERT INTO TM_ATTACH_USER (ID, filename) VALUES (1, 'face.png');"
                         "INSERT INTO TMPR_BOOKMARK (id, SID_USER) VALUES (1, 1)"),
            "");
  FaultInstallation inst(1);
  const auto store = TreeState(inst.Company());

  {
    SCOPED_TRACE("stopped during the dump");
    TableLock lock(cluster.host, cluster.port, cluster.user, cluster.password, cluster.database,
                   "TT_ATTACH_CHAT_CONT");
    ASSERT_EQ(lock.error(), "");
    auto run = inst.Start(OnCluster(inst.SaveArgs("3"), cluster), "dump");
    ASSERT_TRUE(WaitUntil([&] {
      return cluster.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pg_dump' "
                           "AND wait_event_type = 'Lock'") == "1" ||
             !run->Running();
    }, 120000));
    ASSERT_TRUE(cluster.Stop());
    EXPECT_EQ(run->Wait(120000), kStepFailedExit) << inst.Output("dump");

    const std::string status = inst.Status("backup");
    EXPECT_EQ(status.substr(0, 10), "status=3\r\n") << status;
    EXPECT_NE(status.find("img_status=0\r\n"), std::string::npos) << status;
    EXPECT_NE(status.find("db_status=3\r\n"), std::string::npos) << status;
    const std::vector<std::string> main = inst.MainLines("backup");
    // The last message of the tool's error output ends the main log's line and the console's:
    // pg_dump's own, on either system.
    const std::string failed = "データベース操作に失敗しました。 pg_dump: error:";
    EXPECT_TRUE(Contains(main, "[ERR] " + failed)) << inst.ReadTool("conv/log/backup.log");
    EXPECT_NE(inst.Output("dump").find(failed), std::string::npos) << inst.Output("dump");
    // pg_dump's own words are in the tool's error log.
    EXPECT_NE(inst.ReadTool("conv/log/backup_dberr.log").find("pg_dump: error:"), std::string::npos)
        << inst.ReadTool("conv/log/backup_dberr.log");
    // No dump, whole or partial, passes for a backup.
    for (const auto& entry : fs::directory_iterator(inst.Backup()))
      EXPECT_EQ(entry.path().filename().string().rfind("trvnv1db_backup.dump", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
    EXPECT_EQ(TreeState(inst.Company()), store);
  }

  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* closing;  // the closing main-log line of an aborted run
  };
  const Case cases[] = {
      {"backup", OnCluster(inst.SaveArgs("3"), cluster), "[INFO] バックアップを中断しました。"},
      {"restore", OnCluster(inst.LoadArgs("3"), cluster), "[INFO] 復元を中断しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stopped before the run of ") + c.program);
    const auto backup = TreeState(inst.Backup());
    const Installation::RunResult result = inst.Run(c.args);
    EXPECT_EQ(result.status, kStepFailedExit) << result.output;
    EXPECT_EQ(inst.Status(c.program).substr(0, 10), "status=3\r\n") << inst.Status(c.program);
    // Why the run could not start is in the main log and on the console.
    const std::vector<std::string> main = inst.MainLines(c.program);
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(main[0].rfind("[ERR] データベースのオープンに失敗しました。[11:connection to server at ", 0), 0u) << main[0];
    EXPECT_NE(main[0].find("Connection refused"), std::string::npos) << main[0];
    EXPECT_EQ(main[1], "[ERR] バッチプログラムを開始することができませんでした。");
    EXPECT_EQ(main[2], c.closing);
    const std::string console = std::string(c.program == std::string("backup") ? "arcsave" : "arcload") +
                                ": the database could not be opened: connection to server at ";
    EXPECT_EQ(result.output.rfind(console, 0), 0u) << result.output;
    EXPECT_NE(result.output.find(ConsoleText("(see " + platform::ShownPath(inst.Tool("conv/log/") + c.program + ".log") + " and " +
                                             c.program + "_trace.log)\n")),
              std::string::npos)
        << result.output;
    const std::vector<std::string> trace = inst.TraceLog(c.program);
    EXPECT_TRUE(Contains(trace, "[msg=データベースのオープンに失敗しました。[11:")) << inst.ReadTool(
        "conv/log/" + std::string(c.program) + "_trace.log");
    EXPECT_TRUE(Contains(trace, "Connection refused"));
    EXPECT_EQ(TreeState(inst.Company()), store);
    EXPECT_EQ(TreeState(inst.Backup()), backup);
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
  }
}

}  // namespace
