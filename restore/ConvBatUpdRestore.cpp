// ConvBatUpdRestore: the batch of arcload.
#include "restore/ConvBatUpdRestore.h"

#include <string>

#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"
#include "restore/ConvExEntRestoreCleanFile.h"
#include "restore/ConvExEntRestoreCleanPBookMark.h"
#include "restore/ConvExEntRestoreDBRestore.h"
#include "restore/ConvExEntRestoreImg.h"
#include "restore/ConvExEntRestoreThumbCab.h"
#include "restore/ConvExEntRestoreThumbChat.h"
#include "restore/ConvExEntRestoreThumbUser.h"
#include "restore/ConvExEntRestoreVerify.h"

ConvBatUpdRestore::ConvBatUpdRestore(ConvAppUpdRestore* context)
    : ConvBatUpd(context, "ConvBatUpdRestore"), restoreApp(context) {}

Result ConvBatUpdRestore::CheckBackupParts() {
  struct Part {
    bool used;
    const ConvItem* item;  // the item whose status a failed check sets
    const char* name;     // below the backup directory
    const char* caption;
  };
  const Part parts[] = {
      {IsImageTarget(), &kItemImages, kImageBackupName, kTextCaptionImageBackupCheck},
      {IsDatabaseTarget(), &kItemDatabase, kDumpFileName, kTextCaptionDumpCheck},
  };
  for (const Part& part : parts) {
    if (!part.used) continue;
    // No item has started: the checks' progress is the run's own, and a failed check is its
    // part's item's, which then says "3".
    ConvExEntRestoreVerify entry(app, part.name);
    const Result r = RunStep(entry, part.caption, part.item);
    if (r != rc::kOk) return r;
  }
  return rc::kOk;
}

Result ConvBatUpdRestore::Sequence() {
  // The step file only tells the updater how far the run came: its failure is not the run's.
  (void)WriteStep("restorecomp");
  Result r;
  // No other run may write or read the backup while this one restores from it.
  if ((r = LockBackup(false)) != rc::kOk) return r;
  // Every block works on the file store (the added files are removed whatever the target):
  // without it the run stops before the database or any file is touched.
  if ((r = CheckFileStore(IsImageTarget())) != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }

  if ((r = CheckBackupParts()) != rc::kOk) return r;
  // The tool reads the dump that its check read: the file held open since before the check
  // (BackupDir::HoldPart), through this process's handle of it, so that nothing put at its
  // name afterwards can hand it another file (where it reads it by its path, the dump is held
  // in place, so that no other file can take its name). A dump that was not there (nor its
  // backup directory) is the entry's to report, and nothing is looked for at its name later;
  // one that cannot be handed on stops the run before anything changes.
  const std::string dumpPath = DumpFilePath(*app);
  std::string toolPath = dumpPath;
  bool dumpAbsent = true;
  const BackupDir& backup = BackupOf(*app);
  if (IsDatabaseTarget() && backup.IsOpen()) {
    const BackupPart* dump = nullptr;
    if (backup.HoldPart(kDumpFileName, dump) != 0 ||
        (dump->Present() && (!dump->file.IsOpen() || !dump->own || platform::ChildPathOf(dump->file, toolPath) != 0))) {
      updApp->BeginItem(kItemDatabase, false);
      updApp->SetTargetStatus("3", true, true);
      ARC_REPORT(app, rc::kRestoreBackupDamaged, nullptr, true, kTextBackupDamaged, platform::ShownPath(dumpPath).c_str());
      return rc::kRestoreBackupDamaged;
    }
    dumpAbsent = !dump->Present();
  }

  if (IsImageTarget()) {
    BeginBlock(kItemImages, false);
    {
      ConvExEntRestoreCleanPBookMark entry(app);
      if ((r = RunStep(entry, kTextCaptionPersonalBookmarkFiles)) != rc::kOk) return r;
    }
    {
      ConvExEntRestoreImg entry(app);
      if ((r = RunStep(entry, kTextItemImages)) != rc::kOk) return r;
    }
    EndBlock();
  }

  BeginBlock(kItemAddedFiles, true);
  {
    ConvExEntRestoreThumbCab entry(app);
    if ((r = RunStep(entry, kTextCaptionThumbCabinet)) != rc::kOk) return r;
  }
  {
    ConvExEntRestoreThumbUser entry(app);
    if ((r = RunStep(entry, kTextCaptionThumbProfile)) != rc::kOk) return r;
  }
  {
    ConvExEntRestoreThumbChat entry(app);
    if ((r = RunStep(entry, kTextCaptionThumbChat)) != rc::kOk) return r;
  }
  {
    ConvExEntRestoreCleanFile entry(updApp);
    if ((r = RunStep(entry, kTextCaptionOtherAddedFiles)) != rc::kOk) return r;
  }
  EndBlock();

  if (IsDatabaseTarget()) {
    BeginBlock(kItemDatabase, true);
    // The database is dropped and replaced: no connection of this run may stay on it.
    (void)restoreApp->ReleaseDatabases();
    ConvExEntRestoreDBRestore entry(app);
    entry.SetTool(ConvExEntRestoreDBRestore::kTool, toolPath.c_str());
    entry.absent = dumpAbsent;
    if ((r = RunStep(entry, kTextCaptionDatabaseInfo)) != rc::kOk) return r;
    EndBlock();
  }
  return rc::kOk;
}
