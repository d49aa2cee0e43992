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

ConvBatUpdBackup::ConvBatUpdBackup(ConvAppUpd* context) : ConvBatUpd(context) {}

Result ConvBatUpdBackup::Sequence() {
  const std::string root = BackupRoot(*app);
  // The step file only tells the updater how far the run came: its failure is not the run's.
  (void)WriteStep("updbkcomp");
  Result r;
  // An image target without its file store would save nothing and still end well: the run
  // stops before anything of the backup changes.
  if (IsImageTarget() && (r = CheckFileStore(true)) != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // Before anything of the old backup changes, it is marked as being written; only the seal
  // at the end says that it is whole again.
  bool wasSealed = false;
  if ((IsImageTarget() || IsDatabaseTarget()) && MarkBackupUnfinished(root, wasSealed) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupMarkFailed, detail, true, kTextBackupMarkFailed,
               platform::ShownPath(root + kBackupMarkerName).c_str());
    return rc::kBackupMarkFailed;
  }

  // The files copied are hashed beside the copy, for the seal.
  BackupDigests digests;
  if (IsImageTarget()) {
    BeginBlock(kTextItemImages, false);
    if ((r = RenewImageBackup(root)) != rc::kOk) {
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
    if ((r = SyncBackup(root + kImageBackupName)) != rc::kOk) return r;
    EndBlock();
  }
  // No thread may run beside the database tools that the run starts.
  digests.Finish();

  if (IsDatabaseTarget()) {
    const std::string dumpPath = DumpFilePath(*app);
    // A dump from an earlier run must not pass for this run's when the dump fails.
    (void)platform::RemoveFile(dumpPath.c_str());
    BeginBlock(kTextItemDatabase, true);
    ConvExEntBackupDBDump entry(app);
    entry.batchFile = "arcpgdump.bat";
    entry.toolExe = "pg_dump";
    entry.dumpPath = dumpPath.c_str();
    entry.outLog = "conv/log/backup_dbout.log";
    entry.errLog = "conv/log/backup_dberr.log";
    if ((r = RunStep(entry, kTextCaptionDatabaseInfo)) != rc::kOk) return r;
    if ((r = SyncBackup(dumpPath)) != rc::kOk) return r;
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
  if (SealBackup(root, {kImageBackupName, kDumpFileName}, carried, &digests) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupSealFailed, detail, true, kTextBackupSealFailed,
               platform::ShownPath(root + kBackupManifestName).c_str());
    return rc::kBackupSealFailed;
  }
  return rc::kOk;
}

Result ConvBatUpdBackup::RenewImageBackup(const std::string& root) {
  // The backup must hold exactly what this run copies; what cannot be removed is copied over.
  (void)DeleteTree(nullptr, (root + kImageBackupName).c_str(), nullptr, false);
  // The company directory of the backup is made even when there is nothing to copy: an empty
  // backup is a backup, which the restore puts back as such.
  LxString company;
  app->GetCompanyFileDir(company);
  const std::string dir = ImageBackupDir(*app);
  if (EnsureDir(company.Text(), dir.c_str(), "") != rc::kOk) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    char* caption = SjisToUtf8(kTextItemImages);
    ARC_REPORT(app, rc::kBackupDirNotCreated, detail, true, kTextBackupDirCreateFailed,
               caption != nullptr ? caption : "", platform::ShownPath(dir).c_str());
    free(caption);
    return rc::kBackupDirNotCreated;
  }
  return rc::kOk;
}

Result ConvBatUpdBackup::SyncBackup(const std::string& path) {
  // The file system of what the block wrote - the image backup, the dump - is flushed before
  // the block ends, so that its status says "0" only for what is on disk, and the updater may
  // change the product once the run has ended well. Nothing else is: the backup directory
  // itself may not even exist when argument 9 ends in a backslash.
  if (platform::SyncFileSystem(path.c_str()) == 0) return rc::kOk;
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", errno);
  updApp->SetTargetStatus("3", false, true);
  ARC_REPORT(app, rc::kBackupSyncFailed, detail, true, kTextBackupSyncFailed, platform::ShownPath(path).c_str());
  return rc::kBackupSyncFailed;
}
