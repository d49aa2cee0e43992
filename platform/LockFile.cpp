// What lock files share on every platform: the handing over of a held lock and the two ways
// to name a lock file (taking and releasing it is the platform's).
#include "platform/LockFile.h"

#include <cerrno>
#include <utility>

#include "platform/Errno.h"
#include "platform/FileSystem.h"

namespace platform {

LockFile::~LockFile() { Close(); }

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockOutcome LockFile::Open(const char* path, LockMode mode) { return OpenIn(-1, path, mode); }

LockOutcome LockFile::OpenAt(const Directory& dir, const char* name, LockMode mode) {
  if (!dir.IsOpen()) {
    Close();
    SetMappedErrno(ENOENT);
    return LockOutcome::PathNotFound;
  }
  return OpenIn(dir.Handle(), name, mode);
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace platform
