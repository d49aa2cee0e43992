// TableLock: a session that holds an ACCESS EXCLUSIVE lock on a table in an open transaction,
// so that a run's database work (a dump, a query) waits at a known point until the test lets
// it go on.
#pragma once

#include <string>

struct pg_conn;

class TableLock {
 public:
  // Connects with the values (host, port, user, password, database) and locks table. error()
  // tells why when that failed.
  TableLock(const std::string& host, const std::string& port, const std::string& user,
            const std::string& password, const std::string& database, const std::string& table);
  // Releases the lock (ends the transaction) and the connection.
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // "" when the lock is held, otherwise the reason.
  const std::string& error() const { return error_; }
  // Ends the transaction and the connection: whatever waits on the lock goes on.
  void Release();

 private:
  pg_conn* conn_ = nullptr;
  std::string error_;
};
