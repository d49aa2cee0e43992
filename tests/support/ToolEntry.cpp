// ToolEntry: contexts and tool fields for the database tool entry tests.
#include "support/ToolEntry.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "backup/ConvExEntBackupDBDump.h"
#include "framework/ConvAppUpdRestore.h"
#include "platform/Process.h"
#include "restore/ConvExEntRestoreDBRestore.h"
#include "support/ContextRun.h"

// Prepares the context, entry fields and password file that a tool run needs, and reads back what
// the run left: its output lines, its removal notes and the directory's files. The helpers that
// take a program name treat "backup" as the backup side and any other name as restore. Arguments
// are set up before the logs.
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
  entry.SetTool(backup ? ConvExEntBackupDBDump::kTool : ConvExEntRestoreDBRestore::kTool, dumpPath.c_str());
}

std::string SetToolPassFile(const ContextRun& run) {
  const std::string pass = run.dir.Path("tool.pgpass");
  // A libpq password file line has the form host:port:database:user:password; the * matches any
  // database, so the file also serves tools that connect to another one. The first ":" is a
  // std::string because two char pointers cannot be added.
  const std::string line = run.argv()[3] + std::string(":") + run.argv()[4] + ":*:" + run.argv()[5] + ":" + run.argv()[6];
  if (platform::WritePrivateFile(pass.c_str(), line.data(), line.size()) != rc::kOk) return "cannot write " + pass;
  if (platform::SetEnvironment("PGPASSFILE", pass.c_str()) != 0) return "cannot set PGPASSFILE";
  return "";
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator gives names in no fixed order, hence the sort; it does not descend into
  // subdirectories and throws when dir cannot be opened.
  for (const auto& item : std::filesystem::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines are kept, but a final line end adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool SamePath(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // Works on the text alone: "/a/./b/../c" equals "/a/c", relative paths start from the current
  // directory, and links are not resolved. A trailing separator still counts, so "/a/" differs
  // from "/a".
  return fs::absolute(fs::u8path(a)).lexically_normal() == fs::absolute(fs::u8path(b)).lexically_normal();
}

bool RemovedOneOf(const std::string& note, const std::string& dir, const std::vector<std::string>& names) {
  for (const char* kind : {"removed file ", "removed folder "}) {
    // Position 0 limits the search to the start of the note, making it a prefix test.
    if (note.rfind(kind, 0) != 0) continue;
    const std::string path = note.substr(strlen(kind));
    for (const std::string& name : names) {
      if (SamePath(path, dir + "/" + name)) return true;
    }
  }
  return false;
}

std::string LeftoversLine(const std::vector<std::string>& notes) {
  std::string what;
  // sizeof counts the terminating zero, so 8 characters are cut: "removed file /x" and "removed
  // folder /y" give "file /x, folder /y". A note shorter than that makes substr throw.
  for (const std::string& note : notes) what += (what.empty() ? "" : ", ") + note.substr(sizeof "removed " - 1);
  return "[INFO] 以前に中断された処理の残りを削除しました。[" + what + "]";
}
