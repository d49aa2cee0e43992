// LockHolder: a forked child that takes a lock file and holds it until told to let go.
#include "support/LockHolder.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

LockHolder::LockHolder(const std::string& path, platform::LockMode mode, int holdMillis) {
  int report[2];
  int release[2];
  if (pipe(report) != 0) throw std::runtime_error("LockHolder: pipe failed");
  if (pipe(release) != 0) {
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("LockHolder: pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("LockHolder: fork failed");
  if (pid_ == 0) {
    close(report[0]);
    close(release[1]);
    platform::LockFile lock;
    const char outcome = static_cast<char>(lock.Open(path.c_str(), mode));
    if (write(report[1], &outcome, 1) != 1) _exit(1);
    close(report[1]);
    // Held until the parent closes its end of the pipe (or the time is up).
    pollfd waitFor = {release[0], POLLIN, 0};
    while (poll(&waitFor, 1, holdMillis) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(report[1]);
  close(release[0]);
  releaseFd_ = release[1];
  char outcome = 0;
  ssize_t got;
  while ((got = read(report[0], &outcome, 1)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got != 1) {
    Release();
    throw std::runtime_error("LockHolder: the child reported nothing");
  }
  outcome_ = static_cast<platform::LockOutcome>(outcome);
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release() {
  if (releaseFd_ >= 0) {
    close(releaseFd_);
    releaseFd_ = -1;
  }
  if (pid_ > 0) {
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

platform::LockOutcome TryLockInOtherProcess(const std::string& path, platform::LockMode mode) {
  return LockHolder(path, mode).outcome();
}
