// ConvDBEntryRestoreThumbUser: the thumbnail handler of user profile images.
#pragma once

#include "restore/ConvDBEntryRestoreThumb.h"

class ConvDBEntryRestoreThumbUser : public ConvDBEntryRestoreThumb {
 public:
  // A handler with the keys dispname, id and Name.
  ConvDBEntryRestoreThumbUser(ConvApp* app, CqDBConnection* conn);

  // F + "user/" + bucket/id/ + "uset/" + the thumbnail name of filename. 0, 1 for a value
  // that cannot be a path part (warning), or a string's code.
  [[nodiscard]] Result BuildThumbPath(const ConvDBRecord& record, LxString& path) override;
};
