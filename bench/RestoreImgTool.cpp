// restore-img-tool: runs arcload's image restore entry alone, as arcload's image block runs
// it, for the comparison with cp -a (bench/compare-restore-img.sh). No database is opened.
//
//   restore-img-tool TOOL_BASE SETTINGS_DIR BACKUP_DIR
//
// The saved groups are read from BACKUP_DIR/trvnv1image_backup/file/<cid>/ and copied into the
// company file directory of the settings SETTINGS_DIR/data/app. Exit status 0 when the entry
// succeeded without a warning, 1 after a warning, 2 on an error (see TOOL_BASE/conv/log).
#include <cstdio>

#include "foundation/LxTexts.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpdRestore.h"
#include "restore/ConvExEntRestoreImg.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s TOOL_BASE SETTINGS_DIR BACKUP_DIR\n", argv[0]);
    return 2;
  }
  const char* const args[] = {"arcload", argv[1], argv[2], "", "", "", "", "", "", argv[3], "1"};
  ConvAppUpdRestore app("restore", 11, args);
  app.SetTextSet(kProgressTextsRestore);
  app.SetupArgs();
  app.SetupLogs();
  if (CreateSettings() != rc::kOk || CurrentSettings()->Load(argv[2]) != rc::kOk) {
    fprintf(stderr, "%s: the settings below %s cannot be loaded\n", argv[0], argv[2]);
    return 2;
  }
  Result r;
  {
    ConvExEntRestoreImg entry(&app);
    r = entry.Run();
  }
  DeleteSettings();
  if (r != rc::kOk) return 2;
  return app.resultCode == rc::kOk ? 0 : 1;
}
