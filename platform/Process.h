// The platform layer's process services: identity, child programs, environment, private files, termination signals.

// A child program never outlives the process that started it. RunProcess starts it below a
// watchdog process of its own process group: the watchdog asks the system for a signal when
// its parent ends (the parent-death signal; a parent that ended before that request is seen
// at once) and then kills the whole group, so the tool and everything it started end also
// when this process is killed with SIGKILL. Whatever of the group still runs once the tool
// has ended is killed too.
//
// Termination signals (SIGTERM, SIGINT, SIGHUP) are handled inside the signal handler, with
// async-signal-safe work only (kill, unlink, open, read, write, fsync, rename, close,
// clock_gettime, sigaction, raise): the running child's group is killed, the private file is removed, the
// hook that the program installed runs (it closes the program's own files, see
// InstallTerminationHandler), and the signal is raised again with its default action, so the
// process ends by that signal. The handler never returns to the interrupted code, so nothing
// it interrupted (a half-written file, a heap operation) is ever resumed or relied upon: the
// hook works on what is on disk, through the ...SignalSafe functions below.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "foundation/ResultCodes.h"

namespace platform {

// The termination signals, in this order. Windows knows no SIGHUP: there the console's close,
// log-off and shutdown events stand for it under its POSIX number, and Ctrl+C and Ctrl+Break
// for SIGINT.
#ifdef SIGHUP
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
#else
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, 1};
#endif

// The suffix of a program file's name on this system ("" here, ".exe" on Windows): the
// database tools are named with it.
extern const char kExecutableSuffix[];

// The id of the running process.
int CurrentProcessId();

// Starts argv[0] with the argument vector argv (ended by a null pointer; each element arrives
// as one argument, blanks and quotes included, and no shell reads it) and waits without
// time-out until it ends. argv[0] is a path, or a bare name looked up in PATH; a regular file
// without any execute bit is run through /bin/sh. Standard input is /dev/null; standard
// output and standard error go to outPath and errPath, each created or truncated (mode 0666
// less the umask); a null or empty path leaves that stream as the caller's. No other
// descriptor of ours reaches the child. The child gets the current process environment, no
// blocked signals and the default action of SIGPIPE and of the termination signals (below),
// whatever this process has set for itself, and runs in a process group of its own (see the
// top of this file): when it has ended, what it left running in that group is killed; when
// this process ends first, however it ends, the whole group is killed.
// Returns 0 when the child exited with 0; kProcessRedirectFailed when a redirection file
// cannot be created (nothing started; an output file created before stays); kProcessStartFailed
// when the program cannot be started (missing, not executable); kProcessFailed when the child
// exited with a non-zero code or was killed by a signal, or could not be waited for.
// exitCode receives the child's exit code (128 + the signal number for a killed child, 0
// when it did not run); systemError the raw errno of the failure (0 when none). On a failure
// errno is also set as platform/Errno.h maps it. For kProcessRedirectFailed, failedPath (when
// given) receives the path that could not be created, outPath or errPath.
[[nodiscard]] Result RunProcess(const char* outPath, const char* errPath, const char* const* argv,
                                int& exitCode, int& systemError, const char** failedPath = nullptr);

// Sets the process environment variable name to value, replacing an earlier value; every
// child started later inherits it. 0, or -1 with errno (EINVAL for a bad name, ENOMEM).
[[nodiscard]] int SetEnvironment(const char* name, const char* value);

// Removes from the process environment every variable whose name begins with prefix (on
// Windows, where names ignore letter case, in either case), so that neither a library of this
// process nor a child started later sees it. 0, or -1 with errno.
[[nodiscard]] int RemoveEnvironmentWithPrefix(const char* prefix);

// The form of path (UTF-8, of a file or folder that exists) in which a child program can read it
// from its environment or its command line, in readable. On POSIX that is path as it is. On
// Windows a program that takes them through the C run-time's narrow functions (getenv, argv),
// as the PostgreSQL client programs do, gets them in the system's ANSI code page: path itself
// when that code page holds every letter of it, else its short (8.3) form when that one is held.
// 0, or -1 with errno: EILSEQ when the code page lacks letters of the short form too (a volume
// that keeps no short names), or why the short form cannot be had (ENOENT for a missing path).
[[nodiscard]] int ChildReadablePath(const char* path, std::string& readable);

// Writes size bytes of data into a new file at path that only the running user can read and
// write (mode 0600 from its creation on, before any byte is written). Whatever was at path (a
// file or a symbolic link, never followed) is removed first. Until RemovePrivateFile, a
// termination signal to this process, or the end of this process during RunProcess, removes
// the file (one private file at a time: a later one takes the place of an earlier one).
// Returns 0; kPrivateFileCreateFailed when the file cannot be created;
// kPrivateFileWriteFailed when the data cannot be written completely (the file is then
// removed again). errno is set as platform/Errno.h maps it.
[[nodiscard]] Result WritePrivateFile(const char* path, const char* data, size_t size);
// Removes the private file at path that WritePrivateFile wrote: 0 (also when it is gone
// already), or -1 with errno.
[[nodiscard]] int RemovePrivateFile(const char* path);

// What a program does on a termination signal before the process ends: called inside the
// signal handler with the signal number, after the child's group was killed and the private
// file removed. It may only do async-signal-safe work: plain memory work and the
// ...SignalSafe functions below; it must not allocate, lock or use buffered I/O.
using TerminationHook = void (*)(int signal);
// Handles SIGTERM, SIGINT and SIGHUP from now on as the top of this file says, with hook
// (null for none), and ignores SIGPIPE: a write to a pipe whose reader has gone (a closed
// standard error) fails with EPIPE instead of ending the process (on Windows, which has no
// SIGPIPE, such a write fails all the same). Call it once, early,
// before any child is started.
void InstallTerminationHandler(TerminationHook hook);

// Starts a helper thread that runs body with the termination signals blocked, so that they are
// always handled on the program's own thread, which the handler then stops: the status file
// and the logs, which only that thread writes, are never written beside the hook. (On Windows
// the console's events come on a thread of their own, which hands them to a watcher thread that
// suspends the program's thread.)
// Throws std::system_error when no thread can be started, as std::thread does.
std::thread StartHelperThread(std::function<void()> body);

// For a termination hook; each is async-signal-safe and keeps errno.
// Reads the file at path (a link is not followed) into buffer, at most size bytes: the number
// of bytes read, or -1 when it cannot be opened or read.
long ReadFileSignalSafe(const char* path, char* buffer, size_t size);
// ReplaceFile's durable steps in their signal-safe form: size bytes of data to a new file at
// tmpPath (whatever stands there is removed first, so nothing is written through a link or
// another name of a file), flushed to disk, renamed over path, the directory flushed: 0, or -1
// (a failed write leaves path as it was).
int ReplaceFileSignalSafe(const char* path, const char* tmpPath, const char* data, size_t size);
// Appends size bytes of data to the file at path, created when missing: 0 or -1.
int AppendFileSignalSafe(const char* path, const char* data, size_t size);

}  // namespace platform
