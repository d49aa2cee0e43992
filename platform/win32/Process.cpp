// Process services on Windows: CreateProcessW with each child in a job object that ends with
// this process, SetEnvironmentVariableW, paths in the ANSI code page (or their short form) for
// children that read it, private files whose access list admits only the running user, and the
// console control handler in place of the termination signals.
//
// The job object is created with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE and only this process holds
// its handle, so the system ends the child and everything it started when this process ends,
// however it ends; when the child has ended, what it left running is ended with the job.
//
// Windows sends a console program no SIGTERM or SIGHUP: Ctrl+C and Ctrl+Break stand for SIGINT,
// closing the console, logging off and shutting down for the hang-up (kTerminationSignals).
// The console handler runs on a thread that the system starts; it only records the event and
// sets an event object, then waits for the end. A watcher thread of our own, started with the
// handler, does the work: it suspends the program's main thread while holding the process
// heap's lock (so that the main thread never stops inside the heap, which the file calls
// below need), so that, as with a POSIX signal, the interrupted code never runs again; then it
// ends the child's job, removes the private file, runs the hook and ends the process with the
// exit code of a console program ended by Ctrl+C.
#include "platform/Process.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errno.h"
#include "platform/win32/Win32.h"

namespace platform {

const char kExecutableSuffix[] = ".exe";

using win32::OwnedHandle;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Longest private file path kept for the removal on a termination event.
constexpr size_t kPrivatePathSize = 4096;
// The exit code of a console program that Ctrl+C ended (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedExitCode = 0xC000013A;

// State that the console handler reads: each written in one store.
std::atomic<HANDLE> gJob{nullptr};        // job of the running child, null for none
std::atomic<bool> gPrivateArmed{false};   // gPrivatePath names a private file to remove
wchar_t gPrivatePath[kPrivatePathSize] = {};
TerminationHook gHook = nullptr;
HANDLE gMainThread = nullptr;
HANDLE gConsoleEvent = nullptr;            // set by the console handler for the watcher
std::atomic<int> gConsoleSignal{0};       // the termination signal the console event stands for

// Appends arg to the command that cmd.exe reads for a batch file: quoted (cmd then takes &, |,
// <, >, ^ and blanks inside as they are, and %~1 in the batch file drops the quotes), a quote
// doubled, and every % written as %%cd:~,% (the second part expands to nothing), so that no
// %NAME% inside is ever replaced by an environment variable. Backslashes before the closing
// quote are doubled as for any child. False for a line break, which cmd cannot pass.
bool AppendBatchArgument(std::wstring& line, const std::wstring& arg) {
  if (arg.find_first_of(L"\r\n") != std::wstring::npos) return false;
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') {
        line.append(backslashes, L'\\');
        line += L'"';
      } else if (c == L'%') {
        line += L"%%cd:~,";
      }
      backslashes = 0;
    }
    line += c;
  }
  line.append(backslashes, L'\\');
  line += L'"';
  return true;
}

bool HasExtension(const std::wstring& path, const wchar_t* extension) {
  const size_t length = wcslen(extension);
  return path.size() > length && _wcsicmp(path.c_str() + path.size() - length, extension) == 0;
}

// The file that argv0 names: a path as it is (or with ".exe" added when it has no extension),
// a bare name looked up as Windows does (the program's directory, the current one, the system
// directories and PATH). 0, or the errno why nothing can be started (ENOENT, EACCES for a
// directory).
int ResolveProgram(const char* argv0, std::wstring& program) {
  program = win32::WidePath(argv0);
  const bool bare = program.find_first_of(L"\\:") == std::wstring::npos;
  if (bare) {
    wchar_t found[MAX_PATH * 4];
    const DWORD n = SearchPathW(nullptr, program.c_str(), L".exe", MAX_PATH * 4, found, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return ENOENT;
    program = found;
  }
  DWORD attributes = GetFileAttributesW(program.c_str());
  const size_t name = program.find_last_of(L"\\:");
  if (attributes == INVALID_FILE_ATTRIBUTES && program.find(L'.', name == std::wstring::npos ? 0 : name) ==
                                                   std::wstring::npos) {
    program += L".exe";
    attributes = GetFileAttributesW(program.c_str());
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::ErrnoOfError(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EACCES;
  return 0;
}

// A redirection file, created or truncated, that the child inherits.
int OpenRedirection(const char* path, OwnedHandle& out) {
  const std::wstring wide = win32::WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  *out.out() = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  return out.valid() ? 0 : win32::ErrnoOfError(GetLastError());
}

// An inheritable copy of the standard handle which of this process (nothing when it has none).
void InheritStandard(DWORD which, OwnedHandle& out) {
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return;
  DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), out.out(), 0, TRUE, DUPLICATE_SAME_ACCESS);
}

void RemoveArmedPrivateFile() {
  if (gPrivateArmed.exchange(false)) DeleteFileW(gPrivatePath);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal = SIGINT;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = kTerminationSignals[2];
      break;
    default:
      return FALSE;
  }
  gConsoleSignal.store(signal);
  SetEvent(gConsoleEvent);
  // The watcher ends the process; returning would let the system end it first on a close,
  // log-off or shutdown event.
  Sleep(INFINITE);
  return TRUE;
}

