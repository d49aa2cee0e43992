// POSIX implementation of lock files: open(2) with O_CLOEXEC and a non-blocking flock(2).
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Errno.h"

namespace platform {

LockOutcome LockFile::OpenIn(int dirHandle, const char* path, LockMode mode) {
  Close();
  const bool creating = mode != LockMode::Read;
  // O_NOFOLLOW: a link at path is refused, never followed (nor its target created);
  // O_NONBLOCK: a pipe at path cannot block the open.
  const int flags = (creating ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd;
  do {
    fd = openat(dirHandle < 0 ? AT_FDCWD : dirHandle, path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int raw = errno;
    SetMappedErrno(raw);
    if (raw == ENOENT || raw == ENOTDIR)
      return creating ? LockOutcome::PathNotFound : LockOutcome::NotFound;
    return errno == EACCES ? LockOutcome::AccessDenied : LockOutcome::Failed;
  }
  // Only a regular file with no other name is a lock file: a lock on a file that has another
  // name would be a lock on whatever that name stands for.
  struct stat st;
  int refused = 0;
  if (fstat(fd, &st) != 0) refused = errno;
  else if (S_ISDIR(st.st_mode)) refused = EISDIR;
  else if (!S_ISREG(st.st_mode)) refused = EINVAL;
  else if (st.st_nlink > 1) refused = EMLINK;
  if (refused != 0) {
    close(fd);
    SetMappedErrno(refused);
    return LockOutcome::Failed;
  }
  const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int locked;
  do {
    locked = flock(fd, operation);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int raw = errno;
    close(fd);
    SetMappedErrno(raw);
    return raw == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed;
  }
  fd_ = fd;
  return LockOutcome::Locked;
}

void LockFile::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

}  // namespace platform
