// FaultInstallation: installations with a sizeable file store for the fault tests.
#include "support/FaultInstallation.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/ContextRun.h"

namespace fs = std::filesystem;

FaultInstallation::FaultInstallation(int userCount) : users(userCount) {
  for (int id = 1; id <= users; ++id) {
    const std::string user = "files/1/" + UserDir(id);
    dir.Write(user + "uset/face.png", "face of " + std::to_string(id));
    dir.Write(user + "uset/face_thum.png", "thumb of " + std::to_string(id));
    dir.Write(user + "portal/bookmark/b" + std::to_string(id) + ".xml", "bookmark of " + std::to_string(id));
  }
  // Each of these files holds its own path as its contents, so comparing contents shows when two
  // of them were swapped.
  for (const char* path : {"portal/bookmark/shared.xml", "option_menu/menu1.xml", "setubi/plant/p1.png",
                           "menu/top.xml"})
    dir.Write("files/1/" + std::string(path), path);
  const std::string count = std::to_string(users);
  // generate_series yields the same ids 1 to count as the loop above, so each user has both files
  // and rows.
  Exec("INSERT INTO TM_ATTACH_USER (ID, filename, Name, dispname) "
       "SELECT g, 'face.png', 'user ' || g, 'Face' FROM generate_series(1, " + count + ") g;"
       "INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) "
       "SELECT g, g, 'bookmark ' || g FROM generate_series(1, " + count + ") g");
}

std::string FaultInstallation::UserDir(int id) {
  // Integer division makes the bucket: id 999 gives user/1/999/, id 1000 gives user/2/1000/.
  return "user/" + std::to_string(id / 1000 + 1) + "/" + std::to_string(id) + "/";
}

std::unique_ptr<ChildProcess> FaultInstallation::Start(const std::vector<std::string>& args,
                                                       const std::string& name) const {
  return std::make_unique<ChildProcess>(args, dir.Path(name + ".out"));
}

std::string FaultInstallation::Output(const std::string& name) const {
  return dir.Exists(name + ".out") ? dir.Read(name + ".out") : "";
}

std::string FaultInstallation::Status(const std::string& program) const {
  return ReadTool("conv/" + program + ".sts");
}

std::vector<std::string> FaultInstallation::MainLines(const std::string& program) const {
  return LogLines(ReadTool("conv/log/" + program + ".log"));
}

std::vector<std::string> FaultInstallation::TraceLog(const std::string& program) const {
  return TraceLines(ReadTool("conv/log/" + program + "_trace.log"));
}

long FaultInstallation::KeptFiles(const std::string& program) const {
  long kept = 0;
  const std::regex pattern("kept\\[([0-9]+)\\]");
  for (const std::string& line : TraceLog(program)) {
    std::smatch match;
    // Takes the first match of a line: lines with kept[3] and kept[12] sum to 15, and a line
    // without a match adds nothing.
    if (std::regex_search(line, match, pattern)) kept += std::stol(match[1]);
  }
  return kept;
}

int FaultInstallation::BackedUpProfiles() const {
  // Looks in bucket 1 alone, so users from id 1000 up are not counted.
  const fs::path bucket = Backup("trvnv1image_backup/file/1/user/1");
  std::error_code error;
  int found = 0;
  // The iterator reports through the error code instead of throwing, so a bucket directory that
  // does not exist gives 0 and a caller can ask before a backup has made it.
  for (fs::directory_iterator it(bucket, error), end; !error && it != end; it.increment(error))
    if (fs::exists(it->path() / "uset")) ++found;
  return found;
}

int FaultInstallation::RemovedThumbnails() const {
  int removed = 0;
  // Goes by the ids rather than by a directory listing, so a user whose whole directory is gone
  // counts too.
  for (int id = 1; id <= users; ++id)
    if (!fs::exists(Company(UserDir(id) + "uset/face_thum.png"))) ++removed;
  return removed;
}

std::map<std::string, std::string> TreeState(const std::string& root) {
  std::map<std::string, std::string> state;
  std::error_code error;
  const fs::path top = fs::u8path(root);
  // A root that cannot be opened gives an empty map, and an error on the way ends the walk with
  // the entries found so far.
  for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().lexically_relative(top).generic_u8string();
    // symlink_status describes the link itself; status would follow it and report a link to a
    // directory as a directory.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      state[path] = "link:" + fs::read_symlink(it->path()).u8string();
    } else if (fs::is_directory(status)) {
      state[path] = "dir";
    } else if (fs::is_regular_file(status)) {
      state[path] = "file:" + FileContents(it->path().string());
    } else {
      state[path] = "other";
    }
  }
  return state;
}

std::string FileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // An empty file gives "" as well, so the result alone does not tell it from an unreadable one.
  out << in.rdbuf();
  return out.str();
}
