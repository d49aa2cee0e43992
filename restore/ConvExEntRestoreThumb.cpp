// ConvExEntRestoreThumb: thumbnail removal entries, deleting a batch of files at a time.
#include "restore/ConvExEntRestoreThumb.h"

#include "framework/ConvApp.h"
#include "restore/ConvDBEntryRestoreThumb.h"

ConvExEntRestoreThumb::ConvExEntRestoreThumb(ConvApp* context, const char* entryName)
    : ConvExEnt(context, entryName) {}

Result ConvExEntRestoreThumb::ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) {
  const Result r = ConvExEnt::ProcessRecord(writer, record);
  if (r != rc::kOk && r != rc::kWarning) return r;
  if (!static_cast<ConvDBEntryRestoreThumb*>(writer)->RemovalsDue()) return r;
  const Result removed = RemoveQueued(writer, false);
  return removed != rc::kOk ? removed : r;
}

Result ConvExEntRestoreThumb::AfterRecords(ConvDBEntry* writer) { return RemoveQueued(writer, true); }

void ConvExEntRestoreThumb::DeleteWriter(ConvDBEntry* writer) {
  if (writer != nullptr) (void)RemoveQueued(writer, true);
  ConvExEnt::DeleteWriter(writer);
}

Result ConvExEntRestoreThumb::RemoveQueued(ConvDBEntry* writer, bool all) {
  int32_t failedRows = 0;
  const Result r = static_cast<ConvDBEntryRestoreThumb*>(writer)->RemoveQueued(failedRows, all);
  if (failedRows > 0) {
    app->resultCode = rc::kWarning;
    failed += failedRows;
  }
  return r;
}
