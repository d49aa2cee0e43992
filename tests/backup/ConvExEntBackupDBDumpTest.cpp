// Tests of the database dump entry with the installation's real dump script against the test
// server: a dump that pg_restore reads, failed dumps that leave no file behind, and the
// temporary file of a killed dump that the next one removes.
#include "backup/ConvExEntBackupDBDump.h"

#include <gtest/gtest.h>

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
#include "support/TestSystem.h"
#include "support/ToolEntry.h"
#include "support/ToolHome.h"

namespace {

namespace fs = std::filesystem;

// Drives the entry through the numbered arguments of an arcsave run: 9 is the backup directory,
// and single tests override 7 (the database) and 13 (the tool home) before they call Dump().
class ConvExEntBackupDBDumpTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes googletest skip the test body, so without a scratch database
  // no dump is tried.
  void SetUp() override {
    ASSERT_EQ(db.error(), "");
    // The space in the directory name makes each test also depend on correct quoting of the dump
    // path on its way through the script.
    fs::create_directories(run.dir.Path("back up"));
    CopyToolBase(run.Tool(""));
    SetToolArgs(run, db.name());
    run.SetArg(9, run.dir.Path("back up/"));
  }

  // Runs the dump entry as arcsave's sequence configures it.
  Result Dump() {
    // The context is built anew on each call, after the test has changed its arguments. It is
    // declared before the entry, which holds a bare pointer to it, and so is destroyed after it.
    const std::unique_ptr<ConvAppUpdBackup> app = NewToolContext(run, "backup");
    ConvExEntBackupDBDump entry(app.get());
    ConfigureToolEntry(entry, "backup", dumpPath);
    return entry.Run();
  }

  ScratchDatabase db;
  ContextRun run{"arcsave"};
  // The initializer reads run.dir, so run has to stay declared above this member.
  std::string dumpPath = run.dir.Path("back up/trvnv1db_backup.dump");
};

TEST_F(ConvExEntBackupDBDumpTest, WritesADumpThatPgRestoreReads) {
  ASSERT_EQ(db.Exec("CREATE TABLE tm_attach_user (id int PRIMARY KEY, name text);"
                    "INSERT INTO tm_attach_user SELECT i, 'user ' || i FROM generate_series(1, 500) i;"),
            "");
  ASSERT_EQ(Dump(), rc::kOk) << run.ReadTool("conv/log/backup_dberr.log");
  // The listing is compared whole, so a temporary file left beside the dump would fail this too.
  EXPECT_EQ(Listing(run.dir.Path("back up")), std::vector<std::string>{"trvnv1db_backup.dump"});
  EXPECT_FALSE(run.dir.Exists("tool/conv/pgpass.conf"));

  const std::string list = run.dir.Path("list.txt");
  // Slot 0 is filled below, once the string that owns the program path exists. That string must
  // outlive the RunProcess call, and the last null ends the list.
  const char* argv[] = {nullptr, "--list", dumpPath.c_str(), nullptr};
  const std::string pgRestore = ScratchDatabase::BinDir() + "/pg_restore";
  argv[0] = pgRestore.c_str();
  int exitCode = 0;
  int systemError = 0;
  ASSERT_EQ(platform::RunProcess(list.c_str(), "", argv, exitCode, systemError), rc::kOk);
  const std::string toc = run.dir.Read("list.txt");
  // The archive lists a table's definition and its rows as separate entries. "TABLE public" does
  // not occur inside "TABLE DATA public", so the two searches cannot be satisfied by the same
  // line.
  EXPECT_NE(toc.find("TABLE public tm_attach_user"), std::string::npos) << toc;
  EXPECT_NE(toc.find("TABLE DATA public tm_attach_user"), std::string::npos) << toc;
}

TEST_F(ConvExEntBackupDBDumpTest, FailedDumpLeavesNoFileUnderAnyName) {
  // Argument 7 is replaced after SetUp has filled it in. The server is still reachable, so the
  // failure comes from the database name alone.
  run.SetArg(7, db.name() + " that does not exist");
  EXPECT_EQ(Dump(), rc::kProcessFailed);
  EXPECT_EQ(Listing(run.dir.Path("back up")), std::vector<std::string>{});
  EXPECT_NE(run.ReadTool("conv/log/backup_dberr.log").find("does not exist"), std::string::npos);
  EXPECT_FALSE(run.dir.Exists("tool/conv/pgpass.conf"));
}

