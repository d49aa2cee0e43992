// POSIX implementation of the file-system services of the platform layer (generic UNIX code,
// with copy_file_range where Linux offers it).
#include "platform/FileSystem.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/Errno.h"
#include "platform/posix/Posix.h"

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

// Opens name in dir for writing the copy without following a link there. A regular file that
// has no other name is opened as it is, to be overwritten in place: this frees and allocates
// no blocks when the sizes agree, which matters on a file system that discards freed blocks.
// Anything else there (a link, a file with other hard links, a pipe) is removed and the file
// is created anew with mode. Returns the descriptor, or -1 with errno (EISDIR for a
// directory there).
int OpenDestination(int dir, const char* name, mode_t mode, Destination& found) {
  const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dir, name, create, mode);
  if (fd < 0 && errno == EEXIST) {
    // O_NONBLOCK: a pipe there must not block the open; a regular file ignores it.
    fd = openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    if (unlinkat(dir, name, 0) != 0) return -1;
    fd = openat(dir, name, create, mode);
  }
  found = {true, mode & ~CreationMask(), 0, 0, 0};
  return fd;
}

// Copies the bytes [from, to) of in to the same offsets of out: the offset reached (to, or
// less when in ends before), or -1 with errno. Uses copy_file_range and falls back to
// pread/pwrite through buffer where the file systems cannot do it.
off_t CopyRange(int in, int out, off_t from, off_t to, IoBuffer& buffer) {
  off_t inOffset = from;
  off_t outOffset = from;
  bool fallback = false;
  while (inOffset < to && !fallback) {
    ssize_t n = copy_file_range(in, &inOffset, out, &outOffset, static_cast<size_t>(to - inOffset), 0);
    if (n > 0) continue;
    if (n == 0) return inOffset;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    // copy_file_range copies nothing before it fails with those errors.
    fallback = true;
  }
  char* const data = fallback ? buffer.Data() : nullptr;
  while (inOffset < to) {
    const size_t want = static_cast<size_t>(std::min<off_t>(to - inOffset, IoBuffer::kSize));
    ssize_t n = pread(in, data, want, inOffset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return inOffset;
    for (ssize_t written = 0; written < n;) {
      ssize_t w = pwrite(out, data + written, static_cast<size_t>(n - written), inOffset + written);
      if (w < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      written += w;
    }
    inOffset += n;
  }
  return inOffset;
}

// Copies the file in (size bytes long) to out, which is empty when sparse is set: the number
// of bytes copied, or -1 with errno. A sparse file has only its data ranges copied, so its
// holes stay holes (the caller sets the length). A file that shrinks meanwhile ends the copy
// at its new end.
off_t CopyContents(int in, int out, off_t size, bool sparse, IoBuffer& buffer) {
  if (!sparse) return CopyRange(in, out, 0, size, buffer);
  off_t at = 0;
  while (at < size) {
    const off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0) return errno == ENXIO ? size : -1;  // only a hole is left
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) return -1;
    hole = std::min(hole, size);
    const off_t reached = CopyRange(in, out, data, hole, buffer);
    if (reached < 0) return -1;
    if (reached < hole) return reached;
    at = hole;
  }
  return size;
}

