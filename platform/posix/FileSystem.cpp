// POSIX implementation of the file-system services of the platform layer (generic UNIX code,
// with copy_file_range where Linux offers it).
#include "platform/FileSystem.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Errno.h"

namespace platform {

namespace {

EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

EntryType TypeOfDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryType::File;
    case DT_DIR:
      return EntryType::Directory;
    case DT_LNK:
      return EntryType::Symlink;
    default:
      return EntryType::Other;
  }
}

// The process's file creation mask, read once.
mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

bool RunningAsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

// What was at the destination of a copy when it was opened.
struct Destination {
  bool created;  // a new file (its owner is the process's)
  mode_t mode;   // the permission bits the file has
  uid_t uid;     // owner of an existing file
  gid_t gid;
  off_t size;    // length of an existing file
};

// Opens dst for writing the copy without following a link at dst. A regular file that has no
// other name is opened as it is, to be overwritten in place: this frees and allocates no
// blocks when the sizes agree, which matters on a file system that discards freed blocks.
// Anything else there (a link, a file with other hard links, a pipe) is removed and dst is
// created anew with mode. Returns the descriptor, or -1 with errno (EISDIR for a directory
// at dst).
int OpenDestination(const char* dst, mode_t mode, Destination& found) {
  const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(dst, create, mode);
  if (fd < 0 && errno == EEXIST) {
    // O_NONBLOCK: a pipe at dst must not block the open; a regular file ignores it.
    fd = open(dst, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        found = {false, st.st_mode & 07777, st.st_uid, st.st_gid, st.st_size};
        return fd;
      }
      close(fd);
    } else if (errno == EISDIR) {
      return -1;
    }
    if (unlink(dst) != 0) return -1;
    fd = open(dst, create, mode);
  }
  found = {true, mode & ~CreationMask(), 0, 0, 0};
  return fd;
}

// Copies the file in (size bytes long) to out from their start: the number of bytes copied,
// or -1 with errno. Uses copy_file_range and falls back to read/write where the file systems
// cannot do it. A file that shrinks meanwhile ends the copy at its new end.
off_t CopyContents(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) return done;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return -1;
  }
  if (done >= size) return done;
  // copy_file_range copies nothing before it fails with those errors: both offsets stand at done.
  static constexpr size_t kBufferSize = 128 * 1024;
  static thread_local char buffer[kBufferSize];
  for (;;) {
    ssize_t n = read(in, buffer, kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return done;
    for (ssize_t written = 0; written < n;) {
      ssize_t w = write(out, buffer + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      written += w;
    }
    done += n;
  }
}

// Reproduces the link src at dst with the link's own times and, for root, owner.
int CopySymlink(const char* src, const char* dst, const struct stat& st) {
  char target[PATH_MAX];
  ssize_t n = readlink(src, target, sizeof target - 1);
  if (n < 0) return SetMappedErrno(errno);
  target[n] = '\0';
  if (symlink(target, dst) != 0) {
    if (errno != EEXIST || unlink(dst) != 0 || symlink(target, dst) != 0) {
      return SetMappedErrno(errno);
    }
  }
  if (RunningAsRoot() && fchownat(AT_FDCWD, dst, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    int saved = errno;
    unlink(dst);
    return SetMappedErrno(saved);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(AT_FDCWD, dst, times, AT_SYMLINK_NOFOLLOW) != 0) {
    int saved = errno;
    unlink(dst);
    return SetMappedErrno(saved);
  }
  return 0;
}

// Turns the descriptor fd of a directory (or the failure to open it) into a listing.
int OpenListing(int fd, void*& dir) {
  if (fd < 0) {
    int raw = errno;
    SetMappedErrno(raw);
    if (raw == ENOTDIR || raw == ELOOP) errno = ENOTDIR;
    return -1;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    int raw = errno;
    close(fd);
    return SetMappedErrno(raw);
  }
  dir = listing;
  return 0;
}

const int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DirListing::~DirListing() { Close(); }

int DirListing::Open(const char* path) {
  Close();
  return OpenListing(open(path, kDirectoryOpenFlags), dir_);
}

int DirListing::OpenAt(const DirListing& parent, const char* name) {
  Close();
  if (parent.dir_ == nullptr) return SetMappedErrno(EBADF);
  return OpenListing(openat(dirfd(static_cast<DIR*>(parent.dir_)), name, kDirectoryOpenFlags), dir_);
}

int DirListing::RemoveEntry(const char* name, bool directory) {
  if (dir_ == nullptr) return SetMappedErrno(EBADF);
  if (unlinkat(dirfd(static_cast<DIR*>(dir_)), name, directory ? AT_REMOVEDIR : 0) != 0) {
    return SetMappedErrno(errno);
  }
  return 0;
}

bool DirListing::Next(DirEntry& entry) {
  DIR* dir = static_cast<DIR*>(dir_);
  if (dir == nullptr) {
    errno = 0;
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) SetMappedErrno(errno);
      return false;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entry.name = name;
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since the listing was read
        SetMappedErrno(errno);
        return false;
      }
      entry.type = TypeOfMode(st.st_mode);
    } else {
      entry.type = TypeOfDirent(d->d_type);
    }
    return true;
  }
}

void DirListing::Close() {
  if (dir_ != nullptr) {
    closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
  }
}

