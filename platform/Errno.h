// The platform layer's error numbers: raw errno mapped onto the outcomes the system reads, and the raw value for the logs.
#pragma once

namespace platform {

// The outcome a raw errno stands for: ENOTDIR (a missing path part) reads as ENOENT; EPERM,
// EROFS and EWOULDBLOCK (a lock held by another process, the sharing violation) as EACCES;
// EDQUOT as ENOSPC; every other value is returned unchanged.
int MapErrno(int raw);

// Records raw as the last error of the layer and sets errno to MapErrno(raw). Returns -1, so
// that a failing layer function can end with `return SetMappedErrno(errno);`.
int SetMappedErrno(int raw);

// What the errno of a failed file or lock operation (as MapErrno maps it) comes to for the
// layers above, which decide on these and leave errno itself for the logs.
enum class FileError {
  Missing,  // ENOENT, ENOTDIR, EBADF: the file or a directory above it is not there
  Refused,  // EACCES, EAGAIN: access denied, or a lock held elsewhere (the sharing violation)
  Exists,   // EEXIST: the target exists (a rename that a reader's open file refuses)
  Link,     // ELOOP: a symbolic link stands on the path, and nothing was done through it
  NotEmpty, // ENOTEMPTY: a directory to be removed or replaced still holds entries
  Directory,  // EISDIR: a directory stands where a file was meant
  DiskFull, // ENOSPC: no space left on the file system (or the user's quota used up)
  Other,    // anything else
};
FileError ClassifyFileError(int error);

// True when error, the errno of a failed removal of one file, concerns that file alone (its
// access, name, size, kind or a lock on it), so that the work on other files can go on:
// EACCES, EOVERFLOW, ENOENT, EEXIST, EBUSY, EFBIG, ENAMETOOLONG, EISDIR, ENOTDIR, EAGAIN.
bool IsFileLocalError(int error);

// The raw errno of the last failure recorded by SetMappedErrno in this thread (0 when none):
// the system error that diagnostic lines report beside the mapped errno.
int LastError();

}  // namespace platform
