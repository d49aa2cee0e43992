// ConvExEntRestoreThumbChat: removal of the thumbnails of short-message attachments.
#include "restore/ConvExEntRestoreThumbChat.h"

#include <new>

#include "restore/ConvDBEntryRestoreThumbChat.h"

// Supplies the record loop with a handler built on the entry's context and dstConn; when memory
// runs out it yields null, not an exception.
ConvExEntRestoreThumbChat::ConvExEntRestoreThumbChat(ConvApp* context)
    : ConvExEntRestoreThumb(context, "TT_ATTACH_CHAT_CONT") {}

ConvDBEntry* ConvExEntRestoreThumbChat::NewWriter() {
  return new (std::nothrow) ConvDBEntryRestoreThumbChat(app, dstConn);
}
