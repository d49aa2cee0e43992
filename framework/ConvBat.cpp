// ConvBat: the batch and its entry runner.
#include "framework/ConvBat.h"

#include <cstdlib>
#include <string>

#include "foundation/LxSjis.h"
#include "foundation/LxString.h"
#include "foundation/LxTexts.h"
#include "framework/ConvApp.h"
#include "framework/ConvExEnt.h"
#include "platform/FileSystem.h"

ConvBat::ConvBat(ConvApp* context) : app(context) {}

ConvBat::~ConvBat() = default;

Result ConvBat::RunEntry(ConvExEnt& entry, const char* caption) {
  const auto statusPath = [this] {
    char path[kLxPathSize] = {};
    (void)app->statusFile.list.GetFileName(path);
    return std::string(path);
  };
  Result e = app->ShowProgress(caption, ConvApp::kWorkStart, 0, 0);
  if (e < 0) {
    ARC_REPORT(app, e, nullptr, true, kTextStatusWriteFailed, platform::ShownPath(statusPath()).c_str());
    return e;
  }
  Result r = entry.Run();
  if (r != rc::kOk) {
    char* shown = SjisToUtf8(caption);
    LxString what;
    what.Format(kConsoleStepFailed, shown != nullptr ? shown : "");
    free(shown);
    app->logs.NoteFailure(what.Text(), nullptr);
    (void)app->ShowProgress(caption, ConvApp::kWorkFailed, 0, 0);
    return r;
  }
  e = app->ShowProgress(caption, ConvApp::kWorkEnd, 0, 0);
  if (e < 0) {
    ARC_REPORT(app, e, nullptr, true, kTextStatusWriteFailed, platform::ShownPath(statusPath()).c_str());
    return e;
  }
  return rc::kOk;
}
