// RestoreContext: an arcload context for tests that run restore entries in this process
// without a database - the directories of a ContextRun, a file store with the company file
// directory files/1/ (cid 1), the logs named and the settings loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ConvAppUpdRestore.h"
#include "support/ContextRun.h"

class RestoreContext {
 public:
  // Settings with dbdirfile <temp>/files/, cid 1 and maxdir; the context took its arguments
  // (backup directory <temp>/backup/) and set up its logs.
  explicit RestoreContext(int maxdir = 1000);
  // Deletes the settings.
  ~RestoreContext();
  RestoreContext(const RestoreContext&) = delete;
  RestoreContext& operator=(const RestoreContext&) = delete;

  // The company file directory <temp>/files/1/ + relPath.
  std::string Company(const std::string& relPath = "") const;
  // The image backup directory <temp>/backup/trvnv1image_backup/file/1/ + relPath.
  std::string ImageBackup(const std::string& relPath = "") const;
  // Writes contents to path (an absolute path below the temporary directory), creating the
  // parent directories.
  void WriteFile(const std::string& path, const std::string& contents = "x") const;
  // The main-log lines written since the last call (time stamps removed).
  std::vector<std::string> NewMainLines();
  // Every entry below the temporary directory as a relative path (directories with a
  // trailing "/"), sorted; the logs left out.
  std::vector<std::string> Files() const;

  ContextRun run;
  std::unique_ptr<ConvAppUpdRestore> app;

 private:
  size_t mainSeen_ = 0;
};
