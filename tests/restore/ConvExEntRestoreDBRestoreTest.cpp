// Tests of the database restore entry: the ten-element command line and the missing-dump
// warning with a recording stand-in for the script, and the installation's real restore
// script against the test server (round trip, unreadable and cut dumps).
#include "restore/ConvExEntRestoreDBRestore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/ContextRun.h"
#include "support/ScratchDatabase.h"
#include "support/ToolEntry.h"
#include "support/ToolScript.h"
#include "support/TraceText.h"

namespace {

namespace fs = std::filesystem;

constexpr char kToolHome[] = "/opt/data base/pg 15";

// An arcload run of the restore entry; the dump lies in a directory with a blank in its name.
// Without allArgs the command line ends at position 9.
class RestoreRun {
 public:
  explicit RestoreRun(bool allArgs = true) {
    run.SetArg(3, "127.0.0.1");
    run.SetArg(4, "5432");
    run.SetArg(5, "plainuser");
    run.SetArg(7, "product db");
    run.SetArg(9, run.dir.Path("back up/"));
    if (allArgs) {
      run.SetArg(10, "2");
      run.SetArg(11, "tooluser");
      run.SetArg(12, "pw");
      run.SetArg(13, kToolHome);
    }
    fs::create_directories(run.dir.Path("back up"));
  }

  // Runs the restore entry as arcload's sequence configures it.
  Result Restore() {
    const std::unique_ptr<ConvAppUpdBackup> app = NewToolContext(run, "restore");
    ConvExEntRestoreDBRestore entry(app.get());
    ConfigureToolEntry(entry, "restore", dumpPath);
    return entry.Run();
  }

  ContextRun run;
  std::string dumpPath = run.dir.Path("back up/trvnv1db_backup.dump");
};

TEST(ConvExEntRestoreDBRestoreTest, HandsTheScriptTenElements) {
  struct Case {
    const char* name;
    bool allArgs;
    std::string home;  // argument 13
    std::string user;  // argument 11
  };
  const Case cases[] = {
      {"all arguments", true, kToolHome, "tooluser"},
      {"arguments 10-13 absent: the tool paths start with /bin/", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreRun restore(c.allArgs);
    restore.run.dir.Write("back up/trvnv1db_backup.dump", "dump");
    ToolScript script(restore.run.Tool("arcpgrestore.bat"), 1);
    EXPECT_EQ(restore.Restore(), rc::kProcessFailed);

    const std::string bin = c.home + "/bin/";
    const std::vector<std::string> expected = {bin + "pg_restore", "127.0.0.1", "5432", c.user,
                                               restore.dumpPath, "product db", bin + "dropdb",
                                               bin + "createdb", "plainuser"};
    EXPECT_EQ(script.Args(), expected);
    EXPECT_FALSE(restore.run.dir.Exists("tool/conv/pgpass.conf"));
    const std::vector<std::string> trace = TraceLines(restore.run.ReadTool("conv/log/restore_trace.log"));
    const std::vector<std::string> tail = {
        "[ConvExEntDBOperate:#] [ret=-2]  [msg=arg[7]:val[\"" + bin + "dropdb\"]]",
        "[ConvExEntDBOperate:#] [ret=-2]  [msg=arg[8]:val[\"" + bin + "createdb\"]]",
        "[ConvExEntDBOperate:#] [ret=-2]  [msg=arg[9]:val[plainuser]]",
        "[ConvExEntDBOperate:#] [ret=-2] ",
        "[ConvExEntRestoreDBRestore:#] [ret=-2] ",
    };
    ASSERT_EQ(trace.size(), 12u);
    for (size_t i = 0; i < tail.size(); ++i) {
      EXPECT_TRUE(MatchesWithNumbers(trace[7 + i], tail[i])) << trace[7 + i] << "\nexpected: " << tail[i];
    }
  }
}

TEST(ConvExEntRestoreDBRestoreTest, MissingDumpOnlyWarns) {
  RestoreRun restore;
  ToolScript script(restore.run.Tool("arcpgrestore.bat"));
  restore.run.dir.Write("tool/conv/pgpass.conf", "left as it was");

  EXPECT_EQ(restore.Restore(), rc::kOk);
  EXPECT_FALSE(script.Ran());
  EXPECT_EQ(restore.run.ReadTool("conv/pgpass.conf"), "left as it was");
  const std::string warning =
      "バックアップファイルが存在しないため復元処理を行わずに処理を続行しました。[バックアップファイルパス=" +
      restore.dumpPath + "]";
  EXPECT_EQ(LogLines(restore.run.ReadTool("conv/log/restore.log")), std::vector<std::string>{"[WARN] " + warning});
  const std::vector<std::string> trace = TraceLines(restore.run.ReadTool("conv/log/restore_trace.log"));
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_TRUE(MatchesWithNumbers(trace[0], "[ConvExEntRestoreDBRestore:#] [ret=1]  [msg=" + warning + "]"))
      << trace[0];
}

// The installation's real restore script against a database of its own on the test server.
class RestoreScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.error(), "");
    SetToolArgs(restore.run, db.name());
    fs::copy_file(std::string(ARC_SOURCE_DIR) + "/install/arcpgrestore.bat",
                  restore.run.Tool("arcpgrestore.bat"));
    ASSERT_EQ(db.Exec("CREATE TABLE tm_attach_user (id int PRIMARY KEY, name text, photo bytea);"
                      "CREATE TABLE tmpr_bookmark (id serial PRIMARY KEY,"
                      "  sid_user int REFERENCES tm_attach_user, title text);"
                      "CREATE INDEX tmpr_bookmark_title ON tmpr_bookmark (title);"
                      "INSERT INTO tm_attach_user SELECT i, 'user ' || i, decode(md5(i::text), 'hex')"
                      "  FROM generate_series(1, 2000) i;"
                      "INSERT INTO tmpr_bookmark (sid_user, title)"
                      "  SELECT i % 2000 + 1, repeat(md5(i::text), 3) FROM generate_series(1, 4000) i;"),
              "");
  }

  // The databases that a restore of this test's database may leave: the database itself and
  // the restore script's temporary ones. Other tests make and drop their own databases at the
  // same time; the test programs that run the script are kept from running at once (CTest
  // resource lock), so every temporary database listed here is this test's.
  std::string RestoreDatabases() const {
    std::string all = ScratchDatabase::AllDatabases(), kept;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string name = all.substr(start, end - start);
      if (name == db.name() || name.rfind("arcrestore_", 0) == 0) kept += name + "\n";
      start = end + 1;
    }
    return all.substr(0, 1) == "!" ? all : kept;
  }

  // Everything the product would see: the relations with kind and owner, and the rows.
  std::string Content() const {
    return db.Query(
        "SELECT (SELECT string_agg(c.relname || ':' || c.relkind::text || ':' || pg_get_userbyid(c.relowner),"
        "                          ',' ORDER BY c.relname)"
        "          FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
        "         WHERE n.nspname = 'public')"
        "    || ' ' || (SELECT md5(string_agg(u::text, '|' ORDER BY id)) FROM tm_attach_user u)"
        "    || ' ' || (SELECT md5(string_agg(b::text, '|' ORDER BY id)) FROM tmpr_bookmark b)"
        "    || ' ' || (SELECT last_value FROM tmpr_bookmark_id_seq)");
  }

  // Dumps the database with the installation's dump script into the entry's dump path.
  void Dump() {
    const std::string pass = restore.run.dir.Path("dump.pgpass");
    const std::string line = restore.run.argv()[3] + std::string(":") + restore.run.argv()[4] +
                             ":*:" + restore.run.argv()[5] + ":" + restore.run.argv()[6];
    ASSERT_EQ(platform::WritePrivateFile(pass.c_str(), line.data(), line.size()), rc::kOk);
    ASSERT_EQ(platform::SetEnvironment("PGPASSFILE", pass.c_str()), 0);
    const std::string script = std::string(ARC_SOURCE_DIR) + "/install/arcpgdump.bat";
    const std::string pgDump = ScratchDatabase::BinDir() + "/pg_dump";
    const char* argv[] = {script.c_str(), pgDump.c_str(), restore.run.argv()[3], restore.run.argv()[4],
                          restore.run.argv()[5], restore.dumpPath.c_str(), db.name().c_str(), nullptr};
    int exitCode = 0;
    int systemError = 0;
    const std::string err = restore.run.dir.Path("dump.err");
    ASSERT_EQ(platform::RunProcess("", err.c_str(), argv, exitCode, systemError), rc::kOk)
        << restore.run.dir.Read("dump.err");
  }

  ScratchDatabase db;
  RestoreRun restore;
};

