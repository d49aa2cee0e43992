// ConvDB: the entries' statements on a connection, whether a failed one lets the run go on, and its error messages.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ConvReporter.h"
#include "db/CqDBConnection.h"
#include "foundation/ResultCodes.h"


// One column of a record: its name, its value (null for a database null value) and its kind
// as the connection reports it (CqDBConnection::kKindText, kKindNumber or kKindLongText).
struct ConvDBColumn {
  std::string name;
  std::unique_ptr<char[]> value;
  int kind = CqDBConnection::kKindText;
};

// A record: the columns of one row, in result order.
using ConvDBRecord = std::vector<ConvDBColumn>;

// The last column of record whose name equals name without regard to ASCII case, or null.
const ConvDBColumn* FindColumn(const ConvDBRecord& record, const char* name);

class ConvDB {
 public:
  // A helper that reports through app and runs its statements on conn; neither is owned and
  // either may be null (no reports without app; every statement fails without conn).
  ConvDB(ConvReporter* app, CqDBConnection* conn);
  ConvDB(const ConvDB&) = delete;
  ConvDB& operator=(const ConvDB&) = delete;
  virtual ~ConvDB();

  // Runs sql on the connection with the longTexts (count entries) bound to its parameters
  // $1, $2, ...
  // 0; 1 when it failed in a way that lets the run go on; kMissingArgument for a null sql or
  // no connection; otherwise the connection's code. Every failure is reported (ReportDbError).
  [[nodiscard]] virtual Result Execute(const char* sql, const char* const* longTexts, int count);
  // True when a statement that failed with code lets the run go on: never with stopOnError;
  // a missing row, duplicate key, value too long, integrity or required-value failure,
  // numeric overflow, bad character or bad value (code or the connection's last error code);
  // an unknown column only before the context's main run has started.
  virtual bool IsContinuable(Result code);
  // Reports code through the context with the message prefix + keys + " " + format filled
  // with the values (format in code page 932, the message cut at 7,999 bytes).
  virtual void ReportMsg(Result code, const char* source, int line, bool toMainLog,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));
  // Reports a failed statement: kDbStop with the connection's last error code and message
  // and sql as detail (trace log), then the main-log line naming prefix, keys, the error
  // class and whether the run went on (code 1) or stopped (kDbStop). Nothing without a
  // connection.
  virtual void ReportDbError(Result code, const char* source, int line, const char* sql);
  // As ReportMsg with the key values taken from record.
  virtual void ReportRecordMsg(const ConvDBRecord& record, Result code, const char* source,
                               int line, bool toMainLog, const char* format, ...)
      __attribute__((format(printf, 7, 8)));
  // Appends " [name=value]" for each key of keyMap in key order.
  virtual void AppendKeys(std::string& text) const;
  // Appends " [name=value]" for each key of keyMap in key order, the value being that of the
  // record's column of that name (ASCII case ignored; nothing when missing or null).
  virtual void AppendRecordKeys(const ConvDBRecord& record, std::string& text) const;

  ConvReporter* app;                          // reports and MainRunStarted
  CqDBConnection* conn;                       // the connection statements run on
  bool stopOnError = false;                   // no failure counts as continuable
  std::string prefix;                         // put in front of every message
  std::map<std::string, std::string> keyMap;  // key columns shown in messages, with values

 private:
  // ReportMsg and ReportRecordMsg after the keys are made.
  void ReportKeyed(const std::string& keys, Result code, const char* source, int line,
                   bool toMainLog, const char* format, va_list values);
};
