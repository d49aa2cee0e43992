// ConvExEntRestoreCleanFile: removal of the directories added after the backup.
#include "restore/ConvExEntRestoreCleanFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvAppUpd.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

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
  // Each pass asks FindResult for the next "dir" entry. The loop has no other end than a result
  // that is not kOk: kWarning means that there is nothing more to read and counts as success.
  for (;;) {
    const char* value = nullptr;
    const Result r = updApp->FindResult(listPath.Text(), &value, "dir");
    if (r == rc::kWarning) return rc::kOk;
    if (r != rc::kOk) {
      ARC_REPORT(app, r, nullptr, false, nullptr);
      return r;
    }
    // An empty entry would name the company file directory itself, so it is passed over without a
    // message.
    if (value[0] == '\0') continue;
    // An unusable entry is reported but does not stop the entries after it.
    if (!IsSafeRelativePath(value)) {
      ARC_REPORT(app, rc::kWarning, listPath.Text(), true, kTextUnsafePathSkipped, "dir", value);
      continue;
    }
    DeleteWithWarning(value);
  }
}

Result ConvExEntRestoreCleanFile::CleanMenu() {
  DeleteWithWarning("menu");
  return rc::kOk;
}

void ConvExEntRestoreCleanFile::DeleteWithWarning(const char* relative) {
  LxString company;
  app->GetCompanyFileDir(company);
  if (DeleteTree(company.Text(), relative, nullptr, false) == rc::kOk) return;
  const int error = errno;
  const std::string path = std::string(company.Text()) + relative;
  if (platform::ClassifyFileError(error) == platform::FileError::Link) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkOnPath, platform::ShownPath(path).c_str());
    return;
  }
  char detail[32];
  snprintf(detail, sizeof detail, "errno[%d]", error);
  ARC_REPORT(app, rc::kWarning, detail, true, kTextDeleteContinued, platform::ShownPath(path).c_str());
}
