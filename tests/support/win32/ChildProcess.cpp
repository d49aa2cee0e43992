// ChildProcess on Windows: CreateProcessW (a batch file through cmd.exe), the child in a job
// object of its own so that Kill reaches whatever it started. Windows has no signals: Kill ends
// the child (or its job) at once (TerminateProcess, the counterpart of kill -9) with the exit
// code 128 + signal, as a POSIX child killed by that signal shows.
#include "support/ChildProcess.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win32/Win32.h"

namespace {
HANDLE Handle(void* handle) { return static_cast<HANDLE>(handle); }
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outPath, bool ownGroup)
    : ownGroup_(ownGroup) {
  // The command line as the platform layer builds it: a batch file runs in cmd.exe.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  std::wstring application;
  std::wstring line;
  if (const int error = platform::win32::CommandLine(argv.data(), application, line); error != 0) {
    throw std::runtime_error("ChildProcess: cannot start " + args[0] + ": errno " + std::to_string(error));
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = CreateFileW(platform::win32::WidePath(outPath.c_str()).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION started = {};
  const bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                  CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &started);
  const DWORD error = GetLastError();
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) throw std::runtime_error("ChildProcess: cannot start " + args[0] + ": error " + std::to_string(error));
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(Handle(job_), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(Handle(job_), started.hProcess);
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  pid_ = static_cast<pid_t>(started.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill(kKillSignal);
    (void)Wait();
  }
  if (process_ != nullptr) CloseHandle(Handle(process_));
  if (job_ != nullptr) CloseHandle(Handle(job_));
}

void ChildProcess::Kill(int signal) {
  if (process_ == nullptr || ended_) return;
  if (ownGroup_ && job_ != nullptr) {
    TerminateJobObject(Handle(job_), static_cast<UINT>(128 + signal));
  } else {
    TerminateProcess(Handle(process_), static_cast<UINT>(128 + signal));
  }
}

int ChildProcess::Wait(int timeoutMs) {
  if (process_ == nullptr || ended_) return status_;
  if (WaitForSingleObject(Handle(process_), timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(Handle(process_), &code)) return -1;
  status_ = static_cast<int>(code);
  ended_ = true;
  return status_;
}

bool ChildProcess::Running() {
  if (process_ == nullptr) return false;
  (void)Wait(0);
  return !ended_;
}
