// ConvExEntRestoreImg: the image directory restore.
#include "restore/ConvExEntRestoreImg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/LxDir.h"
#include "foundation/LxSjis.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvKeptCopies.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

// Restores the saved image groups by checking the backup directory once and then running four
// group copies in sequence, each started only if the one before returned 0. Every group goes
// through RestoreGroup, which may clear the destination first, and then CopyDir, which hands
// entries it cannot copy to OnUncopied. The groups share backupDir, so Run sets it before the
// first of them. Failure causes travel in errno, and only a full disk becomes an error code.
ConvExEntRestoreImg::ConvExEntRestoreImg(ConvApp* context) : ConvExEnt(context, nullptr) {}

Result ConvExEntRestoreImg::Run() {
  SetBackupDir();
  if (!backupHandle.IsOpen()) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextBackupMissing, platform::ShownPath(backupDir).c_str());
    return rc::kOk;
  }
  // The backup was verified against its manifest before this entry: a store file that it
  // proves to hold what its saved copy holds is not copied again. One that cannot be read
  // keeps nothing.
  if (sealed.Open(BackupOf(*app), kImageBackupName, InstallationOf(*app, kImageBackupName)) < 0) {
    char detail[48];
    snprintf(detail, sizeof detail, "manifest unread errno[%d]", errno);
    ARC_REPORT(app, rc::kOk, nullptr, false, "%s", detail);
  }
  Result r = RestoreUsers();
  if (r == rc::kOk) r = RestoreSharedBookmarks();
  if (r == rc::kOk) r = RestoreOptionMenu();
  if (r == rc::kOk) r = RestoreEquipment();
  char counts[64];
  snprintf(counts, sizeof counts, "files copied[%zu] kept[%zu]", written_, kept_);
  ARC_REPORT(app, rc::kOk, nullptr, false, "%s", counts);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

void ConvExEntRestoreImg::SetBackupDir() {
  backupDir = ImageBackupDir(*app);
  // A link on the way counts as no backup: nothing is restored from where it points.
  (void)OpenImageBackup(*app, false, backupHandle);
}

namespace {

// What the restore of one group tells of the entries it does not copy.
struct GroupCopy {
  ConvApp* app;
  const char* caption;
};

// One warning for each entry that is not copied, and the copy goes on with the rest of the
// group; only a full disk stops it.
bool OnUncopied(void* context, const char* src, const char* dst, CopyIssue issue, int error) {
  const GroupCopy& copy = *static_cast<const GroupCopy*>(context);
  if (issue == CopyIssue::kSkipped) {
    ARC_REPORT(copy.app, rc::kWarning, nullptr, true, kTextSpecialFileSkipped, platform::ShownPath(src).c_str());
    return true;
  }
  if (issue == CopyIssue::kChanged) {
    ARC_REPORT(copy.app, rc::kWarning, nullptr, true, kTextChangedWhileCopied, platform::ShownPath(src).c_str());
    return true;
  }
  const platform::FileError kind = platform::ClassifyFileError(error);
  if (kind == platform::FileError::DiskFull) return false;
  if (kind == platform::FileError::Link) {
    ARC_REPORT(copy.app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(dst).c_str());
    return true;
  }
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", error);
  ARC_REPORT(copy.app, rc::kWarning, detail, true, kTextRestoreCopyContinued, copy.caption, platform::ShownPath(src).c_str(),
             platform::ShownPath(dst).c_str());
  return true;
}

}  // namespace

Result ConvExEntRestoreImg::CopyDir(const char* relative, const char* caption) {
  LxString company;
  app->GetCompanyFileDir(company);
  const char* shown = caption != nullptr ? caption : "";
  GroupCopy copy = {app, shown};
  ConvKeptCopies reuse(&sealed, ImageBackupBelow(), false);
  const Result r = CopyTree(LxBase(backupDir.c_str(), backupHandle), company.Text(), relative, nullptr, true,
                            OnUncopied, &copy, nullptr, app, &reuse);
  written_ += reuse.written;
  kept_ += reuse.kept;
  if (r == rc::kOk) return rc::kOk;
  const int error = errno;
  const platform::FileError kind = platform::ClassifyFileError(error);
  const std::string src = backupDir + relative;
  const std::string dst = std::string(company.Text()) + relative;
  if (kind == platform::FileError::Link) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(dst).c_str());
    return rc::kOk;
  }
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", error);
  if (kind == platform::FileError::DiskFull) {
    ARC_REPORT(app, r, detail, true, kTextRestoreDiskFull, shown, platform::ShownPath(src).c_str(), platform::ShownPath(dst).c_str());
    return rc::kRestoreDiskFull;
  }
  ARC_REPORT(app, rc::kWarning, detail, true, kTextRestoreCopyContinued, shown, platform::ShownPath(src).c_str(),
             platform::ShownPath(dst).c_str());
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
  if (!ExistsBeneath(backupHandle, sub)) return rc::kOk;
  if (deleteFirst) {
    LxString company;
    app->GetCompanyFileDir(company);
    if (DeleteTree(company.Text(), sub, nullptr, false) != rc::kOk) {
      const int error = errno;
      const std::string dst = std::string(company.Text()) + sub;
      if (platform::ClassifyFileError(error) == platform::FileError::Link) {
        // Nothing is deleted or copied through a link.
        ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(dst).c_str());
        return rc::kOk;
      }
      char detail[32];
      snprintf(detail, sizeof detail, "errno[%d]", error);
      ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteContinued, platform::ShownPath(dst).c_str());
    }
  }
  std::unique_ptr<char, decltype(&free)> shown(SjisToUtf8(caption), &free);
  const Result r = CopyDir(sub, shown.get());
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}
