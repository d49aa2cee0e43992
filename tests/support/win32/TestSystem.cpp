// TestSystem on Windows.
#include "support/TestSystem.h"

#include <windows.h>

#include <filesystem>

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
