// ConvExEntRestoreCleanPBookMark: the personal bookmark clean-up before the image restore.
#include "restore/ConvExEntRestoreCleanPBookMark.h"

#include <cerrno>
#include <cstdio>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"

ConvExEntRestoreCleanPBookMark::ConvExEntRestoreCleanPBookMark(ConvApp* context)
    : ConvExEnt(context, "TMPR_BOOKMARK") {}

Result ConvExEntRestoreCleanPBookMark::Run() {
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
  LxString company;
  app->GetCompanyFileDir(company);
  LxString path;
  Result r = path.Set(company.Text());
  if (r == rc::kOk) {
    app->GetUserDir(path, uid);
    r = path.Append("portal/bookmark");
  }
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  if (!StaysBelow(company.Text(), path.Text(), true)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkLeavesStore, path.Text());
    return rc::kOk;
  }
  if (PathExists(path.Text()) == 1 && DeleteTree(path.Text(), nullptr, false) != rc::kOk) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteUserContinued, uid, path.Text());
  }
  return rc::kOk;
}
