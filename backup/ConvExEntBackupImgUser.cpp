// ConvExEntBackupImgUser: saving the users' profile directories.
#include "backup/ConvExEntBackupImgUser.h"

// Hands a record's ID to the inherited CopyUserDir, which checks it before it becomes part of a
// path.
ConvExEntBackupImgUser::ConvExEntBackupImgUser(ConvApp* context, const char* entryName)
    : ConvExEntBackupImg(context, entryName) {}

Result ConvExEntBackupImgUser::ProcessRecord(ConvDBEntry*, const ConvDBRecord& record) {
  return CopyUserDir(record, "ID", "uset");
}
