// HeldToolScript on Windows: a batch file that starts a second batch file in the background
// (in a cmd.exe of its own) and runs it again in the foreground, where it holds. Each of the
// two writes "started" to a file of its own and then waits in ping (a second between its
// echoes) with its output appended there: while that part runs, cmd.exe and ping hold the file
// open, so that it cannot be opened without sharing.
#include "support/HeldToolScript.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/Win32.h"

namespace {

// The two parts of the script: the background child and the held foreground.
constexpr const char* kParts[] = {"child", "held"};

// The batch file that each part runs, with the part as %1: its output goes to <path>.%1.
std::string PartPath(const std::string& path) { return path + ".part.bat"; }

// path as cmd.exe reads it: absolute, with backslashes.
std::string CmdPath(const std::string& path) {
  return std::filesystem::absolute(std::filesystem::u8path(path)).make_preferred().u8string();
}

// True when the file at path exists and starts with "started".
bool Announced(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::string word;
  return static_cast<bool>(in >> word) && word == "started";
}

// True when some process holds the file at path open.
bool Held(const std::string& path) {
  const HANDLE h = CreateFileW(platform::win32::WidePath(path.c_str()).c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

HeldToolScript::HeldToolScript(const std::string& path) : path_(path) {
  const std::string part = PartPath(path_);
  for (const char* name : kParts) std::filesystem::remove(std::filesystem::u8path(part + "." + name));
  WriteText(part, "@echo started>\"%~f0.%1\"\r\n"
                  "@ping -n 600 127.0.0.1 >>\"%~f0.%1\"\r\n");
  WriteText(path_, "@echo off\r\n"
                   "start \"\" /b \"" + CmdPath(part) + "\" child\r\n"
                   "call \"" + CmdPath(part) + "\" held\r\n");
}

// Nothing to kill by hand: the job of the program that ran the script ends both parts with it.
HeldToolScript::~HeldToolScript() = default;

bool HeldToolScript::Started() {
  for (const char* name : kParts) {
    const std::string file = PartPath(path_) + "." + name;
    if (!Announced(file) || !Held(file)) return false;
  }
  return true;
}

bool HeldToolScript::AllGone() const {
  for (const char* name : kParts)
    if (Held(PartPath(path_) + "." + name)) return false;
  return true;
}
