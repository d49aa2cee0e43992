// The platform layer's file-system services: listing, creating, removing, renaming, copying, status.

// Only this layer calls the operating system's file functions; everything else goes through
// these. Every function that fails returns -1 (or false / an invalid value where stated) and leaves
// errno set to the mapped value of platform/Errno.h: a missing path part reads as ENOENT,
// EPERM and EROFS as EACCES, EDQUOT as ENOSPC. Symbolic links are never followed unless a
// function says so.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {

// The longest name of one directory entry, in bytes of UTF-8: NAME_MAX on POSIX; on Windows 255
// UTF-16 code units, each at most three bytes.
#ifdef _WIN32
inline constexpr size_t kMaxNameBytes = 255 * 3;
#else
inline constexpr size_t kMaxNameBytes = NAME_MAX;
#endif

// The next byte of a stream that only the caller reads, without locking the stream for it.
inline int ReadByteUnlocked(FILE* file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

enum class EntryType { File, Directory, Symlink, Other };

struct DirEntry {
  const char* name;  // valid until the next call of Next or Close
  EntryType type;    // of the entry itself (a link is a Symlink, whatever it points at)
};

// An open directory. The operations that take a Directory act through its handle, never by
// path, so a directory that another user swaps for a link after it was opened cannot
// redirect them.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory path; links on the way and at path are followed (the base directories
  // of the tree operations come from the installation and are trusted). 0, or -1 with errno
  // (ENOENT when it is missing or not a directory, EACCES).
  [[nodiscard]] int Open(const char* path);
  // Opens the directory relative below the open directory base without following any link
  // and without leaving base, in one openat2 call (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or
  // one component at a time with O_NOFOLLOW where the kernel cannot. "" and "." name base
  // itself; empty components are skipped. A directory that may be entered but not read is
  // opened all the same (listing it fails). 0, or -1 with errno: ELOOP when a link stands on
  // the way or at relative, EXDEV for a ".." component, ENOENT when a part is missing or is
  // not a directory (LastError() keeps ENOTDIR then), EACCES, EBADF when base is not open.
  // use kNames gives a handle that only names what lies below it (to remove or open it),
  // which costs the system less than one that can list.
  enum class Use { kList, kNames };
  [[nodiscard]] int OpenBeneath(const Directory& base, const char* relative, Use use = Use::kList);
  // Keeps the open directory at its place for as long as this handle stays open, for child
  // programs that reach it by its path (ChildPathOf): on Windows the handle is opened again
  // without sharing delete access, so that nobody may rename or remove the directory
  // meanwhile (and a handle of another that may is refused); elsewhere nothing is needed. 0,
  // or -1 with errno.
  [[nodiscard]] int HoldInPlace();
  // True while it holds an open directory.
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the directory, if one is open.
  void Close();
  // The descriptor, for the functions of this layer.
  int Handle() const { return fd_; }

 private:
  friend class DirListing;
  int fd_ = -1;
  // For a listing read through the handle itself: whether the handle may be read, and whether
  // a listing has moved it from the start.
  bool listable_ = false;
  mutable bool listed_ = false;
};

// One open directory listing, in the order the file system gives; "." and ".." are skipped.
class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Opens the listing of the open directory dir, read through dir's own handle from its start:
  // one listing of a Directory at a time, and dir stays open while it is read. 0, or -1 with
  // errno (EACCES when it may not be read, EBADF when dir is not open, ENOMEM).
  [[nodiscard]] int Open(const Directory& dir);
  // Next entry: true with entry filled, false at the end (errno 0) or on failure (errno set).
  bool Next(DirEntry& entry);
  // Ends the listing, if one is open.
  void Close();

 private:
  void* dir_ = nullptr;
};

// What tells the content of a file apart from what it held at another moment: every write to
// the file and every change of its attributes gives it a new change time. All zero where the
// system does not tell; an unknown identity equals none.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  int64_t size = 0;
  int64_t changed = 0;  // the change time, in nanoseconds

  bool Known() const { return device != 0 || file != 0; }
  bool operator==(const FileIdentity& other) const {
    return Known() && device == other.device && file == other.file && size == other.size && changed == other.changed;
  }
};

struct FileStatus {
  EntryType type;
  int64_t size;
  mode_t mode;
  FileIdentity identity;  // of a regular file
  uint32_t owner = 0;     // user and group numbers (0 where the system has none)
  uint32_t group = 0;
  int64_t modified = 0;   // the modification time, in nanoseconds
  uint64_t links = 1;     // the number of names of the file
};

