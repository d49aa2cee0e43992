// CqDBConnection_PQ: libpq backend - connects with keyword arrays, binds parameters, streams
// rows in single-row mode and maps SQLSTATEs onto the native error numbers.
#include "db/CqDBConnection_PQ.h"

#include <libpq-fe.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "foundation/LxString.h"
#include "foundation/LxUtil.h"
#include "platform/SocketWait.h"

namespace {

// Built-in type identifiers of the server (fixed in every PostgreSQL release).
constexpr Oid kTextOid = 25;
constexpr Oid kInt4Oid = 23;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kNumericOid = 1700;

// The server's statement time-out is not known (a rollback may have undone a change).
constexpr int kTimeoutUnknown = -2;
// The server's statement time-out is its configured default.
constexpr int kTimeoutDefault = -1;

// The locking hint of the other database's dialect; it marks a statement that must run in a
// transaction and becomes FOR UPDATE here.
constexpr char kUpdateLockHint[] = " with(updlock) ";
// 15 bytes: both blanks belong to the hint, the terminator does not.
constexpr size_t kUpdateLockHintLength = sizeof kUpdateLockHint - 1;

constexpr char kServerSource[] = "PostgreSQL";
constexpr char kClientSource[] = "libpq";

struct StateNumber {
  const char* sqlstate;
  int32_t code;
};

// SQLSTATEs with a native number of their own; other states of class 08 (connection
// exception) are the server not answering, everything else has kErrOther.
constexpr StateNumber kStateNumbers[] = {
    {"23505", CqDBConnection::kErrDuplicateKey}, {"23502", CqDBConnection::kErrNullValue},
    {"23503", CqDBConnection::kErrConstraint},   {"23514", CqDBConnection::kErrConstraint},
    {"23000", CqDBConnection::kErrConstraint},   {"23001", CqDBConnection::kErrConstraint},
    {"23P01", CqDBConnection::kErrConstraint},   {"40P01", CqDBConnection::kErrDeadlock},
    {"42601", CqDBConnection::kErrSyntax},       {"42703", CqDBConnection::kErrNoColumn},
    {"22001", CqDBConnection::kErrTooLong},      {"22003", CqDBConnection::kErrOverflow},
    {"22P02", CqDBConnection::kErrBadValue},     {"57014", CqDBConnection::kErrTimeout},
    {"55P03", CqDBConnection::kErrTimeout},      {"P0001", CqDBConnection::kErrRaised},
    {"57P01", CqDBConnection::kErrNoAnswer},     {"57P02", CqDBConnection::kErrNoAnswer},
    {"57P03", CqDBConnection::kErrNoAnswer},
};

int32_t NativeForState(const std::string& sqlstate) {
  for (const StateNumber& entry : kStateNumbers)
    if (sqlstate == entry.sqlstate) return entry.code;
  // 08006 becomes kErrNoAnswer, which Open retries; 08P01, a protocol violation, stays kErrOther
  // and ends the attempts.
  if (sqlstate.compare(0, 2, "08") == 0 && sqlstate != "08P01") return CqDBConnection::kErrNoAnswer;
  return CqDBConnection::kErrOther;
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name is treated as one identifier.
bool IsIdentifierStart(char c) {
  return IsAsciiAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || IsAsciiDigit(c) || c == '$'; }

// True when the statement's first word is SELECT in any case.
bool BeginsWithSelectWord(const char* sql) {
  while (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n') ++sql;
  static const char kWord[] = "select";
  for (size_t i = 0; i < sizeof kWord - 1; ++i)
    if (AsciiLower(sql[i]) != kWord[i]) return false;
  // The word must end here: "select*" passes, "selection" does not.
  return !IsIdentifierChar(sql[sizeof kWord - 1]);
}

// Length of the dollar-quote tag ("$$" or "$name$") that starts at p, or 0.
size_t DollarTagLength(const char* p) {
  // The caller has checked that *p is '$'. "$body$" gives 6; "$1" gives 0 because a tag cannot
  // start with a digit, so parameters are not taken for quotes.
  if (p[1] == '$') return 2;
  if (!IsIdentifierStart(p[1])) return 0;
  size_t n = 2;
  while (IsIdentifierChar(p[n]) && p[n] != '$') ++n;
  return p[n] == '$' ? n + 1 : 0;
}

// Copies a quoted run that starts at *p (quote character q) to out and moves *p past it; a
// doubled quote stays inside, and with backslashEscapes a backslash keeps the next byte.
void CopyQuoted(const char*& p, std::string& out, char q, bool backslashEscapes) {
  out += *p++;
  while (*p) {
    // The test of p[1] keeps a backslash at the very end of the text from moving p past the
    // terminator.
    if (backslashEscapes && *p == '\\' && p[1]) {
      out.append(p, 2);
      p += 2;
    } else if (*p == q) {
      out += *p++;
      // After a closing quote a second one means a doubled quote: in 'it''s' the run goes on and
      // ends at the last quote. An unterminated run is copied to the end of the text.
      if (*p != q) return;
      out += *p++;
    } else {
      out += *p++;
    }
  }
}

// The statement as the server takes it. Outside literals, quoted names and comments,
// " with(updlock) " is dropped; a SELECT that held it is given FOR UPDATE at its end (on a line
// of its own, after any comment). Bound values stand as $1, $2, ... in the statement itself,
// so that a "?" (the jsonb operators) stays what it is.
std::string PrepareStatement(const char* sql) {
  std::string out;
  out.reserve(strlen(sql) + 16);
  bool lockHint = false;
  const char* p = sql;
  while (*p) {
    // A '$' right after an identifier character belongs to that name, so a$b$ opens no dollar
    // quote.
    const bool afterIdentifier = !out.empty() && IsIdentifierChar(out.back());
    if (*p == '\'') {
      const size_t n = out.size();
      // Only a lone e or E before the quote marks an escape literal: E'a\'b' is one run, while in
      // like'x\' the e ends a longer word and the backslash is an ordinary character.
      const bool escapes = n > 0 && AsciiLower(out[n - 1]) == 'e' &&
                           !(n > 1 && IsIdentifierChar(out[n - 2]));
      CopyQuoted(p, out, '\'', escapes);
    } else if (*p == '"') {
      CopyQuoted(p, out, '"', false);
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') out += *p++;
    } else if (p[0] == '/' && p[1] == '*') {  // block comments nest
      int depth = 0;
      do {
        if (p[0] == '/' && p[1] == '*') {
          ++depth;
          out.append(p, 2);
          p += 2;
        } else if (p[0] == '*' && p[1] == '/') {
          --depth;
          out.append(p, 2);
          p += 2;
        } else {
          out += *p++;
        }
      } while (*p && depth > 0);
    } else if (*p == '$' && !afterIdentifier && DollarTagLength(p) > 0) {
      const std::string tag(p, DollarTagLength(p));
      // The search starts behind the opening tag so that the tag does not match itself. Without a
      // closing tag the rest of the text is copied as it is.
      const char* end = strstr(p + tag.size(), tag.c_str());
      const size_t length = end ? static_cast<size_t>(end - p) + tag.size() : strlen(p);
      out.append(p, length);
      p += length;
    } else if (strncmp(p, kUpdateLockHint, kUpdateLockHintLength) == 0) {
      // One blank stands in for the hint's two, so "from t with(updlock) where" becomes "from t
      // where" and the words stay apart.
      out += ' ';
      p += kUpdateLockHintLength;
      lockHint = true;
    } else {
      out += *p++;
    }
  }
  // Other statements just lose the hint, since FOR UPDATE belongs to SELECT alone.
  if (lockHint && BeginsWithSelectWord(sql)) {
    // The clause goes in before trailing semicolons and blanks: "select a from t ;" becomes
    // "select a from t", a line break and "FOR UPDATE ;". The line break keeps a closing "--"
    // comment from swallowing it.
    size_t end = out.size();
    while (end > 0 && (out[end - 1] == ';' || out[end - 1] == ' ' || out[end - 1] == '\t' ||
                       out[end - 1] == '\r' || out[end - 1] == '\n'))
      --end;
    out.insert(end, "\nFOR UPDATE");
  }
  return out;
}

// A procedure name the statement can hold as it is: identifiers joined by single dots.
bool IsPlainName(const char* name) {
  // An empty name fails here because the terminator starts no identifier. ExecuteProcedure puts
  // the name into the statement text, so "a.b" passes while "a..b", "a." and anything with blanks,
  // quotes or parentheses is refused.
  if (!IsIdentifierStart(*name)) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') {
      if (!IsIdentifierStart(p[1])) return false;
    } else if (!IsIdentifierChar(*p)) {
      return false;
    }
  }
  return true;
}

// libpq's multi-line message as one line without trailing blanks.
std::string OneLine(const char* message) {
  // Each break turns into one blank and the text is not shortened inside; RecordConnectionError
  // relies on that blank when it looks for " LOCATION:  ".
  std::string text = message ? message : "";
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The SQLSTATE inside a verbose libpq message ("SEVERITY:  XXXXX: text"), or "".
std::string SqlStateInMessage(const std::string& message) {
  // Every ":  " is tried, as other text may come before the severity. In "FATAL:  28P01: text" the
  // match is at 5, the state starts at 8 and the colon at 13 confirms it.
  for (size_t at = message.find(":  "); at != std::string::npos; at = message.find(":  ", at + 1)) {
    const size_t start = at + 3;
    if (start + 5 >= message.size() || message[start + 5] != ':') continue;
    bool isState = true;
    for (size_t i = start; i < start + 5; ++i)
      isState = isState && (IsAsciiDigit(message[i]) || (message[i] >= 'A' && message[i] <= 'Z'));
    if (isState) return message.substr(start, 5);
  }
  return "";
}

// The list ends with a null entry. The comparison is case-sensitive, so "Select " matches neither
// "select " nor "SELECT ".
bool StartsWithAny(const char* text, const char* const* prefixes) {
  for (; *prefixes; ++prefixes)
    if (strncmp(text, *prefixes, strlen(*prefixes)) == 0) return true;
  return false;
}

// Takes the place of libpq's default processor, which prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

CqDBConnection_PQ::~CqDBConnection_PQ() {
  // An object that holds nothing skips Close and so traces no "DB close". During destruction the
  // call runs this class's own Close, even if a further class derives from it.
  if (conn_ || state_ != ResultState::None) Close();
}

Result CqDBConnection_PQ::Open(const char* user, const char* password, const char* server,
                               const char* database, int commandTimeout) {
  // A null text returns before anything changes, so an existing connection and its time-outs stay
  // as they are.
  if (!user || !password || !server || !database) return rc::kMissingArgument;
  const int64_t start = IsTracing() ? NowMillis() : 0;
  commandTimeout_ = commandTimeout;
  openCommandTimeout_ = commandTimeout;
  // With 5 attempts of at most about one second of polling each and 4 pauses of one second, a
  // silent server costs about 9 seconds.
  for (int attempt = 0; attempt < openAttempts_; ++attempt) {
    // Drops the previous connection or what a failed attempt left behind; ConnectOnce does not
    // free conn_ when it fails.
    Disconnect();
    if (ConnectOnce(user, password, server, database)) {
      if (IsTracing()) TraceLine("%d \"DB open\"\n", static_cast<int>(NowMillis() - start));
      return rc::kOk;
    }
    // Only a missing answer or a time-out may pass by itself; a refused login or an unknown
    // database ends the loop at once.
    if (lastErrorCode_ != kErrNoAnswer && lastErrorCode_ != kErrTimeout) break;
    if (attempt + 1 < openAttempts_) std::this_thread::sleep_for(std::chrono::seconds(waitSeconds_));
  }
  Disconnect();
  if (IsTracing()) TraceLine("%d \"DB open error\"\n", static_cast<int>(NowMillis() - start));
  // Disconnect leaves the last error alone, so the code of the final attempt still decides the
  // result.
  return lastErrorCode_ == kErrNoAnswer || lastErrorCode_ == kErrTimeout ? rc::kDbOpenBusy
                                                                          : rc::kDbOpenFailed;
}

bool CqDBConnection_PQ::ConnectOnce(const char* user, const char* password, const char* server,
                                    const char* database) {
  // The two arrays run in parallel and end at the same index. libpq ignores a keyword with a null
  // value, so an empty port_ falls back to its default.
  const char* const keywords[] = {"host",   "port",     "user", "password",
                                  "dbname", "client_encoding", nullptr};
  const char* const values[] = {server,   port_.empty() ? nullptr : port_.c_str(),
                                user,     password,
                                database, "UTF8",
                                nullptr};
  // The final 0 turns off the expansion of dbname, so a database name that contains "=" is not
  // read as a connection string. The start call returns early and the polling below completes the
  // login within our own deadline.
  conn_ = PQconnectStartParams(keywords, values, 0);
  if (!conn_) {
    CaptureClient(kErrOther, "out of memory");
    return false;
  }
  if (PQstatus(conn_) == CONNECTION_BAD) {  // unusable values: trying again would not help
    RecordConnectionError(kErrOther);
    WriteErrorDump();
    return false;
  }
  // The verbose form carries the SQLSTATE of an error that the server sends while connecting.
  PQsetErrorVerbosity(conn_, PQERRORS_VERBOSE);
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(waitSeconds_);
  // libpq asks that the first wait be for writing, as if PQconnectPoll had just returned that
  // state.
  PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
  while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
    // The time left is worked out afresh on each turn, so all steps of the login share one
    // deadline. Once it is used up, ready becomes 0 without a wait and the attempt ends as a
    // time-out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready = left > 0 ? platform::WaitSocket(PQsocket(conn_),
                                                      polled == PGRES_POLLING_WRITING,
                                                      static_cast<int>(left))
                               : 0;
    if (ready == 0) {
      CaptureClient(kErrTimeout, "timeout expired while connecting");
      return false;
    }
    if (ready < 0) {
      CaptureClient(kErrNoAnswer, "waiting for the server failed");
      return false;
    }
    polled = PQconnectPoll(conn_);
  }
  if (polled == PGRES_POLLING_FAILED) {
    // No SQLSTATE: the server never answered, unless it had already asked for the password
    // (then the client itself gave up on the login).
    RecordConnectionError(PQconnectionUsedPassword(conn_) ? kErrOther : kErrNoAnswer);
    WriteErrorDump();
    return false;
  }
  // The verbose form serves only the login; later errors are put together from their fields in
  // RecordResultError.
  PQsetErrorVerbosity(conn_, PQERRORS_DEFAULT);
  // A new session starts with the configured default, so ApplyStatementTimeout has a true value to
  // compare with.
  serverTimeout_ = kTimeoutDefault;
  return true;
}

