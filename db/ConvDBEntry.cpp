// ConvDBEntry: INSERT and UPDATE statements built from records, with bound values.
#include "db/ConvDBEntry.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/LxString.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when text is a plain numeric literal: an optional sign, digits with at most one
// decimal point, and an optional exponent. Only such a text is written into a statement.
bool IsNumericLiteral(const char* text) {
  // Digits on either side of the point are enough: "5.", ".5" and "-1.5e3" pass, while "", "+",
  // "." and "1e" do not.
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  for (; IsDigit(*p); ++p) digits = true;
  if (*p == '.')
    for (++p; IsDigit(*p); ++p) digits = true;
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
  }
  // Text left over after the number, even a trailing blank, makes it no literal, so AddValue binds
  // it instead.
  return *p == '\0';
}

}  // namespace

ConvDBEntry::ConvDBEntry(ConvReporter* app, CqDBConnection* conn, const ConvSettingsReader* settings)
    : ConvDB(app, conn), settings_(settings) {}

ConvDBEntry::~ConvDBEntry() = default;

Result ConvDBEntry::WriteRecord(const char* table, const ConvDBRecord& record) {
  if (!conn) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  Result r = rc::kOk;
  std::vector<const char*> values;
  try {
    // Set before AddColumns so that failures reported while the columns are added already carry
    // the table name. A null table gives an empty prefix here and is turned away by AddColumns
    // before the name is used in a statement.
    prefix = table ? table : "";
    r = AddColumns(table, record);
    if (r != rc::kOk) {
      ARC_REPORT(app, r, nullptr, false, nullptr);
      return r;
    }
    if (updateMode) {
      statement = "UPDATE " + std::string(table) + " SET " + setList +
                  " WHERE SID_CORPORATE=" + std::to_string(settings_ ? settings_->CompanyNumber() : 0);
      if (!extraWhere.empty()) statement += " AND " + extraWhere;
    } else {
      statement = "INSERT INTO " + std::string(table) + " (" + columnList + ") VALUES (" +
                  valueList + ")";
    }
    // The pointers are taken only once boundValues is complete: a later push_back could reallocate
    // the vector and leave c_str() pointers dangling. It must also stay unchanged until Execute
    // returns.
    values.reserve(boundValues.size());
    for (const BoundValue& bound : boundValues)
      values.push_back(bound.borrowed ? bound.borrowed : bound.copy.c_str());
  } catch (const std::bad_alloc&) {
    ARC_REPORT(app, rc::kNoMemory, nullptr, false, nullptr);
    return rc::kNoMemory;
  }
  r = Execute(statement.c_str(), values.data(), static_cast<int>(values.size()));
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvDBEntry::FilterColumn(const ConvDBColumn&) { return rc::kOk; }

Result ConvDBEntry::AddValue(const char* name, const char* value, int kind) {
  if (!name || !value) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  // Checked before the lists are touched, so a refused long text leaves columns, values and
  // parameter numbers in step.
  if (kind == CqDBConnection::kKindLongText && longTextCount == kMaxLongTexts) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, "[text count=%d]", longTextCount);
    return rc::kMissingArgument;
  }
  try {
    if (!columnList.empty()) {
      columnList += ',';
      valueList += ',';
    }
    columnList += name;
    if (kind == CqDBConnection::kKindNumber && (!*value || IsNumericLiteral(value))) {
      valueList += *value ? value : "NULL";
    } else {
      // Any other value goes to the server as a parameter, in its column's type, untouched.
      valueList += '$' + std::to_string(boundValues.size() + 1);
      if (kind == CqDBConnection::kKindLongText) {
        boundValues.push_back(BoundValue{value, std::string()});
        ++longTextCount;
      } else {
        boundValues.push_back(BoundValue{nullptr, value});
      }
    }
    // In update mode the two lists hold one column at a time and are emptied after it, so no comma
    // gets into the next assignment. Parameter numbers run on because they come from boundValues:
    // text A, number B with value 5 and text C give "A=$1,B=5,C=$2".
    if (updateMode) {
      if (!setList.empty()) setList += ',';
      setList += columnList + "=" + valueList;
      columnList.clear();
      valueList.clear();
    }
    TakeKeyValue(name, value);
  } catch (const std::bad_alloc&) {
    ARC_REPORT(app, rc::kNoMemory, nullptr, false, "[errno=%d] [size=%d]", errno,
               static_cast<int>(strlen(value) + 1));
    return rc::kNoMemory;
  }
  return rc::kOk;
}

// In an UPDATE the omitted column keeps its stored value, whereas an empty number passed to
// AddValue is written as NULL.
Result ConvDBEntry::AddNull(const char* name, int) {
  if (name) TakeKeyValue(name, nullptr);
  return rc::kOk;
}

// Changes only keys already in keyMap and never adds one; names that differ only in case are all
// set.
void ConvDBEntry::TakeKeyValue(const char* name, const char* value) {
  for (auto& [key, keyValue] : keyMap)
    if (EqualsIgnoringAsciiCase(key.c_str(), name)) keyValue = value ? value : "";
}

void ConvDBEntry::TakeKeyValues(const ConvDBRecord& record) {
  for (const ConvDBColumn& column : record) TakeKeyValue(column.name.c_str(), column.value.get());
}

void ConvDBEntry::Reset() {
  statement.clear();
  columnList.clear();
  valueList.clear();
  setList.clear();
  extraWhere.clear();
  boundValues.clear();
  longTextCount = 0;
}

// Pieces are joined with no separator, so a caller adding a second condition must supply its own "
// AND ".
void ConvDBEntry::AddWhere(const char* text) {
  if (text) extraWhere += text;
}

// Set this before columns are added, since AddValue and WriteRecord both read it; Reset leaves it
// as it is.
void ConvDBEntry::SetUpdateMode(bool on) { updateMode = on; }

Result ConvDBEntry::AddColumns(const char* table, const ConvDBRecord& record) {
  if (!table) {
    ARC_REPORT(app, rc::kMissingArgument, nullptr, false, nullptr);
    return rc::kMissingArgument;
  }
  // Clearing comes before the hook so that columns and conditions added in BeforeColumns survive;
  // keyMap is not cleared.
  Reset();
  Result r = BeforeColumns();
  for (auto column = record.begin(); r == rc::kOk && column != record.end(); ++column) {
    r = FilterColumn(*column);
    if (r == rc::kOk)
      r = column->value ? AddValue(column->name.c_str(), column->value.get(), column->kind)
                        : AddNull(column->name.c_str(), column->kind);
  }
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvDBEntry::BeforeColumns() { return rc::kOk; }
