// ConvExEntBackupImgUser: the backup entry that saves the users' profile directories.
#pragma once

#include "backup/ConvExEntBackupImg.h"

// The backup entry that saves the profile directory (uset) of every user its SQL file lists.
//
// Record-driven: each row's column "ID" names a user, whose user/<bucket>/<ID>/uset is copied.
class ConvExEntBackupImgUser : public ConvExEntBackupImg {
 public:
  // An entry on the context app for the SQL file name (not owned, may be null).
  ConvExEntBackupImgUser(ConvApp* app, const char* name) : ConvExEntBackupImg(app, name, &kUserDirCopyProfile) {}
};
