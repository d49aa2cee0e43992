// ConvExEntRestoreVerify: the first entry of arcload's image and database blocks, which checks
// the seal of the part of the backup that the block is about to use.
#pragma once

#include <string>

#include "foundation/ResultCodes.h"
#include "framework/ConvExEnt.h"

class ConvExEntRestoreVerify : public ConvExEnt {
 public:
  // An entry without a name on the context app for the part (a name below the backup
  // directory) of the backup.
  ConvExEntRestoreVerify(ConvApp* app, const char* part);

  // Checks the part against the backup's seal, reading every file of it. Returns 0 when it
  // holds what the manifest lists, or when the backup has neither marker nor manifest (an
  // information line says that it cannot be verified); kRestoreBackupUnfinished when the
  // backup was never completed, kRestoreBackupDamaged naming the first file that differs
  // (both errors in the main log): the block then touches nothing.
  [[nodiscard]] Result Run() override;

 private:
  std::string part_;
};
