// ConvExEntRestoreThumbChat: the restore entry that deletes the thumbnails of short-message attachments that its SQL file selects.
#pragma once

#include "restore/ConvExEntRestoreThumb.h"

// The thumbnail removal run on the SQL file "TT_ATTACH_CHAT_CONT", one ConvDBEntryRestoreThumbChat per
// run handling the rows; no transaction.
class ConvExEntRestoreThumbChat : public ConvExEntRestoreThumb {
 public:
  // The entry "TT_ATTACH_CHAT_CONT" on the context app.
  explicit ConvExEntRestoreThumbChat(ConvApp* app) : ConvExEntRestoreThumb(app, kThumbRemovalChat) {}
};
