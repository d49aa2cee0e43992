// ToolEntry: contexts and tool fields for the database tool entry tests.
#include "support/ToolEntry.h"

#include <cstring>

#include "framework/ConvAppUpdRestore.h"
#include "support/ContextRun.h"

std::unique_ptr<ConvAppUpdBackup> NewToolContext(const ContextRun& run, const char* program) {
  const bool backup = strcmp(program, "backup") == 0;
  std::unique_ptr<ConvAppUpdBackup> app =
      backup ? std::make_unique<ConvAppUpdBackup>(program, run.argc(), run.argv())
             : std::make_unique<ConvAppUpdRestore>(program, run.argc(), run.argv());
  app->SetTextSet(backup ? kProgressTextsBackup : kProgressTextsRestore);
  app->SetupArgs();
  app->SetupLogs();
  return app;
}

void ConfigureToolEntry(ConvExEntDBOperate& entry, const char* program, const std::string& dumpPath) {
  const bool backup = strcmp(program, "backup") == 0;
  entry.batchFile = backup ? "arcpgdump.bat" : "arcpgrestore.bat";
  entry.toolExe = backup ? "pg_dump" : "pg_restore";
  entry.dumpPath = dumpPath.c_str();
  entry.outLog = backup ? "conv/log/backup_dbout.log" : "conv/log/restore_dbout.log";
  entry.errLog = backup ? "conv/log/backup_dberr.log" : "conv/log/restore_dberr.log";
}
