// ConvExEntRestoreImg: the restore entry that copies the saved image directories back.
#pragma once

#include <string>

#include "foundation/ResultCodes.h"
#include "framework/ConvBackupSeal.h"
#include "framework/ConvExEnt.h"
#include "platform/FileSystem.h"

// The restore entry that copies the saved image directory groups from the image backup directory
// back into the company file directory.
//
// Copies four groups in order - users (profiles and personal bookmarks), shared bookmarks,
// option menus, equipment - each over what is in the file store (files the backup lacks stay,
// except in the shared bookmarks, whose destination is deleted first). A copy that fails for
// want of disk space stops the restore; any other copy failure is a warning and the next group
// runs. A store file that the backup's seal proves to be its saved copy still (ProvablySaved)
// is left as it is; every other one is copied. Nothing is rolled back.
class ConvExEntRestoreImg : public ConvExEnt {
 public:
  // An entry without a name on the context app.
  explicit ConvExEntRestoreImg(ConvApp* app);

  // SetBackupDir, then the four groups in order (no SQL file is read), the numbers of files
  // copied and kept told to the trace log. Returns 0 (also when
  // the image backup directory is missing: a warning naming it, nothing touched, and when a
  // group's copy failed with a warning); or kRestoreDiskFull from the first group that ran out
  // of disk space (reported; the later groups are not touched).
  [[nodiscard]] Result Run() override;
  // backupDir = the image backup directory of the command line and settings, opened into
  // backupHandle beneath the run's backup directory without following a link
  // (OpenImageBackup): every copy from it goes through that handle.
  virtual void SetBackupDir();
  // Copies the tree relative of backupDir over the same place below the company file
  // directory, keeping files there that the backup lacks and those that sealed proves to be
  // their saved copies. Each entry that cannot be copied is
  // reported as a warning (caption, source, destination and errno; a link on the way, a
  // device, pipe or socket each with its own warning) and the copy goes on with the rest.
  // Returns 0, or kRestoreDiskFull when the disk is full (reported as an error in the main
  // log; the rest of the tree is not copied).
  [[nodiscard]] virtual Result CopyDir(const char* relative, const char* caption);
  // The group "user": every saved profile and personal bookmark directory. 0 or CopyDir's code.
  [[nodiscard]] virtual Result RestoreUsers();
  // The group "portal/bookmark": the destination tree is deleted first (a failure is a
  // warning), then copied. 0 or CopyDir's code. Nothing is deleted without a saved group.
  [[nodiscard]] virtual Result RestoreSharedBookmarks();
  // The group "option_menu". 0 or CopyDir's code.
  [[nodiscard]] virtual Result RestoreOptionMenu();
  // The group "setubi" (the backup holds its "plant"). 0 or CopyDir's code.
  [[nodiscard]] virtual Result RestoreEquipment();

  std::string backupDir;  // the image backup directory, ending in "/"
  platform::Directory backupHandle;  // the same, opened beneath the backup directory (not open when missing)
  SealedManifest sealed;  // the backup's manifest, as Run opens it (keeps nothing when not opened)

 protected:
  // Restores the group sub (relative to both the backup and the company file directory) under
  // the code page 932 caption: skipped (0) when the backup lacks it, and with a warning when
  // a link stands on the way to the destination; deleteFirst removes the destination before
  // the copy. Returns 0 or CopyDir's code (reported).
  [[nodiscard]] Result RestoreGroup(const char* sub, const char* caption, bool deleteFirst);

 private:
  size_t written_ = 0;  // files and links the groups wrote
  size_t kept_ = 0;     // files they left as they were
};