void CqDBConnection_PQ::Disconnect() {
  // PQclear accepts null, so this works in each state and also before the first connection.
  PQclear(row_);
  row_ = nullptr;
  state_ = ResultState::None;
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  // The server ends an open transaction, with its savepoints, when the link closes; the flags
  // follow.
  inTransaction = false;
  inStatementSavepoint_ = false;
  serverTimeout_ = kTimeoutDefault;
}

Result CqDBConnection_PQ::Close() {
  const int64_t start = IsTracing() ? NowMillis() : 0;
  // The result goes first: its unread rows must be taken off the link before ROLLBACK can run. The
  // outcome is kept because the disconnect happens in either case.
  const bool resultClosed = CloseResult() == rc::kOk;
  // A failed rollback is ignored here, since the disconnect ends the transaction as well.
  if (IsOpen()) (void)Rollback(0);
  Disconnect();
  if (!resultClosed) {
    if (IsTracing()) TraceLine("%d \"DB close error\"\n", static_cast<int>(NowMillis() - start));
    return rc::kDbCloseFailed;
  }
  if (IsTracing()) TraceLine("%d \"DB close\"\n", static_cast<int>(NowMillis() - start));
  return rc::kOk;
}

bool CqDBConnection_PQ::IsOpen() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

bool CqDBConnection_PQ::IsResultOpen() const {
  // In these three states row_ holds a result, so field names and counts can be read even at the
  // end or after a break. NoRows is left out because row_ is null there.
  return state_ == ResultState::Rows || state_ == ResultState::End ||
         state_ == ResultState::Broken;
}

