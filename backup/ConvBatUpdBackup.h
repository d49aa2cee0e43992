// ConvBatUpdBackup: the batch of arcsave and its sequence.
#pragma once

#include <string>

#include "framework/ConvBatUpd.h"

class ConvBatUpdBackup : public ConvBatUpd {
 public:
  // A batch on arcsave's context (not owned).
  explicit ConvBatUpdBackup(ConvAppUpd* app);

  // Records the step "updbkcomp"; for an image target checks the file store (CheckFileStore);
  // marks the backup as being written; then runs the selected blocks: images (RenewImageBackup
  // first; user profiles, personal bookmarks, shared directories), then the database (the
  // previous dump file removed first; the dump). Without a selected target it writes the
  // information line. Each block flushes the file system of what it wrote to disk before it
  // ends; after the selected blocks ran, the backup is sealed. Returns 0, or the code of the
  // step that failed (reported; a block that has begun then has status "3" and nothing after
  // it runs): kFileStoreMissing with nothing touched, kBackupMarkFailed, an entry's code,
  // kBackupSyncFailed (the backup is then on disk as far as the system got) or
  // kBackupSealFailed.
  [[nodiscard]] Result Sequence() override;

 private:
  // Removes the previous image backup below root and makes the new one's company directory:
  // 0, or kBackupDirNotCreated (in the main log) when the directory cannot be made.
  [[nodiscard]] Result RenewImageBackup(const std::string& root);
  // Flushes the file system of path (a file or directory that the current block wrote) to
  // disk: 0, or kBackupSyncFailed with the failure in the main log and the block's status "3".
  [[nodiscard]] Result SyncBackup(const std::string& path);
};
