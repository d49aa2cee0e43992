// Tests of the database dump entry with the installation's real dump script against the test
// server: a dump that pg_restore reads, and a failed dump that leaves no file behind.
#include "backup/ConvExEntBackupDBDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/ContextRun.h"
#include "support/ScratchDatabase.h"
#include "support/ToolEntry.h"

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

}  // namespace