Result CqDBConnection_PQ::BeginTransaction() {
  if (inTransaction || noTransaction) return rc::kOk;
  if (IsTracing()) TraceLine("TranBegin\n");
  if (!RunInternal("BEGIN")) {
    WriteErrorDump();
    return rc::kDbBeginFailed;
  }
  // Set only after the server has confirmed BEGIN, so a failed start leaves nothing for Commit or
  // Rollback to do.
  inTransaction = true;
  return rc::kOk;
}

Result CqDBConnection_PQ::Commit() {
  if (!conn_) return rc::kDbNotConnected;
  if (!inTransaction || noTransaction) return rc::kOk;
  if (IsTracing()) TraceLine("commit\n");
  // Reads the remaining rows and settles the statement's savepoint before COMMIT is sent. The walk
  // cannot go on afterwards; a result already at its end is kept.
  if (state_ == ResultState::Rows) (void)CloseResult();
  PGresult* result = PQexec(conn_, "COMMIT");
  const bool done = result && PQresultStatus(result) == PGRES_COMMAND_OK;
  // A transaction that had failed is rolled back by COMMIT, which the server still reports
  // as done; nothing was committed.
  const bool rolledBack = done && strcmp(PQcmdStatus(result), "ROLLBACK") == 0;
  if (!done) {
    RecordResultError(result);
    WriteErrorDump();
  }
  PQclear(result);
  // inTransaction stays true here, so a later Rollback or Close still sends ROLLBACK.
  if (!done) return rc::kDbCommitFailed;
  inTransaction = false;
  if (rolledBack) {
    // A rollback also undoes a SET made inside the transaction. The unknown value (-2) equals no
    // wanted value, so the next statement sends its time-out again.
    serverTimeout_ = kTimeoutUnknown;
    CaptureClient(kErrOther, "the transaction had failed and was rolled back instead of committed");
    return rc::kDbCommitFailed;
  }
  return rc::kOk;
}

