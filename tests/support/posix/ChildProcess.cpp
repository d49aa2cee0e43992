// ChildProcess on POSIX: background programs started with posix_spawn, killed and waited for.
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& outPath, bool ownGroup)
    : ownGroup_(ownGroup) {
  std::vector<char*> argv;
  // argv only points into args, which must stay unchanged until posix_spawn returns.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order, so descriptor 1 is already the output file here and both streams
  // share one file position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    // Group 0 means a new group whose id is the child's own pid, which is what lets Kill address
    // the group as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("ChildProcess: cannot start " + args[0] + ": " + strerror(error));
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill(kKillSignal);
    (void)Wait();
  }
}

void ChildProcess::Kill(int signal) {
  // Once status_ is set the process has been reaped and its id may be reused, so no signal is
  // sent; pid_ must be positive because kill gives -1 a far wider meaning.
  if (pid_ > 0 && status_ < 0) (void)kill(ownGroup_ ? -pid_ : pid_, signal);
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0 || status_ >= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int raw = 0;
    // A negative timeout blocks here; otherwise the call returns at once and the loop looks again
    // every 5 ms.
    const pid_t got = waitpid(pid_, &raw, timeoutMs < 0 ? 0 : WNOHANG);
    if (got == pid_) {
      // As in a shell, death by signal 9 gives 137, while exit code 3 stays 3.
      status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
      return status_;
    }
    if (got < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so Wait(0) still looks once, and Running relies on that; a process
    // found ended there has its status kept for later calls.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end) return -1;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::Running() { return pid_ > 0 && Wait(0) < 0; }
