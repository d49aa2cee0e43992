// ConvBatUpd: the batch of the update tools, with the step file and the target blocks.
#pragma once

#include "framework/ConvBat.h"
#include "framework/ConvItem.h"

class ConvAppUpd;

// The batch of the update tools - the step file, the target checks and the target blocks through
// which the programs' sequences run their entries.
class ConvBatUpd : public ConvBat {
 public:
  // A batch on the update context app (not owned; it must outlive the batch) whose reports
  // name reportSource, the program's batch class.
  ConvBatUpd(ConvAppUpd* app, const char* reportSource);

  // Marks the context's main run as started (the database helpers then treat one more error
  // as fatal), removes the password file that a killed run left, and runs the sequence: 0, or
  // the sequence's code (reported).
  [[nodiscard]] Result Run() override;
  // Nothing to clean: 0.
  [[nodiscard]] Result Clean() override;
  // Sets the entry "step" of conv/main.step below the tool base to step (adding it after the
  // other entries when there is none), creating the file and folder when missing; the file's
  // write lock is held from the read to the write. Returns 0, or the lock, read or write code
  // of LxFileIO (a line goes to the settings' pending trace text); a failed write leaves the
  // file as it was.
  [[nodiscard]] virtual Result WriteStep(const char* step);
  // True when argument 10 is "1" or "3".
  virtual bool IsImageTarget();
  // True when argument 10 is "2" or "3".
  virtual bool IsDatabaseTarget();

 protected:
  // Says in the main log when no settings file was found where the settings were read from
  // (the defaults are in force) and, when companyDirNeeded, checks that the company file
  // directory is a directory: without it the run would fill an unmounted store's mount point.
  // 0, or kFileStoreMissing with the missing directory in the main log.
  [[nodiscard]] Result CheckFileStore(bool companyDirNeeded);
  // Opens the run's backup directory (BackupOf, made first with create when it is missing) and
  // takes its lock for the rest of the run, so that no other run of either program on any
  // installation uses the backup meanwhile. 0 (also for a backup directory that is missing
  // without create: it holds nothing to lock); kBackupLockFailed when another run holds the
  // lock or it cannot be taken (reported with the lock file's path in the main log).
  [[nodiscard]] Result LockBackup(bool create);
  // Starts the target block item: announces it, sets the result code to 0 when resetResult,
  // and sets the item's status "1" with its start time.
  void BeginBlock(const ConvItem& item, bool resetResult);
  // Runs entry under caption in the current block. When it fails, the block's status becomes
  // "3" with its end time - or, with failedItem, that item's status with its start and end
  // time, for an entry that runs before the item it belongs to has started -, and the entry's
  // code is reported and returned: the sequence then stops. Returns 0 or that code.
  [[nodiscard]] Result RunStep(ConvExEnt& entry, const char* caption, const ConvItem* failedItem = nullptr);
  // Ends the current block: status "2" when a warning was reported during it (result code 1),
  // otherwise "0", with its end time.
  void EndBlock();
  // Argument 10, or "" when there is none.
  const char* TargetArg() const;

  ConvAppUpd* const updApp;  // the same context as app
  const char* const reportSource;  // the program's batch class, which the batch's reports name
};
