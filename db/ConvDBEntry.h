// ConvDBEntry: a record written as an INSERT or UPDATE statement whose values are bound, so that no value can change it.
#pragma once

#include <string>
#include <vector>

#include "db/ConvDB.h"
#include "db/ConvSettingsReader.h"

class ConvDBEntry : public ConvDB {
 public:
  // Most long-text values that one statement may hold.
  static constexpr int kMaxLongTexts = 8;

  // A writer that reports through app, writes on conn and takes the company number of an
  // update from settings (none owned, each may be null: company 0 without settings).
  ConvDBEntry(ConvReporter* app, CqDBConnection* conn, const ConvSettingsReader* settings);
  ~ConvDBEntry() override;

  // Writes record to table: "INSERT INTO table (columns) VALUES (values)", or in update mode
  // "UPDATE table SET assignments WHERE SID_CORPORATE=<the settings' cid, 0 without
  // settings>" followed by " AND " and the extra condition when there is one. Makes table the
  // message prefix. 0; 1 when it failed but the run may go on; kMissingArgument without a
  // connection; AddColumns's code; or the statement's code. Every failure is reported.
  [[nodiscard]] virtual Result WriteRecord(const char* table, const ConvDBRecord& record);
  // Hook called for each column before it is added: 0 here; another code ends AddColumns.
  [[nodiscard]] virtual Result FilterColumn(const ConvDBColumn& column);
  // Adds column name with value of kind to the statement and sets the value of the keys of
  // that name (ASCII case ignored). A number is written as it is when it is a plain numeric
  // literal, as NULL when empty, and bound otherwise; a text or long text is bound to the
  // next parameter $n, a long text without a copy (it must outlive WriteRecord). 0; kMissingArgument
  // for a null name or value or a long text beyond kMaxLongTexts (nothing added); kNoMemory.
  // Failures are reported.
  [[nodiscard]] virtual Result AddValue(const char* name, const char* value, int kind);
  // Leaves the column out of the statement and empties the keys of that name: 0.
  virtual Result AddNull(const char* name, int kind);
  // Empties the statement, the column, value and assignment lists, the extra condition and
  // the bound values.
  virtual void Reset();
  // Appends text (nothing for null) to the extra condition of an UPDATE. Reset runs at the
  // start of every WriteRecord, so a subclass adds it from BeforeColumns or FilterColumn. The
  // text is the caller's own SQL; it must not name a parameter $n of its own.
  virtual void AddWhere(const char* text);
  // Builds UPDATE statements when on, INSERT statements when off.
  virtual void SetUpdateMode(bool on);
  // Reset, BeforeColumns, then FilterColumn and AddValue (AddNull for a null value) for each
  // column of record in order: 0, or the first non-zero code (reported); kMissingArgument for
  // a null table.
  [[nodiscard]] virtual Result AddColumns(const char* table, const ConvDBRecord& record);
  // Hook called by AddColumns after Reset: 0 here; another code ends AddColumns.
  [[nodiscard]] virtual Result BeforeColumns();
  // Sets the keys from the columns of record as AddColumns does, building no statement: for
  // handlers that take the key values of a row and write nothing.
  void TakeKeyValues(const ConvDBRecord& record);

 protected:
  // A value bound to a parameter: a text of the caller's (long texts) or a copy.
  struct BoundValue {
    const char* borrowed;
    std::string copy;
  };

  std::string statement;   // the statement last built
  std::string columnList;  // column names joined by "," (INSERT)
  std::string valueList;   // value expressions joined by "," (INSERT)
  std::string setList;     // assignments joined by "," (UPDATE)
  std::string extraWhere;  // extra condition of an UPDATE
  std::vector<BoundValue> boundValues;  // the values of $1, $2, ..., in order
  int longTextCount = 0;   // long texts among boundValues (at most kMaxLongTexts)
  bool updateMode = false;

 private:
  const ConvSettingsReader* settings_;  // the company number of an update

  // Sets the value of the keys named name (ASCII case ignored) to value; null empties them.
  void TakeKeyValue(const char* name, const char* value);
};
