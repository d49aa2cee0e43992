// ConvExEntRestoreVerify: the entry that checks the seal of one part of the backup.
#pragma once

#include <string>

#include "foundation/ResultCodes.h"
#include "framework/ConvExEnt.h"

class BackupDir;

// The entry that checks the seal of one part of the backup that arcload is about to use, before any
// of its blocks changes the product.
class ConvExEntRestoreVerify : public ConvExEnt {
 public:
  // An entry without a name on the context app for the part (a name below the backup
  // directory) of the backup.
  ConvExEntRestoreVerify(ConvApp* app, const char* part);

  // Checks the part against the backup's seal, reading every file of it. Returns 0 when it
  // holds what the manifest lists, or when the backup has neither marker nor manifest (an
  // information line says that it cannot be verified); kRestoreBackupUnfinished when the
  // backup was never completed, kRestoreBackupDamaged naming the first file that differs,
  // kRestoreBackupNotOwn naming the manifest or part that is not the running user's own (each
  // an error in the main log): the run then touches nothing. A verified part must also
  // be this installation's (CheckOrigin).
  [[nodiscard]] Result Run() override;

 private:
  // Holds the installation that the manifest records for the part against this one: 0 when
  // they agree, or when none is recorded (a backup sealed by an older build: an information
  // line says that it cannot be checked); kRestoreBackupForeign naming both in the main log.
  [[nodiscard]] Result CheckOrigin(const BackupDir& backup);

  std::string part_;
};
