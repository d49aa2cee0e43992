// ConvMainUpdBackup: the main object of arcsave.
#pragma once

#include "framework/ConvMainBaseUpd.h"

class ConvMainUpdBackup : public ConvMainBaseUpd {
 public:
  // The main object "backup" that needs 13 arguments.
  ConvMainUpdBackup();

  // Creates arcsave's update context with the backup progress texts unless one exists: 0, or
  // kStepFailed when it cannot be allocated.
  [[nodiscard]] Result CreateApp(int argc, const char* const* argv) override;
  // Creates arcsave's batch unless one exists: 0, or kStepFailed when it cannot be allocated
  // (kNoMemory reported).
  [[nodiscard]] Result CreateBat() override;
};
