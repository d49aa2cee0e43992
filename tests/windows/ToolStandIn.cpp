// The stand-in program of the tests' PostgreSQL installations on Windows (support/ToolHome): a
// batch file cannot take a program's ".exe" name, so this program takes it and runs the batch
// file of its own name beside it (pg_dump.exe runs pg_dump.bat) with its arguments, through the
// platform layer, and exits with the batch file's exit status (127 when it cannot be started).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Program.h"
#include "platform/win32/Win32.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  std::vector<wchar_t> self(32768);
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  std::string batch = platform::win32::Utf8(self.data(), length);
  const size_t dot = batch.find_last_of('.');
  if (length == 0 || dot == std::string::npos) return 127;
  batch.replace(dot, std::string::npos, ".bat");
  std::vector<const char*> batchArgs = {batch.c_str()};
  for (size_t i = 1; i < args.size(); ++i) batchArgs.push_back(args[i].c_str());
  batchArgs.push_back(nullptr);
  int exitCode = 0;
  int systemError = 0;
  const Result r = platform::RunProcess(nullptr, nullptr, batchArgs.data(), exitCode, systemError);
  return r == rc::kOk || r == rc::kProcessFailed ? exitCode : 127;
}
