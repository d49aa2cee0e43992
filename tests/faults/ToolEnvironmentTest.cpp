// What reaches the database tools: the real programs dump and restore through the real tools
// with every PG variable that could steer a client set in their environment, and with every
// host form that their own connection accepts (socket directories, localhost, IPv6, a host
// list). Each run must end well and give the data back byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "support/FaultInstallation.h"
#include "support/ScratchDatabase.h"
#include "support/TestSystem.h"
#include "support/ThrowawayCluster.h"

namespace {

// Values whose Shift_JIS round trip gives other characters (U+301C, U+2212, U+2016, U+00AC),
// and their UTF-8 bytes.
constexpr char kAwkwardValues[] = "〜−‖¬";
constexpr char kAwkwardHex[] = "e3809ce28892e28096c2ac";

// PG variables set in this process (and so in every program started here) while the object
// lives; every PG variable goes again with it.
class PgEnvironment {
 public:
  explicit PgEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) ok_ = ok_ && platform::SetEnvironment(name.c_str(), value.c_str()) == 0;
  }
  ~PgEnvironment() { (void)platform::RemoveEnvironmentWithPrefix("PG"); }
  PgEnvironment(const PgEnvironment&) = delete;
  PgEnvironment& operator=(const PgEnvironment&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// The product's tables and kept, a table whose one value must come back byte for byte.
std::string ProductTables() {
  std::ifstream schema(std::string(ARC_SOURCE_DIR) + "/install/schema.sql");
  std::stringstream sql;
  sql << schema.rdbuf();
  return sql.str() + std::string(";CREATE TABLE kept (v text); INSERT INTO kept VALUES ('") + kAwkwardValues + "')";
}

// Checks that a run ended with exit status 0 and status "0".
void ExpectGoodRun(const FaultInstallation& inst, const Installation::RunResult& result, const char* program) {
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(inst.Status(program).substr(0, 10), "status=0\r\n") << inst.Status(program);
}

TEST(ToolEnvironmentTest, NoPgVariableOfTheProgramsEnvironmentSteersAToolOrTheirConnection) {
  FaultInstallation inst(1);
  ScratchDatabase db;  // its name holds Japanese letters
  ASSERT_EQ(db.error(), "");
  ASSERT_EQ(db.Exec(ProductTables()), "");
  inst.dir.Write("pg_service.conf", "[arc]\noptions=-c default_transaction_read_only=on\ndbname=postgres\n");
  // Each of these alone stops a tool, changes the data or restores into another database.
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"PGCLIENTENCODING", "SJIS"},
      {"PGPASSWORD", "not the password"},
      {"PGSERVICE", "arc"},
      {"PGSERVICEFILE", inst.dir.Path("pg_service.conf")},
      {"PGSYSCONFDIR", inst.dir.Path("")},
      {"PGOPTIONS", "-c default_transaction_read_only=on"},
      {"PGDATABASE", "postgres"},
      {"PGHOST", inst.dir.Path("no-socket-here")},
      {"PGPORT", "1"},
      {"PGUSER", "nobody"},
      {"PGSSLMODE", "require"},
      {"PGTARGETSESSIONATTRS", "standby"},
      {"PGLOCALEDIR", inst.dir.Path("no-locale")},
  };
  std::vector<std::string> save = inst.SaveArgs("2");
  std::vector<std::string> load = inst.LoadArgs("2");
  save[7] = load[7] = db.name();

  Installation::RunResult saved;
  {
    PgEnvironment env(variables);
    ASSERT_TRUE(env.ok());
    saved = inst.Run(save);
  }
  ExpectGoodRun(inst, saved, "backup");
  // The update changes the database; the restore must undo it in the database of that name.
  ASSERT_EQ(db.Exec("CREATE TABLE update_table (id int); UPDATE kept SET v = 'changed'"), "");
  const std::string databases = ScratchDatabase::AllDatabases();
  Installation::RunResult loaded;
  {
    PgEnvironment env(variables);
    ASSERT_TRUE(env.ok());
    loaded = inst.Run(load);
  }
  ExpectGoodRun(inst, loaded, "restore");

  EXPECT_EQ(db.Query("SELECT encode(convert_to(v, 'UTF8'), 'hex') FROM kept"), kAwkwardHex);
  EXPECT_EQ(db.Query("SELECT count(*) FROM pg_class WHERE relname = 'update_table'"), "0");
  EXPECT_EQ(ScratchDatabase::AllDatabases(), databases);
}

TEST(ToolEnvironmentTest, EveryHostFormOfTheConnectionWorksForTheTools) {
  constexpr char kDefaultSocketDir[] = "/var/run/postgresql";
  ThrowawayCluster cluster("127.0.0.1,::1", HasPosixShell() ? kDefaultSocketDir : "");
  ASSERT_EQ(cluster.error(), "");
  ASSERT_EQ(cluster.Exec(ProductTables()), "");
  FaultInstallation inst(1);
  struct Case {
    const char* name;
    std::string host;
    std::string port;
    bool posixOnly;  // a Unix socket directory
  };
  const std::string port = cluster.port;
  const Case cases[] = {
      {"the server's own socket directory", cluster.socketDir(), port, true},
      {"the default socket directory", kDefaultSocketDir, port, true},
      {"localhost", "localhost", port, false},
      {"IPv6 loopback", "::1", port, false},
      {"host list", "127.0.0.1,127.0.0.1", port, false},
      {"host list with a port list", "127.0.0.1,localhost", port + "," + port, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && !HasPosixShell()) {
      std::cout << "[ SKIPPED CASE ] " << c.name << ": Unix socket directories are not reached from here\n";
      continue;
    }
    // Only where the server could listen: a socket directory it may not write, no IPv6.
    const std::string reached =
        QueryDatabase(c.host, c.port, cluster.user, cluster.password, cluster.database, "SELECT 1");
    if (reached != "1") {
      std::cout << "[ SKIPPED CASE ] " << c.name << ": the test server does not listen there: " << reached << "\n";
      continue;
    }
    std::vector<std::string> save = inst.SaveArgs("2");
    std::vector<std::string> load = inst.LoadArgs("2");
    for (std::vector<std::string>* args : {&save, &load}) {
      (*args)[3] = c.host;
      (*args)[4] = c.port;
      (*args)[5] = (*args)[11] = cluster.user;
      (*args)[6] = (*args)[12] = cluster.password;
      (*args)[7] = cluster.database;
    }
    // A case that failed leaves no change behind for the next one.
    ASSERT_EQ(cluster.Exec("DROP TABLE IF EXISTS update_table"), "");
    ExpectGoodRun(inst, inst.Run(save), "backup");
    ASSERT_EQ(cluster.Exec("CREATE TABLE update_table (id int)"), "");
    ExpectGoodRun(inst, inst.Run(load), "restore");
    EXPECT_EQ(cluster.Query("SELECT encode(convert_to(v, 'UTF8'), 'hex') FROM kept"), kAwkwardHex);
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM pg_class WHERE relname = 'update_table'"), "0");
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
  }
}

}  // namespace
