// ConvDBRead: a query's rows delivered one at a time as records, only the current row held.
#pragma once

#include "db/ConvDB.h"

class ConvDBRead : public ConvDB {
 public:
  // A reader that reports through app and reads from conn (neither owned, either may be null).
  ConvDBRead(ConvReporter* app, CqDBConnection* conn);
  ~ConvDBRead() override;

  // Frees every column and empties record.
  virtual void ClearRecord();
  // Runs "select * from " + table: as Query; kMissingArgument (reported) for a null table.
  [[nodiscard]] virtual Result QueryTable(const char* table);
  // Runs sql; its rows are then read with Fetch. 0; 1 when it failed but the run may go on;
  // kMissingArgument without a connection or sql; otherwise the connection's code. Every
  // failure is reported.
  [[nodiscard]] virtual Result Query(const char* sql);
  // Reads the next row into record and moves on: 1 a row was read, 0 no more rows (record
  // empty). Errors, reported, with record empty: kMissingArgument when there is no connection
  // or it is (or went) closed; the connection's code when a field name, the field count or a
  // value cannot be read (kDbFetchFailed when the server failed while sending the rows).
  [[nodiscard]] virtual Result Fetch();

  ConvDBRecord record;  // the current row; valid until the next Fetch or ClearRecord
};
