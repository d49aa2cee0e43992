// ConvExEntRestoreThumbUser: the restore entry that deletes the thumbnails of user profile images that its SQL file selects.
#pragma once

#include "restore/ConvExEntRestoreThumb.h"

// The thumbnail removal run on the SQL file "TM_ATTACH_USER", one ConvDBEntryRestoreThumbUser per
// run handling the rows; no transaction.
class ConvExEntRestoreThumbUser : public ConvExEntRestoreThumb {
 public:
  // The entry "TM_ATTACH_USER" on the context app.
  explicit ConvExEntRestoreThumbUser(ConvApp* app) : ConvExEntRestoreThumb(app, kThumbRemovalUser) {}
};
