// ConvExEntRestoreThumb: the record-driven run of the thumbnail removal entries. Their handler
// queues each row's deletion; the entry sends the queued files off to be deleted a batch at a
// time while the next rows are read, has every batch finished after the last row (and when the
// loop ends early), and counts the rows whose file could not be deleted as failed records.
#pragma once

#include "framework/ConvExEnt.h"

class ConvDBEntryRestoreThumb;

class ConvExEntRestoreThumb : public ConvExEnt {
 public:
  // The entry name (not owned) on the context app; no transaction.
  ConvExEntRestoreThumb(ConvApp* app, const char* name);

  // The handler's WriteRecord; when the batch is full, the batch before it is reported and
  // this one sent off. 0, 1 (the row was skipped), or the code that ends the loop.
  [[nodiscard]] Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) override;
  // The deletions still in flight or queued, finished: 0, or kThumbDeleteStopped.
  [[nodiscard]] Result AfterRecords(ConvDBEntry* writer) override;
  // Finishes what a loop that ended early left in flight or queued (its failures are
  // reported), then deletes the handler.
  void DeleteWriter(ConvDBEntry* writer) override;

 private:
  // The handler's RemoveQueued, counting the rows that failed: its code.
  [[nodiscard]] Result RemoveQueued(ConvDBEntry* writer, bool all);
};
