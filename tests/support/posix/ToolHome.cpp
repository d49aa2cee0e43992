// ToolHome on POSIX: links to the server's programs, and shell scripts as stand-ins.
#include "support/ToolHome.h"

#include <filesystem>
#include <stdexcept>

#include "support/ScratchDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrograms[] = {"pg_dump", "pg_restore", "psql", "dropdb", "createdb"};

// text as a shell word that the shell takes as it is.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Puts a shell script in place of the program name: body runs with the arguments, and $REAL
// names the server's own program.
void Replace(const ToolHome& home, const std::string& name, const std::string& body) {
  home.Remove(name);
  home.dir.Write("bin/" + name, "#!/bin/sh\nREAL=" + ShellWord(ScratchDatabase::BinDir() + "/" + name) + "\n" +
                                    body + "\n");
  fs::permissions(home.Program(name), fs::perms::owner_all);
}

}  // namespace

ToolHome::ToolHome() {
  const std::string bin = ScratchDatabase::BinDir();
  if (bin.empty()) throw std::runtime_error("ToolHome: ARC_TEST_PGBIN is not set");
  fs::create_directories(dir.Path("bin"));
  for (const char* program : kPrograms) fs::create_symlink(bin + "/" + program, Program(program));
}

void ToolHome::WriteNoArchive(const std::string& name) const {
  Replace(*this, name, "for a in \"$@\"; do case $a in --file=*) echo garbage >\"${a#--file=}\" ;; esac; done");
}

void ToolHome::Refuse(const std::string& name, const std::string& part) const {
  Replace(*this, name,
          "case \"$*\" in *" + ShellWord(part) + "*) echo " + ShellWord(name + ": refused") + " >&2; exit 1 ;; esac\n"
          "exec \"$REAL\" \"$@\"");
}

void ToolHome::LoseAnswerAt(const std::string& name, const std::string& part) const {
  Replace(*this, name,
          "\"$REAL\" \"$@\"\nstatus=$?\n"
          "case \"$*\" in *" + ShellWord(part) + "*) echo " + ShellWord(name + ": the connection was lost") +
              " >&2; exit 2 ;; esac\n"
          "exit $status");
}

void ToolHome::WaitAt(const std::string& name, const std::string& prefix) const {
  Replace(*this, name,
          "for a in \"$@\"; do case $a in " + ShellWord(prefix) + "*) : >\"$0.waiting\"; exec sleep 600 ;; esac; done\n"
          "exec \"$REAL\" \"$@\"");
}