// The buffer through which the copies and reads below pass a file's bytes, owned by whoever
// copies or reads (a tree copy, a hashing thread) and used by one call at a time: one buffer
// serves all of its owner's files, and no thread keeps one of its own (a thread-local object
// with a destructor is destroyed as the thread ends, which MinGW's emulated thread-local
// storage does not survive). Its memory is taken at the first use.
class IoBuffer {
 public:
  static constexpr size_t kSize = 1024 * 1024;
  char* Data() {
    if (data_ == nullptr) data_.reset(new char[kSize]);
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
};

// An open regular file, to be read.
class File {
 public:
  File() = default;
  // Takes over handle (a file of this layer's functions, open for reading).
  explicit File(int handle) : fd_(handle) {}
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads the file from its start to its end through buffer, handing each piece to sink, which
  // answers false to stop: 0, or -1 with errno (ECANCELED when sink stopped, others as for read).
  [[nodiscard]] int ReadAll(IoBuffer& buffer, const std::function<bool(const char* data, size_t size)>& sink) const;
  // Keeps the open file at its place as Directory::HoldInPlace does. 0, or -1 with errno.
  [[nodiscard]] int HoldInPlace();
  // True while it holds an open file.
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the file, if one is open.
  void Close();
  // The handle, for the functions of this layer.
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
};

// Told of each regular file that CopyFileAt has written completely, with the new file open
// for reading and its identity once written; where the system gives no identity, it is not
// told. It is told on the copying thread, which may be one of several copying at once.
class CopiedFileSink {
 public:
  virtual ~CopiedFileSink() = default;
  virtual void Copied(File file, const FileIdentity& identity) = 0;
};

// Told by CopyFileAt of each regular source file that has more than one name, so that the names
// of one file that a tree copy meets stay names of one file, as `cp -a` keeps them. Only the
// device and file numbers of the identities are meant. Used by one copying thread.
class HardLinkCopies {
 public:
  virtual ~HardLinkCopies() = default;
  // Before the file source is copied to dstName in dstDir: true when dstName has been made
  // another name of an earlier copy of source (LinkAt), so that nothing is to be copied.
  virtual bool LinkEarlierCopy(const FileIdentity& source, const Directory& dstDir, const char* dstName) = 0;
  // source has been copied whole into the new file copy, at the name the copy was asked for.
  virtual void Copied(const FileIdentity& source, const FileIdentity& copy) = 0;
};

// Status of the entry name of dir itself (a link is not followed; "." is dir itself): 0 or -1
// with errno.
[[nodiscard]] int GetStatusAt(const Directory& dir, const char* name, FileStatus& status);
// Creates the directory name in dir with mode 0700, so that nobody else can enter it before
// the caller gives it its owner and mode (CopyDirectoryAttributes): 0 or -1 (EEXIST when
// something is there).
[[nodiscard]] int MakeDirectoryAt(const Directory& dir, const char* name);
// Removes the entry name of dir: a file or link, or with directory set an empty directory.
// 0, or -1 with errno (ENOTEMPTY for a directory that holds entries, EISDIR for a directory
// removed as a file; others as unlink and rmdir give them).
[[nodiscard]] int RemoveAt(const Directory& dir, const char* name, bool directory);
// Copies the entry srcName of srcDir to dstName in dstDir as CopyFile copies src to dst, its
// bytes passing through buffer where the system does not copy them itself, and tells copied
// (when given) of the regular file written. A source file whose name, size, modification time
// or change time differ after the copy from what they were before it was being written
// meanwhile (or was replaced): it is copied again, and when it differs again the result is 1
// (the second copy stays). With links given, a source file with more than one name is first
// offered to it, and made a link of an earlier copy where it answers so. 0, 1, or -1 with errno.
[[nodiscard]] int CopyFileAt(const Directory& srcDir, const char* srcName, const Directory& dstDir,
                             const char* dstName, IoBuffer& buffer, CopiedFileSink* copied = nullptr,
                             HardLinkCopies* links = nullptr);
// Makes toName in toDir another name of the file fromName of fromDir, in place of a file or
// link at toName (a name of that file already counts as made); no link is followed. 0, or -1
// with errno (EISDIR for a directory at toName, EXDEV across file systems, EMLINK; ENOTSUP
// where the system keeps no hard links).
[[nodiscard]] int LinkAt(const Directory& fromDir, const char* fromName, const Directory& toDir, const char* toName);
// Gives the directory dst the modification and access times of the directory src and, with
// ownerAndMode, its permission bits (set-id and sticky bits included), its extended
// attributes and ACLs (as CopyFile) and, when running as root, its owner and group. Nothing
// is changed that already agrees, so a directory that the process may not change but that
// already agrees is no failure. 0, or -1 with errno.
[[nodiscard]] int CopyDirectoryAttributes(const Directory& src, const Directory& dst, bool ownerAndMode);
// Reads the regular file name of dir from its start to its end through buffer without
// following a link, handing each piece to sink, which answers false to stop: 0, or -1 with
// errno (ELOOP for a link, EINVAL for what is not a regular file, ECANCELED when sink stopped,
// others as for read).
[[nodiscard]] int ReadFileAt(const Directory& dir, const char* name, IoBuffer& buffer,
                             const std::function<bool(const char* data, size_t size)>& sink);
// The target of the link name of dir: 0 with target set, or -1 with errno (EINVAL when it is
// not a link).
[[nodiscard]] int ReadLinkAt(const Directory& dir, const char* name, std::string& target);

// Status of path itself (a link is not followed): 0 or -1 with errno.
[[nodiscard]] int GetStatus(const char* path, FileStatus& status);
// True when an entry of that name exists (file, directory or link; no access right tested).
bool Exists(const char* path);
// Removes a file or a symbolic link (never a directory): 0 or -1.
[[nodiscard]] int RemoveFile(const char* path);
// Creates one directory with mode 0777 (less the umask): 0 or -1 (EEXIST when something is there).
[[nodiscard]] int MakeDirectory(const char* path);
// Renames old to new, replacing a file at new: 0 or -1.
[[nodiscard]] int RenamePath(const char* oldPath, const char* newPath);
// Copies the regular file src to dst, overwriting dst: contents (holes of a sparse file stay
// holes), mode bits, access and modification times, extended attributes and, when running as
// root, the owner. The extended attributes copied are the user.* ones and the POSIX ACLs
// (system.posix_acl_access and _default), and for root also trusted.* and security.* (but
// security.evm, which only the kernel writes); they are set after the mode, as an ACL sets
// the group bits, and those of dst that src lacks are removed. A file system that keeps no
// extended attributes is no failure (nothing is copied there); on Windows none are. A
// symbolic link src is reproduced as a link. A regular file at dst with no other hard link is
// overwritten in place (no blocks are freed when the sizes agree); anything else at dst (a
// link, which is never written through, a file with other names, a pipe) is removed first; a
// directory at dst makes the copy fail (EISDIR). Another kind of src fails with EISDIR (a
// directory) or EINVAL (a device, pipe or socket), and nothing is done at dst. A failed copy
// never leaves a partial dst: once dst is opened, a failure removes it (and with it the
// previous file); errno tells why (ENOSPC for a full disk). Only the last part of each path
// is kept from following a link; CopyFileAt works below open directories. A source that kept
// changing while it was copied counts as copied (see CopyFileAt).
[[nodiscard]] int CopyFile(const char* src, const char* dst);
// Flushes to disk everything written on the file system that holds the file or directory
// path (all its files and directories, not only path's), so that data written before survives
// a crash or a power loss. A link at path is followed: the file system flushed is the one the
// file lives on. 0, or -1 with errno (ENOENT when path is missing; EIO or ENOSPC when written
// data could not reach the disk).
[[nodiscard]] int SyncFileSystem(const char* path);
// The same for the file system that holds the entry name of the open directory dir; a link
// there is not followed (ELOOP). 0, or -1 with errno.
[[nodiscard]] int SyncFileSystemAt(const Directory& dir, const char* name);
// Writes size bytes of data to a new file at path (mode 0666 less the creation mask). Whatever
// is at path first (a file, another name of a file, a link, a pipe; not a directory) is
// removed and the file is created anew, so that nothing is ever written through another name
// or into a pipe. With flush the data reach the disk before the function returns. 0; -1 with
// errno when the file cannot be created (EISDIR for a directory at path); -2 with errno when
// writing or flushing it failed (ENOSPC when the disk is full), and the file is removed again.
[[nodiscard]] int WriteNewFile(const char* path, const char* data, size_t size, bool flush);
// A file written anew as WriteNewFile writes one, in pieces: what is at its path goes first, and
// a file that is not finished (or whose writing failed) is removed again.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file at path: 0, or -1 with errno (EISDIR for a directory at path).
  [[nodiscard]] int Create(const char* path);
  // Creates the file name of the open directory dir in the same way, without following a
  // link there (a link at name is removed as a link): 0, or -1 with errno (EBADF when dir is
  // not open).
  [[nodiscard]] int CreateAt(const Directory& dir, const char* name);
  // Adds size bytes of data at its end: 0, or -1 with errno (ENOSPC when the disk is full).
  [[nodiscard]] int Write(const char* data, size_t size);
  // Closes it, with flush once its data have reached the disk: 0, or -1 with errno.
  [[nodiscard]] int Finish(bool flush);