Result CqDBConnection_PQ::Rollback(int) {
  if (!inTransaction || noTransaction) return rc::kOk;
  if (IsTracing()) TraceLine("rollback\n");
  // As in Commit, unread rows and the statement's savepoint are dealt with before the transaction
  // ends.
  if (state_ == ResultState::Rows) (void)CloseResult();
  if (!RunInternal("ROLLBACK")) {
    WriteErrorDump();
    return rc::kDbRollbackFailed;
  }
  inTransaction = false;
  serverTimeout_ = kTimeoutUnknown;
  return rc::kOk;
}

// For the class's own commands: it leaves row_ and state_ untouched and records an error without
// dumping it, which is left to the callers. A null result, as when memory runs out, counts as a
// fatal error.
bool CqDBConnection_PQ::RunInternal(const char* sql) {
  PGresult* result = PQexec(conn_, sql);
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  const bool done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!done) RecordResultError(result);
  PQclear(result);
  return done;
}

bool CqDBConnection_PQ::ApplyStatementTimeout(int timeoutSeconds) {
  // Seconds become milliseconds without overflow: 30 gives 30000, and anything above 2147483 gives
  // INT_MAX. A negative value means RESET; 0 is sent as 0, which turns the server's limit off.
  const int wanted = timeoutSeconds < 0 ? kTimeoutDefault
                     : timeoutSeconds > INT_MAX / 1000 ? INT_MAX
                                                       : timeoutSeconds * 1000;
  // Saves a round trip when the session already has this value.
  if (wanted == serverTimeout_) return true;
  const std::string sql = wanted == kTimeoutDefault
                              ? std::string("RESET statement_timeout")
                              : "SET statement_timeout = " + std::to_string(wanted);
  if (!RunInternal(sql.c_str())) return false;
  // Noted only once the server has accepted it. The command runs before RunStatement sets its
  // savepoint, so undoing a failed statement does not undo the time-out.
  serverTimeout_ = wanted;
  return true;
}

