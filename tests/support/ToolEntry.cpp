// ToolEntry: contexts and tool fields for the database tool entry tests.
#include "support/ToolEntry.h"

#include <cstring>

#include "framework/ConvAppUpdRestore.h"
#include "platform/Process.h"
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

std::string SetToolPassFile(const ContextRun& run) {
  const std::string pass = run.dir.Path("tool.pgpass");
  const std::string line = run.argv()[3] + std::string(":") + run.argv()[4] + ":*:" + run.argv()[5] + ":" + run.argv()[6];
  if (platform::WritePrivateFile(pass.c_str(), line.data(), line.size()) != rc::kOk) return "cannot write " + pass;
  if (platform::SetEnvironment("PGPASSFILE", pass.c_str()) != 0) return "cannot set PGPASSFILE";
  return "";
}
