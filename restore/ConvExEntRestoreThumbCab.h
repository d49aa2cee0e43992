// ConvExEntRestoreThumbCab: the restore entry that deletes the thumbnails of cabinet attachments that its SQL file selects.
#pragma once

#include "restore/ConvExEntRestoreThumb.h"

// The thumbnail removal run on the SQL file "TTPR_ATTACH_CAB", one ConvDBEntryRestoreThumbCab per
// run handling the rows; no transaction.
class ConvExEntRestoreThumbCab : public ConvExEntRestoreThumb {
 public:
  // The entry "TTPR_ATTACH_CAB" on the context app.
  explicit ConvExEntRestoreThumbCab(ConvApp* app) : ConvExEntRestoreThumb(app, kThumbRemovalCab) {}
};
