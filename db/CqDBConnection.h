// CqDBConnection: the one door to a database: statements, procedures, a result walked row by row, one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ResultCodes.h"

class CqDBConnection {
 public:
  // Kinds of a value read with GetValue.
  static constexpr int kKindText = 0;
  static constexpr int kKindNumber = 1;    // exact numeric (decimal, numeric)
  static constexpr int kKindLongText = 2;  // the unbounded text type

  // Native error numbers that the last error code holds; a backend maps its own errors onto them.
  static constexpr int32_t kErrOther = -1;           // an error without a number of its own
  static constexpr int32_t kErrNoAnswer = 11;        // the server did not answer or the link broke
  static constexpr int32_t kErrTimeout = -911;       // connect, lock or statement time-out
  static constexpr int32_t kErrSyntax = 170;         // syntax error
  static constexpr int32_t kErrNoColumn = 207;       // no such column
  static constexpr int32_t kErrNullValue = 515;      // null into a column that requires a value
  static constexpr int32_t kErrConstraint = 547;     // integrity constraint (foreign key, check)
  static constexpr int32_t kErrDeadlock = 1205;      // chosen as a deadlock victim
  static constexpr int32_t kErrDuplicateKey = 2627;  // duplicate key
  static constexpr int32_t kErrBadValue = 8114;      // a text that is no valid value of its type
  static constexpr int32_t kErrOverflow = 8115;      // numeric overflow
  static constexpr int32_t kErrTooLong = 8152;       // value too long for its column
  static constexpr int32_t kErrRaised = 50000;       // first number of errors raised by the database's own code

  // Size of the buffer that GetFieldName fills (names of at most 259 bytes).
  static constexpr int kFieldNameSize = 260;

  CqDBConnection() = default;
  CqDBConnection(const CqDBConnection&) = delete;
  CqDBConnection& operator=(const CqDBConnection&) = delete;

  // A backend's destructor closes as Close does and releases what it holds.
  virtual ~CqDBConnection() = default;

  // Connects to database on server as user with password (the port comes from SetPort), trying
  // up to 5 times with 1-second pauses while the server does not answer or times out. The
  // command time-out (seconds; negative = the server's default) becomes the current and the
  // open-time time-out. 0; kDbOpenBusy after the retries; kDbOpenFailed for any other failure
  // (one attempt); kMissingArgument for a null text (no attempt). The password is never
  // written anywhere.
  [[nodiscard]] virtual Result Open(const char* user, const char* password, const char* server,
                                    const char* database, int commandTimeout) = 0;
  // Closes the result, rolls back a transaction that this connection began and disconnects:
  // 0, or kDbCloseFailed when the result could not be closed (the link is closed anyway).
  virtual Result Close() = 0;
  // True while connected.
  virtual bool IsOpen() const = 0;
  // True while the current result holds rows to walk (a statement that returns rows).
  virtual bool IsResultOpen() const = 0;
  // Runs one statement after closing the current result; its rows, if any, become the current
  // result. A statement that does not begin with "select " or "SELECT ", or that holds
  // " with(updlock) ", first begins a transaction (unless one is open or noTransaction is
  // set). param and the non-null longTexts (count entries) are bound, in that order, as the
  // parameters $1, $2, ... that the statement names; a "?" is no parameter (it stays for the
  // operators that are written with it). reserved is not used. 0; kMissingArgument for a null
  // statement; kDbNotConnected; kDbBeginFailed; kDbTextConversion; kDbNoRow when an UPDATE or
  // DELETE (seven-character lower- or upper-case prefix) hits nothing; or the code that the
  // last error code maps to (kDbSyntax ... kDbError). A failed statement leaves an open
  // transaction open and usable; only that statement's work is undone.
  [[nodiscard]] virtual Result Execute(const char* sql, const char* param, int reserved,
                                       const char* const* longTexts, int count) = 0;
  // Runs the database function or procedure name with the values as its arguments in order;
  // names (ended by a null entry) name them for the trace, integerFlags marks integer
  // arguments. Begins no transaction. 0; kMissingArgument for a null or malformed name or no
  // connection; kDbError for every database failure.
  [[nodiscard]] virtual Result ExecuteProcedure(const char* name, const char* const* names,
                                                const char* const* values,
                                                const int* integerFlags) = 0;
  // Number of fields of the current result: 0 when no result is open.
  [[nodiscard]] virtual int GetFieldCount() = 0;
  // Copies the name of field index (from 0) into buffer (kFieldNameSize bytes): 0, or
  // kDbFieldFailed when no result is open or there is no such field.
  [[nodiscard]] virtual Result GetFieldName(char* buffer, int index) = 0;
  // The current row's value of the field called name (exact name first, else the first
  // ASCII-case-insensitive match) as a new text that the caller owns; empty for a null value.
  // 0; kDbNoSuchField; kDbNotConnected; kDbNoRow at the end of the result; kDbFetchFailed when
  // there is no result with rows or the result broke off; kNoMemory.
  [[nodiscard]] virtual Result GetValueByName(std::unique_ptr<char[]>& value,
                                              const char* name) = 0;
  // As GetValueByName for field index (from 0); kind, when not null, receives kKindNumber,
  // kKindLongText or kKindText (for a null value only kKindNumber or kKindText).
  [[nodiscard]] virtual Result GetValue(std::unique_ptr<char[]>& value, int index, int* kind) = 0;
  // Moves to the next row: 0, or kDbFetchFailed (no result, already at the end, or the server
  // failed while sending; the error is captured and GetValue then answers kDbFetchFailed).
  virtual Result MoveNext() = 0;
  // True at the end of the current result and when no result is open; false when the result
  // broke off with an error.
  virtual bool IsEOF() const = 0;
  // Closes the current result, reading and dropping rows not yet read: 0, or
  // kDbCloseResultFailed.
  virtual Result CloseResult() = 0;
  // Commits the transaction that this connection began (nothing when there is none or
  // noTransaction is set): 0; kDbNotConnected; kDbCommitFailed (also when the server ended
  // the transaction by rolling it back).
  [[nodiscard]] virtual Result Commit() = 0;
  // Rolls back the transaction that this connection began (nothing when there is none or
  // noTransaction is set); code is not used. 0, or kDbRollbackFailed with the transaction
  // still marked open.
  virtual Result Rollback(int code) = 0;

