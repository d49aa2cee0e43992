// What the file-system services share on every platform: the handling of the handles of a
// Directory and a File (opening and closing them is the platform's).
#include "platform/FileSystem.h"

#include <cerrno>

namespace platform {

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : fd_(other.fd_), listable_(other.listable_), listed_(other.listed_) {
  // Leaves the source without a handle, so that its destructor does not close the descriptor that
  // this object now owns.
  other.fd_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  // On self-assignment, Close would end the very handle that is to be kept.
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
  // A failed Write skips Finish, so file is still unfinished when its destructor runs Discard on
  // return.
  return file.Write(data, size) == 0 && file.Finish(flush) == 0 ? 0 : -2;
}

ReplaceOutcome ReplaceFile(const char* tmpPath, const char* path, const char* data, size_t size, bool durable) {
  const int written = WriteNewFile(tmpPath, data, size, durable);
  if (written != 0) return written == -1 ? ReplaceOutcome::CreateFailed : ReplaceOutcome::WriteFailed;
  if (RenamePath(tmpPath, path) != 0) {
    // RemoveFile may set errno itself, so the rename's error is kept aside for the caller.
    const int error = errno;
    (void)RemoveFile(tmpPath);
    errno = error;
    return ReplaceOutcome::RenameFailed;
  }
  // Runs only after the rename, since it is the new name that must reach the disk; on SyncFailed
  // path already holds the new data and tmpPath is gone.
  if (durable && SyncParentDirectory(path) != 0) return ReplaceOutcome::SyncFailed;
  return ReplaceOutcome::Replaced;
}

ReplaceOutcome PutInPlaceAt(const Directory& dir, const char* freshName, const char* name) {
  if (RenameAt(dir, freshName, dir, name) != 0) {
    const int error = errno;
    (void)RemoveAt(dir, freshName, false);
    errno = error;
    return ReplaceOutcome::RenameFailed;
  }
  // Unlike ReplaceFile, there is no durable switch here: the directory is flushed after every
  // successful rename.
  return SyncDirectory(dir) == 0 ? ReplaceOutcome::Replaced : ReplaceOutcome::SyncFailed;
}

}  // namespace platform