// Reproduces the link name of srcDir as dstName in dstDir, with the link's own times and,
// for root, owner.
int CopySymlink(int srcDir, const char* name, int dstDir, const char* dstName, const struct stat& st) {
  char target[PATH_MAX];
  ssize_t n = readlinkat(srcDir, name, target, sizeof target - 1);
  if (n < 0) return SetMappedErrno(errno);
  target[n] = '\0';
  if (symlinkat(target, dstDir, dstName) != 0) {
    if (errno != EEXIST || unlinkat(dstDir, dstName, 0) != 0 || symlinkat(target, dstDir, dstName) != 0) {
      return SetMappedErrno(errno);
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if ((RunningAsRoot() && fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) ||
      utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0) {
    int saved = errno;
    unlinkat(dstDir, dstName, 0);
    return SetMappedErrno(saved);
  }
  return 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  identity.size = st.st_size;
  identity.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return identity;
}

void FillStatus(const struct stat& st, FileStatus& status) {
  status.type = TypeOfMode(st.st_mode);
  status.size = st.st_size;
  status.mode = st.st_mode;
  status.identity = S_ISREG(st.st_mode) ? IdentityOf(st) : FileIdentity();
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  status.links = st.st_nlink;
}

// Whether a copy carries the extended attribute name: the user's own attributes and the POSIX
// ACLs always; for root, who alone may set them, the trusted and security ones too (labels,
// file capabilities), but security.evm, which only the kernel writes, and XFS's own trusted
// names, which stand for the ACLs. Other system names belong to one kind of file system.
bool CarriedAttribute(const char* name) {
  if (std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0 ||
      std::strcmp(name, "system.posix_acl_default") == 0) {
    return true;
  }
  if (!RunningAsRoot()) return false;
  if (std::strncmp(name, "trusted.", 8) == 0) return std::strncmp(name, "trusted.SGI_", 12) != 0;
  return std::strncmp(name, "security.", 9) == 0 && std::strcmp(name, "security.evm") != 0;
}

bool AttributesUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of the extended attributes of fd, each ended by '\0', into names (none where the
// file system keeps none): true, or false with the raw errno.
bool ListAttributes(int fd, std::string& names) {
  char small[512];
  ssize_t n = flistxattr(fd, small, sizeof small);
  if (n >= 0) {
    names.assign(small, static_cast<size_t>(n));
    return true;
  }
  for (;;) {
    if (AttributesUnsupported(errno)) {
      names.clear();
      return true;
    }
    if (errno != ERANGE || (n = flistxattr(fd, nullptr, 0)) < 0) return false;
    names.resize(static_cast<size_t>(n));
    n = flistxattr(fd, &names[0], names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      return true;
    }
  }
}

bool HasName(const std::string& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    if (std::strcmp(names.c_str() + at, name) == 0) return true;
  }
  return false;
}

// Gives out the extended attributes of in that a copy carries, and removes those out has and
// in lacks (an ACL that out inherited from a default ACL of its directory, or one left by an
// earlier copy). Called after the mode is set: an access ACL sets the group bits of the mode
// as in's has them, and where an inherited one goes, the mode (in's permission bits) is set
// again, since the ACL stood for it at creation. A file system that keeps none is no failure.
// true, or false with errno.
bool CopyAttributes(int in, int out, mode_t mode) {
  std::string wanted;
  std::string present;
  if (!ListAttributes(in, wanted) || !ListAttributes(out, present)) return false;
  for (size_t at = 0; at < present.size(); at += std::strlen(present.c_str() + at) + 1) {
    const char* name = present.c_str() + at;
    if (!CarriedAttribute(name) || HasName(wanted, name)) continue;
    if (fremovexattr(out, name) != 0 && errno != ENODATA) return false;
    if (std::strcmp(name, "system.posix_acl_access") == 0 && fchmod(out, mode) != 0) return false;
  }
  std::string value;
  for (size_t at = 0; at < wanted.size(); at += std::strlen(wanted.c_str() + at) + 1) {
    const char* name = wanted.c_str() + at;
    if (!CarriedAttribute(name)) continue;
    ssize_t n = fgetxattr(in, name, nullptr, 0);
    while (n >= 0) {
      value.resize(static_cast<size_t>(n));
      n = fgetxattr(in, name, n > 0 ? &value[0] : nullptr, value.size());
      if (n >= 0 && static_cast<size_t>(n) <= value.size()) break;
      if (n < 0 && errno == ERANGE) n = fgetxattr(in, name, nullptr, 0);  // grown meanwhile
    }
    if (n < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    if (fsetxattr(out, name, value.data(), static_cast<size_t>(n), 0) != 0 && !AttributesUnsupported(errno)) {
      return false;
    }
  }
  return true;
}

// Whether the status now of a source file tells the same content as before, when its copy
// began: the same file, size, modification and change time.
bool Unchanged(const struct stat& before, const struct stat& now) {
  return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_size == now.st_size &&
         before.st_mtim.tv_sec == now.st_mtim.tv_sec && before.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == now.st_ctim.tv_sec && before.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

const int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A handle that reaches a directory without reading it.
const int kDirectoryPathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens relative below the directory dir one component at a time, each with O_NOFOLLOW, for
// kernels without openat2, the last one with flags: the descriptor, or -1 with the raw errno
// (ELOOP for a link, EXDEV for "..").
int WalkBeneath(int dir, const char* relative, int flags) {
  int current = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  const char* p = relative;
  while (current >= 0 && *p != '\0') {
    const char* end = std::strchr(p, '/');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    std::string name(p, length);
    p += length + (end != nullptr ? 1 : 0);
    if (name.empty() || name == ".") continue;
    int next = -1;
    if (name == "..") {
      errno = EXDEV;
    } else {
      next = openat(current, name.c_str(), *p == '\0' ? flags : kDirectoryPathFlags);
      // O_NOFOLLOW with O_DIRECTORY reports a link as ENOTDIR on some kernels: tell it apart.
      struct stat st;
      if (next < 0 && errno == ENOTDIR && fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
    }
    const int raw = errno;
    close(current);
    errno = raw;
    current = next;
  }
  return current;
}

}  // namespace

int Directory::Open(const char* path) {
  Close();
  fd_ = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return SetMappedErrno(errno);
  listable_ = true;
  return 0;
}

int Directory::OpenBeneath(const Directory& base, const char* relative, Use use) {
  Close();
  if (base.fd_ < 0) return SetMappedErrno(EBADF);
  if (relative[0] == '\0') relative = ".";
  struct open_how how = {};
  how.flags = use == Use::kNames ? kDirectoryPathFlags : kDirectoryOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, base.fd_, relative, &how, sizeof how);
  // Kernels before 5.6, and sandboxes that filter the call, cannot resolve beneath.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) fd = WalkBeneath(base.fd_, relative, how.flags);
  // A directory that may be entered but not read still gets a handle, to reach what lies
  // below it and to read its attributes; listing it fails then.
  if (fd < 0 && errno == EACCES && use == Use::kList) {
    how.flags = kDirectoryPathFlags;
    fd = syscall(SYS_openat2, base.fd_, relative, &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) fd = WalkBeneath(base.fd_, relative, how.flags);
  }
  if (fd < 0) {
    // openat2 reports a ".." that would leave base as EXDEV, a link met as ELOOP, and a link
    // as the last part, which O_NOFOLLOW refuses, as ENOTDIR or ELOOP depending on the kernel.
    int raw = errno;
    struct stat st;
    if (raw == ENOTDIR && fstatat(base.fd_, relative, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      raw = ELOOP;
    }
    return SetMappedErrno(raw);
  }
  fd_ = static_cast<int>(fd);
  listable_ = how.flags == kDirectoryOpenFlags;
  return 0;
}

void Directory::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  listable_ = false;
  listed_ = false;
}

DirListing::~DirListing() { Close(); }

namespace {

// A listing read straight from the directory's handle, a buffer of entries at a time.
struct Listing {
  int fd;
  size_t at = 0;
  size_t end = 0;
  alignas(struct dirent64) char buffer[32 * 1024];
};

}  // namespace

int DirListing::Open(const Directory& dir) {
  Close();
  if (!dir.IsOpen()) return SetMappedErrno(EBADF);
  // A handle that only names the directory (O_PATH) cannot be read.
  if (!dir.listable_) return SetMappedErrno(EACCES);
  // The listing starts at the beginning whatever was read through the handle before; a new
  // handle stands there already.
  if (dir.listed_ && lseek(dir.Handle(), 0, SEEK_SET) != 0) return SetMappedErrno(errno);
  dir.listed_ = true;
  Listing* listing = new (std::nothrow) Listing;
  if (listing == nullptr) return SetMappedErrno(ENOMEM);
  listing->fd = dir.Handle();
  dir_ = listing;
  return 0;
}

bool DirListing::Next(DirEntry& entry) {
  Listing* listing = static_cast<Listing*>(dir_);
  if (listing == nullptr) {
    errno = 0;
    return false;
  }
  for (;;) {
    if (listing->at == listing->end) {
      const ssize_t n = getdents64(listing->fd, listing->buffer, sizeof listing->buffer);
      if (n <= 0) {
        if (n < 0) SetMappedErrno(errno == EBADF ? EACCES : errno);
        else errno = 0;
        return false;
      }
      listing->at = 0;
      listing->end = static_cast<size_t>(n);
    }
    const auto* d = reinterpret_cast<const struct dirent64*>(listing->buffer + listing->at);
    listing->at += d->d_reclen;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entry.name = name;
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(listing->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
  delete static_cast<Listing*>(dir_);
  dir_ = nullptr;
}

int GetStatus(const char* path, FileStatus& status) {
  struct stat st;
  if (lstat(path, &st) != 0) return SetMappedErrno(errno);
  FillStatus(st, status);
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

int MakeDirectory(const char* path) {
  if (mkdir(path, 0777) != 0) return SetMappedErrno(errno);
  return 0;
}

int RenamePath(const char* oldPath, const char* newPath) {
  if (std::rename(oldPath, newPath) != 0) return SetMappedErrno(errno);
  return 0;
}

int GetStatusAt(const Directory& dir, const char* name, FileStatus& status) {
  struct stat st;
  if (fstatat(dir.Handle(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return SetMappedErrno(errno);
  FillStatus(st, status);
  return 0;
}

int MakeDirectoryAt(const Directory& dir, const char* name) {
  if (mkdirat(dir.Handle(), name, 0700) != 0) return SetMappedErrno(errno);
  return 0;
}

int RemoveAt(const Directory& dir, const char* name, bool directory) {
  if (unlinkat(dir.Handle(), name, directory ? AT_REMOVEDIR : 0) != 0) return SetMappedErrno(errno);
  return 0;
}

namespace {

// How one copy of a source entry ended.
enum class CopyOutcome { kFailed, kCopied, kLinked, kOther };

// One copy of srcName for CopyFileAt: a regular file is copied with its attributes (st is its
// status when it was opened) or, when links makes it a name of an earlier copy, linked; a
// link is reproduced (kOther). errno set for kFailed.
CopyOutcome CopyOnce(const Directory& srcDir, const char* srcName, const Directory& dstDir, const char* dstName,
                     IoBuffer& buffer, HardLinkCopies* links, struct stat& st) {
  // O_NONBLOCK keeps a pipe from blocking the open; it changes nothing for a regular file.
  int in = openat(srcDir.Handle(), srcName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    int raw = errno;
    if (raw == ELOOP && fstatat(srcDir.Handle(), srcName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return CopySymlink(srcDir.Handle(), srcName, dstDir.Handle(), dstName, st) == 0 ? CopyOutcome::kOther
                                                                                      : CopyOutcome::kFailed;
    }
    SetMappedErrno(raw);
    return CopyOutcome::kFailed;
  }
  int raw = 0;
  if (fstat(in, &st) != 0) raw = errno;
  else if (S_ISDIR(st.st_mode)) raw = EISDIR;
  else if (!S_ISREG(st.st_mode)) raw = EINVAL;
  if (raw != 0) {
    close(in);
    SetMappedErrno(raw);
    return CopyOutcome::kFailed;
  }
  if (links != nullptr && st.st_nlink > 1 && links->LinkEarlierCopy(IdentityOf(st), dstDir, dstName)) {
    close(in);
    return CopyOutcome::kLinked;
  }
  // A new file gets its final permission bits at creation where the creation mask lets them
  // through; set-id bits are set after the owner, which would clear them.
  const mode_t mode = st.st_mode & 07777;
  Destination found;
  int out = OpenDestination(dstDir.Handle(), dstName, mode & 0777, found);
  if (out < 0) {
    raw = errno;
    close(in);
    SetMappedErrno(raw);
    return CopyOutcome::kFailed;
  }
  // Fewer blocks than bytes: the file has holes, which are kept by copying only its data
  // into an empty file and setting the length at the end.
  const bool sparse = static_cast<off_t>(st.st_blocks) * 512 < st.st_size;
  const bool chown = RunningAsRoot() && (found.created || found.uid != st.st_uid || found.gid != st.st_gid);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  bool ok = !sparse || found.size == 0 || ftruncate(out, 0) == 0;
  const off_t copied = ok ? CopyContents(in, out, st.st_size, sparse, buffer) : -1;
  ok = copied >= 0 &&
       (sparse ? ftruncate(out, copied) == 0 : found.size <= copied || ftruncate(out, copied) == 0) &&
       (!chown || fchown(out, st.st_uid, st.st_gid) == 0) &&
       ((found.mode == mode && !(chown && (mode & 06000))) || fchmod(out, mode) == 0) &&
       CopyAttributes(in, out, mode) && futimens(out, times) == 0;
  raw = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    raw = errno;
  }
  close(in);
  if (!ok) {
    unlinkat(dstDir.Handle(), dstName, 0);
    SetMappedErrno(raw);
    return CopyOutcome::kFailed;
  }
  return CopyOutcome::kCopied;
}

}  // namespace

int CopyFileAt(const Directory& srcDir, const char* srcName, const Directory& dstDir, const char* dstName,
               IoBuffer& buffer, CopiedFileSink* sink, HardLinkCopies* links) {
  struct stat st;
  CopyOutcome outcome = CopyOnce(srcDir, srcName, dstDir, dstName, buffer, links, st);
  if (outcome != CopyOutcome::kCopied) return outcome == CopyOutcome::kFailed ? -1 : 0;
  // A file written (or replaced) while it was copied is copied once more; a name that has
  // gone meanwhile leaves the copy as it was made.
  int result = 0;
  for (int copies = 1;; ++copies) {
    struct stat now;
    if (fstatat(srcDir.Handle(), srcName, &now, AT_SYMLINK_NOFOLLOW) != 0 || Unchanged(st, now)) break;
    if (copies == 2) {
      result = 1;
      break;
    }
    // The earlier copy, not yet told to links, is not offered to it as a copy of itself.
    outcome = CopyOnce(srcDir, srcName, dstDir, dstName, buffer, nullptr, st);
    if (outcome != CopyOutcome::kCopied) return outcome == CopyOutcome::kFailed ? -1 : 0;
  }
  if (sink == nullptr && (links == nullptr || st.st_nlink < 2)) return result;
  // The file as written, read back through a handle of its own, while its pages are still in
  // memory.
  File written(openat(dstDir.Handle(), dstName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat copy;
  if (!written.IsOpen() || fstat(written.Handle(), &copy) != 0 || !S_ISREG(copy.st_mode)) return result;
  if (links != nullptr && st.st_nlink > 1) links->Copied(IdentityOf(st), IdentityOf(copy));
  if (sink != nullptr) sink->Copied(std::move(written), IdentityOf(copy));
  return result;
}

int LinkAt(const Directory& fromDir, const char* fromName, const Directory& toDir, const char* toName) {
  if (linkat(fromDir.Handle(), fromName, toDir.Handle(), toName, 0) == 0) return 0;
  if (errno != EEXIST) return SetMappedErrno(errno);
  struct stat from;
  struct stat there;
  if (fstatat(fromDir.Handle(), fromName, &from, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(toDir.Handle(), toName, &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return SetMappedErrno(errno);
  }
  if (from.st_dev == there.st_dev && from.st_ino == there.st_ino) return 0;
  if (S_ISDIR(there.st_mode)) return SetMappedErrno(EISDIR);
  if (unlinkat(toDir.Handle(), toName, 0) != 0 || linkat(fromDir.Handle(), fromName, toDir.Handle(), toName, 0) != 0) {
    return SetMappedErrno(errno);
  }
  return 0;
}

int CopyFile(const char* src, const char* dst) {
  const std::string srcPath = src;
  const std::string dstPath = dst;
  const size_t srcCut = srcPath.rfind('/');
  const size_t dstCut = dstPath.rfind('/');
  const auto parentOf = [](const std::string& path, size_t cut) {
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
  };
  Directory srcDir;
  Directory dstDir;
  if (srcDir.Open(parentOf(srcPath, srcCut).c_str()) != 0) return -1;
  if (dstDir.Open(parentOf(dstPath, dstCut).c_str()) != 0) return -1;
  IoBuffer buffer;
  const int r = CopyFileAt(srcDir, srcCut == std::string::npos ? src : src + srcCut + 1, dstDir,
                           dstCut == std::string::npos ? dst : dst + dstCut + 1, buffer);
  return r > 0 ? 0 : r;
}

int CopyDirectoryAttributes(const Directory& src, const Directory& dst, bool ownerAndMode) {
  struct stat from;
  struct stat to;
  if (fstat(src.Handle(), &from) != 0 || fstat(dst.Handle(), &to) != 0) return SetMappedErrno(errno);
  if (ownerAndMode) {
    const bool chown = RunningAsRoot() && (from.st_uid != to.st_uid || from.st_gid != to.st_gid);
    if (chown && fchown(dst.Handle(), from.st_uid, from.st_gid) != 0) return SetMappedErrno(errno);
    // A change of owner clears the set-id bits: the mode is set after it.
    if ((chown || (from.st_mode & 07777) != (to.st_mode & 07777)) && fchmod(dst.Handle(), from.st_mode & 07777) != 0) {
      return SetMappedErrno(errno);
    }
    // After the mode, as for a file: a default ACL among them.
    if (!CopyAttributes(src.Handle(), dst.Handle(), from.st_mode & 07777)) return SetMappedErrno(errno);
  }
  if (from.st_mtim.tv_sec != to.st_mtim.tv_sec || from.st_mtim.tv_nsec != to.st_mtim.tv_nsec) {
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    if (futimens(dst.Handle(), times) != 0) return SetMappedErrno(errno);
  }
  return 0;
}

void File::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

int File::ReadAll(IoBuffer& buffer, const std::function<bool(const char* data, size_t size)>& sink) const {
  // Read once from start to end: the kernel may read ahead as far as it likes.
  (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  char* const data = buffer.Data();
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd_, data, IoBuffer::kSize, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SetMappedErrno(errno);
    if (n == 0) return 0;
    if (!sink(data, static_cast<size_t>(n))) return SetMappedErrno(ECANCELED);
    at += n;
  }
}

int ReadFileAt(const Directory& dir, const char* name, IoBuffer& buffer,
               const std::function<bool(const char* data, size_t size)>& sink) {
  File file(openat(dir.Handle(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen()) return SetMappedErrno(errno);
  struct stat st;
  const int raw = fstat(file.Handle(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (raw != 0) return SetMappedErrno(raw);
  return file.ReadAll(buffer, sink);
}

int ReadLinkAt(const Directory& dir, const char* name, std::string& target) {
  char text[PATH_MAX];
  const ssize_t n = readlinkat(dir.Handle(), name, text, sizeof text);
  if (n < 0) return SetMappedErrno(errno);
  target.assign(text, static_cast<size_t>(n));
  return 0;
}

namespace {

// SyncFileSystem and SyncFileSystemAt: path below the directory dirHandle (AT_FDCWD for a path).
int SyncFileSystemIn(int dirHandle, const char* path, int flags) {
  // O_NONBLOCK: a pipe at path must not hold the open up.
  int fd = openat(dirHandle, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return SetMappedErrno(errno);
  // syncfs reports the write-back errors of the file system that arose after fd was opened.
  int rc = syncfs(fd);
  int raw = errno;
  close(fd);
  if (rc != 0) return SetMappedErrno(raw);
  return 0;
}

}  // namespace

int SyncFileSystem(const char* path) { return SyncFileSystemIn(AT_FDCWD, path, 0); }

int SyncFileSystemAt(const Directory& dir, const char* name) {
  if (!dir.IsOpen()) return SetMappedErrno(EBADF);
  return SyncFileSystemIn(dir.Handle(), name, O_NOFOLLOW);
}

int NewFile::Create(const char* path) { return CreateIn(-1, path); }

int NewFile::CreateAt(const Directory& dir, const char* name) {
  if (!dir.IsOpen()) return SetMappedErrno(EBADF);
  return CreateIn(dir.Handle(), name);
}

namespace posix {

int WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return -1;
    }
  }
  return 0;
}

int CreateFresh(int at, const char* name) {
  if (unlinkat(at, name, 0) != 0 && errno != ENOENT) return -1;
  return openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int SyncParentOf(const char* path) {
  char directory[PATH_MAX];
  const char* slash = strrchr(path, '/');
  const size_t length = slash == nullptr ? 1 : slash == path ? 1 : static_cast<size_t>(slash - path);
  if (length >= sizeof directory) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(directory, slash == nullptr ? "." : path, length);
  directory[length] = '\0';
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = fsync(fd);
  const int raw = errno;
  close(fd);
  errno = raw;
  return rc == 0 ? 0 : -1;
}

}  // namespace posix

int NewFile::CreateIn(int dirHandle, const char* name) {
  Discard();
  // The file is removed through the same directory if it is not finished: a handle of its own.
  const int held = dirHandle < 0 ? -1 : fcntl(dirHandle, F_DUPFD_CLOEXEC, 0);
  if (dirHandle >= 0 && held < 0) return SetMappedErrno(errno);
  fd_ = posix::CreateFresh(held < 0 ? AT_FDCWD : held, name);
  if (fd_ < 0) {
    const int raw = errno;
    if (held >= 0) close(held);
    return SetMappedErrno(raw);
  }
  dir_ = held;
  path_ = name;
  return 0;
}

int NewFile::Write(const char* data, size_t size) {
  if (posix::WriteAll(fd_, data, size) == 0) return 0;
  const int raw = errno;
  Discard();
  return SetMappedErrno(raw);
}

int NewFile::Finish(bool flush) {
  int raw = flush && fsync(fd_) != 0 ? errno : 0;
  if (close(fd_) != 0 && raw == 0) raw = errno;
  fd_ = -1;
  if (raw == 0) {
    path_.clear();
    Discard();
    return 0;
  }
  Discard();
  return SetMappedErrno(raw);
}

void NewFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!path_.empty()) unlinkat(dir_ < 0 ? AT_FDCWD : dir_, path_.c_str(), 0);
  path_.clear();
  if (dir_ >= 0) close(dir_);
  dir_ = -1;
}

int RenameAt(const Directory& from, const char* oldName, const Directory& to, const char* newName) {
  if (renameat(from.Handle(), oldName, to.Handle(), newName) != 0) return SetMappedErrno(errno);
  return 0;
}

namespace {

// The descriptor link of handle, when the system offers one to follow: 0 or -1 with errno.
int DescriptorPath(int handle, std::string& path) {
  if (handle < 0) return SetMappedErrno(EBADF);
  path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(handle);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SetMappedErrno(errno);
  return 0;
}

}  // namespace

// A child program reaches the handle itself: no name needs holding.
int Directory::HoldInPlace() { return IsOpen() ? 0 : SetMappedErrno(EBADF); }

int File::HoldInPlace() { return IsOpen() ? 0 : SetMappedErrno(EBADF); }

int ChildPathOf(const Directory& dir, std::string& path) { return DescriptorPath(dir.Handle(), path); }

int ChildPathOf(const File& file, std::string& path) { return DescriptorPath(file.Handle(), path); }

bool IsPrivateDirectory(const Directory& dir) {
  struct stat st;
  return fstat(dir.Handle(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

namespace {

bool OwnedByRunningUser(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

}  // namespace

bool IsOwnedByRunningUser(const Directory& dir) { return OwnedByRunningUser(dir.Handle()); }

bool IsOwnedByRunningUser(const File& file) { return OwnedByRunningUser(file.Handle()); }

bool IsOwnedByRunningUser(FILE* stream) { return stream != nullptr && OwnedByRunningUser(fileno(stream)); }

int GetStatus(const File& file, FileStatus& status) {
  struct stat st;
  if (fstat(file.Handle(), &st) != 0) return SetMappedErrno(errno);
  FillStatus(st, status);
  return 0;
}

const char kPathSeparators[] = "/";

int SyncDirectory(const Directory& dir) {
  if (fsync(dir.Handle()) != 0) return SetMappedErrno(errno);
  return 0;
}

int SyncParentDirectory(const char* path) {
  return posix::SyncParentOf(path) == 0 ? 0 : SetMappedErrno(errno);
}

namespace {

// A stream of the C library over the open descriptor fd, which it takes over: the stream, or
// nullptr with errno (fd closed).
FILE* StreamOf(int fd, const char* mode) {
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    const int raw = errno;
    close(fd);
    SetMappedErrno(raw);
  }
  return file;
}

// Opens name of the directory dirHandle for reading, a regular file only: the descriptor, or
// -1 with errno.
int OpenRegularIn(int dirHandle, const char* name, int flags) {
  // O_NONBLOCK keeps a pipe from blocking the open; reads of a regular file ignore it.
  const int fd = openat(dirHandle, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  if (fd < 0) return SetMappedErrno(errno);
  struct stat st;
  int raw = 0;
  if (fstat(fd, &st) != 0) raw = errno;
  else if (S_ISDIR(st.st_mode)) raw = EISDIR;
  else if (!S_ISREG(st.st_mode)) raw = EINVAL;
  if (raw != 0) {
    close(fd);
    return SetMappedErrno(raw);
  }
  return fd;
}

// Opens name of the directory dirHandle for buffered binary reading (a regular file only).
FILE* OpenForReadingIn(int dirHandle, const char* name, int flags) {
  const int fd = OpenRegularIn(dirHandle, name, flags);
  return fd < 0 ? nullptr : StreamOf(fd, "rb");
}

}  // namespace

FILE* OpenFileForReading(const char* path) { return OpenForReadingIn(AT_FDCWD, path, 0); }

int OpenFileAt(const Directory& dir, const char* name, File& file) {
  const int fd = dir.IsOpen() ? OpenRegularIn(dir.Handle(), name, O_NOFOLLOW) : SetMappedErrno(EBADF);
  if (fd < 0) return -1;
  file = File(fd);
  return 0;
}

FILE* OpenFileForReadingAt(const Directory& dir, const char* name) {
  if (!dir.IsOpen()) {
    SetMappedErrno(EBADF);
    return nullptr;
  }
  return OpenForReadingIn(dir.Handle(), name, O_NOFOLLOW);
}

FILE* OpenFileForAppending(const char* path) {
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetMappedErrno(errno);
    return nullptr;
  }
  return StreamOf(fd, "ab");
}

std::string ShownPath(const std::string& path) { return path; }

}  // namespace platform
