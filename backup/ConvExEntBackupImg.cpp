// ConvExEntBackupImg: copying file store directories into the image backup directory.
#include "backup/ConvExEntBackupImg.h"

#include <cerrno>
#include <cstdio>

#include "foundation/LxDir.h"
#include "foundation/LxPathPart.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "framework/ConvBackupPaths.h"

namespace {

// Size of a record's caption "[ID=<id>]" with its terminator.
constexpr size_t kCaptionSize = 127;

}  // namespace

ConvExEntBackupImg::ConvExEntBackupImg(ConvApp* context, const char* entryName)
    : ConvExEnt(context, entryName) {}

Result ConvExEntBackupImg::Run() {
  SetBackupDir();
  return ConvExEnt::Run();
}

void ConvExEntBackupImg::SetBackupDir() { backupDir = ImageBackupDir(*app); }

Result ConvExEntBackupImg::CopyDir(const char* src, const char* dst, const char* caption) {
  const char* shown = caption != nullptr ? caption : "";
  // A link on the way into the file store would bring what lies outside it into the backup.
  LxString company;
  app->GetCompanyFileDir(company);
  if (!StaysBelow(company.Text(), src, true)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextLinkLeavesStore, src);
    return rc::kOk;
  }
  char detail[32];
  Result r = EnsureDir(dst);
  if (r != rc::kOk) {
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, r, detail, true, kTextBackupDirCreateFailed, shown, dst);
    return rc::kBackupDirNotCreated;
  }
  r = CopyTree(src, dst, nullptr, true);
  if (r != rc::kOk) {
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    ARC_REPORT(app, r, detail, true, kTextBackupCopyFailed, shown, src, dst);
    return rc::kBackupCopyFailed;
  }
  return rc::kOk;
}

Result ConvExEntBackupImg::CopyUserDir(const ConvDBRecord& record, const char* column,
                                       const char* sub) {
  const ConvDBColumn* found = FindColumn(record, column);
  const char* id = found != nullptr && found->value != nullptr ? found->value.get() : "";
  // The id becomes a directory name below the company file directory: a value that could
  // name a place outside it is never used.
  if (!IsSafePathName(id)) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextUnsafePathSkipped, column, id);
    return rc::kWarning;
  }
  LxString src;
  app->GetCompanyFileDir(src);
  app->GetUserDir(src, id);
  Result r = src.Append(sub);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  if (PathExists(src.Text()) != 1) return rc::kOk;

  LxString dst;
  r = dst.Set(backupDir.c_str());
  if (r == rc::kOk) {
    app->GetUserDir(dst, id);
    r = dst.Append(sub);
  }
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  char caption[kCaptionSize];
  snprintf(caption, sizeof caption, "[ID=%s]", id);
  r = CopyDir(src.Text(), dst.Text(), caption);
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, "%s", caption);
    return r;
  }
  return rc::kOk;
}
