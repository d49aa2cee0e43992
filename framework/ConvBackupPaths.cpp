// The backup layout below the backup directory.
#include "framework/ConvBackupPaths.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/LxDir.h"
#include "foundation/LxString.h"
#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"

const char kImageBackupName[] = "trvnv1image_backup";
const char kDumpFileName[] = "trvnv1db_backup.dump";

namespace {

// Position of the backup directory on the command line.
constexpr int kBackupDirArg = 9;

}  // namespace

std::string BackupRoot(const ConvApp& app) {
  const char* arg = app.GetArg(kBackupDirArg);
  std::string root = arg != nullptr ? arg : "";
  return root + SeparatorAfter(root.c_str());
}

std::string ImageBackupBelow() {
  const CMSioObjApp* settings = CurrentSettings();
  return std::string(kImageBackupName) + "/file/" + std::to_string(settings != nullptr ? settings->Cid() : 0) + "/";
}

std::string ImageBackupDir(const ConvApp& app) { return BackupRoot(app) + ImageBackupBelow(); }

BackupDir& BackupOf(ConvApp& app, bool create) {
  if (app.backup == nullptr) app.backup = std::make_shared<BackupDir>();
  if (!app.backup->IsOpen()) (void)app.backup->Open(BackupRoot(app), create);
  return *app.backup;
}

std::string InstallationOf(ConvApp& app, const std::string& part) {
  if (part == kDumpFileName) {
    return "host=" + std::string(app.dbHost.Text()) + " port=" + app.dbPort.Text() + " dbname=" + app.dbName.Text();
  }
  LxString company;
  app.GetCompanyFileDir(company);
  return company.Text();
}

int OpenImageBackup(ConvApp& app, bool create, platform::Directory& out) {
  const BackupDir& backup = BackupOf(app, create);
  if (!backup.IsOpen()) return rc::kDirNotCreated;
  const std::string below = ImageBackupBelow().substr(std::strlen(kImageBackupName) + 1);
  if (create) {
    // The copies go below the part's own directory, the running user's: one of another user's
    // at its name, which no restore would take, goes first and the part is made anew.
    const std::string name = backup.Name(kImageBackupName);
    platform::Directory top;
    if (MakeDirsBeneath(backup.Handle(), name.c_str(), top) != rc::kOk) return rc::kDirNotCreated;
    if (!platform::IsOwnedByRunningUser(top)) {
      top.Close();
      if (DeleteTree(LxBase(backup.Root().c_str(), backup.Handle()), name.c_str(), nullptr, false) != rc::kOk ||
          MakeDirsBeneath(backup.Handle(), name.c_str(), top) != rc::kOk) {
        return rc::kDirNotCreated;
      }
      if (!platform::IsOwnedByRunningUser(top)) {
        errno = EACCES;
        return rc::kDirNotCreated;
      }
    }
    return MakeDirsBeneath(top, below.c_str(), out);
  }
  // What is read is reached through the part's own directory, held since its check: never
  // through what was put at its name afterwards, nor through another user's.
  const BackupPart* part = nullptr;
  if (backup.HoldPart(kImageBackupName, part) != 0) return rc::kDirNotCreated;
  if (!part->tree.IsOpen() || !part->own) {
    errno = part->tree.IsOpen() ? EACCES : ENOENT;
    return rc::kDirNotCreated;
  }
  return out.OpenBeneath(part->tree, below.c_str()) == 0 ? rc::kOk : rc::kDirNotCreated;
}

std::string DumpFilePath(const ConvApp& app) { return BackupRoot(app) + kDumpFileName; }
