// ConvMainUpdRestore: the main object of arcload.
#pragma once

#include "framework/ConvMainBaseUpd.h"

class ConvMainUpdRestore : public ConvMainBaseUpd {
 public:
  // The main object "restore" that needs 9 arguments.
  ConvMainUpdRestore();

  // Creates arcload's update context with the restore progress texts unless one exists: 0, or
  // kStepFailed when it cannot be allocated.
  [[nodiscard]] Result CreateApp(int argc, const char* const* argv) override;
  // Creates arcload's batch unless one exists: 0, or kStepFailed when it cannot be allocated
  // (kNoMemory reported).
  [[nodiscard]] Result CreateBat() override;
};
