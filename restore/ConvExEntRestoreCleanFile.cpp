// ConvExEntRestoreCleanFile: removal of the directories added after the backup.
#include "restore/ConvExEntRestoreCleanFile.h"

#include <cerrno>
#include <cstdio>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvAppUpd.h"

ConvExEntRestoreCleanFile::ConvExEntRestoreCleanFile(ConvAppUpd* context)
    : ConvExEnt(context, nullptr), updApp(context) {}

Result ConvExEntRestoreCleanFile::Run() {
  Result r = CleanListed("doc_clean");
  if (r == rc::kOk) r = CleanListed("flow_clean");
  if (r == rc::kOk) r = CleanMenu();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

Result ConvExEntRestoreCleanFile::CleanListed(const char* listName) {
  LxString listPath;
  listPath.Format("%sconv/%s", app->baseDir.Text(), listName);
  LxString companyDir;
  app->GetCompanyFileDir(companyDir);
  for (;;) {
    const char* value = nullptr;
    const Result r = updApp->FindResult(listPath.Text(), &value, "dir");
    if (r == rc::kWarning) return rc::kOk;
    if (r != rc::kOk) {
      ARC_REPORT(app, r, nullptr, false, nullptr);
      return r;
    }
    if (value[0] == '\0') continue;
    if (!IsSafeRelativePath(value)) {
      ARC_REPORT(app, rc::kWarning, listPath.Text(), true, kTextUnsafePathSkipped, "dir", value);
      continue;
    }
    LxString path;
    Result built = path.Set(companyDir.Text());
    if (built == rc::kOk) built = path.Append(value);
    if (built != rc::kOk) {
      ARC_REPORT(app, built, nullptr, false, nullptr);
      return built;
    }
    DeleteWithWarning(path.Text());
  }
}

Result ConvExEntRestoreCleanFile::CleanMenu() {
  LxString path;
  app->GetCompanyFileDir(path);
  const Result r = path.Append("menu");
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  if (PathExists(path.Text()) == 1) DeleteWithWarning(path.Text());
  return rc::kOk;
}

void ConvExEntRestoreCleanFile::DeleteWithWarning(const char* path) {
  LxString company;
  app->GetCompanyFileDir(company);
  if (!StaysBelow(company.Text(), path, true)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkLeavesStore, path);
    return;
  }
  if (DeleteTree(path, nullptr, false) == rc::kOk) return;
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", errno);
  ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteContinued, path);
}
