// POSIX implementation of lock files: open(2) with O_CLOEXEC and a non-blocking flock(2).
#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Errno.h"

namespace platform {

LockFile::~LockFile() { Close(); }

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockOutcome LockFile::Open(const char* path, LockMode mode) {
  Close();
  const bool creating = mode != LockMode::Read;
  int fd;
  do {
    fd = creating ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666)
                  : open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int raw = errno;
    SetMappedErrno(raw);
    if (raw == ENOENT || raw == ENOTDIR)
      return creating ? LockOutcome::PathNotFound : LockOutcome::NotFound;
    return errno == EACCES ? LockOutcome::AccessDenied : LockOutcome::Failed;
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