 private:
  void Discard();
  // Create and CreateAt: name below the directory handle dirHandle, or a path for -1.
  [[nodiscard]] int CreateIn(int dirHandle, const char* name);

  int fd_ = -1;
  int dir_ = -1;  // the directory the file was made in (its own handle), -1 for a path
  std::string path_;
};
// Renames the entry oldName of the open directory from to newName in the open directory to
// (on the same file system), replacing a file at newName; neither name is followed if it is
// a link. 0 or -1 with errno.
[[nodiscard]] int RenameAt(const Directory& from, const char* oldName, const Directory& to, const char* newName);
// The step at which a replace failed; errno is as that step left it.
enum class ReplaceOutcome {
  Replaced,      // the new file stands at the path
  CreateFailed,  // the new file could not be created (EISDIR for a directory there)
  WriteFailed,   // writing or flushing the new file failed (ENOSPC when the disk is full)
  RenameFailed,  // the rename was refused (EEXIST: a reader holds the file open on Windows)
  SyncFailed,    // the file is replaced, but its name could not be flushed to disk
};
// The one replace of a whole file: data is written to a new file at tmpPath (as WriteNewFile
// writes one), that is renamed over path, and with durable the new file and then the
// directory that holds it are flushed to disk, so that after a crash path holds the old text
// or the new one. Before the rename a failure leaves path as it was and tmpPath removed.
[[nodiscard]] ReplaceOutcome ReplaceFile(const char* tmpPath, const char* path, const char* data, size_t size,
                                         bool durable);
