// TestSystem on Windows.
#include "support/TestSystem.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

bool RunningAsRoot() { return false; }

bool MakeLink(const std::string& target, const std::string& path, bool directory) {
  const std::wstring wideTarget = std::filesystem::u8path(target).make_preferred().wstring();
  const std::wstring widePath = std::filesystem::u8path(path).make_preferred().wstring();
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  // Wine answers success without making anything: the link must be there afterwards.
  return CreateSymbolicLinkW(widePath.c_str(), wideTarget.c_str(), flags) &&
         GetFileAttributesW(widePath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakePipe(const std::string&) { return false; }

bool HasPosixShell() { return false; }

bool SetModeAndOwner(const std::string&, int, long, long) { return false; }

int ModeBits(const std::string&) { return -1; }

bool OwnerOf(const std::string&, long&, long&) { return false; }

std::string KeptAttributes(const std::string& path) {
  const std::wstring wide = std::filesystem::u8path(path).make_preferred().wstring();
  const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "missing";
  FILE_BASIC_INFO info = {};
  const bool got = GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info);
  CloseHandle(h);
  if (!got) return "unreadable";
  // The attributes that a copy carries over; the time in 100 ns steps since 1601.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  char text[64];
  snprintf(text, sizeof text, "%lx %lld", static_cast<unsigned long>(info.FileAttributes & kKept),
           static_cast<long long>(info.LastWriteTime.QuadPart));
  return text;
}

bool BackdateModification(const std::string& path, int hours) {
  // The C library's utime sets whole seconds and cannot open a directory.
  const std::wstring wide = std::filesystem::u8path(path).make_preferred().wstring();
  const HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= static_cast<ULONGLONG>(hours) * 3600 * 10000000;
  FILETIME then = {ticks.LowPart, ticks.HighPart};
  const bool set = SetFileTime(h, nullptr, nullptr, &then);
  CloseHandle(h);
  return set;
}

long long AllocatedBytes(const std::string&) { return -1; }

namespace {

// The first of candidates (UTF-8) whose letters the ANSI code page holds, "" for none.
std::string FirstInAnsiCodePage(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates)
    if (platform::win32::InAnsiCodePage(platform::win32::Wide(candidate))) return candidate;
  return "";
}

// Copies the tree from into the directory to, made as needed, replacing files there (the C++
// library's recursive copy refuses a directory that exists here), leaving out the entries of
// from's top level that skip names.
void CopyInto(const std::filesystem::path& from, const std::filesystem::path& to,
              const std::vector<std::string>& skip = {}) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = it->path().lexically_relative(from);
    if (it.depth() == 0 && std::find(skip.begin(), skip.end(), rel.u8string()) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      fs::create_directories(to / rel);
    } else {
      fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing);
    }
  }
}

// A function that Wine's kernel32 exports beside the Windows ones, null elsewhere.
template <typename Function>
Function WineFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
                           : nullptr;
}

}  // namespace

std::string AwkwardDatabaseName(const std::string& suffix) {
  return "arc tool'db (" + suffix + ") &^ " + FirstInAnsiCodePage({"データ", "dätä"});
}

void CopyToolBase(const std::string& dir) {
  const std::filesystem::path install = std::filesystem::u8path(ARC_SOURCE_DIR "/install");
  // The POSIX scripts stay behind.
  CopyInto(install, std::filesystem::u8path(dir), {"windows", "arcpgdump.bat", "arcpgrestore.bat"});
  CopyInto(install / "windows", std::filesystem::u8path(dir));
}

bool NamesHoldAnyBytes() { return false; }

bool CopiesKeepAttributesAndLinks() { return false; }

bool FilesHaveChangeTimes() { return false; }

// No quotes: Windows file names cannot hold them.
std::string AwkwardName() { return "a b 'q' (&^) 日本語 $HOME;x"; }

std::string RunHostShell(const std::string& command, bool& ok) {
  ok = false;
  // Wine's conversions between its paths and the machine's own.
  using ToUnix = char*(__cdecl*)(const WCHAR*);
  using ToDos = WCHAR*(__cdecl*)(const char*);
  const auto toUnix = WineFunction<ToUnix>("wine_get_unix_file_name");
  const auto toDos = WineFunction<ToDos>("wine_get_dos_file_name");
  if (toUnix == nullptr || toDos == nullptr) {
    fprintf(stderr, "RunHostShell: this system runs on no machine with a bash (not under Wine)\n");
    return "";
  }
  TempDir work;
  char* unixWork = toUnix(std::filesystem::u8path(work.path()).make_preferred().wstring().c_str());
  WCHAR* bash = toDos("/bin/bash");
  const std::string dir = unixWork != nullptr ? unixWork : "";
  HeapFree(GetProcessHeap(), 0, unixWork);
  // Wine starts a Unix program but neither waits for it nor hands over its exit status: the
  // command leaves its output and its status in files, the status file last. (The work
  // directory's name holds nothing that sh reads specially.)
  const std::string wrapper = "{ " + command + "\n} </dev/null >" + dir + "/out 2>" + dir + "/err\n" + "echo $? >" +
                              dir + "/status.tmp && mv " + dir + "/status.tmp " + dir + "/status\n";
  work.Write("run.sh", wrapper);
  std::wstring line = L"bash ";
  platform::win32::AppendArgument(line, platform::win32::Wide((dir + "/run.sh").c_str()));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  const bool created = !dir.empty() && bash != nullptr &&
                       CreateProcessW(bash, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                      &startup, &started);
  const DWORD error = GetLastError();
  HeapFree(GetProcessHeap(), 0, bash);
  if (!created) {
    fprintf(stderr, "RunHostShell: cannot start the machine's bash: error %lu\n", static_cast<unsigned long>(error));
    return "";
  }
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (!WaitUntil([&] { return work.Exists("status"); }, 600000)) {
    fprintf(stderr, "RunHostShell: the script did not end within ten minutes\n");
    return "";
  }
  if (work.Exists("err")) fputs(work.Read("err").c_str(), stderr);
  ok = work.Read("status") == "0\n";
  return work.Exists("out") ? work.Read("out") : "";
}

bool SendsTerminationSignals() { return false; }

bool PrivateFileGoesWithKilledProgram() { return false; }

bool RunsBatchFiles() { return true; }

bool BackslashSeparates() { return true; }

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int ExitStatusOf(int result) { return result; }

std::string ConsoleText(const std::string& text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

std::tm LocalCalendar(std::time_t clock) {
  std::tm local = {};
  localtime_s(&local, &clock);
  return local;
}

long StartSleeper() {
  // ping waits a second between its echoes; every inheritable handle is handed on.
  wchar_t line[] = L"ping.exe -n 30 127.0.0.1";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    return -1;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<long>(started.dwProcessId);
}

void StopSleeper(long id) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

long CurrentProcessGroup() { return -1; }
