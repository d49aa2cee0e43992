// ScratchDatabase: a whole database of its own on the test server, for tests that dump,
// replace or drop databases; and the command-line arguments of a database tool run against
// that server.
#pragma once

#include <string>

class ContextRun;
struct pg_conn;

class ScratchDatabase {
 public:
  // Creates a new database on the server that the ARC_TEST_PG* variables name. Its name
  // holds a blank and both quote characters, so that every tool must quote it. error() tells
  // why when that failed.
  ScratchDatabase();
  // Drops the database (ending any sessions on it), whatever it holds by then.
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  // "" when the database was created, otherwise the reason.
  const std::string& error() const { return error_; }
  // Runs sql (one or more statements) on a new connection to the database: "" or the error.
  std::string Exec(const std::string& sql) const;
  // The first column of the first row of sql on a new connection ("" for none), or "!" and
  // the error.
  std::string Query(const std::string& sql) const;
  // A new libpq connection to the database (the caller closes it with PQfinish).
  pg_conn* Connect() const;
  // The names of all databases of the server, sorted, one per line.
  static std::string AllDatabases();
  // The server's programs directory (ARC_TEST_PGBIN) and the installation directory above
  // it, which the tools' command line takes.
  static std::string BinDir();
  static std::string HomeDir();

 private:
  std::string name_;
  std::string error_;
};

// Sets arguments 3-7 and 10-13 of a run for the database tools against the test server:
// host, port, user, password, the database dbName, target "2", the user and password again
// in the updater's form, and the installation directory of the server's programs.
void SetToolArgs(ContextRun& run, const std::string& dbName);
