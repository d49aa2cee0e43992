// ConvBatUpdBackup: the batch of arcsave.
#include "backup/ConvBatUpdBackup.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "backup/ConvExEntBackupDBDump.h"
#include "backup/ConvExEntBackupImgOthers.h"
#include "backup/ConvExEntBackupImgPBookMark.h"
#include "backup/ConvExEntBackupImgUser.h"
#include "foundation/LxDir.h"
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
  bool targetFound = false;
  Result r;
  // Before anything of the old backup changes, it is marked as being written; only the seal
  // at the end says that it is whole again.
  bool wasSealed = false;
  if ((IsImageTarget() || IsDatabaseTarget()) && MarkBackupUnfinished(root, wasSealed) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupMarkFailed, detail, true, kTextBackupMarkFailed, (root + kBackupMarkerName).c_str());
    return rc::kBackupMarkFailed;
  }

  if (IsImageTarget()) {
    targetFound = true;
    // The backup must hold exactly what this run copies; what cannot be removed is copied over.
    (void)DeleteTree(nullptr, (root + kImageBackupName).c_str(), nullptr, false);
    BeginBlock(kTextItemImages, false);
    {
      ConvExEntBackupImgUser entry(app, "TM_ATTACH_USER");
      if ((r = RunStep(entry, kTextCaptionUserProfiles)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgPBookMark entry(app, "TMPR_BOOKMARK");
      if ((r = RunStep(entry, kTextCaptionPersonalBookmarks)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgOthers entry(app);
      if ((r = RunStep(entry, kTextCaptionSharedDirectories)) != rc::kOk) return r;
    }
    EndBlock();
  }

  if (IsDatabaseTarget()) {
    targetFound = true;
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
    EndBlock();
  }

  if (!targetFound) {
    updApp->BeginItem(kTextItemImagesAndDatabase, false);
    ARC_REPORT(app, rc::kOk, nullptr, true, kTextNoBackupTarget);
    return rc::kOk;
  }
  if ((r = SyncBackup(root)) != rc::kOk) return r;
  // The parts this run left alone keep their lines of a manifest that was whole before it.
  std::vector<std::string> carried;
  if (wasSealed && !IsImageTarget()) carried.push_back(kImageBackupName);
  if (wasSealed && !IsDatabaseTarget()) carried.push_back(kDumpFileName);
  if (SealBackup(root, {kImageBackupName, kDumpFileName}, carried) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupSealFailed, detail, true, kTextBackupSealFailed, (root + kBackupManifestName).c_str());
    return rc::kBackupSealFailed;
  }
  return rc::kOk;
}

Result ConvBatUpdBackup::SyncBackup(const std::string& root) {
  // The image tree and the dump lie below the backup directory: one flush of its file system
  // covers both, so that the updater may change the product once the run has ended well.
  const char* path = root.empty() ? "." : root.c_str();
  if (platform::SyncFileSystem(path) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupSyncFailed, detail, true, kTextBackupSyncFailed, path);
    return rc::kBackupSyncFailed;
  }
  return rc::kOk;
}
