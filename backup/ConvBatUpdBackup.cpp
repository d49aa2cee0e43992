// ConvBatUpdBackup: the batch of arcsave.
#include "backup/ConvBatUpdBackup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/ConvExEntBackupDBDump.h"
#include "backup/ConvExEntBackupImgOthers.h"
#include "backup/ConvExEntBackupImgPBookMark.h"
#include "backup/ConvExEntBackupImgUser.h"
#include "foundation/LxDir.h"
#include "foundation/LxSjis.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "framework/ConvAppUpd.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"

ConvBatUpdBackup::ConvBatUpdBackup(ConvAppUpd* context) : ConvBatUpd(context, "ConvBatUpdBackup") {}

Result ConvBatUpdBackup::Sequence() {
  // The step file only tells the updater how far the run came: its failure is not the run's.
  (void)WriteStep("updbkcomp");
  Result r;
  const bool saving = IsImageTarget() || IsDatabaseTarget();
  // One run at a time on a backup directory, whichever installation it belongs to.
  if (saving && (r = LockBackup(true)) != rc::kOk) return r;
  BackupDir& backup = BackupOf(*app);
  // An image target without its file store would save nothing and still end well: the run
  // stops before anything of the backup changes.
  if (IsImageTarget() && (r = CheckFileStore(true)) != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // Before anything of the old backup changes, it is marked as being written; only the seal
  // at the end says that it is whole again.
  bool wasSealed = false;
  if (saving && MarkBackupUnfinished(backup, wasSealed) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupMarkFailed, detail, true, kTextBackupMarkFailed,
               platform::ShownPath(backup.Path(kBackupMarkerName)).c_str());
    return rc::kBackupMarkFailed;
  }

  // The files copied are hashed beside the copy, for the seal.
  BackupDigests digests;
  BackupLeftovers leftovers;
  if (IsImageTarget()) {
    BeginBlock(kTextItemImages, false);
    if ((r = RenewImageBackup(backup, leftovers)) != rc::kOk) {
      updApp->SetTargetStatus("3", false, true);
      ARC_REPORT(app, r, nullptr, false, nullptr);
      return r;
    }
    {
      ConvExEntBackupImgUser entry(app, "TM_ATTACH_USER");
      entry.copied = &digests;
      if ((r = RunStep(entry, kTextCaptionUserProfiles)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgPBookMark entry(app, "TMPR_BOOKMARK");
      entry.copied = &digests;
      if ((r = RunStep(entry, kTextCaptionPersonalBookmarks)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgOthers entry(app);
      entry.copied = &digests;
      if ((r = RunStep(entry, kTextCaptionSharedDirectories)) != rc::kOk) return r;
    }
    // What the old backup kept and the copy did not write anew is none of the store's: the
    // backup must hold exactly what the store held.
    const std::string stale = leftovers.FirstStale(backup);
    if (!stale.empty()) {
      updApp->SetTargetStatus("3", false, true);
      ARC_REPORT(app, rc::kBackupStaleEntry, nullptr, true, kTextBackupStaleEntry,
                 platform::ShownPath(backup.Path(stale)).c_str());
      return rc::kBackupStaleEntry;
    }
    if ((r = SyncBackup(backup, kImageBackupName)) != rc::kOk) return r;
    EndBlock();
  }
  // No thread may run beside the database tools that the run starts.
  digests.Finish();

  if (IsDatabaseTarget()) {
    const std::string dumpPath = DumpFilePath(*app);
    // A dump from an earlier run must not pass for this run's when the dump fails.
    (void)platform::RemoveAt(backup.Handle(), backup.Name(kDumpFileName).c_str(), false);
    BeginBlock(kTextItemDatabase, true);
    // The tool writes the dump into a directory of this run's own below the backup directory
    // and reaches it through this process's handle of it: no name that another user could
    // turn into a link lies on its way (where it reaches it by its path, the directory is held
    // in place). The finished dump is then moved into place.
    const std::string workName = std::string(kDumpFileName) + ".work";
    platform::Directory work;
    std::string toolPath;
    if (backup.MakePrivateDir(workName, work) != 0 || work.HoldInPlace() != 0 ||
        platform::ChildPathOf(work, toolPath) != 0) {
      return DumpNotPlaced(backup.Path(workName));
    }
    toolPath += std::string("/") + kDumpFileName;
    ConvExEntBackupDBDump entry(app);
    entry.batchFile = "arcpgdump.bat";
    entry.toolExe = "pg_dump";
    entry.dumpPath = toolPath.c_str();
    entry.outLog = "conv/log/backup_dbout.log";
    entry.errLog = "conv/log/backup_dberr.log";
    r = RunStep(entry, kTextCaptionDatabaseInfo);
    if (r == rc::kOk && (platform::RenameAt(work, kDumpFileName, backup.Handle(), backup.Name(kDumpFileName).c_str()) != 0 ||
                         platform::SyncDirectory(backup.Handle()) != 0)) {
      r = DumpNotPlaced(dumpPath);
    }
    // Only the empty directory is removed, once no longer held: a failed dump's rest goes with
    // the next run's.
    work.Close();
    (void)platform::RemoveAt(backup.Handle(), backup.Name(workName).c_str(), true);
    if (r != rc::kOk) return r;
    if ((r = SyncBackup(backup, kDumpFileName)) != rc::kOk) return r;
    EndBlock();
  }

  if (!IsImageTarget() && !IsDatabaseTarget()) {
    updApp->BeginItem(kTextItemImagesAndDatabase, false);
    ARC_REPORT(app, rc::kOk, nullptr, true, kTextNoBackupTarget);
    return rc::kOk;
  }
  // The parts this run left alone keep their lines of a manifest that was whole before it.
  std::vector<std::string> carried;
  if (wasSealed && !IsImageTarget()) carried.push_back(kImageBackupName);
  if (wasSealed && !IsDatabaseTarget()) carried.push_back(kDumpFileName);
  // Each part written now names the installation it was taken from.
  std::vector<BackupOrigin> origins;
  for (const char* part : {kImageBackupName, kDumpFileName}) origins.push_back({part, InstallationOf(*app, part)});
  if (SealBackup(backup, {kImageBackupName, kDumpFileName}, carried, origins, &digests) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupSealFailed, detail, true, kTextBackupSealFailed,
               platform::ShownPath(backup.Path(kBackupManifestName)).c_str());
    return rc::kBackupSealFailed;
  }
  return rc::kOk;
}

Result ConvBatUpdBackup::RenewImageBackup(const BackupDir& backup, BackupLeftovers& leftovers) {
  // The backup must hold exactly what this run copies: what cannot be removed is taken down,
  // and must be written anew by the copy (Sequence checks that).
  const std::string name = backup.Name(kImageBackupName);
  const LxBase base(backup.Root().c_str(), backup.Handle());
  if (DeleteTree(base, name.c_str(), nullptr, true) != rc::kOk || leftovers.Find(backup, kImageBackupName) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupStaleEntry, detail, true, kTextBackupStaleEntry,
               platform::ShownPath(backup.Path(kImageBackupName)).c_str());
    return rc::kBackupStaleEntry;
  }
  // The company directory of the backup is made even when there is nothing to copy: an empty
  // backup is a backup, which the restore puts back as such.
  platform::Directory made;
  if (OpenImageBackup(*app, true, made) != rc::kOk) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    char* caption = SjisToUtf8(kTextItemImages);
    ARC_REPORT(app, rc::kBackupDirNotCreated, detail, true, kTextBackupDirCreateFailed,
               caption != nullptr ? caption : "", platform::ShownPath(ImageBackupDir(*app)).c_str());
    free(caption);
    return rc::kBackupDirNotCreated;
  }
  return rc::kOk;
}

Result ConvBatUpdBackup::DumpNotPlaced(const std::string& path) {
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", errno);
  updApp->SetTargetStatus("3", false, true);
  ARC_REPORT(app, rc::kBackupDumpNotPlaced, detail, true, kTextBackupDumpNotPlaced, platform::ShownPath(path).c_str());
  return rc::kBackupDumpNotPlaced;
}

Result ConvBatUpdBackup::SyncBackup(const BackupDir& backup, const char* part) {
  // The file system of what the block wrote - the image backup, the dump - is flushed before
  // the block ends, so that its status says "0" only for what is on disk, and the updater may
  // change the product once the run has ended well.
  if (platform::SyncFileSystemAt(backup.Handle(), backup.Name(part).c_str()) == 0) return rc::kOk;
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", errno);
  updApp->SetTargetStatus("3", false, true);
  ARC_REPORT(app, rc::kBackupSyncFailed, detail, true, kTextBackupSyncFailed,
             platform::ShownPath(backup.Path(part)).c_str());
  return rc::kBackupSyncFailed;
}
