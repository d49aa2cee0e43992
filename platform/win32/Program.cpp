// The program's start on Windows: the arguments from the wide command line, and a console that
// shows UTF-8.
#include "platform/Program.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/Win32.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
