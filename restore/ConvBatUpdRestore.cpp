// ConvBatUpdRestore: the batch of arcload.
#include "restore/ConvBatUpdRestore.h"

#include "framework/ConvAppUpd.h"

ConvBatUpdRestore::ConvBatUpdRestore(ConvAppUpd* context) : ConvBatUpd(context) {}

Result ConvBatUpdRestore::Run() {
  Result r = RunSequence();
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvBatUpdRestore::Sequence() {
  // The step file only tells the updater how far the run came: its failure is not the run's.
  (void)WriteStep("restorecomp");
  return rc::kOk;
}
