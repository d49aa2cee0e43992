// ConvExEntRestoreImg: the image directory restore.
#include "restore/ConvExEntRestoreImg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxSjis.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"

ConvExEntRestoreImg::ConvExEntRestoreImg(ConvApp* context) : ConvExEnt(context, nullptr) {}

Result ConvExEntRestoreImg::Run() {
  SetBackupDir();
  if (PathExists(backupDir.c_str()) != 1) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextBackupMissing, backupDir.c_str());
    return rc::kOk;
  }
  Result r = RestoreUsers();
  if (r == rc::kOk) r = RestoreSharedBookmarks();
  if (r == rc::kOk) r = RestoreOptionMenu();
  if (r == rc::kOk) r = RestoreEquipment();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

void ConvExEntRestoreImg::SetBackupDir() { backupDir = ImageBackupDir(*app); }

Result ConvExEntRestoreImg::CopyDir(const char* src, const char* dst, const char* caption) {
  const Result r = CopyTree(src, dst, nullptr, true);
  if (r == rc::kOk) return rc::kOk;
  const int error = errno;
  const char* shown = caption != nullptr ? caption : "";
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", error);
  if (error == ENOSPC) {
    ARC_REPORT(app, r, detail, true, kTextRestoreDiskFull, shown, src, dst);
    return rc::kRestoreDiskFull;
  }
  ARC_REPORT(app, rc::kWarning, detail, true, kTextRestoreCopyContinued, shown, src, dst);
  return rc::kOk;
}

Result ConvExEntRestoreImg::RestoreUsers() {
  return RestoreGroup("user", kTextCaptionUserDirectories, false);
}

Result ConvExEntRestoreImg::RestoreSharedBookmarks() {
  return RestoreGroup("portal/bookmark", kTextCaptionSharedBookmarks, true);
}

Result ConvExEntRestoreImg::RestoreOptionMenu() {
  return RestoreGroup("option_menu", kTextCaptionOptionMenu, false);
}

Result ConvExEntRestoreImg::RestoreEquipment() {
  return RestoreGroup("setubi", kTextCaptionEquipment, false);
}

Result ConvExEntRestoreImg::RestoreGroup(const char* sub, const char* caption, bool deleteFirst) {
  const std::string src = backupDir + sub;
  if (PathExists(src.c_str()) != 1) return rc::kOk;
  LxString company;
  app->GetCompanyFileDir(company);
  LxString dst;
  Result r = dst.Set(company.Text());
  if (r == rc::kOk) r = dst.Append(sub);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  // The deletion and the copy work in dst: never through a link out of the file store.
  if (!StaysBelow(company.Text(), dst.Text(), false)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkLeavesStore, dst.Text());
    return rc::kOk;
  }
  if (deleteFirst && PathExists(dst.Text()) == 1 && DeleteTree(dst.Text(), nullptr, false) != rc::kOk) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteContinued, dst.Text());
  }
  std::unique_ptr<char, decltype(&free)> shown(SjisToUtf8(caption), &free);
  r = CopyDir(src.c_str(), dst.Text(), shown.get());
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}
