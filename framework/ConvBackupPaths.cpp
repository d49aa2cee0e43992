// The backup layout below the backup directory.
#include "framework/ConvBackupPaths.h"

#include "foundation/LxUtil.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvApp.h"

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

std::string ImageBackupDir(const ConvApp& app) {
  const CMSioObjApp* settings = CurrentSettings();
  return BackupRoot(app) + kImageBackupName + "/file/" +
         std::to_string(settings != nullptr ? settings->Cid() : 0) + "/";
}

std::string DumpFilePath(const ConvApp& app) { return BackupRoot(app) + kDumpFileName; }
