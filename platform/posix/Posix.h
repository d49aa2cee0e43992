// What the platform layer's POSIX sources share: the steps of writing a file anew, each async-signal-safe.
#pragma once

#include <cstddef>

namespace platform::posix {

// None of these allocates or takes a lock, so that a termination hook takes the same steps as
// ReplaceFile.

// Writes all of data to fd, going on after an interrupted write: 0, or -1 with the raw errno.
int WriteAll(int fd, const char* data, size_t size);
// Creates name below at (a directory descriptor, or AT_FDCWD for a path) anew for writing:
// whatever stands there first (a file, another name of a file, a link, a pipe) is removed,
// and O_EXCL | O_NOFOLLOW make the open fail when anything appears there meanwhile. The
// descriptor, or -1 with the raw errno (EISDIR for a directory there).
int CreateFresh(int at, const char* name);
// Flushes to disk the directory that holds path (its name built in a buffer on the stack):
// 0, or -1 with the raw errno (ENAMETOOLONG when the name does not fit).
int SyncParentOf(const char* path);

}  // namespace platform::posix
