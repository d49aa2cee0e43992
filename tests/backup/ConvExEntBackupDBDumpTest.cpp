// Tests of the database dump entry with the installation's real dump script against the test
// server: a dump that pg_restore reads, failed dumps that leave no file behind, and the
// temporary file of a killed dump that the next one removes.
#include "backup/ConvExEntBackupDBDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/ContextRun.h"
#include "support/ScratchDatabase.h"
#include "support/TableLock.h"
#include "support/ToolEntry.h"
#include "support/ToolHome.h"

namespace {

namespace fs = std::filesystem;

// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ConvExEntBackupDBDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.error(), "");
    fs::create_directories(run.dir.Path("back up"));
    fs::copy_file(std::string(ARC_SOURCE_DIR) + "/install/arcpgdump.bat", run.Tool("arcpgdump.bat"));
    SetToolArgs(run, db.name());
    run.SetArg(9, run.dir.Path("back up/"));
  }

  // Runs the dump entry as arcsave's sequence configures it.
  Result Dump() {
    const std::unique_ptr<ConvAppUpdBackup> app = NewToolContext(run, "backup");
    ConvExEntBackupDBDump entry(app.get());
    ConfigureToolEntry(entry, "backup", dumpPath);
    return entry.Run();
  }

  ScratchDatabase db;
  ContextRun run{"arcsave"};
  std::string dumpPath = run.dir.Path("back up/trvnv1db_backup.dump");
};

TEST_F(ConvExEntBackupDBDumpTest, WritesADumpThatPgRestoreReads) {
  ASSERT_EQ(db.Exec("CREATE TABLE tm_attach_user (id int PRIMARY KEY, name text);"
                    "INSERT INTO tm_attach_user SELECT i, 'user ' || i FROM generate_series(1, 500) i;"),
            "");
  ASSERT_EQ(Dump(), rc::kOk) << run.ReadTool("conv/log/backup_dberr.log");
  EXPECT_EQ(Listing(run.dir.Path("back up")), std::vector<std::string>{"trvnv1db_backup.dump"});
  EXPECT_FALSE(run.dir.Exists("tool/conv/pgpass.conf"));

  const std::string list = run.dir.Path("list.txt");
  const char* argv[] = {nullptr, "--list", dumpPath.c_str(), nullptr};
  const std::string pgRestore = ScratchDatabase::BinDir() + "/pg_restore";
  argv[0] = pgRestore.c_str();
  int exitCode = 0;
  int systemError = 0;
  ASSERT_EQ(platform::RunProcess(list.c_str(), "", argv, exitCode, systemError), rc::kOk);
  const std::string toc = run.dir.Read("list.txt");
  EXPECT_NE(toc.find("TABLE public tm_attach_user"), std::string::npos) << toc;
  EXPECT_NE(toc.find("TABLE DATA public tm_attach_user"), std::string::npos) << toc;
}

TEST_F(ConvExEntBackupDBDumpTest, FailedDumpLeavesNoFileUnderAnyName) {
  run.SetArg(7, db.name() + " that does not exist");
  EXPECT_EQ(Dump(), rc::kProcessFailed);
  EXPECT_EQ(Listing(run.dir.Path("back up")), std::vector<std::string>{});
  EXPECT_NE(run.ReadTool("conv/log/backup_dberr.log").find("does not exist"), std::string::npos);
  EXPECT_FALSE(run.dir.Exists("tool/conv/pgpass.conf"));
}

TEST_F(ConvExEntBackupDBDumpTest, FaultAroundTheDumpFailsItAndKeepsNoDump) {
  struct Case {
    const char* name;
    std::function<void(const ToolHome&)> make;
    const char* error;  // in the script's error log
  };
  const Case cases[] = {
      {"a directory at the dump path", [&](const ToolHome&) { fs::create_directories(dumpPath); },
       "the dump path is not a regular file"},
      {"pg_dump writes an archive that does not read back",
       [](const ToolHome& home) {
         home.Replace("pg_dump", "for a in \"$@\"; do case $a in --file=*) echo garbage >\"${a#--file=}\" ;; esac; done");
       },
       "cannot be read back"},
      {"pg_dump missing", [](const ToolHome& home) { home.Remove("pg_dump"); }, "pg_dump is missing or cannot be run"},
      {"pg_restore missing", [](const ToolHome& home) { home.Remove("pg_restore"); },
       "pg_restore is missing or cannot be run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolHome home;
    c.make(home);
    run.SetArg(13, home.path());
    EXPECT_EQ(Dump(), rc::kProcessFailed);
    const std::string err = run.ReadTool("conv/log/backup_dberr.log");
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // Nothing under the dump's name or a temporary one, nothing moved into a directory there.
    const bool directory = fs::is_directory(dumpPath);
    EXPECT_EQ(Listing(run.dir.Path("back up")),
              directory ? std::vector<std::string>{"trvnv1db_backup.dump"} : std::vector<std::string>{});
    if (directory) {
      EXPECT_EQ(Listing(dumpPath), std::vector<std::string>{});
    }
    fs::remove_all(dumpPath);
  }
}

TEST_F(ConvExEntBackupDBDumpTest, NextDumpRemovesTheTemporaryFileOfAKilledOne) {
  ASSERT_EQ(db.Exec("CREATE TABLE tm_attach_user (id int PRIMARY KEY);"), "");
  run.dir.Write("back up/trvnv1db_backup.dump.old", "not ours");
  run.dir.Write("back up/trvnv1db_backup.dump.b-k-up", "not ours either");
  // Killed, with pg_dump, while pg_dump waits for a table that another session holds.
  {
    TableLock lock(run.argv()[3], run.argv()[4], run.argv()[5], run.argv()[6], db.name(), "tm_attach_user");
    ASSERT_EQ(lock.error(), "");
    ASSERT_EQ(SetToolPassFile(run), "");
    ChildProcess killed({"/bin/sh", run.Tool("arcpgdump.bat"), ScratchDatabase::BinDir() + "/pg_dump", run.argv()[3],
                         run.argv()[4], run.argv()[5], dumpPath, db.name()},
                        run.dir.Path("killed.out"), true);
    ASSERT_TRUE(WaitUntil([&] { return db.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                                "'pg_dump' AND wait_event_type = 'Lock'") == "1"; },
                          60000))
        << run.dir.Read("killed.out");
    killed.Kill(SIGKILL);
    ASSERT_EQ(killed.Wait(), 128 + SIGKILL);
  }
  std::string left;
  for (const std::string& name : Listing(run.dir.Path("back up")))
    if (name.size() == sizeof "trvnv1db_backup.dump.XXXXXX" - 1 && name != "trvnv1db_backup.dump.b-k-up") left = name;
  ASSERT_NE(left, "") << "the killed dump left no temporary file";

  ASSERT_EQ(Dump(), rc::kOk) << run.ReadTool("conv/log/backup_dberr.log");
  EXPECT_EQ(Listing(run.dir.Path("back up")),
            (std::vector<std::string>{"trvnv1db_backup.dump", "trvnv1db_backup.dump.b-k-up", "trvnv1db_backup.dump.old"}));
  const std::string removed = run.dir.Path("back up/") + left;
  EXPECT_EQ(run.ReadTool("conv/log/backup_dbout.log"), "removed file " + removed + "\n");
  EXPECT_EQ(LogLines(run.ReadTool("conv/log/backup.log")),
            std::vector<std::string>{"[INFO] 以前に中断された処理の残りを削除しました。[file " + removed + "]"});
}

}  // namespace
