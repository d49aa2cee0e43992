// TableLock: a table locked by a session of the test.
#include "support/TableLock.h"

#include <libpq-fe.h>

// Opens a session of its own and leaves a transaction open on it, so the table lock lasts as long
// as the connection. Each failure path stores the error and then calls Release, which the
// destructor may call again without harm.
TableLock::TableLock(const std::string& host, const std::string& port, const std::string& user,
                     const std::string& password, const std::string& database,
                     const std::string& table) {
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                database.c_str(), nullptr};
  conn_ = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(conn_) != CONNECTION_OK) {
    error_ = PQerrorMessage(conn_);
    Release();
    return;
  }
  // BEGIN keeps the lock past the end of this call. The table name goes in as given, so a name
  // that needs quoting must arrive quoted.
  PGresult* result = PQexec(conn_, ("BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE").c_str());
  if (PQresultStatus(result) != PGRES_COMMAND_OK) {
    error_ = PQresultErrorMessage(result);
    PQclear(result);
    Release();
    return;
  }
  PQclear(result);
}

TableLock::~TableLock() { Release(); }

void TableLock::Release() {
  if (conn_ == nullptr) return;
  // Closing the session ends its transaction and frees the lock.
  PQfinish(conn_);
  conn_ = nullptr;
}
