// ConvExEntRestoreThumbUser: removal of the thumbnails of user profile images.
#include "restore/ConvExEntRestoreThumbUser.h"

#include <new>

#include "restore/ConvDBEntryRestoreThumbUser.h"

ConvExEntRestoreThumbUser::ConvExEntRestoreThumbUser(ConvApp* context)
    : ConvExEntRestoreThumb(context, "TM_ATTACH_USER") {}

ConvDBEntry* ConvExEntRestoreThumbUser::NewWriter() {
  return new (std::nothrow) ConvDBEntryRestoreThumbUser(app, dstConn);
}
