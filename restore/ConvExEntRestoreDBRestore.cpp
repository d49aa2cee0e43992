// ConvExEntRestoreDBRestore: the database restore entry of the restore sequence.
#include "restore/ConvExEntRestoreDBRestore.h"

#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvApp.h"
#include "platform/FileSystem.h"

ConvExEntRestoreDBRestore::ConvExEntRestoreDBRestore(ConvApp* context) : ConvExEntDBOperate(context) {}

Result ConvExEntRestoreDBRestore::Run() {
  const char* path = dumpPath != nullptr ? dumpPath : "";
  if (absent || PathExists(path) != 1) {
    ARC_REPORT(app, rc::kWarning, nullptr, true, kTextBackupMissing, platform::ShownPath(path).c_str());
    return rc::kOk;
  }
  const Result r = ConvExEntDBOperate::Run();
  if (r != rc::kOk) {
    ARC_REPORT(app, r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

Result ConvExEntRestoreDBRestore::AddToolArgs(std::vector<ToolArg>& args) {
  // The arguments are appended in a fixed order: the path of dropdb, the path of createdb, then
  // argument 5.
  dropdbPath = ToolPath("dropdb");
  createdbPath = ToolPath("createdb");
  args.push_back({dropdbPath, true});
  args.push_back({createdbPath, true});
  args.push_back({Arg(5), false});
  return rc::kOk;
}
