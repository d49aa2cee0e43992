// ConvDBEntryRestoreThumbChat: the thumbnail handler of short-message (chatter) attachments.
#pragma once

#include "restore/ConvDBEntryRestoreThumb.h"

class ConvDBEntryRestoreThumbChat : public ConvDBEntryRestoreThumb {
 public:
  // A handler with the keys dispname, id, cretime and Name.
  ConvDBEntryRestoreThumbChat(ConvApp* app, CqDBConnection* conn);

  // F + "chatter/" + day + "/" + id/ + the thumbnail name of filename, day being the six
  // characters of cretime after its first two (fewer for a shorter cretime; no day directory
  // when that is empty). 0, 1 for a value that cannot be a path part (warning), or a string's
  // code.
  [[nodiscard]] Result BuildThumbPath(const ConvDBRecord& record, LxString& path) override;
};
