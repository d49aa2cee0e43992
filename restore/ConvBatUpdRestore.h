// ConvBatUpdRestore: the batch of arcload and its sequence.
#pragma once

#include "framework/ConvBatUpd.h"

class ConvAppUpdRestore;

class ConvBatUpdRestore : public ConvBatUpd {
 public:
  // A batch on arcload's context (not owned).
  explicit ConvBatUpdRestore(ConvAppUpdRestore* app);

  // Records the step "restorecomp", takes the lock of the backup directory (LockBackup),
  // checks the file store (CheckFileStore; the company directory only for an image target) and
  // every part of the backup that the run uses (CheckBackupParts: seal and origin), then runs
  // the blocks in order: the images (argument 10 "1" or "3": personal bookmark clean-up, image
  // restore), the added files always (thumbnail removal of cabinet, profile and short-message
  // attachments, clean lists and "menu"), the database ("2" or "3": the connections are
  // released, then the dump is restored). Returns 0, kBackupLockFailed, kFileStoreMissing or a
  // check's code with nothing touched, or the code of the first entry that failed (reported;
  // its block's status is "3" and nothing after it runs).
  [[nodiscard]] Result Sequence() override;

 private:
  // Checks the seal of the image backup (targets "1" and "3") and then of the dump ("2" and
  // "3") before any block changes the product, each part opened once before its check and
  // held for the block that uses it (BackupDir::HoldPart), the manifest and the parts the
  // running user's own: 0, or the code of the check that failed (in the main log, naming the
  // first file that differs or the one that is another user's; the status of the part's item,
  // "img_" or "db_", is "3" and no block runs).
  [[nodiscard]] Result CheckBackupParts();

  ConvAppUpdRestore* const restoreApp;  // the same context as app
};
