// TestDatabase: the per-test schema on the test server, and connections to it.
#include "support/TestDatabase.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Gives each test a randomly named schema in the shared test database. SetUp opens the admin
// connection, creates the schema and makes it the search path; Exec and Query run on that
// connection, and TearDown drops the schema before closing it. Connections of the code under test
// go through OpenConnection, which points them at the same schema, so unqualified table names meet
// on both sides.
std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

}  // namespace

std::string TestDatabase::Host() { return Env("ARC_TEST_PGHOST"); }
std::string TestDatabase::Port() { return Env("ARC_TEST_PGPORT"); }
std::string TestDatabase::User() { return Env("ARC_TEST_PGUSER"); }
std::string TestDatabase::Password() { return Env("ARC_TEST_PGPASSWORD"); }
std::string TestDatabase::Database() { return Env("ARC_TEST_PGDATABASE"); }

void TestDatabase::SetUp() {
  // FAIL returns from SetUp, and googletest then skips the test body but still runs TearDown.
  if (Host().empty())
    FAIL() << "ARC_TEST_PGHOST is not set: the database tests need the PostgreSQL server that "
              "scripts/test starts (or source scripts/lib/common.sh and call arc_pg_start)";
  const std::string host = Host(), port = Port(), user = User(), password = Password(),
                    database = Database();
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                database.c_str(), nullptr};
  admin_ = PQconnectdbParams(keywords, values, 0);
  // On failure this returns with schema_ not yet set.
  ASSERT_EQ(PQstatus(admin_), CONNECTION_OK) << PQerrorMessage(admin_);
  PQsetNoticeProcessor(admin_, [](void*, const char*) {}, nullptr);
  char name[32];
  snprintf(name, sizeof name, "t_%08x", static_cast<unsigned>(std::random_device{}()));
  schema_ = name;
  Exec("CREATE SCHEMA " + schema_ + "; SET search_path TO " + schema_);
}

void TestDatabase::TearDown() {
  // An empty schema_ means SetUp stopped early, so there is nothing to drop; CASCADE takes along
  // whatever the test created.
  if (admin_ && !schema_.empty()) Exec("DROP SCHEMA " + schema_ + " CASCADE");
  PQfinish(admin_);
  admin_ = nullptr;
}

Result TestDatabase::OpenConnection(CqDBConnection& conn, int commandTimeout) {
  // Open takes no port, so it is set beforehand.
  conn.SetPort(Port().c_str());
  const Result opened = conn.Open(User().c_str(), Password().c_str(), Host().c_str(),
                                  Database().c_str(), commandTimeout);
  if (opened != rc::kOk) return opened;
  const bool noTransaction = conn.noTransaction;
  // PostgreSQL undoes a SET when its transaction rolls back. The flag is raised for this one
  // statement and put back even if it fails, so the caller's setting survives.
  conn.noTransaction = true;
  const Result set = conn.Execute(("SET search_path TO " + schema_).c_str(), nullptr, 0, nullptr, 0);
  conn.noTransaction = noTransaction;
  return set;
}

void TestDatabase::Exec(const std::string& sql) {
  PGresult* result = PQexec(admin_, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  // EXPECT records the failure and carries on, so the result is still cleared.
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
}

std::string TestDatabase::Query(const std::string& sql) {
  PGresult* result = PQexec(admin_, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(result);
  std::string value;
  // A failed query returns "" like an empty one; only the recorded failure tells them apart.
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0)
    value = PQgetvalue(result, 0, 0);
  PQclear(result);
  return value;
}
