// ConvExEntBackupImgOthers: saving the shared directories of the company.
#include "backup/ConvExEntBackupImgOthers.h"

#include <cstdlib>

#include "foundation/LxSjis.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"

// No user row is passed on: the three directories are fixed, so Run copies them without any
// records.
ConvExEntBackupImgOthers::ConvExEntBackupImgOthers(ConvApp* context)
    : ConvExEntBackupImg(context, nullptr) {}

Result ConvExEntBackupImgOthers::Run() {
  // Must come first: CopyDir copies through the handle opened here. A failed open surfaces there,
  // through backupError.
  SetBackupDir();
  Result r = BackupSharedBookmarks();
  if (r == rc::kOk) r = BackupOptionMenu();
  if (r == rc::kOk) r = BackupEquipment();
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  // Reached after a failure too, so the log still counts what was copied before it.
  ReportCounts();
  return r;
}

Result ConvExEntBackupImgOthers::BackupSharedBookmarks() {
  return BackupShared("portal/bookmark", kTextCaptionSharedBookmarks);
}

Result ConvExEntBackupImgOthers::BackupOptionMenu() {
  return BackupShared("option_menu", kTextCaptionOptionMenu);
}

Result ConvExEntBackupImgOthers::BackupEquipment() {
  return BackupShared("setubi/plant", kTextCaptionEquipment);
}

Result ConvExEntBackupImgOthers::BackupShared(const char* sub, const char* caption) {
  LxString src;
  app->GetCompanyFileDir(src);
  // Joined without a separator, so the company directory's path has to bring its own trailing one.
  Result r = src.Append(sub);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // A missing directory is never told to trees, so RemoveUncopied later drops an earlier backup's
  // copy of it.
  if (PathExists(src.Text()) != 1) return rc::kOk;
  char* utf8Caption = SjisToUtf8(caption);
  // CopyDir shows a null caption as empty text.
  r = CopyDir(sub, utf8Caption);
  free(utf8Caption);
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}
