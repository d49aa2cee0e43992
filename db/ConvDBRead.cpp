// ConvDBRead: queries and the row-by-row record reading.
#include "db/ConvDBRead.h"

#include <new>
#include <string>
#include <utility>

#include "foundation/LxTexts.h"

ConvDBRead::ConvDBRead(ConvReporter* app, CqDBConnection* conn) : ConvDB(app, conn) {}

ConvDBRead::~ConvDBRead() = default;

void ConvDBRead::ClearRecord() { record.clear(); }

Result ConvDBRead::QueryTable(const char* table) {
  if (!conn || !table) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  return Query(("select * from " + std::string(table)).c_str());
}

Result ConvDBRead::Query(const char* sql) {
  if (!conn) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  const Result r = Execute(sql, nullptr, 0);
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvDBRead::Fetch() {
  ClearRecord();
  if (!conn || !conn->IsOpen()) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  if (conn->IsEOF()) return 0;
  const int count = conn->GetFieldCount();
  if (count < 0) {
    ARC_REPORT(app, count, nullptr, false, nullptr);
    return count;
  }
  if (count == 0) {
    (void)conn->MoveNext();
    return 1;
  }
  // Every way out of the loop but the last column leaves the record empty, so a caller never
  // takes part of a row for a row.
  for (int i = 0; i < count; ++i) {
    char name[CqDBConnection::kFieldNameSize];
    Result r = conn->GetFieldName(name, i);
    std::unique_ptr<char[]> value;
    int kind = CqDBConnection::kKindText;
    if (r == rc::kOk) r = conn->GetValue(value, i, &kind);
    if (r == rc::kOk) {
      try {
        record.push_back(ConvDBColumn{name, std::move(value), kind});
        continue;
      } catch (const std::bad_alloc&) {
        r = rc::kNoMemory;
      }
    }
    ClearRecord();
    if (r == rc::kDbNotConnected || !conn->IsOpen()) r = rc::kMissingArgument;
    if (r == rc::kDbNoRow || (r == rc::kDbFieldFailed && conn->IsEOF())) return 0;
    // A row that cannot be read ends the entry: the server's reason goes to the main log.
    ARC_REPORT(app, r, nullptr, true, kTextRowReadFailed, conn->GetLastErrorCode(),
               conn->GetLastErrorMessage());
    return r;
  }
  (void)conn->MoveNext();
  return 1;
}
