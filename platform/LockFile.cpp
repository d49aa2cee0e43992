// What lock files share on every platform: the handing over of a held lock (taking and
// releasing it is the platform's).
#include "platform/LockFile.h"

#include <utility>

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

}  // namespace platform
