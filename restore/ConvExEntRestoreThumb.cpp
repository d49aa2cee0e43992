// ConvExEntRestoreThumb: thumbnail removal entries, deleting the rows' files side by side.
#include "restore/ConvExEntRestoreThumb.h"

#include "restore/ConvDBEntryRestoreThumb.h"

ConvExEntRestoreThumb::ConvExEntRestoreThumb(ConvApp* context, const char* entryName)
    : ConvExEnt(context, entryName) {
  recordHelpers = KernelBoundHelpers();
  // A deletion takes a few microseconds: a helper is woken for a few dozen of them at a time.
  recordBatch = 64;
}

Result ConvExEntRestoreThumb::SetupWriter(ConvDBEntry* writer) {
  handler_ = static_cast<ConvDBEntryRestoreThumb*>(writer);
  return ConvExEnt::SetupWriter(writer);
}

LxOrderedTasks::Task ConvExEntRestoreThumb::RecordTask(const ConvDBRecord& record) {
  return handler_->RemovalTask(record);
}