// The watcher thread: waits for a console event, then does what a termination signal does.
DWORD WINAPI WatchConsoleEvents(void*) {
  WaitForSingleObject(gConsoleEvent, INFINITE);
  const HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  SuspendThread(gMainThread);
  HeapUnlock(heap);
  const HANDLE job = gJob.load();
  if (job != nullptr) TerminateJobObject(job, kInterruptedExitCode);
  RemoveArmedPrivateFile();
  if (gHook != nullptr) gHook(gConsoleSignal.load());
  TerminateProcess(GetCurrentProcess(), kInterruptedExitCode);
  return 0;
}

// A security descriptor whose access list admits only the running user, none inherited: the
// Windows form of mode 0600. Null when it cannot be made.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor() {
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  LPWSTR sid = nullptr;
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return nullptr;
  }
  const std::wstring text = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

// Writes all of data to h: true, or false with GetLastError.
bool WriteAll(HANDLE h, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    DWORD n = 0;
    const DWORD want = size - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - done);
    if (!WriteFile(h, data + done, want, &n, nullptr)) return false;
    done += n;
  }
  return true;
}

// Removes a file or a link (as a link) at path: true also when nothing is there.
bool RemoveEntry(const wchar_t* path) {
  if (DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  // A link to a directory is removed as a directory.
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && RemoveDirectoryW(path);
}

}  // namespace

// Appends arg to line as the C run-time of the child splits it again: quoted when it is empty
// or holds blanks or quotes, a quote as \", backslashes doubled where a quote follows them.
void win32::AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

int win32::CommandLine(const char* const* argv, std::wstring& application, std::wstring& line) {
  std::wstring program;
  if (const int error = ResolveProgram(argv[0], program); error != 0) return error;
  application = program;
  line.clear();
  // A batch file runs in cmd.exe (/d: no AutoRun commands, /v:off: no ! expansion, /s /c: the
  // quoted command after it, taken as it is).
  if (HasExtension(program, L".bat") || HasExtension(program, L".cmd")) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ErrnoOfError(GetLastError());
    application = std::wstring(system) + L"\\cmd.exe";
    line = L"cmd.exe /d /v:off /s /c \"";
    AppendBatchArgument(line, program);
    for (const char* const* arg = argv + 1; *arg != nullptr; ++arg) {
      line += L' ';
      if (!AppendBatchArgument(line, Wide(*arg))) return EINVAL;
    }
    line += L'"';
    return 0;
  }
  AppendArgument(line, program);
  for (const char* const* arg = argv + 1; *arg != nullptr; ++arg) {
    line += L' ';
    AppendArgument(line, Wide(*arg));
  }
  return 0;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

