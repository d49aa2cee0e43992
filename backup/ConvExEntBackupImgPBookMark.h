// ConvExEntBackupImgPBookMark: the backup entry that saves the personal bookmark directory
// (portal/bookmark) of every user its SQL file lists.
#pragma once

#include "backup/ConvExEntBackupImg.h"

// Record-driven: each row's column "SID_USER" names a user.
class ConvExEntBackupImgPBookMark : public ConvExEntBackupImg {
 public:
  // An entry on the context app for the SQL file name (not owned, may be null).
  ConvExEntBackupImgPBookMark(ConvApp* app, const char* name);

  // The task that copies user/<bucket>/<SID_USER>/portal/bookmark of the company file
  // directory into the backup: 0 (also when the user has no such directory), 1 for an id that
  // cannot be a path name (reported, skipped), or CopyDir's code, which ends the entry.
  [[nodiscard]] LxOrderedTasks::Task RecordTask(const ConvDBRecord& record) override;
  // True when the user has no such directory (UserDirAbsent): the row needs no task.
  [[nodiscard]] bool RecordNeedsNoWork(const ConvDBRecord& record) override;
};
