// ConvExEntBackupImgUser: saving the users' profile directories.
#include "backup/ConvExEntBackupImgUser.h"

// Each record's ID column selects one user's uset directory; task and absence test must keep
// naming the same column and path, or wrong records would be skipped.
ConvExEntBackupImgUser::ConvExEntBackupImgUser(ConvApp* context, const char* entryName)
    : ConvExEntBackupImg(context, entryName) {}

LxOrderedTasks::Task ConvExEntBackupImgUser::RecordTask(const ConvDBRecord& record) {
  return UserDirTask(record, "ID", "uset");
}

bool ConvExEntBackupImgUser::RecordNeedsNoWork(const ConvDBRecord& record) {
  return UserDirAbsent(record, "ID", "uset");
}
