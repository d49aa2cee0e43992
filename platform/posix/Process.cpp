// Process services on POSIX: posix_spawn with a watchdog process per child, waitpid, setenv,
// private files created with their final mode, and the handler of the termination signals.
// Linux and glibc parts: the parent-death signal (prctl), the watchdog started as
// /proc/self/exe and entered from .init_array, posix_spawn_file_actions_addclosefrom_np.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errno.h"
#include "platform/posix/Posix.h"

namespace platform {

const char kExecutableSuffix[] = "";

namespace {

constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;
// Longest private file path kept for the removal on a signal.
constexpr size_t kPrivatePathSize = 4096;

// State that the signal handler reads: each flag is written in one store, and the path only
// while its flag says it is not in use.
volatile sig_atomic_t gToolGroup = 0;        // process group of the running child, 0 for none
volatile sig_atomic_t gPrivateArmed = 0;     // gPrivatePath names a private file to remove
char gPrivatePath[kPrivatePathSize] = {};
TerminationHook gHook = nullptr;

void CloseKeepingErrno(int fd) {
  if (fd < 0) return;
  const int saved = errno;
  close(fd);
  errno = saved;
}

// A redirection file, created or truncated; close-on-exec, so that only the standard stream
// made of it reaches the child.
int OpenRedirection(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True for a path to a regular file that has no execute bit: a script that /bin/sh must run.
// A bare name is left to the PATH lookup.
bool NeedsShell(const char* path) {
  if (strchr(path, '/') == nullptr) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & kAnyExecuteBit) == 0;
}

void SetSignalAction(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int blocked : kTerminationSignals) sigaddset(&action.sa_mask, blocked);
  sigaction(signal, &action, nullptr);
}

void TerminationSet(sigset_t& set) {
  sigemptyset(&set);
  for (int signal : kTerminationSignals) sigaddset(&set, signal);
}

void RemoveArmedPrivateFile() {
  if (gPrivateArmed == 0) return;
  gPrivateArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  unlink(gPrivatePath);
}

// The watchdog's handler of its parent's end (and of a termination signal sent to it): the
// private file goes, then the whole group, the watchdog included.
void OnParentGone(int) {
  RemoveArmedPrivateFile();
  kill(0, SIGKILL);
}

void OnTerminationSignal(int signal) {
  const int saved = errno;
  const pid_t group = gToolGroup;
  if (group > 0) kill(-group, SIGKILL);
  RemoveArmedPrivateFile();
  if (gHook != nullptr) gHook(signal);
  // The process ends by the signal itself, as it would have without the handler.
  SetSignalAction(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  errno = saved;
}

// The watchdog between this process and the tool, started by RunProcess as this same program
// file (posix_spawn, so that no helper thread of the program ever meets a fork) with the
// argument vector {kWatchdogName, parent process id, private file path or "", tool
// arguments...}, standard input, output and error already in place and kReportFd open. It
// leads the tool's process group, ends it (and removes the private file) when the parent
// ends, and exits with the tool's exit code (128 + the signal number
// for a tool killed by a signal). kReportFd receives the errno of a tool that could not be
// started.
constexpr char kWatchdogName[] = "arc-tool-watchdog";
constexpr int kReportFd = 3;

[[noreturn]] void RunWatchdog(char** args, pid_t parent, const char* privatePath) {
  const size_t length = strlen(privatePath);
  if (length > 0 && length < sizeof gPrivatePath) {
    memcpy(gPrivatePath, privatePath, length + 1);
    gPrivateArmed = 1;
  }
  for (int signal : kTerminationSignals) SetSignalAction(signal, OnParentGone);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended before the request above sends no signal: it is seen here instead.
  if (getppid() != parent) OnParentGone(0);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  fcntl(kReportFd, F_SETFD, FD_CLOEXEC);

  // The tool gets no blocked signals; exec gives the handled termination signals their
  // default action again.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t tool = 0;
  int error = posix_spawnp(&tool, args[0], nullptr, &attr, args, environ);
  if (error == ENOEXEC) {
    // A program file that is no binary and names no interpreter is a shell script, as
    // execvp takes it.
    std::vector<char*> shell = {const_cast<char*>("/bin/sh")};
    for (char** arg = args; *arg != nullptr; ++arg) shell.push_back(*arg);
    shell.push_back(nullptr);
    error = posix_spawn(&tool, shell[0], nullptr, &attr, shell.data(), environ);
  }
  if (error != 0) {
    (void)!write(kReportFd, &error, sizeof error);
    _exit(127);
  }
  close(kReportFd);
  int status = 0;
  while (waitpid(tool, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

// Runs before main in every process of this program file: a process that RunProcess started
// as the watchdog never reaches main. (glibc hands the functions of .init_array the
// arguments of main.)
void RunIfWatchdog(int argc, char** argv, char**) {
  if (argc < 4 || strcmp(argv[0], kWatchdogName) != 0) return;
  RunWatchdog(argv + 3, static_cast<pid_t>(strtol(argv[1], nullptr, 10)), argv[2]);
}
[[gnu::section(".init_array"), gnu::used]] void (*const kWatchdogEntry)(int, char**, char**) =
    RunIfWatchdog;

// fd moved to a number above the ones the watchdog is given (0 to kReportFd), so that no
// redirection of the spawn overwrites a source still needed: fd itself, or -1 with errno.
int AboveReported(int fd) {
  if (fd < 0 || fd > kReportFd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kReportFd + 1);
  CloseKeepingErrno(fd);
  return moved;
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(getpid()); }

Result RunProcess(const char* outPath, const char* errPath, const char* const* argv,
                  int& exitCode, int& systemError, const char** failedPath) {
  exitCode = 0;
  systemError = 0;
  if (argv == nullptr || argv[0] == nullptr) {
    systemError = EINVAL;
    SetMappedErrno(EINVAL);
    return rc::kProcessStartFailed;
  }
  int outFd = -1;
  int errFd = -1;
  if (outPath != nullptr && outPath[0] != '\0') {
    outFd = AboveReported(OpenRedirection(outPath));
    if (outFd < 0) {
      systemError = errno;
      if (failedPath != nullptr) *failedPath = outPath;
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }
  if (errPath != nullptr && errPath[0] != '\0') {
    errFd = AboveReported(OpenRedirection(errPath));
    if (errFd < 0) {
      systemError = errno;
      if (failedPath != nullptr) *failedPath = errPath;
      CloseKeepingErrno(outFd);
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }
  std::vector<char*> args;
  const std::string parentId = std::to_string(getpid());
  args.push_back(const_cast<char*>(kWatchdogName));
  args.push_back(const_cast<char*>(parentId.c_str()));
  args.push_back(gPrivateArmed != 0 ? gPrivatePath : const_cast<char*>(""));
  if (NeedsShell(argv[0])) args.push_back(const_cast<char*>("/bin/sh"));
  for (const char* const* arg = argv; *arg != nullptr; ++arg) args.push_back(const_cast<char*>(*arg));
  args.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0 || (report[1] = AboveReported(report[1])) < 0) {
    systemError = errno;
    if (report[1] < 0) CloseKeepingErrno(report[0]);
    CloseKeepingErrno(outFd);
    CloseKeepingErrno(errFd);
    SetMappedErrno(systemError);
    return rc::kProcessStartFailed;
  }

  // Standard input from /dev/null, output and error into the redirection files (or ours), the
  // report pipe; nothing else of ours (the lock files among them) reaches the watchdog or the
  // tool.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kReportFd + 1);
  // The watchdog starts in a group of its own with the termination signals blocked until its
  // handlers are in place, and with the default action of SIGPIPE, which an ignoring parent
  // would hand on through exec.
  sigset_t termination;
  TerminationSet(termination);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &termination);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The termination signals wait until the watchdog's group is known to the handler.
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  pid_t watchdog = 0;
  const int spawnError = posix_spawn(&watchdog, "/proc/self/exe", &actions, &attr, args.data(), environ);
  if (spawnError == 0) gToolGroup = watchdog;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  CloseKeepingErrno(outFd);
  CloseKeepingErrno(errFd);
  if (spawnError != 0) {
    close(report[0]);
    systemError = spawnError;
    SetMappedErrno(spawnError);
    return rc::kProcessStartFailed;
  }

  // The report pipe closes when the tool has started (or could not): a start error arrives
  // before that.
  int startError = 0;
  ssize_t got;
  do {
    got = read(report[0], &startError, sizeof startError);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof startError)) startError = 0;
  close(report[0]);

  // The watchdog ends with the tool. Until it has been waited for, its process id stays its
  // group's, so the kill below reaches only what the tool left running in the group.
  siginfo_t info = {};
  int waited;
  do {
    waited = waitid(P_PID, static_cast<id_t>(watchdog), &info, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);
  const int waitError = errno;
  kill(-watchdog, SIGKILL);
  gToolGroup = 0;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(watchdog, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (waited < 0 || reaped < 0) {
    systemError = waited < 0 ? waitError : errno;
    SetMappedErrno(systemError);
    return rc::kProcessFailed;
  }
  if (startError != 0) {
    systemError = startError;
    SetMappedErrno(startError);
    return rc::kProcessStartFailed;
  }
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode = 128 + WTERMSIG(status);
  }
  return exitCode == 0 ? rc::kOk : rc::kProcessFailed;
}

int SetEnvironment(const char* name, const char* value) {
  if (setenv(name, value, 1) != 0) return SetMappedErrno(errno);
  return 0;
}

int RemoveEnvironmentWithPrefix(const char* prefix) {
  // The names first: unsetenv changes the array that environ points to.
  const size_t length = strlen(prefix);
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = strchr(*entry, '=');
    if (equals != nullptr && strncmp(*entry, prefix, length) == 0) {
      names.emplace_back(*entry, static_cast<size_t>(equals - *entry));
    }
  }
  for (const std::string& name : names) {
    if (unsetenv(name.c_str()) != 0) return SetMappedErrno(errno);
  }
  return 0;
}

int ChildReadablePath(const char* path, std::string& readable) {
  // A child reads the bytes as they are.
  readable = path;
  return 0;
}

Result WritePrivateFile(const char* path, const char* data, size_t size) {
  // The path is armed for the removal on a signal before the file exists; a path too long to
  // keep cannot be created either.
  gPrivateArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const size_t length = strlen(path);
  if (length < sizeof gPrivatePath) {
    memcpy(gPrivatePath, path, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gPrivateArmed = 1;
  }
  // A stale file or a link planted at path goes first; O_EXCL and O_NOFOLLOW then make sure
  // that the file written is the one created here, with its mode set from the start.
  unlink(path);
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetMappedErrno(errno);
    return rc::kPrivateFileCreateFailed;
  }
  int error = 0;
  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) error = errno;  // a umask may have taken a bit
  for (size_t done = 0; error == 0 && done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    (void)RemovePrivateFile(path);
    SetMappedErrno(error);
    return rc::kPrivateFileWriteFailed;
  }
  return rc::kOk;
}

int RemovePrivateFile(const char* path) {
  gPrivateArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (unlink(path) != 0 && errno != ENOENT) return SetMappedErrno(errno);
  return 0;
}

void InstallTerminationHandler(TerminationHook hook) {
  gHook = hook;
  for (int signal : kTerminationSignals) SetSignalAction(signal, OnTerminationSignal);
  signal(SIGPIPE, SIG_IGN);
}

std::thread StartHelperThread(std::function<void()> body) {
  // The new thread takes the signal mask of this one.
  sigset_t termination;
  sigset_t previous;
  TerminationSet(termination);
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(body));
}

long ReadFileSignalSafe(const char* path, char* buffer, size_t size) {
  const int saved = errno;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  long total = -1;
  if (fd >= 0) {
    total = 0;
    while (static_cast<size_t>(total) < size) {
      const ssize_t n = read(fd, buffer + total, size - static_cast<size_t>(total));
      if (n > 0) {
        total += n;
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        total = -1;
        break;
      }
    }
    close(fd);
  }
  errno = saved;
  return total;
}

// The steps of ReplaceFile (NewFile, RenamePath, SyncParentDirectory) in their signal-safe form.
int ReplaceFileSignalSafe(const char* path, const char* tmpPath, const char* data, size_t size) {
  const int saved = errno;
  const int fd = posix::CreateFresh(AT_FDCWD, tmpPath);
  int result = -1;
  if (fd >= 0) {
    const int written = posix::WriteAll(fd, data, size) == 0 && fsync(fd) == 0 ? 0 : -1;
    if (close(fd) == 0 && written == 0 && rename(tmpPath, path) == 0) result = posix::SyncParentOf(path);
  }
  errno = saved;
  return result;
}

int AppendFileSignalSafe(const char* path, const char* data, size_t size) {
  const int saved = errno;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  int result = -1;
  if (fd >= 0) {
    result = posix::WriteAll(fd, data, size);
    if (close(fd) != 0) result = -1;
  }
  errno = saved;
  return result;
}

}  // namespace platform
