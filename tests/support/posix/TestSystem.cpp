// TestSystem on POSIX.
#include "support/TestSystem.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

bool RunningAsRoot() { return geteuid() == 0; }

bool MakeLink(const std::string& target, const std::string& path, bool) {
  std::filesystem::create_symlink(target, path);
  return true;
}

bool MakePipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool HasPosixShell() { return true; }

std::tm LocalCalendar(std::time_t clock) {
  std::tm local = {};
  localtime_r(&clock, &local);
  return local;
}

long StartSleeper() {
  char program[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  pid_t child;
  return posix_spawn(&child, program, nullptr, nullptr, argv, environ) == 0 ? child : -1;
}

void StopSleeper(long id) {
  kill(static_cast<pid_t>(id), SIGKILL);
  int status;
  waitpid(static_cast<pid_t>(id), &status, 0);
}

long CurrentProcessGroup() { return static_cast<long>(getpgrp()); }
