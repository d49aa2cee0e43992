// What the file-system services share on every platform: the handling of the handles of a
// Directory and a File (opening and closing them is the platform's).
#include "platform/FileSystem.h"

namespace platform {

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : fd_(other.fd_), listable_(other.listable_), listed_(other.listed_) {
  other.fd_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    listable_ = other.listable_;
    listed_ = other.listed_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NewFile::~NewFile() { Discard(); }

int WriteNewFile(const char* path, const char* data, size_t size, bool flush) {
  NewFile file;
  if (file.Create(path) != 0) return -1;
  return file.Write(data, size) == 0 && file.Finish(flush) == 0 ? 0 : -2;
}

}  // namespace platform
