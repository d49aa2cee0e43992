// The errno mapping of the platform layer, the same on every platform: the Windows layer first
// turns a system error code into the errno value that stands for it (platform/win32/Win32.cpp).
#include "platform/Errno.h"

#include <cerrno>

namespace platform {

namespace {
thread_local int lastError = 0;
}  // namespace

int MapErrno(int raw) {
  switch (raw) {
    case ENOTDIR:
      return ENOENT;
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
      return EACCES;
#ifdef EDQUOT  // no disk quotas in the C run-time of Windows
    case EDQUOT:
      return ENOSPC;
#endif
    default:
      return raw;
  }
}

int SetMappedErrno(int raw) {
  lastError = raw;
  errno = MapErrno(raw);
  return -1;
}

int LastError() { return lastError; }

FileError ClassifyFileError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EBADF:
      return FileError::Missing;
    case EACCES:
    case EAGAIN:
      return FileError::Refused;
    case EEXIST:
      return FileError::Exists;
    case ELOOP:
      return FileError::Link;
    case ENOTEMPTY:
      return FileError::NotEmpty;
    case EISDIR:
      return FileError::Directory;
    case ENOSPC:
      return FileError::DiskFull;
    default:
      return FileError::Other;
  }
}

bool IsFileLocalError(int error) {
  switch (error) {
    case EACCES:
    case EOVERFLOW:
    case ENOENT:
    case EEXIST:
    case EBUSY:
    case EFBIG:
    case ENAMETOOLONG:
    case EISDIR:
    case ENOTDIR:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
