// ToolScript: the recording stand-in for the database tool scripts.
#include "support/ToolScript.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolScript::ToolScript(const std::string& path, int exitCode) : path_(path) {
  for (const char* suffix : {".args", ".passfile", ".mode", ".line", ".env"}) {
    std::filesystem::remove(path_ + suffix);
  }
  std::ofstream script(path_, std::ios::binary | std::ios::trunc);
  script << "#!/bin/sh\n"
            "rec=\"$0\"\n"
            ": >\"$rec.args\"\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$rec.args\"; done\n"
            "printf '%s' \"${PGPASSFILE-}\" >\"$rec.passfile\"\n"
            "if [ -n \"${PGPASSFILE-}\" ] && [ -f \"$PGPASSFILE\" ]; then\n"
            "  stat -c %a \"$PGPASSFILE\" | tr -d '\\n' >\"$rec.mode\"\n"
            "  cat \"$PGPASSFILE\" >\"$rec.line\"\n"
            "fi\n"
            "env >\"$rec.env\"\n"
            "echo \"tool output\"\n"
            "echo \"tool error\" >&2\n"
            "exit "
         << exitCode << "\n";
  script.close();
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

std::string ToolScript::Record(const char* suffix) const { return ReadAll(path_ + suffix); }

bool ToolScript::Ran() const { return std::filesystem::exists(path_ + ".args"); }

std::vector<std::string> ToolScript::Args() const {
  std::vector<std::string> args;
  std::istringstream lines(Record(".args"));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

std::string ToolScript::PassFilePath() const { return Record(".passfile"); }
std::string ToolScript::PassFileMode() const { return Record(".mode"); }
std::string ToolScript::PassFileLine() const { return Record(".line"); }
std::string ToolScript::Environment() const { return Record(".env"); }

std::vector<std::string> ToolScript::RecordFiles() const {
  return {path_ + ".args", path_ + ".passfile", path_ + ".env"};
}
