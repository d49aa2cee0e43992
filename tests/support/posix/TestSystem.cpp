// TestSystem on POSIX.
#include "support/TestSystem.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

// Answers questions about a POSIX host and does file, shell and process work on it, mostly through
// direct system calls. The functions keep no state between calls, and many just return a fixed
// fact about the platform. StartSleeper and StopSleeper belong together, joined by the process id
// that the first returns.
extern char** environ;

bool RunningAsRoot() { return geteuid() == 0; }

bool MakeLink(const std::string& target, const std::string& path, bool) {
  std::filesystem::create_symlink(target, path);
  return true;
}

bool MakePipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool HasPosixShell() { return true; }

// A negative uid leaves the owner alone. The mode is set last because chown may clear the
// set-user-ID and set-group-ID bits.
bool SetModeAndOwner(const std::string& path, int mode, long uid, long gid) {
  if (uid >= 0 && chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) return false;
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// Reads a symbolic link's own bits, not its target's. Mode 0600 comes back as the number 384, and
// -1 means lstat failed.
int ModeBits(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Follows links, and leaves uid and gid untouched on failure.
bool OwnerOf(const std::string& path, long& uid, long& gid) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return false;
  uid = static_cast<long>(st.st_uid);
  gid = static_cast<long>(st.st_gid);
  return true;
}

std::string KeptAttributes(const std::string& path) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char text[96];
  // Gives text such as "0:0 644 1700000000". The time is cut to whole seconds, so a change within
  // the same second does not show.
  snprintf(text, sizeof text, "%lu:%lu %o %lld", static_cast<unsigned long>(st.st_uid),
           static_cast<unsigned long>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
           static_cast<long long>(st.st_mtim.tv_sec));
  return text;
}

bool BackdateModification(const std::string& path, int hours) {
  std::error_code error;
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours), error);
  return !error;
}

long long AllocatedBytes(const std::string& path) {
  struct stat st = {};
  // st_blocks counts 512-byte units whatever the file system's block size: 8 blocks give 4096. A
  // sparse file can come out below its length.
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

std::string AwkwardDatabaseName(const std::string& suffix) { return "arc tool'db \"" + suffix + "\" データ"; }

void CopyToolBase(const std::string& dir) {
  std::filesystem::copy(std::string(ARC_SOURCE_DIR) + "/install", dir,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

bool NamesHoldAnyBytes() { return true; }

bool CopiesKeepAttributesAndLinks() { return true; }

bool FilesHaveChangeTimes() { return true; }

std::string AwkwardName() { return "a b 'q' \"dq\" 日本語 $HOME;x"; }

std::string RunHostShell(const std::string& command, bool& ok) {
  ok = false;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  // Reads to end of file before pclose, so a command with much output cannot stall on a full pipe.
  // Standard error is not captured.
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ok = pclose(pipe) == 0;
  return out;
}

bool SendsTerminationSignals() { return true; }

bool PrivateFileGoesWithKilledProgram() { return true; }

bool RunsBatchFiles() { return false; }

bool BackslashSeparates() { return false; }

bool UnderWine() { return false; }

// Keeps the low eight bits, as a POSIX exit status does: -1 becomes 255.
int ExitStatusOf(int result) { return result & 0xff; }

std::string ConsoleText(const std::string& text) { return text; }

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
  // Reaps the killed child, which would otherwise stay a zombie and keep its id in use.
  waitpid(static_cast<pid_t>(id), &status, 0);
}

long CurrentProcessGroup() { return static_cast<long>(getpgrp()); }
