// ConvBatUpdBackup: the batch of arcsave and its sequence.
#pragma once

#include <string>

#include "framework/ConvBatUpd.h"

class BackupDir;
class BackupLeftovers;

class ConvBatUpdBackup : public ConvBatUpd {
 public:
  // A batch on arcsave's context (not owned).
  explicit ConvBatUpdBackup(ConvAppUpd* app);

  // Records the step "updbkcomp"; takes the lock of the backup directory (LockBackup); for an
  // image target checks the file store (CheckFileStore); marks the backup as being written; then runs the selected blocks: images (RenewImageBackup
  // first; user profiles, personal bookmarks, shared directories; what the old backup kept and
  // the copy did not write anew stops the run), then the database (the
  // previous dump file removed first; the dump). Without a selected target it writes the
  // information line. Each block flushes the file system of what it wrote to disk before it
  // ends; after the selected blocks ran, the backup is sealed. Returns 0, or the code of the
  // step that failed (reported; a block that has begun then has status "3" and nothing after
  // it runs): kBackupLockFailed or kFileStoreMissing with nothing touched, kBackupMarkFailed,
  // kBackupStaleEntry, an entry's code, kBackupDumpNotPlaced,
  // kBackupSyncFailed (the backup is then on disk as far as the system got) or
  // kBackupSealFailed.
  [[nodiscard]] Result Sequence() override;

 private:
  // Removes the previous image backup below backup, taking down in leftovers what cannot be
  // removed, and makes the new one's company directory: 0, kBackupStaleEntry when the old
  // backup cannot be removed nor looked at, or kBackupDirNotCreated (in the main log) when the
  // directory cannot be made.
  [[nodiscard]] Result RenewImageBackup(const BackupDir& backup, BackupLeftovers& leftovers);
  // Ends the database block: the dump's own directory could not be made, or the finished dump
  // (path) not moved into place. kBackupDumpNotPlaced, reported with errno in the main log.
  [[nodiscard]] Result DumpNotPlaced(const std::string& path);
  // Flushes the file system of part (a name below backup that the current block wrote, never
  // followed if it is a link) to disk: 0, or kBackupSyncFailed with the failure in the main log
  // and the block's status "3".
  [[nodiscard]] Result SyncBackup(const BackupDir& backup, const char* part);
};
