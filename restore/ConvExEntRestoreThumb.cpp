// ConvExEntRestoreThumb: thumbnail removal entries, deleting the rows' files side by side.
#include "restore/ConvExEntRestoreThumb.h"

#include <new>

#include "restore/ConvDBEntryRestoreThumbCab.h"
#include "restore/ConvDBEntryRestoreThumbChat.h"
#include "restore/ConvDBEntryRestoreThumbUser.h"

namespace {

template <class Handler>
ConvDBEntry* NewHandler(ConvApp* app, CqDBConnection* conn) {
  return new (std::nothrow) Handler(app, conn);
}

}  // namespace

const ThumbRemoval kThumbRemovalCab = {"TTPR_ATTACH_CAB", NewHandler<ConvDBEntryRestoreThumbCab>};
const ThumbRemoval kThumbRemovalChat = {"TT_ATTACH_CHAT_CONT", NewHandler<ConvDBEntryRestoreThumbChat>};
const ThumbRemoval kThumbRemovalUser = {"TM_ATTACH_USER", NewHandler<ConvDBEntryRestoreThumbUser>};

ConvExEntRestoreThumb::ConvExEntRestoreThumb(ConvApp* context, const ThumbRemoval& row)
    : ConvExEnt(context, row.entryName), row_(row) {
  recordHelpers = KernelBoundHelpers();
  // A deletion takes a few microseconds: a helper is woken for a few dozen of them at a time.
  recordBatch = 64;
}

ConvDBEntry* ConvExEntRestoreThumb::NewWriter() { return row_.newHandler(app, dstConn); }

Result ConvExEntRestoreThumb::SetupWriter(ConvDBEntry* writer) {
  handler_ = static_cast<ConvDBEntryRestoreThumb*>(writer);
  return ConvExEnt::SetupWriter(writer);
}

LxOrderedTasks::Task ConvExEntRestoreThumb::RecordTask(const ConvDBRecord& record) {
  return handler_->RemovalTask(record);
}
