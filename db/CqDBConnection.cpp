// CqDBConnection: the operations shared by every backend - error state, time-out, tracing.
#include "db/CqDBConnection.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/LxString.h"
#include "foundation/LxUtil.h"

namespace {

// Bytes of the longest message that the last error message keeps.
constexpr size_t kMessageMax = 255;
// Statements that take this long or longer are also written to the ".warn" file.
constexpr int64_t kSlowStatementMillis = 100;

}  // namespace

int32_t CqDBConnection::GetLastErrorCode() const { return lastErrorCode_; }

const char* CqDBConnection::GetLastErrorMessage() const { return lastErrorMessage_.c_str(); }

int CqDBConnection::GetCommandTimeout() const { return commandTimeout_; }

void CqDBConnection::SetCommandTimeout(int seconds) { commandTimeout_ = seconds; }

// Before the first Open the stored value is -1, the server's default.
void CqDBConnection::ResetCommandTimeout() { commandTimeout_ = openCommandTimeout_; }

int CqDBConnection::GetAffectedRows() const { return affectedRows_; }

bool CqDBConnection::UsesTransactions() const { return !noTransaction; }

void CqDBConnection::SetTraceFile(const char* path) { traceFile_ = path ? path : ""; }

void CqDBConnection::SetPort(const char* port) { port_ = port ? port : ""; }

Result CqDBConnection::ResultForError(int32_t code) {
  switch (code) {
    case kErrSyntax: return rc::kDbSyntax;
    case kErrTimeout: return rc::kDbBusy;
    case kErrNullValue: return rc::kDbRequiredValue;
    case kErrConstraint: return rc::kDbIntegrity;
    case kErrDeadlock: return rc::kDbDeadlock;
    case kErrDuplicateKey: return rc::kDbDuplicateKey;
    case kErrOverflow: return rc::kDbNumericOverflow;
    case kErrTooLong: return rc::kDbValueTooLong;
    // Numbers from 50000 up count as integrity failures; the rest, such as kErrNoColumn (207) or
    // kErrNoAnswer (11), have no result code of their own and become kDbError.
    default: return code >= kErrRaised ? rc::kDbIntegrity : rc::kDbError;
  }
}

void CqDBConnection::SetLastError(int32_t code, const char* message) {
  lastErrorCode_ = code;
  lastErrorMessage_ = message ? message : "";
  if (lastErrorMessage_.size() <= kMessageMax) return;
  size_t end = 0;
  while (end < kMessageMax) {
    // A length that is not positive counts as one byte, so the loop advances on malformed text
    // too. With 254 ASCII bytes before a 3-byte character, 254 + 3 exceeds 255 and the cut falls
    // at 254.
    const int n = Utf8SequenceLength(static_cast<unsigned char>(lastErrorMessage_[end]));
    const size_t step = n > 0 ? static_cast<size_t>(n) : 1;
    if (end + step > kMessageMax) break;
    end += step;
  }
  lastErrorMessage_.resize(end);
}

void CqDBConnection::TraceLine(const char* format, ...) {
  char line[8192];
  va_list args;
  va_start(args, format);
  // vsnprintf keeps at most 8191 bytes of the line and its terminator.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogSetTarget(traceFile_.c_str(), nullptr);
  // Printing through "%s" keeps a percent sign in a traced statement from being taken for a
  // conversion.
  LogPrintf("%s", line);
}

void CqDBConnection::TraceStatement(int64_t elapsed, const char* text) {
  // 99 ms goes to the trace file alone, 100 ms to both files. The ".warn" line comes first because
  // TraceLine then makes the trace file the log target again.
  if (elapsed >= kSlowStatementMillis) {
    LogSetTarget((traceFile_ + ".warn").c_str(), nullptr);
    LogPrintf("%lld \"%s\"\n", static_cast<long long>(elapsed), text);
  }
  TraceLine("%lld \"%s\"\n", static_cast<long long>(elapsed), text);
}
