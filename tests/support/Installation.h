// Installation: a temporary installation of the two programs for tests that run them as real
// processes - the tool base as shipped, a product settings directory, a file store,
// a backup directory and a fresh database with the product schema on the test server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

class Installation {
 public:
  // What a program run left: its exit status and what it printed.
  struct RunResult {
    int status;  // exit status (128 + the signal for a killed program), -1 when it did not start
    std::string output;  // standard output, then standard error
  };

  // Lays out, below a new temporary directory:
  //   tool/     the tool base as this system's installation ships it (argument 1, CopyToolBase)
  //   product/  the settings directory (argument 2): data/app is install/app.sample with
  //             dbdirfile pointing at files/ and cid 1, maxdir 1000
  //   files/    the file store; the company file directory is files/1/
  //   backup/   the backup directory (argument 9)
  // and creates the database arc_inst_<random> on the test server (ARC_TEST_PG*) with
  // install/schema.sql in it. Throws std::runtime_error when any of it fails (also when
  // ARC_TEST_PGHOST is not set).
  Installation();
  // Drops the database (closing its connections) and removes the directory.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // <temp>/tool/ + relPath (the tool base directory for "").
  std::string Tool(const std::string& relPath = "") const;
  // The company file directory <temp>/files/1/ + relPath.
  std::string Company(const std::string& relPath = "") const;
  // The backup directory <temp>/backup/ + relPath.
  std::string Backup(const std::string& relPath = "") const;
  // The whole file below the tool base, "" when it does not exist or is no file.
  std::string ReadTool(const std::string& relPath) const;
  // The database's name.
  const std::string& Database() const { return database_; }

  // The 13 arguments of arcsave (element 0 the built program) for target: 1 tool base,
  // 2 settings directory, 3-7 host, port, user, password and the installation's database,
  // 8 "" (no SQL trace), 9 backup directory, 10 target, 11 user and 12 password for the tools,
  // 13 the PostgreSQL installation directory (ARC_TEST_PGBIN/..).
  std::vector<std::string> SaveArgs(const std::string& target) const;
  // The arguments of arcload for target, the same positions as arcsave's, cut to count
  // (9 to 13) arguments after the program.
  std::vector<std::string> LoadArgs(const std::string& target, int count = 13) const;
  // Runs args (element 0 the program) as a child process without a shell between, as the
  // user asUser (through runuser; the caller must be root) when asUser is not empty; that user
  // runs a copy of the program placed in <temp>/bin/, which it can reach.
  RunResult Run(const std::vector<std::string>& args, const std::string& asUser = "") const;

  // Runs sql (one or more statements) on a new connection to the installation's database;
  // throws std::runtime_error with the server's message when it fails.
  void Exec(const std::string& sql) const;
  // The first column of the first row of sql, "" when there is none or it is null; throws as
  // Exec does.
  std::string Query(const std::string& sql) const;

  TempDir dir;

 private:
  std::vector<std::string> Args(const char* program, const std::string& target) const;
  void DropDatabase() noexcept;
  std::string database_;
};

// A way to lose the file store of an installation: apply changes the installation or the
// command line args of a run so that the store is not found, and returns the main-log lines
// that say so.
struct LostFileStore {
  const char* name;
  std::function<std::vector<std::string>(Installation& inst, std::vector<std::string>& args)> apply;
};
// The ways: the settings directory misspelled on the command line, and dbdirfile naming a
// directory that is not there (an unmounted store, whose mount point <temp>/unmounted/ the
// caller may make).
std::vector<LostFileStore> LostFileStores();

// A test-server value ARC_TEST_<name> ("PGHOST", "PGBIN", ...), "" when it is not set.
std::string TestServerValue(const char* name);

// Makes path a PostgreSQL installation directory (argument 13) with the test server's programs:
// a link to the server's installation, or a copy of its programs where no link can be made.
void PlaceServerPrograms(const std::string& path);