TEST_F(ConvExEntBackupDBDumpTest, DatabaseThatPgRestoreCannotRestoreIsNotDumped) {
  // pg_restore refuses any archive of a database whose name holds a line break. A Windows
  // batch file never gets one: cmd.exe ends its command line there, and the run fails before.
  for (const char* name : {"arc\nline", "arc\rreturn"}) {
    SCOPED_TRACE(name);
    const std::string quoted = SqlIdentifier(name);
    (void)ScratchDatabase::ExecOnServer("DROP DATABASE IF EXISTS " + quoted);
    ASSERT_EQ(ScratchDatabase::ExecOnServer("CREATE DATABASE " + quoted), "");
    run.SetArg(7, name);
    EXPECT_NE(Dump(), rc::kOk);
    EXPECT_EQ(ScratchDatabase::ExecOnServer("DROP DATABASE " + quoted), "");
    EXPECT_EQ(Listing(run.dir.Path("back up")), std::vector<std::string>{});
    if (!RunsBatchFiles()) {
      EXPECT_NE(run.ReadTool("conv/log/backup_dberr.log").find("the database name holds a line break"),
                std::string::npos)
          << run.ReadTool("conv/log/backup_dberr.log");
    }
  }
}

TEST_F(ConvExEntBackupDBDumpTest, FaultAroundTheDumpFailsItAndKeepsNoDump) {
  struct Case {
    const char* name;
    std::function<void(const ToolHome&)> make;
    std::string error;  // in the script's error log
  };
  // The script names the tool with the platform's executable suffix, so the expected text is put
  // together here from the tool name, that suffix and the message.
  const std::string missing = std::string(platform::kExecutableSuffix) + " is missing or cannot be run";
  const Case cases[] = {
      {"a directory at the dump path", [&](const ToolHome&) { fs::create_directories(dumpPath); },
       "the dump path is not a regular file"},
      {"pg_dump writes an archive that does not read back",
       [](const ToolHome& home) { home.WriteNoArchive("pg_dump"); }, "cannot be read back"},
      {"pg_dump missing", [](const ToolHome& home) { home.Remove("pg_dump"); }, "pg_dump" + missing},
      {"pg_restore missing", [](const ToolHome& home) { home.Remove("pg_restore"); }, "pg_restore" + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool home for each case keeps a removed or replaced tool from carrying over into the
    // next one.
    ToolHome home;
    c.make(home);
    run.SetArg(13, home.path());
    EXPECT_EQ(Dump(), rc::kProcessFailed);
    const std::string err = run.ReadTool("conv/log/backup_dberr.log");
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // Nothing under the dump's name or a temporary one, nothing moved into a directory there.
    const bool directory = fs::is_directory(dumpPath);
    // Only the first case leaves something at the dump path, its own directory. In the others the
    // path does not exist, is_directory gives false, and the listing must be empty.
    EXPECT_EQ(Listing(run.dir.Path("back up")),
              directory ? std::vector<std::string>{"trvnv1db_backup.dump"} : std::vector<std::string>{});
    // Moving a file onto an existing directory puts it inside, so the directory's content has to
    // be checked as well.
    if (directory) {
      EXPECT_EQ(Listing(dumpPath), std::vector<std::string>{});
    }
    // Without this the directory of the first case would still block the dump path, and the later
    // cases would fail for the wrong reason.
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
    ChildProcess killed({run.Tool("arcpgdump.bat"), ScratchDatabase::BinDir() + "/pg_dump" + platform::kExecutableSuffix,
                         run.argv()[3], run.argv()[4], run.argv()[5], dumpPath, db.name()},
                        run.dir.Path("killed.out"), true);
    ASSERT_TRUE(WaitUntil([&] { return db.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                                "'pg_dump' AND wait_event_type = 'Lock' AND datname = current_database()") == "1"; },
                          60000))
        << run.dir.Read("killed.out");
    killed.Kill(kKillSignal);
    ASSERT_EQ(killed.Wait(), 128 + kKillSignal);
  }
  // What the killed dump left: its temporary file, and what the script keeps beside it.
  std::vector<std::string> left;
  bool temporary = false;
  for (const std::string& name : Listing(run.dir.Path("back up"))) {
    if (name == "trvnv1db_backup.dump.old" || name == "trvnv1db_backup.dump.b-k-up") continue;
    left.push_back(name);
    temporary = temporary || name.size() == sizeof "trvnv1db_backup.dump.XXXXXX" - 1;
  }
  ASSERT_TRUE(temporary) << "the killed dump left no temporary file";

  ASSERT_EQ(Dump(), rc::kOk) << run.ReadTool("conv/log/backup_dberr.log");
  EXPECT_EQ(Listing(run.dir.Path("back up")),
            (std::vector<std::string>{"trvnv1db_backup.dump", "trvnv1db_backup.dump.b-k-up", "trvnv1db_backup.dump.old"}));
  // A note for each file removed, and one main-log line that names them all.
  const std::vector<std::string> notes = OutputLines(run.ReadTool("conv/log/backup_dbout.log"));
  ASSERT_EQ(notes.size(), left.size()) << JoinLines(notes);
  for (const std::string& note : notes) {
    EXPECT_EQ(note.rfind("removed file ", 0), 0u) << note;
    EXPECT_TRUE(RemovedOneOf(note, run.dir.Path("back up"), left)) << note;
  }
  EXPECT_EQ(LogLines(run.ReadTool("conv/log/backup.log")), std::vector<std::string>{LeftoversLine(notes)});
}

}  // namespace
