// ConvExEntBackupImgPBookMark: saving the users' personal bookmark directories.
#include "backup/ConvExEntBackupImgPBookMark.h"

// Each record becomes a copy of one user's directory, with SID_USER naming the user; both
// overrides pass the same column and path, so the absence test concerns the directory the task
// would copy.
ConvExEntBackupImgPBookMark::ConvExEntBackupImgPBookMark(ConvApp* context, const char* entryName)
    : ConvExEntBackupImg(context, entryName) {}

LxOrderedTasks::Task ConvExEntBackupImgPBookMark::RecordTask(const ConvDBRecord& record) {
  return UserDirTask(record, "SID_USER", "portal/bookmark");
}

bool ConvExEntBackupImgPBookMark::RecordNeedsNoWork(const ConvDBRecord& record) {
  return UserDirAbsent(record, "SID_USER", "portal/bookmark");
}
