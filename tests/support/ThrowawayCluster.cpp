// ThrowawayCluster: a test's own PostgreSQL cluster through scripts/lib/common.sh.
#include "support/ThrowawayCluster.h"

#include <libpq-fe.h>

#include <sstream>

#include "support/TestSystem.h"

namespace {

// text in single quotes for sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs script in bash on the machine's own system with scripts/lib/common.sh loaded and dir
// as $1: its standard output, and in ok whether it succeeded.
std::string RunWithCommon(const std::string& script, const std::string& dir, bool& ok) {
  // The whole script is quoted once more as one word for the outer sh. The words after it become
  // $0, the source directory from which common.sh is loaded, and $1, which is dir.
  return RunHostShell("bash -c " + Quoted(". \"$0\"/scripts/lib/common.sh && " + script) + " " +
                          Quoted(ARC_SOURCE_DIR) + " " + Quoted(dir),
                      ok);
}

}  // namespace

ThrowawayCluster::ThrowawayCluster(const std::string& listen, const std::string& moreSockets) {
  bool ok = false;
  // The start function's own output goes to standard error, so standard output holds just the
  // three printed values, which must be read below in the same order. A failed start prints none
  // of them and leaves dir_ empty.
  std::istringstream lines(RunWithCommon(
      "ARC_PG_LISTEN=" + Quoted(listen) + " ARC_PG_MORE_SOCKETS=" + Quoted(moreSockets) +
          " arc_pg_start >&2 && printf \"%s\\n\" \"$ARC_PG_DIR\" \"$ARC_TEST_PGPORT\" \"$ARC_TEST_PGPASSWORD\"",
      "", ok));
  std::getline(lines, dir_);
  std::getline(lines, port);
  std::getline(lines, password);
  if (!ok || port.empty()) error_ = "arc_pg_start failed (see the test's standard error)";
}

ThrowawayCluster::~ThrowawayCluster() {
  // An empty dir_ means that no cluster was reported as started, so there is nothing to remove.
  if (dir_.empty()) return;
  bool ok = false;
  (void)RunWithCommon("ARC_PG_DIR=$1 arc_pg_stop", dir_, ok);
}

// Leaves dir_ set, so the destructor still removes the files. Through -w, pg_ctl returns only once
// the server is down or the wait has failed.
bool ThrowawayCluster::Stop() {
  bool ok = false;
  (void)RunWithCommon("arc_pg_as_owner \"$(arc_pg_bindir)/pg_ctl\" -D \"$1/data\" -m immediate -w stop >/dev/null",
                      dir_, ok);
  return ok;
}

std::string ThrowawayCluster::Query(const std::string& sql) const {
  return QueryDatabase(host, port, user, password, database, sql);
}

std::string QueryDatabase(const std::string& host, const std::string& port, const std::string& user,
                          const std::string& password, const std::string& database, const std::string& sql) {
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                database.c_str(), nullptr};
  // The last argument 0 makes libpq take the database name literally, even if it looks like a
  // connection string.
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  std::string answer;
  if (PQstatus(conn) != CONNECTION_OK) {
    answer = "!" + std::string(PQerrorMessage(conn));
  } else {
    // Without this, libpq would print the server's notices on standard error.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
      // PQgetvalue gives "" for a null, so a null and a missing row look the same to the caller.
      if (PQntuples(result) > 0 && PQnfields(result) > 0) answer = PQgetvalue(result, 0, 0);
    } else if (status != PGRES_COMMAND_OK) {
      answer = "!" + std::string(PQresultErrorMessage(result));
    }
    PQclear(result);
  }
  // A failed connection must be finished too, as its object still holds memory.
  PQfinish(conn);
  return answer;
}

std::string ThrowawayCluster::Exec(const std::string& sql) const {
  const std::string answer = Query(sql);
  // Drops the "!" mark from an error; a value that a statement returns is not an error and gives
  // "".
  return !answer.empty() && answer[0] == '!' ? answer.substr(1) : "";
}