Result RunProcess(const char* outPath, const char* errPath, const char* const* argv,
                  int& exitCode, int& systemError, const char** failedPath) {
  exitCode = 0;
  systemError = 0;
  const auto fail = [&](int error, Result result) {
    systemError = error;
    SetMappedErrno(error);
    return result;
  };
  if (argv == nullptr || argv[0] == nullptr) return fail(EINVAL, rc::kProcessStartFailed);
  OwnedHandle out;
  OwnedHandle err;
  int error = 0;
  if (outPath != nullptr && outPath[0] != '\0' && (error = OpenRedirection(outPath, out)) != 0) {
    if (failedPath != nullptr) *failedPath = outPath;
    return fail(error, rc::kProcessRedirectFailed);
  }
  if (errPath != nullptr && errPath[0] != '\0' && (error = OpenRedirection(errPath, err)) != 0) {
    if (failedPath != nullptr) *failedPath = errPath;
    return fail(error, rc::kProcessRedirectFailed);
  }
  if (!out.valid()) InheritStandard(STD_OUTPUT_HANDLE, out);
  if (!err.valid()) InheritStandard(STD_ERROR_HANDLE, err);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  OwnedHandle in(CreateFileW(L"NUL", GENERIC_READ, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr));

  std::wstring application;
  std::wstring line;
  if ((error = win32::CommandLine(argv, application, line)) != 0) return fail(error, rc::kProcessStartFailed);

  // Only the three standard handles reach the child.
  std::vector<HANDLE> handles;
  for (const OwnedHandle* h : {&in, &out, &err}) {
    if (h->valid()) handles.push_back(h->get());
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeList(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return fail(win32::ErrnoOfError(GetLastError()), rc::kProcessStartFailed);
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.get();
  startup.StartupInfo.hStdOutput = out.get();
  startup.StartupInfo.hStdError = err.get();
  startup.lpAttributeList = attributes;

  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.valid() ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    DeleteProcThreadAttributeList(attributes);
    return fail(win32::ErrnoOfError(GetLastError()), rc::kProcessStartFailed);
  }
  PROCESS_INFORMATION started = {};
  // Suspended until it is in the job, so that nothing it starts escapes the job; a process
  // group of its own, so that Ctrl+C on the console reaches this program only.
  const BOOL created = CreateProcessW(
      application.c_str(), line.data(), nullptr, nullptr, TRUE,
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
      nullptr, nullptr, &startup.StartupInfo, &started);
  const DWORD createError = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!created) return fail(win32::ErrnoOfError(createError), rc::kProcessStartFailed);
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD assignError = GetLastError();
    TerminateProcess(process.get(), 1);
    return fail(win32::ErrnoOfError(assignError), rc::kProcessStartFailed);
  }
  gJob.store(job.get());
  ResumeThread(thread.get());
  in.Reset();
  out.Reset();
  err.Reset();

  const DWORD waited = WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  const bool ok = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.get(), &code);
  const DWORD waitError = GetLastError();
  // What the child left running ends with its job.
  TerminateJobObject(job.get(), 1);
  gJob.store(nullptr);
  if (!ok) return fail(win32::ErrnoOfError(waitError), rc::kProcessFailed);
  exitCode = static_cast<int>(code);
  return exitCode == 0 ? rc::kOk : rc::kProcessFailed;
}

int SetEnvironment(const char* name, const char* value) {
  if (name[0] == '\0' || strchr(name, '=') != nullptr) return SetMappedErrno(EINVAL);
  const std::wstring wideName = win32::Wide(name);
  const std::wstring wideValue = win32::Wide(value);
  // The system's environment, which children get, and the C run-time's copy of it (getenv).
  if (!SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str())) return win32::SetErrorFromLast();
  if (!wideValue.empty() && _wputenv_s(wideName.c_str(), wideValue.c_str()) != 0) return SetMappedErrno(errno);
  return 0;
}

int RemoveEnvironmentWithPrefix(const char* prefix) {
  const std::wstring widePrefix = win32::Wide(prefix);
  // The names first: each removal changes the block.
  std::vector<std::wstring> names;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return win32::SetErrorFromLast();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // Entries such as "=C:=C:\dir" hold the current directory of a drive, not a variable.
    const wchar_t* equals = entry[0] != L'=' ? wcschr(entry, L'=') : nullptr;
    if (equals != nullptr && _wcsnicmp(entry, widePrefix.c_str(), widePrefix.size()) == 0) {
      names.emplace_back(entry, static_cast<size_t>(equals - entry));
    }
  }
  FreeEnvironmentStringsW(block);
  for (const std::wstring& name : names) {
    // The system's environment, which children get, and the C run-time's copy of it (getenv),
    // where an empty value removes the variable.
    if (!SetEnvironmentVariableW(name.c_str(), nullptr)) return win32::SetErrorFromLast();
    if (_wputenv_s(name.c_str(), L"") != 0) return SetMappedErrno(errno);
  }
  return 0;
}

