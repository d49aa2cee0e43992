// ConvExEntRestoreThumbCab: removal of the thumbnails of cabinet attachments.
#include "restore/ConvExEntRestoreThumbCab.h"

#include <new>

#include "restore/ConvDBEntryRestoreThumbCab.h"

ConvExEntRestoreThumbCab::ConvExEntRestoreThumbCab(ConvApp* context)
    : ConvExEntRestoreThumb(context, "TTPR_ATTACH_CAB") {}

ConvDBEntry* ConvExEntRestoreThumbCab::NewWriter() {
  return new (std::nothrow) ConvDBEntryRestoreThumbCab(app, dstConn);
}
