// Process services on POSIX (generic UNIX code only): posix_spawn and waitpid, setenv, and
// private files created with their final mode.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Errno.h"

extern char** environ;

namespace platform {

namespace {

constexpr mode_t kAnyExecuteBit = S_IXUSR | S_IXGRP | S_IXOTH;

void CloseKeepingErrno(int fd) {
  if (fd < 0) return;
  const int saved = errno;
  close(fd);
  errno = saved;
}

// A redirection file, created or truncated; close-on-exec here, the child gets it through
// the spawn's file actions only.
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

// Starts the child, through /bin/sh when throughShell: 0 with pid set, or the error number of
// the failed start.
int Spawn(const char* const* argv, bool throughShell, int outFd, int errFd, pid_t& pid) {
  std::vector<char*> args;
  if (throughShell) args.push_back(const_cast<char*>("/bin/sh"));
  for (const char* const* arg = argv; *arg != nullptr; ++arg) args.push_back(const_cast<char*>(*arg));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) return error;
  posix_spawnattr_t attributes;
  error = posix_spawnattr_init(&attributes);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0 && outFd >= 0) error = posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (error == 0 && errFd >= 0) error = posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  // The child starts with no blocked signals and the default action for SIGPIPE, whatever
  // this process has set for itself.
  sigset_t none;
  sigset_t pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &pipe);
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error == 0) error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

int CurrentProcessId() { return static_cast<int>(getpid()); }

Result RunProcess(const char* outPath, const char* errPath, const char* const* argv,
                  int& exitCode, int& systemError) {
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
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }
  if (errPath != nullptr && errPath[0] != '\0') {
    errFd = OpenRedirection(errPath);
    if (errFd < 0) {
      systemError = errno;
      CloseKeepingErrno(outFd);
      SetMappedErrno(systemError);
      return rc::kProcessRedirectFailed;
    }
  }

  pid_t pid = -1;
  const int spawnError = Spawn(argv, NeedsShell(argv[0]), outFd, errFd, pid);
  CloseKeepingErrno(outFd);
  CloseKeepingErrno(errFd);
  if (spawnError != 0) {
    systemError = spawnError;
    SetMappedErrno(spawnError);
    return rc::kProcessStartFailed;
  }

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    systemError = errno;
    SetMappedErrno(systemError);
    return rc::kProcessFailed;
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

Result WritePrivateFile(const char* path, const char* data, size_t size) {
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
    unlink(path);
    SetMappedErrno(error);
    return rc::kPrivateFileWriteFailed;
  }
  return rc::kOk;
}

}  // namespace platform
