// LockHolder on POSIX: a forked child that takes a lock file and holds it until told to let go.
#include "support/LockHolder.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

struct LockHolder::Child {
  pid_t pid = -1;
  int releaseFd = -1;  // write end of the pipe the child waits on; closing it releases
};

LockHolder::LockHolder(const std::string& path, platform::LockMode mode, int holdMillis)
    : child_(std::make_unique<Child>()) {
  int report[2];
  int release[2];
  if (pipe(report) != 0) throw std::runtime_error("LockHolder: pipe failed");
  if (pipe(release) != 0) {
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("LockHolder: pipe failed");
  }
  child_->pid = fork();
  if (child_->pid < 0) throw std::runtime_error("LockHolder: fork failed");
  if (child_->pid == 0) {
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
  child_->releaseFd = release[1];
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
  if (child_->releaseFd >= 0) {
    close(child_->releaseFd);
    child_->releaseFd = -1;
  }
  if (child_->pid > 0) {
    int status;
    while (waitpid(child_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_->pid = -1;
  }
}
