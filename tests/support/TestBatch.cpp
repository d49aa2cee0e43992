// TestBatch and TestEntry: a batch and an entry whose work a test supplies.
#include "support/TestBatch.h"

#include <cstring>

#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"

// Lets a test supply, as plain functions, the work that the framework asks of a batch or an entry.
// TestMain hands its function to the TestBatch it creates, whose Sequence calls it with the batch
// itself.
TestBatch::TestBatch(ConvAppUpd* app, std::function<Result(TestBatch&)> sequence)
    : ConvBatUpd(app, "TestBatch"), sequence_(std::move(sequence)) {}

Result TestBatch::Sequence() { return sequence_(*this); }

TestEntry::TestEntry(ConvApp* app, std::function<Result()> run)
    : ConvExEnt(app, nullptr), run_(std::move(run)) {}

Result TestEntry::Run() { return run_(); }

TestMain::TestMain(std::function<Result(TestBatch&)> sequence) : sequence_(std::move(sequence)) {
  strcpy(progName, "restore");
  minArgs = 9;
}

Result TestMain::CreateApp(int argc, const char* const* argv) {
  // A repeated call keeps the context already made.
  if (app != nullptr) return rc::kOk;
  return KeepApp(new ConvAppUpdRestore(progName, argc, argv), kProgressTextsRestore);
}

Result TestMain::CreateBat() {
  if (bat != nullptr) return rc::kOk;
  // Needs CreateApp to have run, since the batch is built on app; failBatch passes the null
  // pointer that a failed allocation would give.
  return KeepBat(failBatch ? nullptr : new TestBatch(static_cast<ConvAppUpd*>(app.get()), sequence_), "TestMain",
                 __LINE__);
}