int ChildReadablePath(const char* path, std::string& readable) {
  const std::wstring wide = win32::WidePath(path);
  if (win32::InAnsiCodePage(wide)) {
    readable = path;
    return 0;
  }
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return win32::SetErrorFromLast();
  std::wstring shortPath(size, L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), shortPath.data(), size);
  if (length == 0 || length >= size) return win32::SetErrorFromLast();
  shortPath.resize(length);
  if (!win32::InAnsiCodePage(shortPath)) return SetMappedErrno(EILSEQ);
  readable = win32::Utf8(shortPath.data(), shortPath.size());
  return 0;
}

Result WritePrivateFile(const char* path, const char* data, size_t size) {
  // The path is armed for the removal on a termination event before the file exists.
  gPrivateArmed.store(false);
  const std::wstring wide = win32::WidePath(path);
  if (wide.size() < kPrivatePathSize) {
    wmemcpy(gPrivatePath, wide.c_str(), wide.size() + 1);
    gPrivateArmed.store(true);
  }
  // A stale file or a link planted at path goes first; CREATE_NEW without following a link
  // then makes sure that the file written is the one created here, owner-only from the start.
  RemoveEntry(wide.c_str());
  PSECURITY_DESCRIPTOR descriptor = OwnerOnlyDescriptor();
  if (descriptor == nullptr) {
    win32::SetErrorFromLast();
    return rc::kPrivateFileCreateFailed;
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  OwnedHandle h(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &security, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const DWORD createError = GetLastError();
  LocalFree(descriptor);
  if (!h.valid()) {
    win32::SetError(createError);
    return rc::kPrivateFileCreateFailed;
  }
  const bool written = WriteAll(h.get(), data, size);
  const DWORD writeError = GetLastError();
  h.Reset();
  if (!written) {
    (void)RemovePrivateFile(path);
    win32::SetError(writeError);
    return rc::kPrivateFileWriteFailed;
  }
  return rc::kOk;
}

int RemovePrivateFile(const char* path) {
  gPrivateArmed.store(false);
  if (!DeleteFileW(win32::WidePath(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return win32::SetErrorFromLast();
  }
  return 0;
}

void InstallTerminationHandler(TerminationHook hook) {
  gHook = hook;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread,
                  THREAD_SUSPEND_RESUME, FALSE, 0);
  gConsoleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE watcher = gConsoleEvent != nullptr && gMainThread != nullptr
                             ? CreateThread(nullptr, 0, WatchConsoleEvents, nullptr, 0, nullptr)
                             : nullptr;
  // Without its watcher the handler would wait for ever: the system's own handling stays.
  if (watcher == nullptr) return;
  CloseHandle(watcher);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::thread StartHelperThread(std::function<void()> body) { return std::thread(std::move(body)); }

long ReadFileSignalSafe(const char* path, char* buffer, size_t size) {
  const int saved = errno;
  wchar_t wide[kPrivatePathSize];
  long total = -1;
  if (win32::WidePathInto(path, wide, kPrivatePathSize)) {
    const HANDLE h = CreateFileW(wide, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      total = 0;
      while (static_cast<size_t>(total) < size) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - static_cast<size_t>(total), 1u << 30));
        if (!ReadFile(h, buffer + total, want, &n, nullptr)) {
          total = -1;
          break;
        }
        if (n == 0) break;
        total += static_cast<long>(n);
      }
      CloseHandle(h);
    }
  }
  errno = saved;
  return total;
}

int ReplaceFileSignalSafe(const char* path, const char* tmpPath, const char* data, size_t size) {
  const int saved = errno;
  wchar_t wide[kPrivatePathSize];
  wchar_t tmp[kPrivatePathSize];
  int result = -1;
  if (win32::WidePathInto(path, wide, kPrivatePathSize) && win32::WidePathInto(tmpPath, tmp, kPrivatePathSize) &&
      RemoveEntry(tmp)) {
    const HANDLE h = CreateFileW(tmp, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      const bool written = WriteAll(h, data, size) && FlushFileBuffers(h);
      if (CloseHandle(h) && written &&
          MoveFileExW(tmp, wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = 0;
      }
    }
  }
  errno = saved;
  return result;
}

int AppendFileSignalSafe(const char* path, const char* data, size_t size) {
  const int saved = errno;
  wchar_t wide[kPrivatePathSize];
  int result = -1;
  if (win32::WidePathInto(path, wide, kPrivatePathSize)) {
    const HANDLE h = CreateFileW(wide, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      result = WriteAll(h, data, size) ? 0 : -1;
      if (!CloseHandle(h)) result = -1;
    }
  }
  errno = saved;
  return result;
}

}  // namespace platform
