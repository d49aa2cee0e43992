// ConvExEntRestoreCleanPBookMark: the personal bookmark clean-up before the image restore.
#include "restore/ConvExEntRestoreCleanPBookMark.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

ConvExEntRestoreCleanPBookMark::ConvExEntRestoreCleanPBookMark(ConvApp* context)
    : ConvExEnt(context, "TMPR_BOOKMARK") {}

Result ConvExEntRestoreCleanPBookMark::Run() {
  // Any result other than 1 counts as a missing backup. The test comes before the base run, so no
  // row is read and no bookmark is deleted in that case.
  if (PathExists(ImageBackupDir(*app).c_str()) != 1) return rc::kOk;
  return ConvExEnt::Run();
}

Result ConvExEntRestoreCleanPBookMark::ProcessRecord(ConvDBEntry*, const ConvDBRecord& record) {
  const ConvDBColumn* column = FindColumn(record, "SID_USER");
  const char* uid = column != nullptr && column->value != nullptr ? column->value.get() : "";
  if (!IsSafePathName(uid)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextUnsafePathSkipped, "SID_USER", uid);
    return rc::kOk;
  }
  LxString relative;
  app->GetUserDir(relative, uid);
  Result r = relative.Append("portal/bookmark");
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  LxString company;
  app->GetCompanyFileDir(company);
  if (DeleteTree(company.Text(), relative.Text(), nullptr, false) != rc::kOk) {
    const int error = errno;
    const std::string path = std::string(company.Text()) + relative.Text();
    if (platform::ClassifyFileError(error) == platform::FileError::Link) {
      ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(path).c_str());
    } else {
      char detail[32];
      snprintf(detail, sizeof detail, "errno[%d]", error);
      ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteUserContinued, uid, platform::ShownPath(path).c_str());
    }
  }
  return rc::kOk;
}
