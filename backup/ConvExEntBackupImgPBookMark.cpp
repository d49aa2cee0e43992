// ConvExEntBackupImgPBookMark: saving the users' personal bookmark directories.
#include "backup/ConvExEntBackupImgPBookMark.h"

// Rows drive the copying: the inherited Run sets backupDir first, then a row's SID_USER selects
// the directory that CopyUserDir copies.
ConvExEntBackupImgPBookMark::ConvExEntBackupImgPBookMark(ConvApp* context, const char* entryName)
    : ConvExEntBackupImg(context, entryName) {}

Result ConvExEntBackupImgPBookMark::ProcessRecord(ConvDBEntry*, const ConvDBRecord& record) {
  return CopyUserDir(record, "SID_USER", "portal/bookmark");
}
