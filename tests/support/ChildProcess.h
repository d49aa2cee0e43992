// ChildProcess: a program started in the background, for tests that watch a real run of the
// programs, kill it at a chosen point, or race a second run against it.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// The signal of kill -9, which ends a child at once wherever it is (SIGKILL; on Windows Kill
// ends it with TerminateProcess all the same).
constexpr int kKillSignal = 9;

class ChildProcess {
 public:
  // Starts args (element 0 the program's path) with standard input /dev/null and standard
  // output and standard error written to outPath (created or truncated). Throws
  // std::runtime_error when the program cannot be started. With ownGroup the child leads a
  // process group of its own, and Kill reaches everything that it started.
  ChildProcess(const std::vector<std::string>& args, const std::string& outPath, bool ownGroup = false);
  // Kills (kKillSignal) a child that still runs and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends signal to the child, or to its process group (nothing when it has ended and been
  // waited for).
  void Kill(int signal);
  // Waits at most timeoutMs milliseconds (no limit when negative) for the child's end: its
  // exit status, 128 + the signal number when a signal ended it, -1 when it still runs. The
  // exit status is what a caller sees on this system (ExitStatusOf): on Windows the whole
  // exit code, which may be negative (a program that exits with -1 looks still running).
  int Wait(int timeoutMs = -1);
  // True while the child has not ended.
  bool Running();
  // The child's process id.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool ownGroup_ = false;
  void* process_ = nullptr;  // Windows: the process and the job that holds it with its children
  void* job_ = nullptr;
  bool ended_ = false;       // Windows: status_ holds the exit code, whatever its sign
};

// Asks ready every 10 ms until it answers true or timeoutMs milliseconds have passed: whether
// it answered true.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs);
