// Process services on POSIX: fork with a watchdog process per child, waitpid, setenv, private
// files created with their final mode, and the handler of the termination signals. Linux-only
// parts: the parent-death signal (prctl) and close_range.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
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
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  errno = saved;
}

// The tool process, in the watchdog's group: default signal handling, then the program.
[[noreturn]] void RunTool(char* const* args, int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  for (int signal : kTerminationSignals) SetSignalAction(signal, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(args[0], args);
  const int error = errno;
  (void)!write(reportFd, &error, sizeof error);
  _exit(127);
}

// The watchdog between this process and the tool: leads the tool's process group, ends it
// when the parent ends, and exits with the tool's exit code (128 + the signal number for a
// tool killed by a signal). reportFd receives the errno of a tool that could not be started.
[[noreturn]] void RunWatchdog(char* const* args, int outFd, int errFd, int reportFd, pid_t parent) {
  setpgid(0, 0);
  for (int signal : kTerminationSignals) SetSignalAction(signal, OnParentGone);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that ended before the request above sends no signal: it is seen here instead.
  if (getppid() != parent) OnParentGone(0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Standard input from /dev/null, output and error into the redirection files (or the
  // parent's). Every source is first moved above the standard descriptors, so that no dup2
  // overwrites one that is still needed.
  const int report = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
  if (report < 0) _exit(127);
  int sources[3] = {open("/dev/null", O_RDONLY | O_CLOEXEC), outFd, errFd};
  for (int& fd : sources) {
    if (fd >= 0 && fd < 3) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  for (int target = 0; target < 3; ++target) {
    if (sources[target] >= 0) dup2(sources[target], target);
  }
  // Nothing else of the parent (its lock files among them) stays open here or in the tool.
  if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);

  const pid_t tool = fork();
  if (tool == 0) RunTool(args, report);
  if (tool < 0) {
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
  }
  close(report);
  int status = 0;
  while (waitpid(tool, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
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
    outFd = OpenRedirection(outPath);
    if (outFd < 0) {
      systemError = errno;
      if (failedPath != nullptr) *failedPath = outPath;
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }
  if (errPath != nullptr && errPath[0] != '\0') {
    errFd = OpenRedirection(errPath);
    if (errFd < 0) {
      systemError = errno;
      if (failedPath != nullptr) *failedPath = errPath;
      CloseKeepingErrno(outFd);
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }
  std::vector<char*> args;
  if (NeedsShell(argv[0])) args.push_back(const_cast<char*>("/bin/sh"));
  for (const char* const* arg = argv; *arg != nullptr; ++arg) args.push_back(const_cast<char*>(*arg));
  args.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    systemError = errno;
    CloseKeepingErrno(outFd);
    CloseKeepingErrno(errFd);
    SetMappedErrno(systemError);
    return rc::kProcessStartFailed;
  }

  // The termination signals wait until the watchdog's group is known to the handler.
  sigset_t termination;
  sigset_t previous;
  TerminationSet(termination);
  sigprocmask(SIG_BLOCK, &termination, &previous);
  const pid_t parent = getpid();
  const pid_t watchdog = fork();
  if (watchdog == 0) RunWatchdog(args.data(), outFd, errFd, report[1], parent);
  const int forkError = errno;
  if (watchdog > 0) {
    setpgid(watchdog, watchdog);
    gToolGroup = watchdog;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  CloseKeepingErrno(outFd);
  CloseKeepingErrno(errFd);
  if (watchdog < 0) {
    close(report[0]);
    systemError = forkError;
    SetMappedErrno(forkError);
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

namespace {

// Writes all of data to fd: 0 or -1.
int WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

int ReplaceFileSignalSafe(const char* path, const char* tmpPath, const char* data, size_t size) {
  const int saved = errno;
  int fd = open(tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ELOOP && unlink(tmpPath) == 0) {
    fd = open(tmpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  int result = -1;
  if (fd >= 0) {
    const int written = WriteAll(fd, data, size) == 0 && fsync(fd) == 0 ? 0 : -1;
    if (close(fd) == 0 && written == 0 && rename(tmpPath, path) == 0) result = 0;
  }
  // The rename reaches the disk with the directory.
  char dir[kPrivatePathSize];
  const char* slash = strrchr(path, '/');
  const size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  if (result == 0 && length < sizeof dir) {
    memcpy(dir, slash == nullptr ? "." : path, slash == nullptr ? 2 : length);
    if (slash != nullptr) dir[length] = '\0';
    const int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      if (fsync(dirFd) != 0) result = -1;
      close(dirFd);
    }
  }
  errno = saved;
  return result;
}

int AppendFileSignalSafe(const char* path, const char* data, size_t size) {
  const int saved = errno;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  int result = -1;
  if (fd >= 0) {
    result = WriteAll(fd, data, size);
    if (close(fd) != 0) result = -1;
  }
  errno = saved;
  return result;
}

}  // namespace platform
