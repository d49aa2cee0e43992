// ScratchDatabase: a whole database of its own on the test server, for tests that dump,
// replace or drop databases; ScratchRole: a role of its own there; and the command-line
// arguments of a database tool run against that server.
#pragma once

#include <string>

class ContextRun;
struct pg_conn;

class ScratchDatabase {
 public:
  // Creates a new database on the server that the ARC_TEST_PG* variables name, under a name
  // that every tool must quote (AwkwardDatabaseName). error() tells why when that failed.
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
  // Runs sql on a new connection to the server's own test database (ARC_TEST_PGDATABASE),
  // for statements about the whole server or about a database that must have no session:
  // "" or the error.
  static std::string ExecOnServer(const std::string& sql);
  // The server's programs directory (ARC_TEST_PGBIN) and the installation directory above
  // it, which the tools' command line takes.
  static std::string BinDir();
  static std::string HomeDir();

 private:
  std::string name_;
  std::string error_;
};

// name quoted as an SQL identifier.
std::string SqlIdentifier(const std::string& name);

// A role of its own on the test server, whose name holds a blank, both quote characters and
// non-ASCII letters. The role is dropped again when the object goes, with its privileges,
// and whatever it owns (a database too) passes to the connecting user first.
class ScratchRole {
 public:
  // Creates the role; label starts its name. error() tells why when that failed.
  explicit ScratchRole(const std::string& label);
  ~ScratchRole();
  ScratchRole(const ScratchRole&) = delete;
  ScratchRole& operator=(const ScratchRole&) = delete;

  const std::string& name() const { return name_; }
  // The name quoted as an SQL identifier.
  std::string quoted() const { return SqlIdentifier(name_); }
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  std::string error_;
};

// Sets arguments 3-7 and 10-13 of a run for the database tools against the test server:
// host, port, user, password, the database dbName, target "2", the user and password again
// in the updater's form, and the installation directory of the server's programs.
void SetToolArgs(ContextRun& run, const std::string& dbName);
