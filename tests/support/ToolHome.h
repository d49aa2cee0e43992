// ToolHome: a stand-in for the PostgreSQL installation directory that the tool scripts get
// (argument 13): its bin/ holds the test server's programs, and a test can take one of them
// away or put a stand-in of its own in its place.
#pragma once

#include <string>

#include "support/TempDir.h"

class ToolHome {
 public:
  // Puts pg_dump, pg_restore, psql, dropdb and createdb of the test server (ARC_TEST_PGBIN)
  // into bin/, under this system's program names (links on POSIX, copies on Windows). Throws
  // std::runtime_error when that fails.
  ToolHome();

  // The installation directory (argument 13).
  const std::string& path() const { return dir.path(); }
  // The path of the program name in bin/, as this system names a program file.
  std::string Program(const std::string& name) const;
  // Removes the program name from bin/.
  void Remove(const std::string& name) const;

  // Stand-ins in place of the program name. Each is a script of this system (a shell script on
  // POSIX; on Windows a batch file bin/<name>.bat that a small program under the program's name
  // runs) that hands what it does not take over to the server's own program.
  // Writes a file that is no archive wherever an argument "--file=PATH" points, and exits 0.
  void WriteNoArchive(const std::string& name) const;
  // Refuses (exit status 1, "<name>: refused" on standard error) when an argument holds part.
  void Refuse(const std::string& name, const std::string& part) const;
  // Runs the server's own program, then, when an argument holds part, reports failure as a
  // lost connection would (exit status 2, "<name>: the connection was lost" on standard
  // error), whatever the program did: a lost answer.
  void LoseAnswerAt(const std::string& name, const std::string& part) const;
  // When an argument starts with prefix, creates bin/<name>.waiting and waits ten minutes.
  void WaitAt(const std::string& name, const std::string& prefix) const;

  TempDir dir;
};