int GetStatus(const char* path, FileStatus& status) {
  struct stat st;
  if (lstat(path, &st) != 0) return SetMappedErrno(errno);
  status.type = TypeOfMode(st.st_mode);
  status.size = st.st_size;
  status.mode = st.st_mode;
  return 0;
}

int GetReadableFileSize(const char* path, int64_t& size) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SetMappedErrno(errno);
  struct stat st;
  int rc = fstat(fd, &st);
  int raw = errno;
  close(fd);
  if (rc != 0) return SetMappedErrno(raw);
  if (S_ISDIR(st.st_mode)) return SetMappedErrno(EISDIR);
  size = st.st_size;
  return 0;
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

int RemoveFile(const char* path) {
  if (unlink(path) != 0) return SetMappedErrno(errno);
  return 0;
}

int RemoveDirectory(const char* path) {
  if (rmdir(path) != 0) return SetMappedErrno(errno);
  return 0;
}

int MakeDirectory(const char* path) {
  if (mkdir(path, 0777) != 0) return SetMappedErrno(errno);
  return 0;
}

int RenamePath(const char* oldPath, const char* newPath) {
  if (std::rename(oldPath, newPath) != 0) return SetMappedErrno(errno);
  return 0;
}

int CopyFile(const char* src, const char* dst) {
  // O_NONBLOCK keeps a pipe from blocking the open; it changes nothing for a regular file.
  int in = open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (in < 0) {
    int raw = errno;
    if (raw == ELOOP && lstat(src, &st) == 0 && S_ISLNK(st.st_mode)) return CopySymlink(src, dst, st);
    return SetMappedErrno(raw);
  }
  int raw = 0;
  if (fstat(in, &st) != 0) raw = errno;
  else if (S_ISDIR(st.st_mode)) raw = EISDIR;
  else if (!S_ISREG(st.st_mode)) raw = EINVAL;
  if (raw != 0) {
    close(in);
    return SetMappedErrno(raw);
  }
  // A new file gets its final permission bits at creation where the creation mask lets them
  // through; set-id bits are set after the owner, which would clear them.
  const mode_t mode = st.st_mode & 07777;
  Destination found;
  int out = OpenDestination(dst, mode & 0777, found);
  if (out < 0) {
    raw = errno;
    close(in);
    return SetMappedErrno(raw);
  }
  const bool chown = RunningAsRoot() && (found.created || found.uid != st.st_uid || found.gid != st.st_gid);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  off_t copied = CopyContents(in, out, st.st_size);
  bool ok = copied >= 0 && (found.size <= copied || ftruncate(out, copied) == 0) &&
            (!chown || fchown(out, st.st_uid, st.st_gid) == 0) &&
            ((found.mode == mode && !(chown && (mode & 06000))) || fchmod(out, mode) == 0) &&
            futimens(out, times) == 0;
  raw = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    raw = errno;
  }
  close(in);
  if (!ok) {
    unlink(dst);
    return SetMappedErrno(raw);
  }
  return 0;
}

int SyncFileSystem(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SetMappedErrno(errno);
  // syncfs reports the write-back errors of the file system that arose after fd was opened.
  int rc = syncfs(fd);
  int raw = errno;
  close(fd);
  if (rc != 0) return SetMappedErrno(raw);
  return 0;
}

int ResolvePath(const char* path, char* out, size_t size) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return SetMappedErrno(errno);
  const size_t length = strlen(resolved);
  const bool fits = length < size;
  if (fits) memcpy(out, resolved, length + 1);
  free(resolved);
  return fits ? 0 : SetMappedErrno(ENAMETOOLONG);
}

int RewriteFile(const char* path, const char* data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A link there is replaced by a file of its own, never written through.
  if (fd < 0 && errno == ELOOP && unlink(path) == 0) {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return SetMappedErrno(errno);
  int raw = 0;
  for (size_t done = 0; done < size && raw == 0;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      raw = errno;
    }
  }
  if (raw == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) raw = errno;
  if (close(fd) != 0 && raw == 0) raw = errno;
  if (raw == 0) return 0;
  SetMappedErrno(raw);
  return -2;
}

int ExchangePaths(const char* a, const char* b) {
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) return SetMappedErrno(errno);
  return 0;
}

namespace {

// Opens relative below the directory base as ResolveBeneath resolves it: the descriptor
// (O_PATH), or -1 with the raw errno (ENOSYS when the system cannot resolve beneath).
int OpenBeneath(const char* base, const char* relative) {
  int dir = open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dir, relative, &how, sizeof how);
  int raw = errno;
  close(dir);
  // Kernels before 5.6, and sandboxes that filter the call, cannot resolve beneath.
  if (fd < 0 && (raw == ENOSYS || raw == EPERM || raw == E2BIG)) raw = ENOSYS;
  errno = raw;
  return static_cast<int>(fd);
}

}  // namespace

int ResolveBeneath(const char* base, const char* relative) {
  const int fd = OpenBeneath(base, relative);
  if (fd < 0) return SetMappedErrno(errno);
  close(fd);
  return 0;
}

int RemoveBeneath(const char* base, const char* relative, const char* name) {
  const int dir = OpenBeneath(base, relative);
  if (dir < 0) return SetMappedErrno(errno);
  const int rc = unlinkat(dir, name, 0);
  const int raw = errno;
  close(dir);
  return rc == 0 ? 0 : SetMappedErrno(raw);
}

}  // namespace platform
