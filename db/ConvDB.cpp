// ConvDB: statements with the continue-or-stop decision, and the database error messages.
#include "db/ConvDB.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/LxSjis.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"

namespace {

// Codes of failures that concern one record only, so that the run may go on; compared with
// both the result code and the connection's last error code.
constexpr Result kContinuableCodes[] = {
    rc::kDbNoRow,         rc::kDbDuplicateKey,    rc::kDbValueTooLong,
    rc::kDbIntegrity,     rc::kDbRequiredValue,   rc::kDbNumericOverflow,
    rc::kDbBadCharacter,  CqDBConnection::kErrBadValue,
};

// Pairs a result code with its message, which stays in code page 932 until ReportDbError converts
// it through Utf8Text.
struct ErrorClass {
  Result code;
  const char* text;  // code page 932
};

// A text here does not make a code continuable: kDbBusy is listed, yet is absent from
// kContinuableCodes.
constexpr ErrorClass kErrorClasses[] = {
    {rc::kDbBusy, kTextBusyError},
    {rc::kDbIntegrity, kTextConstraintError},
    {rc::kDbDuplicateKey, kTextDuplicateError},
    {rc::kDbNoSuchField, kTextNoSuchFieldError},
    {rc::kDbValueTooLong, kTextBufferOverflowError},
    {rc::kDbBadValue, kTextInvalidValueError},
    {rc::kDbRequiredValue, kTextRequiredError},
    {rc::kDbNumericOverflow, kTextTooManyDigitsError},
    {rc::kDbNoRow, kTextNoSuchRecordError},
    {rc::kDbBadCharacter, kTextBadCharacterError},
};

// Size of a message filled from a format before the prefix and keys are put in front.
constexpr size_t kMessageSize = 8000;

// A UTF-8 copy of a code page 932 text that frees itself; "" when it cannot be made.
class Utf8Text {
 public:
  explicit Utf8Text(const char* sjis) : text_(SjisToUtf8(sjis)) {}
  ~Utf8Text() { free(text_); }
  // Copies are barred because two objects would free the same buffer.
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  const char* Text() const { return text_ ? text_ : ""; }

 private:
  char* text_;
};

}  // namespace

const ConvDBColumn* FindColumn(const ConvDBRecord& record, const char* name) {
  // Searches from the back, so the last of several columns with the same name wins; the result
  // points into record and must not outlive it.
  for (auto column = record.rbegin(); column != record.rend(); ++column)
    if (EqualsIgnoringAsciiCase(column->name.c_str(), name)) return &*column;
  return nullptr;
}

ConvDB::ConvDB(ConvReporter* app, CqDBConnection* conn) : app(app), conn(conn) {}

ConvDB::~ConvDB() = default;

// Reports a failure before returning, then tells the caller whether to go on: kDbDuplicateKey
// comes back as kWarning, but unchanged when stopOnError is set.
Result ConvDB::Execute(const char* sql, const char* const* longTexts, int count) {
  if (!sql || !conn) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  const Result r = conn->Execute(sql, nullptr, 0, longTexts, count);
  if (r == rc::kOk) return rc::kOk;
  ReportDbError(r, __FILE__, __LINE__, sql);
  return IsContinuable(r) ? rc::kWarning : r;
}

bool ConvDB::IsContinuable(Result code) {
  if (stopOnError) return false;
  const int32_t last = conn ? conn->GetLastErrorCode() : 0;
  // Either code is enough: a general result still continues when the connection's last error is a
  // listed one.
  for (Result continuable : kContinuableCodes)
    if (code == continuable || last == continuable) return true;
  // A missing column is tolerated only until the main run has started; without an app that cannot
  // be known, so the answer is to stop.
  return app && !app->MainRunStarted() && last == CqDBConnection::kErrNoColumn;
}

void ConvDB::ReportMsg(Result code, const char* source, int line, bool toMainLog,
                       const char* format, ...) {
  std::string keys;
  AppendKeys(keys);
  va_list values;
  va_start(values, format);
  ReportKeyed(keys, code, source, line, toMainLog, format, values);
  va_end(values);
}

// Reports twice: first the SQL with the connection's raw error, kept out of the main log, then a
// readable line for the main log. With prefix "P" and key ID=5, that line starts "P [ID=5] ",
// followed by the class text and the continued or stopped text.
void ConvDB::ReportDbError(Result code, const char* source, int line, const char* sql) {
  if (!conn || !app) return;
  const int32_t last = conn->GetLastErrorCode();
  const char* message = conn->GetLastErrorMessage();
  app->Report(rc::kDbStop, sql, source, line, false, "%d:%s", last, message);

  const char* errorClass = nullptr;
  for (const ErrorClass& entry : kErrorClasses)
    if (entry.code == code) errorClass = entry.text;
  // Stays empty for a listed code, whose text suffices; otherwise it carries the numbers and
  // message, cut to 511 bytes.
  char detail[512] = "";
  if (!errorClass) {
    errorClass = kTextDatabaseError;
    snprintf(detail, sizeof detail, "(err[%d] status[%d] msg[%s])", code, last, message);
  }
  std::string keys;
  AppendKeys(keys);
  // Execute asks the same question afterwards, so the logged outcome matches its return value only
  // while stopOnError and the last error stay unchanged.
  const bool goOn = IsContinuable(code);
  const Utf8Text classText(errorClass);
  const Utf8Text suffix(goOn ? kTextErrorContinued : kTextErrorStopped);
  app->Report(goOn ? rc::kWarning : rc::kDbStop, nullptr, source, line, true, "%s%s %s%s%s",
              prefix.c_str(), keys.c_str(), classText.Text(), suffix.Text(), detail);
}

// Unlike ReportMsg, takes only the key names from keyMap and their values from record.
void ConvDB::ReportRecordMsg(const ConvDBRecord& record, Result code, const char* source,
                             int line, bool toMainLog, const char* format, ...) {
  std::string keys;
  AppendRecordKeys(record, keys);
  va_list values;
  va_start(values, format);
  ReportKeyed(keys, code, source, line, toMainLog, format, values);
  va_end(values);
}

void ConvDB::AppendKeys(std::string& text) const {
  for (const auto& [name, value] : keyMap) {
    text += " [";
    text += name;
    text += '=';
    text += value;
    text += ']';
  }
}

void ConvDB::AppendRecordKeys(const ConvDBRecord& record, std::string& text) const {
  for (const auto& key : keyMap) {
    const ConvDBColumn* column = FindColumn(record, key.first.c_str());
    text += " [";
    text += key.first;
    text += '=';
    // A missing column or null value leaves the key visible but empty, as in " [ID=]".
    if (column && column->value) text += column->value.get();
    text += ']';
  }
}

// Only format is converted to UTF-8; string arguments are inserted as they are, so callers must
// pass them in UTF-8 already. A null format reports just the prefix and keys.
void ConvDB::ReportKeyed(const std::string& keys, Result code, const char* source, int line,
                         bool toMainLog, const char* format, va_list values) {
  if (!app) return;
  char message[kMessageSize] = "";
  if (format) {
    const Utf8Text utf8Format(format);
    vsnprintf(message, sizeof message, utf8Format.Text(), values);
  }
  // The finished message goes in as an argument, so a percent sign within it is not read as a
  // format again.
  app->Report(code, nullptr, source, line, toMainLog, "%s%s %s", prefix.c_str(), keys.c_str(),
              message);
}
