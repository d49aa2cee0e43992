// ConvExEntRestoreVerify: the seal check before a block of the restore.
#include "restore/ConvExEntRestoreVerify.h"

#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"

ConvExEntRestoreVerify::ConvExEntRestoreVerify(ConvApp* context, const char* part)
    : ConvExEnt(context, nullptr), part_(part) {}

Result ConvExEntRestoreVerify::Run() {
  const std::string root = BackupRoot(*app);
  std::string difference;
  switch (CheckBackup(root, part_, difference)) {
    case BackupCheck::kVerified:
      return rc::kOk;
    case BackupCheck::kUnverifiable:
      ARC_REPORT(app, rc::kOk, nullptr, true, kTextBackupUnverifiable, platform::ShownPath(root.empty() ? "." : root).c_str());
      return rc::kOk;
    case BackupCheck::kUnfinished:
      ARC_REPORT(app, rc::kRestoreBackupUnfinished, nullptr, true, kTextBackupUnfinished,
                 platform::ShownPath(root.empty() ? "." : root).c_str());
      return rc::kRestoreBackupUnfinished;
    case BackupCheck::kDamaged:
      break;
  }
  ARC_REPORT(app, rc::kRestoreBackupDamaged, nullptr, true, kTextBackupDamaged, platform::ShownPath(root + difference).c_str());
  return rc::kRestoreBackupDamaged;
}
