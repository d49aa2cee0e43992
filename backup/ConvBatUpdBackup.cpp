// ConvBatUpdBackup: the batch of arcsave.
#include "backup/ConvBatUpdBackup.h"

#include "framework/ConvAppUpd.h"

ConvBatUpdBackup::ConvBatUpdBackup(ConvAppUpd* context) : ConvBatUpd(context) {}

Result ConvBatUpdBackup::Run() {
  Result r = RunSequence();
  if (r != rc::kOk) ARC_REPORT(app, r, nullptr, false, nullptr);
  return r;
}

Result ConvBatUpdBackup::Sequence() {
  // The step file only tells the updater how far the run came: its failure is not the run's.
  (void)WriteStep("updbkcomp");
  return rc::kOk;
}
