// ConvBatUpdBackup: the batch of arcsave.
#include "backup/ConvBatUpdBackup.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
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
  int64_t started = 0;
  if (saving && MarkBackupUnfinished(backup, wasSealed, started) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupMarkFailed, detail, true, kTextBackupMarkFailed,
               platform::ShownPath(backup.Path(kBackupMarkerName)).c_str());
    return rc::kBackupMarkFailed;
  }

  // The files copied are hashed beside the copy, for the seal; those kept of the earlier
  // backup bring their digests from its manifest.
  BackupDigests digests(backup);
  // The trees of the image backup that stand as its last manifest lists them keep their lines.
  SealedManifest sealed;
  CopiedTrees trees;
  SealedTrees unchanged;
  if (IsImageTarget()) {
    BeginBlock(kItemImages, false);
    if ((r = MakeImageBackup()) != rc::kOk) {
      updApp->SetTargetStatus("3", false, true);
      ARC_REPORT(app, r, nullptr, false, nullptr);
      return r;
    }
    // The new backup is built on the earlier one, whose last sealed manifest tells what of it
    // may stay; one that cannot be read keeps nothing, and everything is copied.
    if (sealed.Open(backup, kImageBackupName, InstallationOf(*app, kImageBackupName)) < 0) {
      char detail[48];
      snprintf(detail, sizeof detail, "manifest unread errno[%d]", errno);
      ARC_REPORT(app, rc::kOk, nullptr, false, "%s", detail);
    }
    {
      ConvExEntBackupImgUser entry(app, "TM_ATTACH_USER");
      entry.digests = &digests;
      entry.sealed = &sealed;
      entry.trees = &trees;
      if ((r = RunStep(entry, kTextCaptionUserProfiles)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgPBookMark entry(app, "TMPR_BOOKMARK");
      entry.digests = &digests;
      entry.sealed = &sealed;
      entry.trees = &trees;
      if ((r = RunStep(entry, kTextCaptionPersonalBookmarks)) != rc::kOk) return r;
    }
    {
      ConvExEntBackupImgOthers entry(app);
      entry.digests = &digests;
      entry.sealed = &sealed;
      entry.trees = &trees;
      if ((r = RunStep(entry, kTextCaptionSharedDirectories)) != rc::kOk) return r;
    }
    if ((r = RemoveUncopied(backup, trees)) != rc::kOk) return r;
    unchanged = {&sealed, [&trees](const std::string& path) { return trees.Unchanged(path); }};
    if ((r = SyncBackup(backup, kImageBackupName)) != rc::kOk) return r;
    EndBlock();
  }
  // No thread may run beside the database tools that the run starts.
  digests.Finish();

  if (IsDatabaseTarget()) {
    const std::string dumpPath = DumpFilePath(*app);
    // A dump from an earlier run must not pass for this run's when the dump fails.
    (void)platform::RemoveAt(backup.Handle(), backup.Name(kDumpFileName).c_str(), false);
    BeginBlock(kItemDatabase, true);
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
    entry.SetTool(ConvExEntBackupDBDump::kTool, toolPath.c_str());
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
    updApp->BeginItem(kItemImagesAndDatabase, false);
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
  if (SealBackup(backup, {kImageBackupName, kDumpFileName}, carried, origins, &digests, started, &unchanged) != 0) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kBackupSealFailed, detail, true, kTextBackupSealFailed,
               platform::ShownPath(backup.Path(kBackupManifestName)).c_str());
    return rc::kBackupSealFailed;
  }
  return rc::kOk;
}

namespace {

// Removes below the directory name of dir (path below the backup directory, company that of
// the company directory) every entry that lies neither in a tree of trees nor above one or
// the company directory, and gives each directory at or below the company directory that
// lost an entry the times of its source below store again. 0, or -1 with errno and failed
// naming the entry that could not go.
int Prune(const BackupDir& backup, const platform::Directory& dir, const std::string& name, const std::string& path,
          const std::string& company, const CopiedTrees& trees, const platform::Directory& store, std::string& failed) {
  platform::Directory sub;
  platform::DirListing listing;
  std::vector<std::pair<std::string, bool>> children;
  failed = path;
  if (sub.OpenBeneath(dir, name.c_str()) != 0 || listing.Open(sub) != 0) return -1;
  platform::DirEntry child;
  while (listing.Next(child)) children.emplace_back(child.name, child.type == platform::EntryType::Directory);
  if (errno != 0) return -1;
  listing.Close();
  bool removed = false;
  for (const auto& [childName, directory] : children) {
    const std::string childPath = path + "/" + childName;
    if (trees.Holds(childPath)) continue;
    const bool above = childPath + "/" == company || company.compare(0, childPath.size() + 1, childPath + "/") == 0 ||
                       trees.Above(childPath);
    if (directory && above) {
      if (Prune(backup, sub, childName, childPath, company, trees, store, failed) != 0) return -1;
      continue;
    }
    failed = childPath;
    if (DeleteTree(LxBase(backup.Path(path).c_str(), sub), childName.c_str(), nullptr, false) != rc::kOk) return -1;
    removed = true;
  }
  // A removal changed the time of a directory below the company directory, which a copy of
  // the store's directory has not.
  platform::Directory source;
  if (removed && path.size() + 1 > company.size() && source.OpenBeneath(store, path.c_str() + company.size()) == 0) {
    (void)platform::CopyDirectoryAttributes(source, sub, false);
  }
  return 0;
}

}  // namespace

Result ConvBatUpdBackup::RemoveUncopied(const BackupDir& backup, const CopiedTrees& trees) {
  LxString companyDir;
  app->GetCompanyFileDir(companyDir);
  platform::Directory store;
  std::string failed;
  if (store.Open(companyDir.Text()) == 0 &&
      Prune(backup, backup.Handle(), backup.Name(kImageBackupName), kImageBackupName, ImageBackupBelow(), trees, store, failed) == 0) {
    return rc::kOk;
  }
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", errno);
  updApp->SetTargetStatus("3", false, true);
  ARC_REPORT(app, rc::kBackupStaleEntry, detail, true, kTextBackupStaleEntry, platform::ShownPath(backup.Path(failed)).c_str());
  return rc::kBackupStaleEntry;
}

Result ConvBatUpdBackup::MakeImageBackup() {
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
