// CallInChild on POSIX: the answer of the child comes back through a pipe, waited for with poll.
#include "support/CallInChild.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

std::optional<int> CallInChild(const std::function<int()>& call, int timeoutMs) {
  int answer[2];
  if (pipe(answer) != 0) throw std::runtime_error("CallInChild: pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("CallInChild: fork failed");
  if (pid == 0) {
    close(answer[0]);
    const int value = call();
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(write(answer[1], &value, sizeof value) == sizeof value ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies without answering closes the pipe, and
  // poll returns at once instead of waiting out the timeout.
  close(answer[1]);
  std::optional<int> result;
  pollfd ready = {answer[0], POLLIN, 0};
  int polled;
  while ((polled = poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  int value = 0;
  // poll also reports a hang-up as 1, so only a full int read counts as an answer.
  if (polled == 1 && read(answer[0], &value, sizeof value) == sizeof value) result = value;
  close(answer[0]);
  if (!result) kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

struct RepeatInChild::Child {
  pid_t pid;
};

RepeatInChild::RepeatInChild(const std::function<bool()>& step) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("RepeatInChild: fork failed");
  if (pid == 0) {
    while (step()) {
    }
    _exit(1);
  }
  child_.reset(new Child{pid});
}

RepeatInChild::~RepeatInChild() {
  // The child has not been waited for, so its id cannot have passed to another process, even if
  // step has already ended the loop.
  kill(child_->pid, SIGKILL);
  int status;
  while (waitpid(child_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}
