// ConvExEntBackupImgOthers: the backup entry that saves the company's shared directories.
#pragma once

#include "backup/ConvExEntBackupImg.h"

// The backup entry that saves the company's shared directories - shared bookmarks, option menu and
// equipment images.
class ConvExEntBackupImgOthers : public ConvExEntBackupImg {
 public:
  // An entry without a name (it reads no SQL file) on the context app.
  explicit ConvExEntBackupImgOthers(ConvApp* app);

  // Sets backupDir and saves the three groups in order; the first failure ends the run.
  // Returns 0 or that group's code (reported).
  [[nodiscard]] Result Run() override;
  // Saves portal/bookmark: 0 (also when it does not exist) or CopyDir's code (reported).
  [[nodiscard]] virtual Result BackupSharedBookmarks();
  // Saves option_menu: 0 (also when it does not exist) or CopyDir's code (reported).
  [[nodiscard]] virtual Result BackupOptionMenu();
  // Saves setubi/plant: 0 (also when it does not exist) or CopyDir's code (reported).
  [[nodiscard]] virtual Result BackupEquipment();

 private:
  // Copies the directory sub of the company file directory to backupDir + sub under caption
  // (code page 932): 0 when sub does not exist or was copied, otherwise CopyDir's code
  // (reported).
  [[nodiscard]] Result BackupShared(const char* sub, const char* caption);
};
