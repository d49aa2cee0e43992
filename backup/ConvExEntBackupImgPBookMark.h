// ConvExEntBackupImgPBookMark: the backup entry that saves the users' personal bookmarks.
#pragma once

#include "backup/ConvExEntBackupImg.h"

// The backup entry that saves the personal bookmark directory (portal/bookmark) of every user its
// SQL file lists.
//
// Record-driven: each row's column "SID_USER" names a user, whose
// user/<bucket>/<SID_USER>/portal/bookmark is copied.
class ConvExEntBackupImgPBookMark : public ConvExEntBackupImg {
 public:
  // An entry on the context app for the SQL file name (not owned, may be null).
  ConvExEntBackupImgPBookMark(ConvApp* app, const char* name)
      : ConvExEntBackupImg(app, name, &kUserDirCopyBookmark) {}
};