Result CqDBConnection_PQ::Execute(const char* sql, const char* param, int,
                                  const char* const* longTexts, int count) {
  static const char* const kSelectPrefixes[] = {"select ", "SELECT ", nullptr};
  static const char* const kCountedPrefixes[] = {"update ", "UPDATE ", "delete ", "DELETE ",
                                                 nullptr};
  affectedRows_ = 0;
  if (!sql) return rc::kMissingArgument;
  if (!conn_) return rc::kDbNotConnected;
  const int64_t start = IsTracing() ? NowMillis() : 0;
  (void)CloseResult();
  // The raw text is tested because PrepareStatement removes the hint. A locking SELECT needs a
  // transaction since row locks last only until it ends.
  if (!StartsWithAny(sql, kSelectPrefixes) || strstr(sql, kUpdateLockHint)) {
    const Result begun = BeginTransaction();
    if (begun != rc::kOk) return begun;
  }
  // A transaction begun just above stays open when this check or the one below fails.
  if (!IsValidUtf8(sql)) return rc::kDbTextConversion;
  std::vector<const char*> values;
  if (param) values.push_back(param);
  for (int i = 0; longTexts && i < count; ++i) {
    // Null entries are skipped and take no number: a param with longTexts {a, null, b} binds param
    // as $1, a as $2 and b as $3. The vector holds only pointers, so the caller's texts must
    // outlive the call.
    if (!longTexts[i]) continue;
    if (!IsValidUtf8(longTexts[i])) return rc::kDbTextConversion;
    values.push_back(longTexts[i]);
  }
  // If the time-out cannot be set the statement is not sent, and the error of the SET command is
  // the one reported.
  const bool done = ApplyStatementTimeout(commandTimeout_) &&
                    RunStatement(PrepareStatement(sql), values, {});
  const long long elapsed = IsTracing() ? NowMillis() - start : 0;
  if (!done) {
    if (IsTracing()) {
      TraceLine("%lld \"%s\"\n", elapsed, sql);
      if (param && *param) TraceLine("param=[%s]\n", param);
    }
    WriteErrorDump();
    const Result code = ResultForError(lastErrorCode_);
    // Only failures without a specific result code are logged with their SQL; a duplicate key or a
    // deadlock is told apart by the returned code.
    if (code == rc::kDbError)
      LogPrintf("DB access:sql[%s]sts[%d]err[%s]\n", sql, lastErrorCode_, lastErrorMessage_.c_str());
    return code;
  }
  if (IsTracing()) {
    TraceStatement(elapsed, sql);
    if (param && *param) TraceLine("param=[%s]\n", param);
  }
  if (StartsWithAny(sql, kCountedPrefixes)) {
    // commandRows_ was filled by NextResult from the server's command tag. A count of 0 returns
    // kDbNoRow although the statement itself succeeded, and the transaction stays open.
    affectedRows_ = commandRows_;
    if (affectedRows_ == 0) return rc::kDbNoRow;
  }
  return rc::kOk;
}

Result CqDBConnection_PQ::ExecuteProcedure(const char* name, const char* const* names,
                                           const char* const* values,
                                           const int* integerFlags) {
  if (!name || !conn_ || !IsPlainName(name)) return rc::kMissingArgument;
  const int64_t start = IsTracing() ? NowMillis() : 0;
  (void)CloseResult();
  std::vector<const char*> arguments;
  std::vector<Oid> types;
  std::string list;
  // names alone sets the number of arguments, so values and integerFlags must reach as far when
  // given. Two names build the list "$1, $2"; without values each argument is null.
  for (int i = 0; names && names[i]; ++i) {
    arguments.push_back(values ? values[i] : nullptr);
    // Type 0 leaves it to the server to infer the type from the routine's signature.
    types.push_back(integerFlags && integerFlags[i] ? kInt4Oid : 0);
    list += (i ? ", $" : "$") + std::to_string(i + 1);
  }
  // Unlike in Execute, a time-out of 0 means the server's default here, not "no limit".
  bool done = ApplyStatementTimeout(commandTimeout_ > 0 ? commandTimeout_ : -1);
  if (done) {
    // Procedures are run with CALL, functions (and names that do not resolve to one
    // routine) as a row source.
    const char* const lookupValues[] = {name};
    // to_regproc gives null for a name that is unknown or overloaded; the lookup then returns no
    // row and the call takes the SELECT form.
    PGresult* kind = PQexecParams(
        conn_, "SELECT p.prokind FROM pg_catalog.pg_proc p WHERE p.oid = pg_catalog.to_regproc($1)",
        1, nullptr, lookupValues, nullptr, nullptr, 0);
    done = kind && PQresultStatus(kind) == PGRES_TUPLES_OK;
    if (!done) RecordResultError(kind);
    const bool procedure = done && PQntuples(kind) == 1 && strcmp(PQgetvalue(kind, 0, 0), "p") == 0;
    PQclear(kind);
    if (done) {
      // The name is part of the text, which is why IsPlainName must have passed; the argument
      // values travel separately as parameters.
      const std::string statement =
          (procedure ? "CALL " : "SELECT * FROM ") + std::string(name) + "(" + list + ")";
      done = RunStatement(statement, arguments, types);
    }
  }
  const long long elapsed = IsTracing() ? NowMillis() - start : 0;
  if (IsTracing()) {
    if (done)
      TraceStatement(elapsed, name);
    else
      TraceLine("%lld \"%s\"\n", elapsed, name);
    // Traces each argument's name and integer flag; the values themselves are not written.
    for (int i = 0; names && names[i]; ++i)
      TraceLine("[%s]=[%d]\n", names[i], integerFlags ? integerFlags[i] : 0);
  }
  if (done) return rc::kOk;
  WriteErrorDump();
  LogPrintf("DB access:sql[%s]sts[%d]err[%s]\n", name, lastErrorCode_, lastErrorMessage_.c_str());
  // Callers get one code for every database failure; the cause remains in the last error.
  return rc::kDbError;
}

