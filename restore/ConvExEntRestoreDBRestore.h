// ConvExEntRestoreDBRestore: the restore entry that puts the database dump back.
#pragma once

#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "framework/ConvExEntDBOperate.h"

// The restore entry that puts the database dump of the backup back through the installation's
// restore script.
//
// A database tool entry that is skipped with a warning when the dump is missing and hands
// the script the dropdb and createdb paths and the plain user name as well. The sequence
// sets its files (kTool) and the dump path.
class ConvExEntRestoreDBRestore : public ConvExEntDBOperate {
 public:
  // The restore script and tool and their output and error logs.
  static constexpr ToolFiles kTool = {"arcpgrestore.bat", "pg_restore", "conv/log/restore_dbout.log",
                                      "conv/log/restore_dberr.log"};

  // An entry without a name on the context app.
  explicit ConvExEntRestoreDBRestore(ConvApp* app);

  // When absent is set or nothing exists at dumpPath: reports a warning (code 1, main log, the path) and
  // returns 0 without touching anything (no password file, no script, no database).
  // Otherwise ConvExEntDBOperate's Run: 0 or its code, reported again here.
  [[nodiscard]] Result Run() override;
  // Appends the dropdb and createdb paths of the database's "bin" directory (shown quoted)
  // and command-line argument 5, the plain database user name. Returns 0.
  Result AddToolArgs(std::vector<ToolArg>& args) override;

  std::string dropdbPath;    // argument 13 + "/bin/dropdb", set by AddToolArgs
  std::string createdbPath;  // argument 13 + "/bin/createdb", set by AddToolArgs
  bool absent = false;       // the dump was not there when the run took it: nothing is restored
};
