// Process services of the platform layer: the identity of the running process, starting a
// child program and waiting for it, the process environment, and private files for secrets
// handed to a child.
#pragma once

#include <cstddef>

#include "foundation/ResultCodes.h"

namespace platform {

// The id of the running process.
int CurrentProcessId();

// Starts argv[0] with the argument vector argv (ended by a null pointer; each element arrives
// as one argument, blanks and quotes included, and no shell reads it) and waits without
// time-out until it ends. argv[0] is a path, or a bare name looked up in PATH; a regular file
// without any execute bit is run through /bin/sh. Standard input is /dev/null; standard
// output and standard error go to outPath and errPath, each created or truncated (mode 0666
// less the umask); a null or empty path leaves that stream as the caller's. No other
// descriptor of ours reaches the child. The child gets the current process environment.
// Returns 0 when the child exited with 0; kProcessRedirectFailed when a redirection file
// cannot be created (nothing started; an output file created before stays); kProcessStartFailed
// when the program cannot be started (missing, not executable); kProcessFailed when the child
// exited with a non-zero code or was killed by a signal, or could not be waited for.
// exitCode receives the child's exit code (128 + the signal number for a killed child, 0
// when it did not run); systemError the raw errno of the failure (0 when none). On a failure
// errno is also set as platform/Errno.h maps it.
[[nodiscard]] Result RunProcess(const char* outPath, const char* errPath, const char* const* argv,
                                int& exitCode, int& systemError);

// Sets the process environment variable name to value, replacing an earlier value; every
// child started later inherits it. 0, or -1 with errno (EINVAL for a bad name, ENOMEM).
[[nodiscard]] int SetEnvironment(const char* name, const char* value);

// Writes size bytes of data into a new file at path that only the running user can read and
// write (mode 0600 from its creation on, before any byte is written). Whatever was at path (a
// file or a symbolic link, never followed) is removed first. Returns 0;
// kPrivateFileCreateFailed when the file cannot be created; kPrivateFileWriteFailed when the
// data cannot be written completely (the file is then removed again). errno is set as
// platform/Errno.h maps it.
[[nodiscard]] Result WritePrivateFile(const char* path, const char* data, size_t size);

}  // namespace platform
