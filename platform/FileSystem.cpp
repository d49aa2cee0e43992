// What the file-system services share on every platform: the handling of a Directory's handle
// (opening and closing it is the platform's).
#include "platform/FileSystem.h"

namespace platform {

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace platform
