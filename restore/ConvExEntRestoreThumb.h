// ConvExEntRestoreThumb: the record-driven run of the thumbnail removal entries. Each row's
// deletion is a record task, so the deletions run side by side on helper threads (each is a few
// system calls that mostly wait in the file system) while their failures are reported and
// counted in the order of the rows.
#pragma once

#include "framework/ConvExEnt.h"

class ConvDBEntryRestoreThumb;

class ConvExEntRestoreThumb : public ConvExEnt {
 public:
  // The entry name (not owned) on the context app; no transaction.
  ConvExEntRestoreThumb(ConvApp* app, const char* name);

  // Keeps the handler, whose RemovalTask makes the record tasks: the base's code.
  [[nodiscard]] Result SetupWriter(ConvDBEntry* writer) override;
  // The handler's RemovalTask for the row: null for a row that ProcessRecord handles.
  [[nodiscard]] LxOrderedTasks::Task RecordTask(const ConvDBRecord& record) override;

 private:
  ConvDBEntryRestoreThumb* handler_ = nullptr;  // the writer of the record loop
};
