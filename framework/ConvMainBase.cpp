// ConvMainBase: the main object of a program.
#include "framework/ConvMainBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/LxSjis.h"
#include "foundation/LxTexts.h"
#include "framework/CMSioObjLocalize.h"
#include "framework/ConvApp.h"
#include "framework/ConvBat.h"
#include "framework/ConvTermination.h"

// Drives one program run from command line to exit code: Init checks the arguments and builds the
// context, Run opens it, creates the batch and executes it, and End tears both down. Main passes
// the result from step to step, so a failed Init skips Run but still reaches End. The steps share
// the owned context and batch, which may still be null when a run stops early, hence the null
// checks before use.
ConvMainBase::ConvMainBase() { memset(progName, 0, sizeof progName); }

ConvMainBase::~ConvMainBase() = default;

void ConvMainBase::PrintLine(const char* text) {
  char* utf8 = SjisToUtf8(text);
  // A text that cannot be converted prints as an empty line. The flush brings the line out at once
  // even when standard output is a pipe or file.
  printf("%s\n", utf8 != nullptr ? utf8 : "");
  fflush(stdout);
  free(utf8);
}

Result ConvMainBase::Main(int argc, const char* const* argv) {
  // --help or --version alone is answered before anything is touched.
  if (argc == 2 && AnswerOption(argv[1])) return rc::kOk;
  // A termination signal from here on still closes the run's status file and takes the
  // database tool along.
  ConvTermination::Install();
  Result result = Init(argc, argv);
  if (result == rc::kOk) result = Run();
  End(result);
  return result;
}

bool ConvMainBase::AnswerOption(const char* option) {
  if (strcmp(option, "--help") == 0) {
    PrintLine(usage);
    PrintLine(kTextUsagePositions);
    return true;
  }
  if (strcmp(option, "--version") == 0) {
    LxString line;
    line.Format(kTextVersion, command, ARC_VERSION);
    PrintLine(line.Text());
    return true;
  }
  return false;
}

Result ConvMainBase::Init(int argc, const char* const* argv) {
  Result r = GetArgs(argc, argv);
  if (r != rc::kOk) {
    PrintLine(kTextArgsFailed);
    return r;
  }
  r = CreateApp(argc, argv);
  if (r != rc::kOk) {
    PrintLine(kTextBatchNoMemory);
    return r;
  }
  return rc::kOk;
}

Result ConvMainBase::GetArgs(int argc, const char* const* argv) { return CheckArgs(argc, argv); }

Result ConvMainBase::CheckArgs(int argc, const char* const*) {
  // argc counts the program name too: with minArgs 7, argc 8 passes and argc 7 (six arguments)
  // fails.
  if (argc - 1 < minArgs) {
    PrintLine(kTextTooFewArgs);
    return rc::kStepFailed;
  }
  return rc::kOk;
}

void ConvMainBase::End(Result result) {
  DeleteBat();
  if (app == nullptr) return;
  // The closing status is on disk before anything goes to standard error, whose reader may
  // be gone.
  app->Close();
  if (result != rc::kOk) app->logs.PrintFailure(app->resultCode);
  if (result == rc::kOk && app->EndsWithWarnings()) app->logs.PrintWarnings();
  DeleteApp();
}

Result ConvMainBase::Run() {
  if (app == nullptr) return rc::kStepFailed;
  Result r = Start();
  if (r != rc::kOk) {
    ARC_REPORT(app.get(), r, nullptr, true, kTextStartFailed);
    return rc::kStepFailed;
  }
  r = Execute();
  // Unlike the failures of Start and Finish, this code is passed on unchanged, which lets a
  // catalog load's code reach Main's caller.
  if (r != rc::kOk) {
    ARC_REPORT(app.get(), r, nullptr, false, nullptr);
    return r;
  }
  r = Finish();
  if (r != rc::kOk) {
    ARC_REPORT(app.get(), r, nullptr, true, kTextFinishFailed);
    return rc::kStepFailed;
  }
  return rc::kOk;
}

Result ConvMainBase::Start() {
  Result r = app->Open(startText.Text());
  if (r != rc::kOk) {
    ARC_REPORT(app.get(), r, nullptr, false, nullptr);
    return r;
  }
  r = CreateBat();
  if (r != rc::kOk) {
    ARC_REPORT(app.get(), r, nullptr, false, nullptr);
    return r;
  }
  return rc::kOk;
}

Result ConvMainBase::Execute() {
  if (bat == nullptr) {
    ARC_REPORT(app.get(), rc::kNoMemory, nullptr, false, nullptr);
    return rc::kStepFailed;
  }
  if (app->IsCreateMode()) {
    Result r = LoadMessages();
    if (r != rc::kOk) {
      ARC_REPORT(app.get(), r, nullptr, false, nullptr);
      return r;
    }
    Result a = bat->Run();
    // A warning becomes 0 here, so End prints no failure for it. Clean below gets no such
    // allowance: there a warning fails the run.
    if (a == rc::kOk || a == rc::kWarning) return rc::kOk;
    ARC_REPORT(app.get(), a, nullptr, false, nullptr);
    return rc::kStepFailed;
  }
  Result a = bat->Clean();
  if (a == rc::kOk) return rc::kOk;
  ARC_REPORT(app.get(), a, nullptr, false, nullptr);
  return rc::kStepFailed;
}

Result ConvMainBase::LoadMessages() {
  for (const char* name : {"com", "com_locale"}) {
    Result r = LoadCatalog(name);
    if (r != rc::kOk) {
      LxString what;
      what.Format(kConsoleCatalogUnreadable, name);
      app->logs.NoteFailure(what.Text(), nullptr);
      ARC_REPORT(app.get(), r, nullptr, false, nullptr);
      return r;
    }
  }
  return rc::kOk;
}

Result ConvMainBase::Finish() { return rc::kOk; }

Result ConvMainBase::CreateApp(int argc, const char* const* argv) {
  if (app != nullptr) return rc::kOk;
  // The nothrow form yields null instead of an exception, and KeepApp turns that into kStepFailed.
  return KeepApp(new (std::nothrow) ConvApp(progName, argc, argv), kProgressTextsDefault);
}

Result ConvMainBase::KeepApp(ConvApp* made, const ProgressTexts& texts) {
  app.reset(made);
  if (app == nullptr) {
    ARC_REPORT(app.get(), rc::kNoMemory, nullptr, false, nullptr);
    return rc::kStepFailed;
  }
  app->SetTextSet(texts);
  return rc::kOk;
}

Result ConvMainBase::KeepBat(ConvBat* made, const char* source, int line) {
  bat.reset(made);
  if (bat == nullptr) {
    if (app != nullptr) app->Report(rc::kNoMemory, nullptr, source, line, false, nullptr);
    return rc::kStepFailed;
  }
  return rc::kOk;
}

void ConvMainBase::DeleteApp() { app.reset(); }

void ConvMainBase::DeleteBat() { bat.reset(); }
