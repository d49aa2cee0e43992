// ConvExEntBackupDBDump: the backup entry that dumps the product database.
#pragma once

#include "framework/ConvExEntDBOperate.h"

// The backup entry that dumps the product database into the backup directory through the
// installation's dump script.
//
// A database tool entry as it is: the sequence sets its files (kTool) and the dump path. Run
// leaves the dump file to the script, which writes it whole or not at all.
class ConvExEntBackupDBDump : public ConvExEntDBOperate {
 public:
  // The dump script and tool and their output and error logs.
  static constexpr ToolFiles kTool = {"arcpgdump.bat", "pg_dump", "conv/log/backup_dbout.log",
                                      "conv/log/backup_dberr.log"};

  // An entry without a name on the context app.
  explicit ConvExEntBackupDBDump(ConvApp* app);
};
