// CqDBConnection_PQ: the database connection on PostgreSQL through libpq, rows streamed one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/CqDBConnection.h"

struct pg_conn;
struct pg_result;

class CqDBConnection_PQ : public CqDBConnection {
 public:
  CqDBConnection_PQ() = default;
  // Closes as Close does.
  ~CqDBConnection_PQ() override;

  // The operations of CqDBConnection, each with the codes given there.
  [[nodiscard]] Result Open(const char* user, const char* password, const char* server,
                            const char* database, int commandTimeout) override;
  Result Close() override;
  bool IsOpen() const override;
  bool IsResultOpen() const override;
  [[nodiscard]] Result Execute(const char* sql, const char* param, int reserved,
                               const char* const* longTexts, int count) override;
  [[nodiscard]] Result ExecuteProcedure(const char* name, const char* const* names,
                                        const char* const* values,
                                        const int* integerFlags) override;
  [[nodiscard]] int GetFieldCount() override;
  [[nodiscard]] Result GetFieldName(char* buffer, int index) override;
  [[nodiscard]] Result GetValueByName(std::unique_ptr<char[]>& value, const char* name) override;
  [[nodiscard]] Result GetValue(std::unique_ptr<char[]>& value, int index, int* kind) override;
  Result MoveNext() override;
  bool IsEOF() const override;
  Result CloseResult() override;
  [[nodiscard]] Result Commit() override;
  Result Rollback(int code) override;

 private:
  // What the current result is.
  enum class ResultState {
    None,     // no statement result
    NoRows,   // the statement returned no rows
    Rows,     // row_ is the current row
    End,      // all rows read; row_ keeps the field descriptions
    Broken,   // the server failed while sending rows; row_ keeps the last row read
  };

  // One attempt to connect within the wait seconds; on failure captures the error and
  // returns false.
  bool ConnectOnce(const char* user, const char* password, const char* server,
                   const char* database);
  // Frees the connection and the result; the server ends any transaction of it.
  void Disconnect();
  Result BeginTransaction();
  // Runs a statement of the connection's own (transaction control, settings): true, or
  // false with the error recorded.
  bool RunInternal(const char* sql);
  // Brings the server's statement time-out in line with timeoutSeconds (negative: the
  // server's default; 0: no limit): true, or false with the error recorded.
  bool ApplyStatementTimeout(int timeoutSeconds);
  // Sends text with its parameters in single-row mode and reads up to the first row or the
  // end; rows become the current result. true, or false with the error recorded - also for a
  // text that holds no statement (inside a transaction the statement's own work is undone and
  // the transaction goes on).
  bool RunStatement(const std::string& text, const std::vector<const char*>& values,
                    const std::vector<unsigned int>& types);
  // The next result that holds rows, an error or the answer to an empty statement; command
  // results on the way are counted in commandRows_. Null when the statement has no more
  // results.
  pg_result* NextResult();
  // Reads and drops the statement's remaining results and ends its savepoint: true, or false
  // when the statement failed (the first error recorded).
  bool FinishStatement();
  // Ends the statement's savepoint: released after success, rolled back to after a failure.
  bool EndStatement(bool failed);
  // Index of field name in the current result (exact name first, then ignoring ASCII case), or -1.
  int FindField(const char* name) const;

  // Error capture: the Record functions fill the last error code, message and SQLSTATE;
  // WriteErrorDump writes the dump lines to the current log target.
  void RecordResultError(const pg_result* result);
  void RecordConnectionError(int32_t codeWithoutState);
  void CaptureClient(int32_t code, const char* message);
  void WriteErrorDump() const;

  pg_conn* conn_ = nullptr;
  pg_result* row_ = nullptr;
  ResultState state_ = ResultState::None;
  // Statements inside a transaction run under this savepoint until their result is read.
  bool inStatementSavepoint_ = false;
  // A result of the running statement failed.
  bool statementFailed_ = false;
  // Rows hit by the last command of the running statement.
  int commandRows_ = 0;
  // SQLSTATE of the last captured failure; empty when the server sent none.
  std::string lastSqlState_;
  // The statement time-out in force on the server, in milliseconds; -1 the server's default,
  // -2 not known.
  int serverTimeout_ = -1;
};
