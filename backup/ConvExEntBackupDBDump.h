// ConvExEntBackupDBDump: the backup entry that dumps the product database into the backup
// directory through the installation's dump script.
#pragma once

#include "framework/ConvExEntDBOperate.h"

// A database tool entry as it is: the sequence sets the script "arcpgdump.bat", the tool
// "pg_dump", the dump path and the two log paths. Run leaves the dump file to the script,
// which writes it whole or not at all.
class ConvExEntBackupDBDump : public ConvExEntDBOperate {
 public:
  // An entry without a name on the context app.
  explicit ConvExEntBackupDBDump(ConvApp* app);
};