// Sends one statement and reads up to its first result, which settles state_. On success with rows
// the statement is still running, and MoveNext or CloseResult brings it to its end.
bool CqDBConnection_PQ::RunStatement(const std::string& text,
                                     const std::vector<const char*>& values,
                                     const std::vector<Oid>& types) {
  commandRows_ = 0;
  statementFailed_ = false;
  // Inside a transaction a failed statement undoes only its own work, and the transaction
  // goes on, as the callers expect of the database.
  if (PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
    // The link's own state is asked, not inTransaction, so a transaction started by SQL text gets
    // a savepoint too. It must be in place before the statement is sent.
    if (!RunInternal("SAVEPOINT arc_statement")) return false;
    inStatementSavepoint_ = true;
  }
  // Without parameters the simple protocol is used, which accepts several statements in one text;
  // with parameters the server accepts only one.
  const int sent =
      values.empty() && types.empty()
          ? PQsendQuery(conn_, text.c_str())
          : PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()),
                              types.empty() ? nullptr : types.data(), values.data(), nullptr,
                              nullptr, 0);
  if (!sent) {
    RecordResultError(nullptr);
    // Nothing reached the server, but the savepoint is already set and has to be removed.
    EndStatement(true);
    return false;
  }
  // libpq accepts this only between sending the query and the first PQgetResult. Without it the
  // whole result would be held in memory.
  PQsetSingleRowMode(conn_);
  PGresult* result = NextResult();
  // Null means that the command finished without a result set; NextResult has already taken its
  // row count.
  if (!result) {
    state_ = ResultState::NoRows;
    return EndStatement(false);
  }
  switch (PQresultStatus(result)) {
    case PGRES_SINGLE_TUPLE:
      row_ = result;
      // The savepoint stays in place while rows arrive, because the statement can still fail
      // midway.
      state_ = ResultState::Rows;
      return true;
    case PGRES_TUPLES_OK:
      // In single-row mode this status as the first result means zero rows. It is kept for its
      // field descriptions, so GetFieldCount and GetFieldName work on an empty result.
      row_ = result;
      state_ = ResultState::End;
      // The text may hold further statements; an error in one of them fails the whole call, and
      // the empty result is dropped.
      if (FinishStatement()) return true;
      PQclear(row_);
      row_ = nullptr;
      state_ = ResultState::None;
      return false;
    case PGRES_EMPTY_QUERY:
      // No statement at all (an empty or comment-only SQL file) is no query that ran: the
      // caller must not take it for one that found nothing.
      PQclear(result);
      CaptureClient(kErrOther, "the SQL text holds no statement");
      // Makes FinishStatement roll back to the savepoint and keep this error as the last one.
      statementFailed_ = true;
      FinishStatement();
      return false;
    default:
      // The error is read before the result that holds it is freed. The flag then keeps later
      // results from replacing it.
      RecordResultError(result);
      PQclear(result);
      statementFailed_ = true;
      FinishStatement();
      return false;
  }
}

// Returns the next result that carries rows or an error, owned by the caller, or null when the
// command is complete. Everything else is handled and freed here.
PGresult* CqDBConnection_PQ::NextResult() {
  for (;;) {
    PGresult* result = PQgetResult(conn_);
    if (!result) return nullptr;
    switch (PQresultStatus(result)) {
      case PGRES_COMMAND_OK:
        // With several statements in one text the last count stands. A command without a count has
        // an empty text, which atoi turns into 0.
        commandRows_ = atoi(PQcmdTuples(result));
        break;
      case PGRES_COPY_IN:  // nothing to send: the server ends the copy with an error
        PQputCopyEnd(conn_, "copying from the client is not supported");
        break;
      case PGRES_COPY_OUT: {
        // The copied data is read and dropped, as the link accepts no new command before the copy
        // has ended.
        char* buffer = nullptr;
        while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
        break;
      }
      default:
        return result;
    }
    PQclear(result);
  }
}

bool CqDBConnection_PQ::FinishStatement() {
  // libpq requires reading until null before the next command can be sent. Rows still under way
  // are freed unseen, and only the first error is recorded.
  while (PGresult* result = NextResult()) {
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && !statementFailed_) {
      RecordResultError(result);
      statementFailed_ = true;
    }
    PQclear(result);
  }
  const bool failed = statementFailed_;
  // EndStatement stands on the left so that the savepoint is settled after a failure too.
  return EndStatement(failed) && !failed;
}

