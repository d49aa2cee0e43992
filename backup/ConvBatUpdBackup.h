// ConvBatUpdBackup: the batch of arcsave and its sequence.
#pragma once

#include <string>

#include "framework/ConvBatUpd.h"

class ConvBatUpdBackup : public ConvBatUpd {
 public:
  // A batch on arcsave's context (not owned).
  explicit ConvBatUpdBackup(ConvAppUpd* app);

  // Records the step "updbkcomp", then runs the selected blocks: images (the previous image
  // backup removed first; user profiles, personal bookmarks, shared directories), then the
  // database (the previous dump file removed first; the dump). Without a selected target it
  // writes the information line. After the selected blocks ran, the backup directory's file
  // system is flushed to disk. Returns 0, or the code of the entry that failed (reported; its
  // block then has status "3" and nothing after it runs), or kBackupSyncFailed (reported) when
  // the flush failed: the backup is then on disk as far as the system got.
  [[nodiscard]] Result Sequence() override;

 private:
  // Flushes the file system of the backup directory root ("" is the current directory) to
  // disk: 0, or kBackupSyncFailed with the failure in the main log.
  [[nodiscard]] Result SyncBackup(const std::string& root);
};
