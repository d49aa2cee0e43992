// POSIX implementation of the errno mapping of the platform layer.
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
    case EDQUOT:
      return ENOSPC;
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

}  // namespace platform