  // Code of the last captured failure: a native number above, 0 before any failure.
  virtual int32_t GetLastErrorCode() const;
  // Message of the last captured failure (at most 255 bytes, UTF-8); owned by the connection.
  virtual const char* GetLastErrorMessage() const;
  // The command time-out in seconds (negative: the server's default).
  virtual int GetCommandTimeout() const;
  // Sets the command time-out for the following statements.
  virtual void SetCommandTimeout(int seconds);
  // Sets the command time-out back to the value given to the last Open.
  virtual void ResetCommandTimeout();
  // Rows hit by the last UPDATE or DELETE run through Execute (0 for every other statement).
  virtual int GetAffectedRows() const;
  // False when noTransaction is set.
  virtual bool UsesTransactions() const;

  // Trace file for timing lines; null or empty turns tracing off.
  void SetTraceFile(const char* path);
  // Port for the next Open; null or empty means the client library's default.
  void SetPort(const char* port);

  // True while a transaction that this connection began is open.
  bool inTransaction = false;
  // When set the connection begins, commits and rolls back nothing.
  bool noTransaction = false;

 protected:
  // The result code for a failed statement whose last error code is code.
  static Result ResultForError(int32_t code);
  // Sets the last error code and message (cut to 255 bytes at a character boundary).
  void SetLastError(int32_t code, const char* message);
  bool IsTracing() const { return !traceFile_.empty(); }
  // Makes the trace file the current log target and writes one formatted line to it.
  void TraceLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes "elapsed "text"" to the trace file, and first to the ".warn" file beside it when
  // elapsed is 100 ms or more.
  void TraceStatement(int64_t elapsed, const char* text);

  int32_t lastErrorCode_ = 0;
  std::string lastErrorMessage_;
  const int openAttempts_ = 5;
  const int waitSeconds_ = 1;
  std::string traceFile_;
  int commandTimeout_ = -1;
  int affectedRows_ = 0;
  int openCommandTimeout_ = -1;
  std::string port_;
};
