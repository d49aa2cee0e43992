// ToolHome: a stand-in for the PostgreSQL installation directory that the tool scripts get
// (argument 13): its bin/ links to the test server's programs, and a test can take one of
// them away or put a script of its own in its place.
#pragma once

#include <string>

#include "support/TempDir.h"

class ToolHome {
 public:
  // Links bin/pg_dump, pg_restore, psql, dropdb and createdb to the programs of the test
  // server (ARC_TEST_PGBIN). Throws std::runtime_error when that fails.
  ToolHome();

  // The installation directory (argument 13).
  const std::string& path() const { return dir.path(); }
  // Removes bin/name.
  void Remove(const std::string& name) const;
  // Puts a shell script in place of bin/name: body runs with the arguments, and $REAL names
  // the server's own program.
  void Replace(const std::string& name, const std::string& body) const;

  TempDir dir;
};