bool CqDBConnection_PQ::EndStatement(bool failed) {
  if (!inStatementSavepoint_) return true;
  // Cleared before the commands below, so a second call for the same statement does nothing.
  inStatementSavepoint_ = false;
  if (!failed) return RunInternal("RELEASE SAVEPOINT arc_statement");
  // Keep the statement's own error as the last error; only a failing rollback replaces it.
  const int32_t code = lastErrorCode_;
  // The rollback below can record an error of its own, so all three parts are copied first.
  const std::string message = lastErrorMessage_;
  const std::string sqlstate = lastSqlState_;
  // ROLLBACK TO leaves the savepoint itself in place; the RELEASE removes it, or one more would
  // remain after each failed statement.
  if (!RunInternal("ROLLBACK TO SAVEPOINT arc_statement; RELEASE SAVEPOINT arc_statement"))
    return false;
  SetLastError(code, message.c_str());
  lastSqlState_ = sqlstate;
  return true;
}

int CqDBConnection_PQ::GetFieldCount() {
  return IsResultOpen() ? PQnfields(row_) : 0;
}

Result CqDBConnection_PQ::GetFieldName(char* buffer, int index) {
  if (!buffer || !IsResultOpen()) return rc::kDbFieldFailed;
  // This check also keeps PQfname from returning null, which the copy below could not take.
  if (index < 0 || index >= PQnfields(row_)) {
    CaptureClient(kErrOther, "no field at that index");
    return rc::kDbFieldFailed;
  }
  // Runs for every column of every row: a plain bounded copy.
  const char* name = PQfname(row_, index);
  // A name of 260 bytes or more is cut to 259, which leaves room for the terminator.
  const size_t length = strnlen(name, kFieldNameSize - 1);
  memcpy(buffer, name, length);
  buffer[length] = '\0';
  return rc::kOk;
}

int CqDBConnection_PQ::FindField(const char* name) const {
  if (!name) return -1;
  const int count = PQnfields(row_);
  // Two passes let an exact match win over an earlier inexact one: with fields "ID" and "id", the
  // name "id" finds index 1, while "Id" finds index 0.
  for (int i = 0; i < count; ++i)
    if (strcmp(PQfname(row_, i), name) == 0) return i;
  for (int i = 0; i < count; ++i)
    if (EqualsIgnoringAsciiCase(PQfname(row_, i), name)) return i;
  return -1;
}

Result CqDBConnection_PQ::GetValueByName(std::unique_ptr<char[]>& value, const char* name) {
  // Index -1 passes both cases on to GetValue: an open result answers kDbNoSuchField, and without
  // one the state checks answer first.
  return GetValue(value, IsResultOpen() ? FindField(name) : -1, nullptr);
}

Result CqDBConnection_PQ::GetValue(std::unique_ptr<char[]>& value, int index, int* kind) {
  // Emptied first, so no error path leaves the caller with the value of an earlier field.
  value.reset();
  if (state_ == ResultState::None) return rc::kDbFetchFailed;
  if (state_ == ResultState::NoRows) {
    CaptureClient(kErrOther, "the statement returned no rows");
    return rc::kDbFetchFailed;
  }
  // Tested only after None and NoRows have returned, as row_ is null in those states.
  if (index < 0 || index >= PQnfields(row_)) return rc::kDbNoSuchField;
  if (!IsOpen()) return rc::kDbNotConnected;
  // At the end row_ has fields but no row, so this must return before row 0 is read below.
  if (state_ == ResultState::End) return rc::kDbNoRow;
  if (state_ == ResultState::Broken) return rc::kDbFetchFailed;  // captured by MoveNext
  const Oid type = PQftype(row_, index);
  const bool number = type == kNumericOid;
  // text, and varchar without a length, are the unbounded text types.
  const bool longText = type == kTextOid || (type == kVarcharOid && PQfmod(row_, index) < 0);
  // A null value succeeds with value left empty, whereas an empty text yields an array that holds
  // just the terminator.
  if (PQgetisnull(row_, 0, index)) {
    if (kind) *kind = number ? kKindNumber : kKindText;
    return rc::kOk;
  }
  const size_t length = static_cast<size_t>(PQgetlength(row_, 0, index));
  value.reset(new (std::nothrow) char[length + 1]);
  if (!value) return rc::kNoMemory;
  // libpq ends each text value with a zero byte that PQgetlength does not count; length + 1 copies
  // it along.
  memcpy(value.get(), PQgetvalue(row_, 0, index), length + 1);
  if (kind) *kind = number ? kKindNumber : longText ? kKindLongText : kKindText;
  return rc::kOk;
}

