// Windows implementation of lock files: CreateFileW (the handle is not inheritable) and a
// LockFileEx byte-range lock over the whole file that fails at once when it is taken.
#include "platform/LockFile.h"

#include <cerrno>
#include <utility>

#include "platform/Errno.h"
#include "platform/win32/Win32.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) { return LongToHandle(fd); }

}  // namespace

LockOutcome LockFile::OpenIn(int dirHandle, const char* path, LockMode mode) {
  Close();
  const bool creating = mode != LockMode::Read;
  const DWORD access = GENERIC_READ | (creating ? GENERIC_WRITE : 0);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at path is opened as itself (and refused below), never
  // followed; FILE_FLAG_BACKUP_SEMANTICS: a directory opens too, to be refused as one.
  win32::OwnedHandle h;
  if (dirHandle >= 0) {
    (void)win32::OpenBelow(HandleOf(dirHandle), path, access, creating, h);
  } else {
    *h.out() = CreateFileW(win32::WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, creating ? OPEN_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (!h.valid()) {
    win32::SetErrorFromLast();
    if (errno == ENOENT) return creating ? LockOutcome::PathNotFound : LockOutcome::NotFound;
    return errno == EACCES ? LockOutcome::AccessDenied : LockOutcome::Failed;
  }
  // Only a regular file with no other name is a lock file.
  FILE_ATTRIBUTE_TAG_INFO tag;
  FILE_STANDARD_INFO standard;
  int refused = 0;
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(h.get(), FileStandardInfo, &standard, sizeof standard)) {
    refused = win32::ErrnoOfError(GetLastError());
  } else if (win32::IsLinkTag(tag.FileAttributes, tag.ReparseTag)) {
    refused = ELOOP;
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = EISDIR;
  } else if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    refused = EINVAL;
  } else if (standard.NumberOfLinks > 1) {
    refused = EMLINK;
  }
  if (refused != 0) {
    SetMappedErrno(refused);
    return LockOutcome::Failed;
  }
  OVERLAPPED at = {};
  const DWORD flags = (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(h.get(), flags, 0, MAXDWORD, MAXDWORD, &at)) {
    const DWORD error = GetLastError();
    win32::SetError(error);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? LockOutcome::Busy
                                                                             : LockOutcome::Failed;
  }
  fd_ = HandleToLong(h.release());
  return LockOutcome::Locked;
}

void LockFile::Close() {
  // Closing the handle releases its lock.
  if (fd_ >= 0) CloseHandle(HandleOf(std::exchange(fd_, -1)));
}

}  // namespace platform
