// ConvBatUpdBackup: the batch of arcsave and its sequence.
#pragma once

#include <string>

#include "framework/ConvBatUpd.h"

class BackupDir;
class CopiedTrees;

class ConvBatUpdBackup : public ConvBatUpd {
 public:
  // A batch on arcsave's context (not owned).
  explicit ConvBatUpdBackup(ConvAppUpd* app);

  // Records the step "updbkcomp"; takes the lock of the backup directory (LockBackup); for an
  // image target checks the file store (CheckFileStore); marks the backup as being written; then runs the selected blocks: images (built on the
  // earlier image backup: user profiles, personal bookmarks, shared directories, each copy
  // keeping the files that the last sealed manifest proves to be still the store's; then what
  // the store no longer has is removed), then the database (the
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
  // Makes the image backup's company directory where it is missing: 0, or kBackupDirNotCreated
  // (in the main log) when it cannot be made.
  [[nodiscard]] Result MakeImageBackup();
  // Removes from the image backup below backup what no tree of trees (those this run copied)
  // holds, but for the directories above them: the earlier backup's copies of what the store
  // no longer has. 0, or kBackupStaleEntry naming what could not go (in the main log, the
  // block's status "3").
  [[nodiscard]] Result RemoveUncopied(const BackupDir& backup, const CopiedTrees& trees);
  // Ends the database block: the dump's own directory could not be made, or the finished dump
  // (path) not moved into place. kBackupDumpNotPlaced, reported with errno in the main log.
  [[nodiscard]] Result DumpNotPlaced(const std::string& path);
  // Flushes the file system of part (a name below backup that the current block wrote, never
  // followed if it is a link) to disk: 0, or kBackupSyncFailed with the failure in the main log
  // and the block's status "3".
  [[nodiscard]] Result SyncBackup(const BackupDir& backup, const char* part);
};
