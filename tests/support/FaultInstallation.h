// FaultInstallation: an installation for the fault tests, with a file store and product rows
// large enough to stop a run in the middle of its work, and readers of what a run left.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/Installation.h"

class FaultInstallation : public Installation {
 public:
  // An Installation whose file store and database hold users 1 to users, each with a profile
  // image face.png and its thumbnail face_thum.png in uset/ (rows of TM_ATTACH_USER) and a
  // personal bookmark in portal/bookmark/ (rows of TMPR_BOOKMARK), plus a shared bookmark,
  // an option menu, an equipment image and a "menu" directory.
  explicit FaultInstallation(int users);

  // The directory of user id relative to the company file directory: "user/<bucket>/<id>/".
  static std::string UserDir(int id);
  // Starts args (element 0 the program) in the background, its output in <temp>/<name>.out.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, const std::string& name) const;
  // The output of the run started as name.
  std::string Output(const std::string& name) const;
  // The status file of program ("backup" or "restore"), "" when there is none.
  std::string Status(const std::string& program) const;
  // The main-log and the decoded trace-log lines of program, without time stamps.
  std::vector<std::string> MainLines(const std::string& program) const;
  std::vector<std::string> TraceLog(const std::string& program) const;
  // The number of user directories below the user/1/ bucket of the image backup that hold
  // "uset".
  int BackedUpProfiles() const;
  // The numbers of files kept ("kept[<n>]") that the trace log of program's last run gives, summed.
  long KeptFiles(const std::string& program) const;
  // The number of users 1 to users whose thumbnail is gone from the file store.
  int RemovedThumbnails() const;

  const int users;
};

// Every entry below root (links never followed), by its path relative to root with "/" between
// its parts: "dir", "file:" followed by the contents, "link:" followed by the link's target, or
// "other". Paths are UTF-8.
std::map<std::string, std::string> TreeState(const std::string& root);

// The bytes of the file path ("" when it cannot be read).
std::string FileContents(const std::string& path);
