// Tests of the database restore entry: the ten-element command line and the missing-dump
// warning with a recording stand-in for the script, and the installation's real restore
// script against the test server (round trip of the contents and of the database's own
// properties, unreadable and cut dumps, missing tools, leftovers of killed runs).
#include "restore/ConvExEntRestoreDBRestore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ChildProcess.h"
#include "support/ContextRun.h"
#include "support/ScratchDatabase.h"
#include "support/TestSystem.h"
#include "support/ToolEntry.h"
#include "support/ToolHome.h"
#include "support/ToolScript.h"
#include "support/TraceText.h"

namespace {

namespace fs = std::filesystem;

constexpr char kToolHome[] = "/opt/data base/pg 15";

// text as an SQL string literal.
std::string SqlLiteral(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

// A tablespace of its own on the test server, in a new directory given to the server's user
// (uid, gid). When the object goes, the database named database leaves it and it is dropped.
class ScratchTablespace {
 public:
  ScratchTablespace(const std::string& database, long uid, long gid)
      : database_(database), name_("arc space " + dir.path().substr(dir.path().rfind('-') + 1) + " 表") {
    if (!SetModeAndOwner(dir.path(), 0700, uid, gid)) {
      error_ = "cannot give " + dir.path() + " to the server's user";
      return;
    }
    error_ = ScratchDatabase::ExecOnServer("CREATE TABLESPACE " + quoted() + " LOCATION " + SqlLiteral(dir.path()));
  }
  ~ScratchTablespace() {
    if (!error_.empty()) return;
    (void)ScratchDatabase::ExecOnServer("ALTER DATABASE " + SqlIdentifier(database_) + " SET TABLESPACE pg_default");
    (void)ScratchDatabase::ExecOnServer("DROP TABLESPACE " + quoted());
  }
  ScratchTablespace(const ScratchTablespace&) = delete;
  ScratchTablespace& operator=(const ScratchTablespace&) = delete;

  const std::string& name() const { return name_; }
  std::string quoted() const { return SqlIdentifier(name_); }
  const std::string& error() const { return error_; }

 private:
  TempDir dir;
  std::string database_;
  std::string name_;
  std::string error_;
};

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
    const std::string exe = platform::kExecutableSuffix;
    const std::vector<std::string> expected = {bin + "pg_restore" + exe, "127.0.0.1", "5432", c.user,
                                               restore.dumpPath, "product db", bin + "dropdb" + exe,
                                               bin + "createdb" + exe, "plainuser"};
    EXPECT_EQ(script.Args(), expected);
    EXPECT_FALSE(restore.run.dir.Exists("tool/conv/pgpass.conf"));
    const std::vector<std::string> trace = TraceLines(restore.run.ReadTool("conv/log/restore_trace.log"));
    const std::vector<std::string> tail = {
        "[ConvExEntDBOperate:#] [ret=-2]  [msg=arg[7]:val[\"" + bin + "dropdb" + exe + "\"]]",
        "[ConvExEntDBOperate:#] [ret=-2]  [msg=arg[8]:val[\"" + bin + "createdb" + exe + "\"]]",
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
      platform::ShownPath(restore.dumpPath) + "]";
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
    CopyToolBase(restore.run.Tool(""));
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
  // the restore script's temporary ones, whose names carry a key of the database's name (16 hex
  // digits of its SHA-256). Other tests make and drop databases of their own at the same time,
  // temporary ones among them; only this database's count here.
  std::string RestoreDatabases() const {
    return db.Query(
        "SELECT string_agg(datname || E'\\n', '' ORDER BY datname) FROM pg_database,"
        "  (SELECT left(encode(sha256(convert_to(current_database(), current_setting('server_encoding'))), 'hex'), 16)"
        "     AS key) k"
        " WHERE datname = current_database() OR datname ~ ('^arcrestore_(new|old)_' || k.key || '_')");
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

  // The database's own properties as the catalog holds them: owner, privileges (whatever
  // their order), per-database and per-role settings, comment, connection limit, tablespace,
  // encoding and locale.
  std::string Properties() const {
    return db.Query(
        "SELECT concat_ws(E'\\n',"
        "  'owner ' || pg_get_userbyid(d.datdba),"
        "  'privileges ' || (SELECT string_agg(p, ', ' ORDER BY p) FROM ("
        "      SELECT coalesce(nullif(a.grantee, 0)::regrole::text, 'PUBLIC') || ' ' || a.privilege_type"
        "             || CASE WHEN a.is_grantable THEN ' grantable' ELSE '' END"
        "             || ' by ' || a.grantor::regrole::text AS p"
        "        FROM aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) a) privileges),"
        "  'settings ' || coalesce((SELECT string_agg(coalesce(r.rolname, '(all)') || ': '"
        "                                             || array_to_string(s.setconfig, '; '),"
        "                                             ', ' ORDER BY r.rolname NULLS FIRST)"
        "                             FROM pg_db_role_setting s LEFT JOIN pg_roles r ON r.oid = s.setrole"
        "                            WHERE s.setdatabase = d.oid), '(none)'),"
        "  'comment ' || coalesce(shobj_description(d.oid, 'pg_database'), '(none)'),"
        "  'connection limit ' || d.datconnlimit,"
        "  'tablespace ' || (SELECT spcname FROM pg_tablespace t WHERE t.oid = d.dattablespace),"
        "  'encoding ' || pg_encoding_to_char(d.encoding) || ' ' || d.datcollate || ' ' || d.datctype)"
        "  FROM pg_database d WHERE d.datname = current_database()");
  }

  // Dumps the database into the entry's dump path: with the installation's dump script, or,
  // withProperties false, with a plain pg_dump -Fc (as older dump scripts did, without the
  // database's own properties). pg_dump finds the database through a connection service file,
  // which holds its name in UTF-8 whatever code page a program's arguments take.
  void Dump(bool withProperties = true) {
    ASSERT_EQ(SetToolPassFile(restore.run), "");
    const std::string pgDump = ScratchDatabase::BinDir() + "/pg_dump" + platform::kExecutableSuffix;
    restore.run.dir.Write("plain.conf", "[plain]\ndbname=" + db.name() + "\n");
    ASSERT_EQ(platform::SetEnvironment("PGSERVICEFILE", restore.run.dir.Path("plain.conf").c_str()), 0);
    const std::vector<std::string> args =
        withProperties
            ? std::vector<std::string>{restore.run.Tool("arcpgdump.bat"), pgDump, restore.run.argv()[3],
                                       restore.run.argv()[4], restore.run.argv()[5], restore.dumpPath, db.name()}
            : std::vector<std::string>{pgDump, "-h", restore.run.argv()[3], "-p", restore.run.argv()[4], "-U",
                                       restore.run.argv()[5], "-w", "-Fc", "--file=" + restore.dumpPath,
                                       "--dbname=service=plain"};
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    int exitCode = 0;
    int systemError = 0;
    const std::string err = restore.run.dir.Path("dump.err");
    ASSERT_EQ(platform::RunProcess("", err.c_str(), argv.data(), exitCode, systemError), rc::kOk)
        << restore.run.dir.Read("dump.err");
  }

  // The restore script's command line as the restore entry builds it, with the tools of the
  // installation directory home.
  std::vector<std::string> ScriptArgs(const std::string& home) const {
    const std::string bin = home + "/bin/", exe = platform::kExecutableSuffix;
    return {restore.run.Tool("arcpgrestore.bat"), bin + "pg_restore" + exe, restore.run.argv()[3],
            restore.run.argv()[4], restore.run.argv()[5], restore.dumpPath, db.name(), bin + "dropdb" + exe,
            bin + "createdb" + exe, restore.run.argv()[5]};
  }

  // Dumps the database, makes the changes (SQL on the database) and restores the dump: the
  // database's own properties, its contents and the server's databases must be those of the
  // dump again.
  void ExpectRestoreUndoes(const std::string& changes) {
    const std::string dumped = Properties();
    ASSERT_NE(dumped.substr(0, 1), "!") << dumped;
    const std::string content = Content();
    const std::string databases = RestoreDatabases();
    Dump();
    ASSERT_EQ(db.Exec(changes), "");
    ASSERT_NE(Properties(), dumped);

    ASSERT_EQ(restore.Restore(), rc::kOk) << restore.run.ReadTool("conv/log/restore_dberr.log");
    EXPECT_EQ(Properties(), dumped);
    EXPECT_EQ(Content(), content);
    EXPECT_EQ(RestoreDatabases(), databases);
  }

  // The main log of the restore runs so far.
  std::vector<std::string> MainLines() const { return LogLines(restore.run.ReadTool("conv/log/restore.log")); }

  ScratchDatabase db;
  RestoreRun restore;
};

TEST_F(RestoreScriptTest, RoundTripPutsTheDumpedContentBackInPlaceOfTheChangedDatabase) {
  const std::string dumped = Content();
  ASSERT_NE(dumped.substr(0, 1), "!") << dumped;
  const std::string databases = RestoreDatabases();
  for (bool withProperties : {true, false}) {
    SCOPED_TRACE(withProperties ? "dump of the dump script" : "dump without the database's properties");
    Dump(withProperties);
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
}

TEST_F(RestoreScriptTest, RoundTripGivesBackTheDatabasesOwnProperties) {
  ScratchRole owner("arc owner"), reader("arc reader"), tuned("arc tuned");
  for (const ScratchRole* role : {&owner, &reader, &tuned}) ASSERT_EQ(role->error(), "");
  const std::string q = SqlIdentifier(db.name());
  // The comment holds what a careless rewrite of the dumped statements would change: the
  // database's quoted name after DATABASE, a line that looks like a psql command, quotes.
  const std::string comment = "復元 DATABASE " + q + " it's\n\\connect other";
  ASSERT_EQ(db.Exec("ALTER DATABASE " + q + " OWNER TO " + owner.quoted() + ";"
                    "REVOKE CONNECT, TEMPORARY ON DATABASE " + q + " FROM PUBLIC;"
                    "GRANT CONNECT ON DATABASE " + q + " TO " + reader.quoted() + " WITH GRANT OPTION;"
                    "ALTER DATABASE " + q + " SET search_path = 'a b', public;"
                    "ALTER DATABASE " + q + " SET work_mem = '3MB';"
                    "ALTER ROLE " + tuned.quoted() + " IN DATABASE " + q + " SET statement_timeout = '7s';"
                    "COMMENT ON DATABASE " + q + " IS " + SqlLiteral(comment) + ";"
                    "ALTER DATABASE " + q + " CONNECTION LIMIT 17;"),
            "");
  ASSERT_NE(Properties().find("comment " + comment), std::string::npos) << Properties();
  // Every property changes after the dump: only the dump can give them back.
  ExpectRestoreUndoes("ALTER DATABASE " + q + " OWNER TO CURRENT_USER;"
                      "REVOKE ALL ON DATABASE " + q + " FROM " + reader.quoted() + " CASCADE;"
                      "GRANT ALL ON DATABASE " + q + " TO PUBLIC;"
                      "ALTER DATABASE " + q + " RESET ALL;"
                      "ALTER DATABASE " + q + " SET work_mem = '5MB';"
                      "ALTER ROLE " + tuned.quoted() + " IN DATABASE " + q + " RESET ALL;"
                      "COMMENT ON DATABASE " + q + " IS 'changed';"
                      "ALTER DATABASE " + q + " CONNECTION LIMIT 3;");
}

TEST_F(RestoreScriptTest, RoundTripKeepsAnyTextOfTheDatabasesProperties) {
  // Bytes that a line-, delimiter- or quote-based reading of the archive's statements would
  // break on, in the comment, in a role's name and in settings of the database and of a role.
  const std::string q = SqlIdentifier(db.name());
  const std::string text = "line\n\\.\nsoh \x01 stx \x02 two \x02\x02 it's \"q\" $$ $a$ DATABASE " + q +
                           ";\n\\connect other\r\nend\\";
  ScratchRole role(std::string("DATABASE \x01\x02 ") + q);
  ASSERT_EQ(role.error(), "");
  ASSERT_EQ(db.Exec("COMMENT ON DATABASE " + q + " IS " + SqlLiteral(text) + ";"
                    "ALTER DATABASE " + q + " SET arc.note = " + SqlLiteral(text) + ";"
                    "GRANT CONNECT ON DATABASE " + q + " TO " + role.quoted() + ";"
                    "ALTER ROLE " + role.quoted() + " IN DATABASE " + q + " SET arc.note = " + SqlLiteral(text) + ";"),
            "");
  ASSERT_NE(Properties().find("comment " + text), std::string::npos) << Properties();
  ExpectRestoreUndoes("COMMENT ON DATABASE " + q + " IS 'changed';"
                      "ALTER DATABASE " + q + " RESET ALL;"
                      "REVOKE ALL ON DATABASE " + q + " FROM " + role.quoted() + ";"
                      "ALTER ROLE " + role.quoted() + " IN DATABASE " + q + " RESET ALL;");
  EXPECT_EQ(MainLines(), std::vector<std::string>{});
}

TEST_F(RestoreScriptTest, RoundTripGivesBackTheTablespace) {
  // A tablespace lives in an empty directory that the server's user owns.
  long me = -1, group = -1;
  if (!OwnerOf(restore.run.dir.path(), me, group)) GTEST_SKIP() << kNoModeBits;
  const std::string dataDir = db.Query("SELECT current_setting('data_directory')");
  long uid = -1, gid = -1;
  if (!OwnerOf(dataDir, uid, gid)) GTEST_SKIP() << "the server's data directory is not visible here: " << dataDir;
  if (!RunningAsRoot() && me != uid)
    GTEST_SKIP() << "a tablespace directory must belong to the server's user: needs root or that user";
  ScratchTablespace space(db.name(), uid, gid);
  ASSERT_EQ(space.error(), "");
  const std::string q = SqlIdentifier(db.name());
  ASSERT_EQ(ScratchDatabase::ExecOnServer("ALTER DATABASE " + q + " SET TABLESPACE " + space.quoted()), "");
  const std::string dumped = Properties();
  ASSERT_NE(dumped.find("tablespace " + space.name() + "\n"), std::string::npos) << dumped;
  const std::string content = Content();
  Dump();
  ASSERT_EQ(ScratchDatabase::ExecOnServer("ALTER DATABASE " + q + " SET TABLESPACE pg_default"), "");
  ASSERT_NE(Properties(), dumped);

  ASSERT_EQ(restore.Restore(), rc::kOk) << restore.run.ReadTool("conv/log/restore_dberr.log");
  EXPECT_EQ(Properties(), dumped);
  EXPECT_EQ(Content(), content);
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

TEST_F(RestoreScriptTest, MissingToolIsNamedAndNothingIsTouched) {
  Dump();
  ASSERT_EQ(db.Exec("CREATE TABLE added (a int);"), "");
  const std::string current = Content();
  const std::string databases = RestoreDatabases();
  struct Case {
    const char* tool;
    bool present;  // there, but without a run bit
  };
  const Case cases[] = {{"pg_restore", false}, {"psql", false}, {"dropdb", false}, {"createdb", false}, {"psql", true}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.tool) + (c.present ? " not executable" : " missing");
    SCOPED_TRACE(name);
    ToolHome home;
    home.Remove(c.tool);
    if (c.present) {
      // Where files have no mode bits, no program file lacks the right to run.
      if (ModeBits(home.path()) < 0) {
        std::printf("case %s skipped: %s\n", name.c_str(), kNoModeBits);
        continue;
      }
      home.dir.Write(std::string("bin/") + c.tool + platform::kExecutableSuffix, "#!/bin/sh\n");
    }
    restore.run.SetArg(13, home.path());
    EXPECT_EQ(restore.Restore(), rc::kProcessFailed);
    // The script names the program and its path (in its own spelling of the path), up to a ";".
    const std::string err = restore.run.ReadTool("conv/log/restore_dberr.log");
    const std::string named = std::string(c.tool) + platform::kExecutableSuffix + " is missing or cannot be run: ";
    const size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = OutputLines(err.substr(at + named.size())).front();
    const std::string path = line.substr(0, line.find(';'));
    EXPECT_TRUE(SamePath(path, home.Program(c.tool))) << err;
    EXPECT_EQ(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_EQ(Content(), current);
    EXPECT_EQ(RestoreDatabases(), databases);
  }
}

TEST_F(RestoreScriptTest, NextRunRemovesWhatAKilledRunLeft) {
  Dump();
  const std::string content = Content();
  const std::string databases = RestoreDatabases();
  // Killed (with everything it started) while pg_restore fills the new database, which stays.
  TempDir tmp;
  {
    ToolHome home;
    home.WaitAt("pg_restore", "--dbname=");
    ASSERT_EQ(platform::SetEnvironment("TMPDIR", tmp.path().c_str()), 0);
    ChildProcess killed(ScriptArgs(home.path()), restore.run.dir.Path("killed.out"), true);
    ASSERT_TRUE(WaitUntil([&] { return home.dir.Exists("bin/pg_restore.waiting"); }, 60000))
        << restore.run.dir.Read("killed.out");
    killed.Kill(kKillSignal);
    ASSERT_EQ(killed.Wait(), 128 + kKillSignal);
  }
  // What the killed run left beside the dump (the work folder of a script that keeps one there).
  std::vector<std::string> beside = Listing(restore.run.dir.Path("back up"));
  beside.erase(std::remove(beside.begin(), beside.end(), "trvnv1db_backup.dump"), beside.end());
  // Its work folder is there, and nothing in the system's temporary directory.
  ASSERT_EQ(beside.size(), 1u) << JoinLines(beside);
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{});
  const std::string left = RestoreDatabases();
  ASSERT_NE(left, databases);
  std::string leftover;
  for (size_t start = 0; start < left.size();) {
    size_t end = left.find('\n', start);
    if (end == std::string::npos) end = left.size();
    const std::string name = left.substr(start, end - start);
    if (name.rfind("arcrestore_new_", 0) == 0) leftover = name;
    start = end + 1;
  }
  ASSERT_NE(leftover, "") << left;
  // What earlier runs for another database left is not this run's to remove.
  const std::string foreign = "arcrestore_old_00000000deadbeef_1_1";
  (void)ScratchDatabase::ExecOnServer("DROP DATABASE IF EXISTS " + foreign);
  ASSERT_EQ(ScratchDatabase::ExecOnServer("CREATE DATABASE " + foreign), "");
  ASSERT_EQ(db.Exec("CREATE TABLE added (a int);"), "");

  ASSERT_EQ(restore.Restore(), rc::kOk) << restore.run.ReadTool("conv/log/restore_dberr.log");
  EXPECT_EQ(Content(), content);
  const std::string after = ScratchDatabase::AllDatabases() + "\n";
  EXPECT_NE(after.find(foreign + "\n"), std::string::npos) << after;
  EXPECT_EQ(ScratchDatabase::ExecOnServer("DROP DATABASE " + foreign), "");
  EXPECT_EQ(RestoreDatabases(), databases);
  EXPECT_EQ(Listing(restore.run.dir.Path("back up")), std::vector<std::string>{"trvnv1db_backup.dump"});
  // A note for the database and for each thing beside the dump, one main-log line for them all.
  const std::vector<std::string> notes = OutputLines(restore.run.ReadTool("conv/log/restore_dbout.log"));
  ASSERT_EQ(notes.size(), beside.size() + 1) << JoinLines(notes);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "removed database " + leftover), 1) << JoinLines(notes);
  for (const std::string& note : notes) {
    EXPECT_TRUE(note == "removed database " + leftover || RemovedOneOf(note, restore.run.dir.Path("back up"), beside))
        << note;
  }
  EXPECT_EQ(MainLines(), std::vector<std::string>{LeftoversLine(notes)});
}

// A tool user that is no superuser and owns the product database and its tables, as a
// product installation may set it up; the restore runs as that user. Its name reaches the
// script on its command line, through cmd.exe on Windows, which passes no double quote.
class ToolUserRestoreTest : public RestoreScriptTest {
 protected:
  void SetUp() override {
    RestoreScriptTest::SetUp();
    ASSERT_EQ(ScratchDatabase::ExecOnServer("CREATE ROLE " + quotedTool + " LOGIN CREATEDB PASSWORD 'tool-pw'"), "");
    ASSERT_EQ(db.Exec("ALTER DATABASE " + q + " OWNER TO " + quotedTool + ";"
                      "ALTER TABLE tm_attach_user OWNER TO " + quotedTool + ";"
                      "ALTER TABLE tmpr_bookmark OWNER TO " + quotedTool + ";"),
              "");
    restore.run.SetArg(11, tool);
    restore.run.SetArg(12, "tool-pw");
  }
  void TearDown() override {
    // What the role owns by then goes back to the connecting user, so that the role can go.
    (void)db.Exec("REASSIGN OWNED BY " + quotedTool + " TO CURRENT_USER");
    (void)ScratchDatabase::ExecOnServer("REASSIGN OWNED BY " + quotedTool + " TO CURRENT_USER; DROP OWNED BY " +
                                        quotedTool + "; DROP ROLE " + quotedTool);
  }

  // A new connection to the product database as the tool user (the caller closes it).
  pg_conn* ConnectAsTool() const {
    const std::string host = restore.run.argv()[3], port = restore.run.argv()[4], dbname = db.name();
    const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* const values[] = {host.c_str(), port.c_str(), tool.c_str(), "tool-pw", dbname.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, 0);
  }

  const std::string q = SqlIdentifier(db.name());
  const std::string tool = "arc tool " + std::to_string(std::hash<std::string>{}(db.name()) % 100000000);
  const std::string quotedTool = SqlIdentifier(tool);
};

TEST_F(ToolUserRestoreTest, WhatTheUserMayNotSetIsLeftOutWithOneWarningAndTheDataIsRestored) {
  ScratchRole other("arc other");
  auto gone = std::make_unique<ScratchRole>("arc gone");
  ASSERT_EQ(other.error(), "");
  ASSERT_EQ(gone->error(), "");
  ASSERT_EQ(db.Exec("ALTER DATABASE " + q + " SET work_mem = '3MB';"
                    "COMMENT ON DATABASE " + q + " IS 'the owner''s comment';"
                    "GRANT CONNECT ON DATABASE " + q + " TO " + other.quoted() + ";"),
            "");
  // What the restore can give back: everything but the two properties that follow.
  const std::string expected = Properties();
  // A superuser's setting for another role in the database, which its owner may not make,
  // and a grant to a role that is gone by the time of the restore.
  ASSERT_EQ(db.Exec("ALTER ROLE " + other.quoted() + " IN DATABASE " + q + " SET statement_timeout = '7s';"
                    "GRANT TEMPORARY ON DATABASE " + q + " TO " + gone->quoted() + ";"),
            "");
  const std::string content = Content();
  const std::string databases = RestoreDatabases();
  Dump();
  const std::string goneName = gone->name();
  gone.reset();
  ASSERT_EQ(db.Exec("DELETE FROM tmpr_bookmark; ALTER DATABASE " + q + " RESET ALL;"), "");
  // A session of the tool user on the product database is the user's to end.
  pg_conn* own = ConnectAsTool();
  ASSERT_EQ(PQstatus(own), CONNECTION_OK) << PQerrorMessage(own);
  ASSERT_EQ(ScratchDatabase::ExecOnServer("ALTER ROLE " + other.quoted() + " IN DATABASE " + q + " RESET ALL"), "");

  ASSERT_EQ(restore.Restore(), rc::kOk) << restore.run.ReadTool("conv/log/restore_dberr.log");
  EXPECT_EQ(Content(), content);
  EXPECT_EQ(Properties(), expected);
  EXPECT_EQ(RestoreDatabases(), databases);
  const std::vector<std::string> lines = MainLines();
  ASSERT_EQ(lines.size(), 1u) << JoinLines(lines);
  const std::string& warning = lines[0];
  EXPECT_EQ(warning.rfind("[WARN] データベースを復元しましたが、", 0), 0u) << warning;
  EXPECT_NE(warning.find("ALTER ROLE " + other.quoted() + " IN DATABASE " + q + " SET statement_timeout"),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("GRANT TEMPORARY ON DATABASE " + q + " TO " + SqlIdentifier(goneName)), std::string::npos)
      << warning;
  PQfinish(own);
}

TEST_F(ToolUserRestoreTest, SessionTheUserMayNotEndStopsTheRestoreBeforeAnythingChanges) {
  Dump();
  ASSERT_EQ(db.Exec("DELETE FROM tmpr_bookmark WHERE id % 2 = 0; CREATE TABLE added (a int);"), "");
  const std::string current = Content();
  const std::string databases = RestoreDatabases();
  // The test's connections are a superuser's.
  pg_conn* held = db.Connect();
  ASSERT_EQ(PQstatus(held), CONNECTION_OK);
  PQclear(PQexec(held, "SET application_name = 'held by the test'"));
  const std::string pid = std::to_string(PQbackendPID(held));

  EXPECT_EQ(restore.Restore(), rc::kProcessFailed);
  const std::string err = restore.run.ReadTool("conv/log/restore_dberr.log");
  // (The database's name in the line is in the system's code page on Windows.)
  EXPECT_NE(err.find(" has sessions that " + tool + " may not end: pid " + pid + ", user " +
                     std::string(getenv("ARC_TEST_PGUSER")) + ", application held by the test; the database was not changed"),
            std::string::npos)
      << err;
  EXPECT_EQ(Content(), current);
  EXPECT_EQ(RestoreDatabases(), databases);
  PGresult* alive = PQexec(held, "SELECT 1");
  EXPECT_EQ(PQresultStatus(alive), PGRES_TUPLES_OK);
  PQclear(alive);
  PQfinish(held);
}

TEST_F(RestoreScriptTest, SwapWhoseAnswerIsLostIsReportedAsTheCatalogShowsIt) {
  Dump();
  const std::string dumped = Content();
  const std::string databases = RestoreDatabases();
  struct Case {
    const char* name;
    bool committed;  // the swap reaches the server, only its answer is lost
    Result result;
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {"swap done, answer lost", true, rc::kOk, "the catalog shows that " },
      {"swap not done", false, rc::kProcessFailed, "the database was not changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db.Exec("DROP TABLE IF EXISTS added; CREATE TABLE added (a int); DELETE FROM tmpr_bookmark WHERE id < 100;"), "");
    const std::string changed = Content();
    // Only the swap step's arguments hold "swap" (a part without "=", which cmd.exe's
    // replacement in the Windows stand-in cannot take).
    ToolHome home;
    if (c.committed) {
      home.LoseAnswerAt("psql", "swap");
    } else {
      home.Refuse("psql", "swap");
    }
    restore.run.SetArg(13, home.path());
    EXPECT_EQ(restore.Restore(), c.result);
    const std::string err = restore.run.ReadTool("conv/log/restore_dberr.log");
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(Content(), c.committed ? dumped : changed);
    // Nothing is left for a next run to take for a leftover: the previous contents are gone
    // after a swap, the restored ones after none.
    EXPECT_EQ(RestoreDatabases(), databases);
  }
}

}  // namespace
