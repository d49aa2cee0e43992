// ConvDBEntryRestoreThumbCab: the thumbnail handler of cabinet attachments.
#pragma once

#include "restore/ConvDBEntryRestoreThumb.h"

class ConvDBEntryRestoreThumbCab : public ConvDBEntryRestoreThumb {
 public:
  // A handler with the keys dispname, id, savefolder, sid_user, name and UserName.
  ConvDBEntryRestoreThumbCab(ConvApp* app, CqDBConnection* conn);

  // F + "user/" + bucket/sid_user/ + "cabinet/" + bucket/savefolder/ + id/ + the thumbnail
  // name of filename. 0, 1 for a value that cannot be a path part (warning), or a string's code.
  [[nodiscard]] Result BuildThumbPath(const ConvDBRecord& record, LxString& path) override;
};
