// ToolScript: the recording stand-in for the database tool scripts; its text comes from
// support/posix or support/win32.
#include "support/ToolScript.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened reads as "", so a record that was not written looks the same as an
// empty one.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolScript::ToolScript(const std::string& path, int exitCode) : path_(path) {
  // Ran judges by the .args file alone, so records of an earlier script at this path must go
  // before the new one is written.
  for (const char* suffix : {".args", ".passfile", ".mode", ".line", ".env"}) {
    std::filesystem::remove(path_ + suffix);
  }
  std::ofstream script(path_, std::ios::binary | std::ios::trunc);
  script << Text(exitCode);
  // Closing writes the text out and gives up the write handle; Linux refuses to execute a file
  // that is still open for writing.
  script.close();
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

std::string ToolScript::Record(const char* suffix) const { return ReadAll(path_ + suffix); }

bool ToolScript::Ran() const { return std::filesystem::exists(path_ + ".args"); }

std::vector<std::string> ToolScript::Args() const {
  std::vector<std::string> args;
  std::istringstream lines(Record(".args"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    args.push_back(line);
  }
  return args;
}

// The line ends are stripped so that the result can be used as a path; the mode, line and
// environment records are returned as they were written.
std::string ToolScript::PassFilePath() const {
  std::string path = Record(".passfile");
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}
std::string ToolScript::PassFileMode() const { return Record(".mode"); }
std::string ToolScript::PassFileLine() const { return Record(".line"); }
std::string ToolScript::Environment() const { return Record(".env"); }

std::vector<std::string> ToolScript::RecordFiles() const {
  return {path_ + ".args", path_ + ".passfile", path_ + ".env"};
}
