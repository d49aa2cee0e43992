// Records: database records from literal cells.
#include "support/Records.h"

#include <cstring>

// Turns literal cells into owned columns, in order. A null value leaves the buffer unset, so it
// stays distinct from "", which becomes one terminator byte.
ConvDBRecord MakeRecord(const std::vector<RecordCell>& cells) {
  ConvDBRecord record;
  for (const RecordCell& cell : cells) {
    ConvDBColumn column;
    column.name = cell.name;
    column.kind = cell.kind;
    if (cell.value != nullptr) {
      const size_t size = strlen(cell.value) + 1;
      column.value.reset(new char[size]);
      memcpy(column.value.get(), cell.value, size);
    }
    record.push_back(std::move(column));
  }
  return record;
}
