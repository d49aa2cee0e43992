// ScratchDatabase: per-test databases on the test server, reached through libpq.
#include "support/ScratchDatabase.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "support/ContextRun.h"
#include "support/TestSystem.h"

namespace {

// Gives tests whole databases and roles on the server named by the environment. Each statement
// goes through Run, which opens a connection, executes the SQL, and closes it again, so no session
// state carries over between calls. Creating and dropping go through the server's own test
// database, while Exec, Query and Connect go to the new one. Errors travel as strings: an empty
// error_ marks a successful creation and is also what lets a destructor drop the object.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// A connection to dbName on the test server (never expanded as a connection string).
PGconn* OpenConnection(const std::string& dbName) {
  const std::string host = Env("ARC_TEST_PGHOST"), port = Env("ARC_TEST_PGPORT"),
                    user = Env("ARC_TEST_PGUSER"), password = Env("ARC_TEST_PGPASSWORD");
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                dbName.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  // Without this empty handler libpq prints server notices to stderr, among the test output.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return conn;
}

// Runs sql on dbName: "" or the error; value receives the first column of the first row.
std::string Run(const std::string& dbName, const std::string& sql, std::string* value) {
  PGconn* conn = OpenConnection(dbName);
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    error = PQerrorMessage(conn);
  } else {
    // With several statements PQexec returns the last result and, unless the SQL has its own
    // transaction commands, runs them as one transaction. CREATE DATABASE and DROP DATABASE cannot
    // run in such a block, so they must be sent alone.
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // With no row, value keeps what the caller put there; a null column arrives as "".
      error = PQresultErrorMessage(result);
    } else if (value != nullptr && PQntuples(result) > 0 && PQnfields(result) > 0) {
      *value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
  }
  PQfinish(conn);
  return error;
}

// A random suffix for the name of a database or role.
std::string RandomSuffix() {
  char suffix[16];
  snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(std::random_device{}()));
  return suffix;
}

}  // namespace

std::string SqlIdentifier(const std::string& name) {
  std::string quoted = "\"";
  // An embedded quote is doubled: a"b becomes "a""b".
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

ScratchDatabase::ScratchDatabase() {
  name_ = AwkwardDatabaseName(RandomSuffix());
  if (Env("ARC_TEST_PGHOST").empty()) {
    // This text also keeps the destructor from trying to drop a database that was never created.
    error_ = "ARC_TEST_PGHOST is not set: these tests need the PostgreSQL server that scripts/test starts";
    return;
  }
  error_ = Run(Env("ARC_TEST_PGDATABASE"), "CREATE DATABASE " + SqlIdentifier(name_), nullptr);
}

ScratchDatabase::~ScratchDatabase() {
  if (error_.empty()) {
    // A session cannot drop the database it is connected to, hence the other connection; FORCE
    // ends sessions a test left open.
    Run(Env("ARC_TEST_PGDATABASE"), "DROP DATABASE IF EXISTS " + SqlIdentifier(name_) + " WITH (FORCE)", nullptr);
  }
}

pg_conn* ScratchDatabase::Connect() const { return OpenConnection(name_); }

std::string ScratchDatabase::Exec(const std::string& sql) const { return Run(name_, sql, nullptr); }

std::string ScratchDatabase::Query(const std::string& sql) const {
  std::string value;
  const std::string error = Run(name_, sql, &value);
  // The "!" separates a failure from a value, since an empty result is a legitimate answer.
  return error.empty() ? value : "!" + error;
}

std::string ScratchDatabase::AllDatabases() {
  std::string names;
  const std::string error =
      Run(Env("ARC_TEST_PGDATABASE"),
          "SELECT string_agg(datname, E'\\n' ORDER BY datname) FROM pg_database", &names);
  return error.empty() ? names : "!" + error;
}

std::string ScratchDatabase::ExecOnServer(const std::string& sql) {
  return Run(Env("ARC_TEST_PGDATABASE"), sql, nullptr);
}

// With label app and suffix 0000beef the name is app "0000beef" 'ロール', which quoted() turns into
// "app ""0000beef"" 'ロール'". The body can call quoted() because name_ is already initialised.
ScratchRole::ScratchRole(const std::string& label) : name_(label + " \"" + RandomSuffix() + "\" 'ロール'") {
  error_ = Env("ARC_TEST_PGHOST").empty() ? "ARC_TEST_PGHOST is not set"
                                          : ScratchDatabase::ExecOnServer("CREATE ROLE " + quoted());
}

ScratchRole::~ScratchRole() {
  if (error_.empty()) {
    // The order matters: PostgreSQL refuses to drop a role that still owns objects or holds
    // privileges. REASSIGN hands over the ownership, DROP OWNED then revokes the privileges, and
    // only after that can the role go.
    ScratchDatabase::ExecOnServer("REASSIGN OWNED BY " + quoted() + " TO CURRENT_USER; DROP OWNED BY " +
                                  quoted() + "; DROP ROLE " + quoted());
  }
}

std::string ScratchDatabase::BinDir() { return Env("ARC_TEST_PGBIN"); }

std::string ScratchDatabase::HomeDir() {
  const std::string bin = BinDir();
  const size_t slash = bin.find_last_of('/');
  // Cuts the last path component: /opt/pg/bin gives /opt/pg, and a value without a slash gives "".
  return slash == std::string::npos ? "" : bin.substr(0, slash);
}

void SetToolArgs(ContextRun& run, const std::string& dbName) {
  run.SetArg(3, Env("ARC_TEST_PGHOST"));
  run.SetArg(4, Env("ARC_TEST_PGPORT"));
  run.SetArg(5, Env("ARC_TEST_PGUSER"));
  run.SetArg(6, Env("ARC_TEST_PGPASSWORD"));
  run.SetArg(7, dbName);
  run.SetArg(10, "2");
  run.SetArg(11, Env("ARC_TEST_PGUSER"));
  run.SetArg(12, Env("ARC_TEST_PGPASSWORD"));
  run.SetArg(13, ScratchDatabase::HomeDir());
}
