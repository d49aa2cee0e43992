// TestDatabase: test fixture on the throwaway PostgreSQL server that scripts/test starts and
// describes in the ARC_TEST_PG* variables. Each test gets a schema of its own, dropped again
// afterwards, so tests can run side by side on the one server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/CqDBConnection.h"

struct pg_conn;

class TestDatabase : public ::testing::Test {
 protected:
  // Fails the test (never skips it) when ARC_TEST_PGHOST is not set; otherwise connects and
  // creates the test's schema.
  void SetUp() override;
  // Drops the schema with everything in it.
  void TearDown() override;

  // The server's connection values; "" when a variable is not set.
  static std::string Host();
  static std::string Port();
  static std::string User();
  static std::string Password();
  static std::string Database();

  // The test's own schema (already created).
  const std::string& Schema() const { return schema_; }
  // Opens conn on the test server (port through SetPort) and makes the test's schema its
  // search path: the code of Open.
  Result OpenConnection(CqDBConnection& conn, int commandTimeout = -1);
  // Runs sql (one or more statements) in the test's schema on the fixture's own connection;
  // a failure fails the test.
  void Exec(const std::string& sql);
  // The first column of the first row of sql, "" when it returns no row or null.
  std::string Query(const std::string& sql);

 private:
  pg_conn* admin_ = nullptr;
  std::string schema_;
};