// Waits for the next result and replaces row_ only once it has arrived. After a break the old row_
// remains, so the field names can still be read.
Result CqDBConnection_PQ::MoveNext() {
  if (state_ != ResultState::Rows) {
    CaptureClient(kErrOther, state_ == ResultState::End ? "the result is at its end"
                                                        : "no result with rows is open");
    return rc::kDbFetchFailed;
  }
  PGresult* result = NextResult();
  // No further result counts as a normal end of the rows.
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_TUPLES_OK;
  if (status == PGRES_SINGLE_TUPLE) {
    PQclear(row_);
    row_ = result;
    return rc::kOk;
  }
  if (status == PGRES_TUPLES_OK) {
    if (result) {  // the last piece of the rows, with their field descriptions
      PQclear(row_);
      row_ = result;
    }
    state_ = ResultState::End;
    // The rows are complete, but the statement succeeds only if the results after them and the
    // release of the savepoint do too; otherwise the state falls to Broken below.
    if (FinishStatement()) return rc::kOk;
  } else {
    RecordResultError(result);
    PQclear(result);
    statementFailed_ = true;
    FinishStatement();
  }
  // Broken is not an end: IsEOF stays false, so ConvDBRead::Fetch, which ignores this return
  // value, goes on to GetValue, gets kDbFetchFailed and reports it. A result that broke off is
  // thus not taken for a complete one.
  state_ = ResultState::Broken;
  WriteErrorDump();
  return rc::kDbFetchFailed;
}

bool CqDBConnection_PQ::IsEOF() const {
  return state_ != ResultState::Rows && state_ != ResultState::Broken;
}

Result CqDBConnection_PQ::CloseResult() {
  if (state_ == ResultState::None) return rc::kOk;
  // Only in the Rows state is the statement still running; the other states were reached after it
  // had finished. Closing early reads all remaining rows, so it takes longer the more are left.
  const bool finished = state_ != ResultState::Rows || FinishStatement();
  PQclear(row_);
  row_ = nullptr;
  // The result counts as closed even when the statement failed at its end, so a second call
  // returns 0.
  state_ = ResultState::None;
  if (finished) return rc::kOk;
  WriteErrorDump();
  return rc::kDbCloseResultFailed;
}

void CqDBConnection_PQ::RecordResultError(const PGresult* result) {
  const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (!sqlstate || !*sqlstate) {  // raised inside libpq: the link broke or the call was refused
    const char* message = result ? PQresultErrorMessage(result) : "";
    // Without a result, or with one that has no text, the message comes from the connection.
    if (!*message && conn_) message = PQerrorMessage(conn_);
    lastSqlState_.clear();
    // Only a broken link counts as no answer; a refused call on a working link is kErrOther.
    SetLastError(conn_ && PQstatus(conn_) == CONNECTION_BAD ? kErrNoAnswer : kErrOther,
                 OneLine(message).c_str());
    return;
  }
  // Gives texts such as "[23505] message (detail)". SetLastError may cut the end, so the state
  // stands in front.
  std::string message = "[" + std::string(sqlstate) + "] ";
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  message += primary ? primary : "";
  if (detail) message += std::string(" (") + detail + ")";
  lastSqlState_ = sqlstate;
  SetLastError(NativeForState(lastSqlState_), OneLine(message.c_str()).c_str());
}

void CqDBConnection_PQ::RecordConnectionError(int32_t codeWithoutState) {
  std::string message = OneLine(conn_ ? PQerrorMessage(conn_) : "");
  // Read before the text is cut for the message. If no state is found, the code chosen by the
  // caller applies.
  lastSqlState_ = SqlStateInMessage(message);
  // The verbose form names the server's source line: of no use to whoever reads the message.
  const size_t location = message.find(" LOCATION:  ");
  if (location != std::string::npos) message.resize(location);
  SetLastError(lastSqlState_.empty() ? codeWithoutState : NativeForState(lastSqlState_),
               message.c_str());
}

// For failures noticed on this side. Clearing the state selects the client form of the dump, which
// is written at once, unlike in the Record methods.
void CqDBConnection_PQ::CaptureClient(int32_t code, const char* message) {
  lastSqlState_.clear();
  SetLastError(code, message);
  WriteErrorDump();
}

void CqDBConnection_PQ::WriteErrorDump() const {
  static const char kRule[] = "******************************";
  // A SQLSTATE means that the server raised the error; without one the client form follows.
  if (!lastSqlState_.empty()) {
    LogPrintf("%s[%d]\n", kRule, 0);
    LogPrintf("Error      [%d]\n", lastErrorCode_);
    LogPrintf("Description[%s]\n", lastErrorMessage_.c_str());
    LogPrintf("Source     [%s]\n", kServerSource);
    LogPrintf("SQL State  [%s]\n", lastSqlState_.c_str());
    LogPrintf("NativeError[%d]\n", lastErrorCode_);
    LogPrintf("%s\n", kRule);
    return;
  }
  LogPrintf("%s\n", kRule);
  // The cast to 32 bits keeps a negative code at eight digits where long has 64 bits: -911 prints
  // as fffffc71, 11 as 0000000b.
  LogPrintf("Error      [%08lx]\n", static_cast<unsigned long>(static_cast<uint32_t>(lastErrorCode_)));
  LogPrintf("Message    [%s]\n", lastErrorMessage_.c_str());
  LogPrintf("Source     [%s]\n", kClientSource);
  LogPrintf("Description[%s]\n", "");
  LogPrintf("%s\n", kRule);
}