// The last steps of ReplaceFile for a new file freshName of dir that is written and flushed
// already: renamed over name, then the directory flushed. Replaced, RenameFailed (freshName
// removed again) or SyncFailed.
[[nodiscard]] ReplaceOutcome PutInPlaceAt(const Directory& dir, const char* freshName, const char* name);
// Flushes the entries of the open directory dir to disk, so that a file created or renamed in
// it is found under its name after a crash. 0 or -1 with errno.
[[nodiscard]] int SyncDirectory(const Directory& dir);
// Flushes to disk the directory that holds path (the entries it lists, not the files' data),
// so that a file created or renamed there is found under its name after a crash. 0, or -1
// with errno (ENOENT when the directory is missing).
[[nodiscard]] int SyncParentDirectory(const char* path);
// Opens the file at path for buffered binary reading; a link at path is followed. Only a
// regular file is opened: a pipe, device or socket is refused at once, never waited on
// (EINVAL), a directory with EISDIR. The stream (close-on-exec), or null with errno.
FILE* OpenFileForReading(const char* path);
// Opens the file name of the open directory dir as OpenFileForReading opens a path, except that
// a link at name is refused (ELOOP), never followed.
FILE* OpenFileForReadingAt(const Directory& dir, const char* name);
// Opens the regular file name of the open directory dir for reading into file, without
// following a link there: 0, or -1 with errno (ELOOP for a link, EINVAL for what is not a
// regular file, ENOENT).
[[nodiscard]] int OpenFileAt(const Directory& dir, const char* name, File& file);

// A path by which a child program started later reaches the open directory dir (or file)
// itself, whatever is done meanwhile to the names on the way to it: on Linux this process's
// descriptor link /proc/<pid>/fd/<n>, valid while the handle stays open; where the system has
// no such link, the object's present full path, which others may still redirect. 0, or -1
// with errno.
[[nodiscard]] int ChildPathOf(const Directory& dir, std::string& path);
[[nodiscard]] int ChildPathOf(const File& file, std::string& path);
// True when the open directory dir belongs to the running user and no other user may enter
// or change it (on Windows: when the running user, or the default owner of what it makes,
// owns it; its access list is the one its parent hands down).
bool IsPrivateDirectory(const Directory& dir);
// True when the open directory, file or stream belongs to the running user (the effective
// user; on Windows the running user, or the default owner of what it makes), whatever its
// mode; false for another owner, or when the owner cannot be read.
bool IsOwnedByRunningUser(const Directory& dir);
bool IsOwnedByRunningUser(const File& file);
bool IsOwnedByRunningUser(FILE* stream);
// Status of the open file itself, read through its handle: 0 or -1 with errno.
[[nodiscard]] int GetStatus(const File& file, FileStatus& status);
// Opens the file at path for buffered binary writing at its end, creating it (mode 0666 less
// the creation mask) when it is missing; a link at path is followed. The stream (not inherited
// by child programs), or null with errno.
FILE* OpenFileForAppending(const char* path);

// The characters that separate the parts of a path: "/", and on Windows "\\" as well.
extern const char kPathSeparators[];

// path as the logs, the status file and the console show it: on Windows with "\" between all
// of its parts (the programs join paths with "/", which Windows takes as well, so a path may
// hold both), elsewhere as it is. Only for showing: the path that is used stays as it was.
std::string ShownPath(const std::string& path);

}  // namespace platform
