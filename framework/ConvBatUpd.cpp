// ConvBatUpd: the batch of the update tools.
#include "framework/ConvBatUpd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/LxFileIO.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "foundation/LxioObjList.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpd.h"
#include "framework/ConvBackupPaths.h"
#include "framework/ConvBackupSeal.h"
#include "framework/ConvExEntDBOperate.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"

namespace {

// Position of the target argument on the command line.
constexpr int kTargetArg = 10;

}  // namespace

ConvBatUpd::ConvBatUpd(ConvAppUpd* context, const char* sourceName)
    : ConvBat(context), updApp(context), reportSource(sourceName) {}

Result ConvBatUpd::Clean() { return rc::kOk; }

Result ConvBatUpd::CheckFileStore(bool companyDirNeeded) {
  // Without a settings file the defaults are in force, which the administrator is told: a
  // store that is then not where they point stops the run below.
  CMSioObjApp* settings = CurrentSettings();
  if (settings != nullptr && !settings->FileFound()) {
    app->Report(rc::kOk, nullptr, reportSource, __LINE__, true, kTextSettingsMissing,
                platform::ShownPath(settings->ReadPath()).c_str());
  }
  if (!companyDirNeeded) return rc::kOk;
  LxString company;
  app->GetCompanyFileDir(company);
  platform::FileStatus status;
  if (platform::GetStatus(company.Text(), status) != 0 || status.type != platform::EntryType::Directory) {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", errno);
    app->Report(rc::kFileStoreMissing, detail, reportSource, __LINE__, true, kTextFileStoreMissing,
                platform::ShownPath(company.Text()).c_str());
    return rc::kFileStoreMissing;
  }
  return rc::kOk;
}

Result ConvBatUpd::LockBackup(bool create) {
  BackupDir& backup = BackupOf(*app, create);
  const int opened = backup.IsOpen() ? 0 : errno;
  if (platform::ClassifyFileError(opened) == platform::FileError::Missing && !create) return rc::kOk;
  const platform::LockOutcome locked = opened == 0 ? backup.Lock() : platform::LockOutcome::Failed;
  if (locked == platform::LockOutcome::Locked) return rc::kOk;
  const int error = opened != 0 ? opened : errno;
  const std::string path = backup.Path(kBackupLockName);
  if (locked == platform::LockOutcome::Busy) {
    ARC_REPORT(app, rc::kBackupLockFailed, nullptr, true, kTextBackupLocked, platform::ShownPath(path).c_str());
  } else {
    char detail[32];
    snprintf(detail, sizeof detail, "errno[%d]", error);
    ARC_REPORT(app, rc::kBackupLockFailed, detail, true, kTextBackupLockFailed, platform::ShownPath(path).c_str());
  }
  return rc::kBackupLockFailed;
}

Result ConvBatUpd::WriteStep(const char* step) {
  LxString dir;
  dir.Format("%sconv", app->baseDir.Text());
  LxioObjList list;
  LxFileIO io;
  // The write lock is held from the read to the write, so that the file's other entries are
  // kept even when it was written without a lock file, and no other writer comes between.
  Result r = list.SetFileName("main.step", dir.Text());
  if (r == rc::kOk) r = io.Lock(&list);
  io.noLock = true;
  if (r == rc::kOk) r = io.Read(&list, false);
  if (r != rc::kOk && r != rc::kFileIoNotFound) {
    int error = errno;
    (void)SettingsTrace("[%s:%d] ret[%d] errno[%d]", "ConvBatUpd", __LINE__, r, error);
    return r;
  }
  r = list.Put("step", step);
  if (r == rc::kOk) r = io.Write(&list, true);
  if (r != rc::kOk) {
    (void)SettingsTrace("[%s:%d] ret[%d]", "ConvBatUpd", __LINE__, r);
    return r;
  }
  return rc::kOk;
}

const char* ConvBatUpd::TargetArg() const {
  const char* target = app->argCount > kTargetArg ? app->GetArg(kTargetArg) : nullptr;
  return target != nullptr ? target : "";
}

bool ConvBatUpd::IsImageTarget() {
  const char* target = TargetArg();
  return strcmp(target, "1") == 0 || strcmp(target, "3") == 0;
}

bool ConvBatUpd::IsDatabaseTarget() {
  const char* target = TargetArg();
  return strcmp(target, "2") == 0 || strcmp(target, "3") == 0;
}

Result ConvBatUpd::Run() {
  app->mainRunStarted = true;
  // No other run of either program uses this tool base now (the status locks): a password
  // file found now was left by a run that was killed while its tool ran.
  ConvExEntDBOperate::RemoveStaleCredentials(app);
  const Result r = Sequence();
  if (r != rc::kOk) app->Report(r, nullptr, reportSource, __LINE__, false, nullptr);
  return r;
}

void ConvBatUpd::BeginBlock(const ConvItem& item, bool resetResult) {
  updApp->BeginItem(item, true);
  if (resetResult) updApp->resultCode = rc::kOk;
  updApp->SetTargetStatus("1", true, false);
}

Result ConvBatUpd::RunStep(ConvExEnt& entry, const char* caption, const ConvItem* failedItem) {
  const Result r = RunEntry(entry, caption);
  if (r != rc::kOk) {
    if (failedItem != nullptr) updApp->BeginItem(*failedItem, false);
    updApp->SetTargetStatus("3", failedItem != nullptr, true);
    app->Report(r, nullptr, reportSource, __LINE__, false, nullptr);
  }
  return r;
}

void ConvBatUpd::EndBlock() {
  updApp->SetTargetStatus(updApp->resultCode == rc::kWarning ? "2" : "0", false, true);
}
