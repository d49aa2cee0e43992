// ConvExEntRestoreVerify: the seal check before a block of the restore.
#include "restore/ConvExEntRestoreVerify.h"

#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"

// Decides whether the run may use one part of the backup. CheckBackup first holds the contents
// against the seal, and only a verified part goes on to CheckOrigin, which compares the recorded
// installation with this one. A refusal is reported and returned as an error code, while a backup
// that merely cannot be checked passes with kOk.
ConvExEntRestoreVerify::ConvExEntRestoreVerify(ConvApp* context, const char* part)
    : ConvExEnt(context, nullptr), part_(part) {}

Result ConvExEntRestoreVerify::Run() {
  const BackupDir& backup = BackupOf(*app);
  const std::string root = BackupRoot(*app);
  std::string difference;
  switch (CheckBackup(backup, part_, difference)) {
    case BackupCheck::kVerified:
      return CheckOrigin(backup);
    case BackupCheck::kUnverifiable:
      // An empty root is shown as "." so that the message still names a directory.
      ARC_REPORT(app, rc::kOk, nullptr, true, kTextBackupUnverifiable, platform::ShownPath(root.empty() ? "." : root).c_str());
      return rc::kOk;
    case BackupCheck::kUnfinished:
      ARC_REPORT(app, rc::kRestoreBackupUnfinished, nullptr, true, kTextBackupUnfinished,
                 platform::ShownPath(root.empty() ? "." : root).c_str());
      return rc::kRestoreBackupUnfinished;
    case BackupCheck::kNotOwn:
      ARC_REPORT(app, rc::kRestoreBackupNotOwn, nullptr, true, kTextBackupNotOwn, platform::ShownPath(root + difference).c_str());
      return rc::kRestoreBackupNotOwn;
    // Leaves the switch for the report below it, so a value without a case of its own is refused
    // as damaged too.
    case BackupCheck::kDamaged:
      break;
  }
  ARC_REPORT(app, rc::kRestoreBackupDamaged, nullptr, true, kTextBackupDamaged, platform::ShownPath(root + difference).c_str());
  return rc::kRestoreBackupDamaged;
}

Result ConvExEntRestoreVerify::CheckOrigin(const BackupDir& backup) {
  const std::string path = backup.Path(part_);
  std::string recorded;
  switch (ReadBackupOrigin(backup, part_, recorded)) {
    case 0:
      // Sealed by an older build (or nothing sealed at all): used as before, with a line.
      if (platform::FileStatus status; platform::GetStatusAt(backup.Handle(), backup.Name(part_).c_str(), status) != 0) {
        return rc::kOk;
      }
      ARC_REPORT(app, rc::kOk, nullptr, true, kTextBackupOriginUnknown, platform::ShownPath(path).c_str());
      return rc::kOk;
    case 1:
      break;
    // Any code but 0 and 1 counts as an unusable manifest, so the message names the manifest and
    // not the part.
    default:
      ARC_REPORT(app, rc::kRestoreBackupDamaged, nullptr, true, kTextBackupDamaged,
                 backup.Path(kBackupManifestName).c_str());
      return rc::kRestoreBackupDamaged;
  }
  const std::string own = InstallationOf(*app, part_);
  // The match is byte for byte: changing how InstallationOf spells an installation would turn
  // backups sealed before the change foreign.
  if (recorded == own) return rc::kOk;
  ARC_REPORT(app, rc::kRestoreBackupForeign, nullptr, true, kTextBackupForeign, platform::ShownPath(path).c_str(), recorded.c_str(),
             own.c_str());
  return rc::kRestoreBackupForeign;
}
