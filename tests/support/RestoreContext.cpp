// RestoreContext: an arcload context for in-process tests of the restore entries.
#include "support/RestoreContext.h"

#include <algorithm>
#include <filesystem>

#include "framework/CMSioObjApp.h"

namespace fs = std::filesystem;

// Sets up a restore context inside the test process. The constructor writes the settings and
// creates the file store before the app takes its arguments, names its logs and loads the
// settings. Those settings are reached through free functions, not a member, and the destructor
// deletes them after the app. The helpers then write files, list the tree and read the main log
// incrementally.
RestoreContext::RestoreContext(int maxdir) {
  run.WriteSettings("dbdirfile=" + run.dir.Path("files/") + "\r\ncid=1\r\nmaxdir=" +
                    std::to_string(maxdir) + "\r\n");
  fs::create_directories(Company());
  app = std::make_unique<ConvAppUpdRestore>("restore", run.argc(), run.argv());
  app->SetTextSet(kProgressTextsRestore);
  app->SetupArgs();
  app->SetupLogs();
  if (CreateSettings() == rc::kOk) (void)CurrentSettings()->Load(run.dir.Path("product").c_str());
}

RestoreContext::~RestoreContext() {
  app.reset();
  DeleteSettings();
}

std::string RestoreContext::Company(const std::string& relPath) const {
  return run.dir.Path("files/1/" + relPath);
}

std::string RestoreContext::ImageBackup(const std::string& relPath) const {
  return run.dir.Path("backup/trvnv1image_backup/file/1/" + relPath);
}

void RestoreContext::WriteFile(const std::string& path, const std::string& contents) const {
  // Write prepends the temporary root itself, so the absolute path is first made relative to it.
  run.dir.Write(fs::path(path).lexically_relative(run.dir.path()).string(), contents);
}

std::vector<std::string> RestoreContext::NewMainLines() {
  const std::vector<std::string> lines = LogLines(run.ReadTool("conv/log/restore.log"));
  // The min keeps the start within a log that has shrunk: with 5 lines seen and 3 now present,
  // nothing is returned and the mark drops to 3.
  std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(mainSeen_, lines.size())),
                                 lines.end());
  mainSeen_ = lines.size();
  return fresh;
}

std::vector<std::string> RestoreContext::Files() const {
  std::vector<std::string> files;
  const fs::path logs = run.Tool("conv/log");
  for (auto it = fs::recursive_directory_iterator(run.dir.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == logs) {
      // Skips the contents of the log directory as well as its own entry; the flag takes effect at
      // the next increment.
      it.disable_recursion_pending();
      continue;
    }
    std::string name = it->path().lexically_relative(run.dir.path()).generic_string();
    std::error_code error;
    // is_directory follows links, so links are ruled out first and a link to a directory gets no
    // slash.
    if (!it->is_symlink() && it->is_directory(error)) name += "/";
    files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}
