// Error numbers of the platform layer: the mapping of raw POSIX errno values onto the outcomes
// that the rest of the system reads, and the raw value of the last failure for the logs.
#pragma once

namespace platform {

// The outcome a raw errno stands for: ENOTDIR (a missing path part) reads as ENOENT; EPERM,
// EROFS and EWOULDBLOCK (a lock held by another process, the sharing violation) as EACCES;
// EDQUOT as ENOSPC; every other value is returned unchanged.
int MapErrno(int raw);

// Records raw as the last error of the layer and sets errno to MapErrno(raw). Returns -1, so
// that a failing layer function can end with `return SetMappedErrno(errno);`.
int SetMappedErrno(int raw);

// The raw errno of the last failure recorded by SetMappedErrno in this thread (0 when none):
// the system error that diagnostic lines report beside the mapped errno.
int LastError();

}  // namespace platform
