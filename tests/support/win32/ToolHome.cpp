// ToolHome on Windows: copies of the server's programs (Wine makes no links), and batch files
// as stand-ins. A batch file cannot take a program's ".exe" name, so the stand-in program
// (tests/windows/ToolStandIn.cpp) takes it and runs the batch file of its own name beside it.
#include "support/ToolHome.h"

#include <filesystem>
#include <stdexcept>

#include "platform/Process.h"
#include "support/ScratchDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrograms[] = {"pg_dump", "pg_restore", "psql", "dropdb", "createdb"};

// Puts the stand-in program in place of the program name and the batch file bin/<name>.bat
// beside it: body runs with the arguments (delayed expansion off), %REAL% names the server's
// own program and %self% the batch file's path without ".bat".
void Replace(const ToolHome& home, const std::string& name, const std::string& body) {
  home.Remove(name);
  fs::copy_file(fs::u8path(ARC_TOOL_STANDIN), fs::u8path(home.Program(name)));
  const std::string real = fs::u8path(ScratchDatabase::BinDir() + "/" + name + platform::kExecutableSuffix)
                               .make_preferred()
                               .u8string();
  home.dir.Write("bin/" + name + ".bat", "@echo off\r\nsetlocal EnableExtensions DisableDelayedExpansion\r\n"
                                         "set \"REAL=" + real + "\"\r\nset \"self=%~dpn0\"\r\n" + body);
}

// A batch loop over the arguments, each in %arg% without its quotes: when match (an "if"
// without its command) holds for one, action runs; otherwise the server's own program gets
// them all. Wine's cmd opens the redirection of an "if" whose condition fails, so the branches
// are jumps.
std::string OnArgument(const std::string& match, const std::string& action) {
  return ":next\r\n"
         "set \"arg=%1\"\r\n"
         "if not defined arg goto real\r\n"
         "set \"arg=%~1\"\r\n"
         "shift\r\n" +
         match + " goto hit\r\n"
         "goto next\r\n"
         ":hit\r\n" +
         action +
         ":real\r\n"
         "\"%REAL%\" %*\r\n"
         "exit /b %errorlevel%\r\n";
}

}  // namespace

ToolHome::ToolHome() {
  const std::string bin = ScratchDatabase::BinDir();
  if (bin.empty()) throw std::runtime_error("ToolHome: ARC_TEST_PGBIN is not set");
  fs::create_directories(dir.Path("bin"));
  for (const char* program : kPrograms) {
    fs::copy_file(fs::u8path(bin + "/" + program + platform::kExecutableSuffix), fs::u8path(Program(program)));
  }
}

void ToolHome::WriteNoArchive(const std::string& name) const {
  Replace(*this, name,
          ":next\r\n"
          "set \"arg=%1\"\r\n"
          "if not defined arg exit /b 0\r\n"
          "set \"arg=%~1\"\r\n"
          "shift\r\n"
          "if not \"%arg:~0,7%\"==\"--file=\" goto next\r\n"
          "echo garbage>\"%arg:~7%\"\r\n"
          "goto next\r\n");
}

void ToolHome::Refuse(const std::string& name, const std::string& part) const {
  Replace(*this, name,
          OnArgument("if not \"%arg:" + part + "=%\"==\"%arg%\"", "echo " + name + ": refused 1>&2\r\nexit /b 1\r\n"));
}

void ToolHome::LoseAnswerAt(const std::string& name, const std::string& part) const {
  Replace(*this, name,
          "\"%REAL%\" %*\r\n"
          "set \"status=%errorlevel%\"\r\n"
          ":next\r\n"
          "set \"arg=%1\"\r\n"
          "if not defined arg exit /b %status%\r\n"
          "set \"arg=%~1\"\r\n"
          "shift\r\n"
          "if \"%arg:" + part + "=%\"==\"%arg%\" goto next\r\n"
          "echo " + name + ": the connection was lost 1>&2\r\n"
          "exit /b 2\r\n");
}

void ToolHome::WaitAt(const std::string& name, const std::string& prefix) const {
  Replace(*this, name,
          OnArgument("if \"%arg:~0," + std::to_string(prefix.size()) + "%\"==\"" + prefix + "\"",
                     "type nul >\"%self%.waiting\"\r\nping -n 601 127.0.0.1 >nul\r\nexit /b 1\r\n"));
}
