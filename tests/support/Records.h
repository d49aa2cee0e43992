// Records: database records built from literal cells, for tests of the record handlers.
#pragma once

#include <vector>

#include "db/ConvDB.h"

// One cell of a record: column name, value (null for a database null value) and kind.
struct RecordCell {
  const char* name;
  const char* value;
  int kind = CqDBConnection::kKindText;
};

// A record of the cells in order, each value copied.
ConvDBRecord MakeRecord(const std::vector<RecordCell>& cells);
