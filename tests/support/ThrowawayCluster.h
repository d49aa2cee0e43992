// ThrowawayCluster: a PostgreSQL cluster of a test's own, started and removed with the
// functions of scripts/lib/common.sh, for tests that stop the server - never the shared test
// server. The server runs on the machine's own system (under Wine: the Linux server programs).
#pragma once

#include <string>

class ThrowawayCluster {
 public:
  // Starts a new cluster (arc_pg_start) on a free loopback port with the empty database
  // "arctest"; error() tells why when that failed. listen (comma-separated addresses) and
  // moreSockets (socket directories besides its own) widen where it listens, as far as the
  // system lets it: the server also starts where some of them cannot be had.
  explicit ThrowawayCluster(const std::string& listen = "127.0.0.1", const std::string& moreSockets = "");
  // Stops the server if it still runs and removes the cluster's directory (arc_pg_stop).
  ~ThrowawayCluster();
  ThrowawayCluster(const ThrowawayCluster&) = delete;
  ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

  // "" when the cluster runs, otherwise the reason.
  const std::string& error() const { return error_; }
  // The cluster's own Unix socket directory.
  const std::string& socketDir() const { return dir_; }
  // Stops the server at once (pg_ctl stop -m immediate, as a crash or a power cut would),
  // keeping its files: whether it stopped.
  bool Stop();
  // Runs sql in the database "arctest": "" or the error.
  std::string Exec(const std::string& sql) const;
  // The first column of the first row of sql in "arctest" ("" for none), or "!" and the error.
  std::string Query(const std::string& sql) const;

  std::string host = "127.0.0.1";
  std::string port;
  std::string user = "arcadmin";
  std::string password;
  std::string database = "arctest";

 private:
  std::string dir_;
  std::string error_;
};

// The first column of the first row of sql ("" for none), or "!" and the error, run on a new
// connection with the values given.
std::string QueryDatabase(const std::string& host, const std::string& port, const std::string& user,
                          const std::string& password, const std::string& database, const std::string& sql);