TEST_F(RestoreScriptTest, RoundTripPutsTheDumpedContentBackInPlaceOfTheChangedDatabase) {
  const std::string dumped = Content();
  ASSERT_NE(dumped.substr(0, 1), "!") << dumped;
  const std::string databases = RestoreDatabases();
  Dump();
  ASSERT_EQ(db.Exec("DELETE FROM tmpr_bookmark WHERE id % 3 = 0;"
                    "INSERT INTO tm_attach_user VALUES (5000, 'new user', NULL);"
                    "INSERT INTO tmpr_bookmark (sid_user, title) VALUES (5000, 'new');"
                    "DROP INDEX tmpr_bookmark_title; CREATE TABLE added (a int);"),
            "");
  ASSERT_NE(Content(), dumped);
  // A session still on the product database is ended; it cannot hold the restore up.
  pg_conn* session = db.Connect();

  ASSERT_EQ(restore.Restore(), rc::kOk) << restore.run.ReadTool("conv/log/restore_dberr.log");
  EXPECT_EQ(Content(), dumped);
  EXPECT_EQ(RestoreDatabases(), databases);
  EXPECT_FALSE(restore.run.dir.Exists("tool/conv/pgpass.conf"));
  PQfinish(session);
}

TEST_F(RestoreScriptTest, UnusableDumpLeavesTheDatabaseAsItWas) {
  Dump();
  const std::string whole = restore.run.dir.Read("back up/trvnv1db_backup.dump");
  ASSERT_GT(whole.size(), 20000u);
  ASSERT_EQ(db.Exec("DELETE FROM tmpr_bookmark WHERE id % 3 = 0; CREATE TABLE added (a int);"), "");
  const std::string current = Content();
  const std::string databases = RestoreDatabases();
  struct Case {
    const char* name;
    std::string dump;
    const char* error;  // in the script's error log
  };
  const Case cases[] = {
      {"not an archive", "not a dump at all\n", "the dump file cannot be read"},
      {"archive cut short", whole.substr(0, whole.size() * 2 / 3), "pg_restore: error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore.run.dir.Write("back up/trvnv1db_backup.dump", c.dump);
    EXPECT_EQ(restore.Restore(), rc::kProcessFailed);
    EXPECT_NE(restore.run.ReadTool("conv/log/restore_dberr.log").find(c.error), std::string::npos)
        << restore.run.ReadTool("conv/log/restore_dberr.log");
    EXPECT_EQ(Content(), current);
    EXPECT_EQ(RestoreDatabases(), databases);
    EXPECT_FALSE(restore.run.dir.Exists("tool/conv/pgpass.conf"));
  }
}

}  // namespace
