// File-system services of the platform layer: directory listing, file and directory
// creation, removal, renaming, copying and status. Only this layer calls the operating
// system's file functions; everything else goes through these.
//
// Every function that fails returns -1 (or false / an invalid value where stated) and leaves
// errno set to the mapped value of platform/Errno.h: a missing path part reads as ENOENT,
// EPERM and EROFS as EACCES, EDQUOT as ENOSPC. Symbolic links are never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

enum class EntryType { File, Directory, Symlink, Other };

struct DirEntry {
  const char* name;  // valid until the next call of Next or Close
  EntryType type;    // of the entry itself (a link is a Symlink, whatever it points at)
};

// One open directory listing, in the order the file system gives; "." and ".." are skipped.
class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Opens the listing of path without following a link at path: 0, or -1 with errno (ENOENT
  // when path does not exist, ENOTDIR when it or a part above it is not a directory, a link
  // included; EACCES when it cannot be read). LastError() keeps the raw errno.
  [[nodiscard]] int Open(const char* path);
  // Opens the listing of the directory name inside the open listing parent, found through the
  // parent's own handle (so that a directory swapped for a link above it cannot redirect the
  // walk), without following a link at name: as Open.
  [[nodiscard]] int OpenAt(const DirListing& parent, const char* name);
  // Removes the entry name of this open directory through its handle: a file or link, or with
  // directory set an empty directory. 0, or -1 with errno as RemoveFile / RemoveDirectory.
  [[nodiscard]] int RemoveEntry(const char* name, bool directory);
  // Next entry: true with entry filled, false at the end (errno 0) or on failure (errno set).
  bool Next(DirEntry& entry);
  void Close();

 private:
  void* dir_ = nullptr;
};

struct FileStatus {
  EntryType type;
  int64_t size;
  mode_t mode;
};

// Status of path itself (a link is not followed): 0 or -1 with errno.
[[nodiscard]] int GetStatus(const char* path, FileStatus& status);
// Size of the file at path, tested by opening it for reading (a link is not followed): 0 with
// size filled, or -1 with errno (EISDIR for a directory, ELOOP for a link).
[[nodiscard]] int GetReadableFileSize(const char* path, int64_t& size);
// True when an entry of that name exists (file, directory or link; no access right tested).
bool Exists(const char* path);
// Removes a file or a symbolic link (never a directory): 0 or -1.
[[nodiscard]] int RemoveFile(const char* path);
// Removes an empty directory: 0 or -1 (ENOTEMPTY when it holds entries).
[[nodiscard]] int RemoveDirectory(const char* path);
// Creates one directory with mode 0777 (less the umask): 0 or -1 (EEXIST when something is there).
[[nodiscard]] int MakeDirectory(const char* path);
// Renames old to new, replacing a file at new: 0 or -1.
[[nodiscard]] int RenamePath(const char* oldPath, const char* newPath);
// Copies the regular file src to dst, overwriting dst: contents, mode bits, access and
// modification times and, when running as root, the owner. A symbolic link src is reproduced
// as a link. A regular file at dst with no other hard link is overwritten in place (no blocks
// are freed when the sizes agree); anything else at dst (a link, which is never written
// through, a file with other names, a pipe) is removed first; a directory at dst makes the
// copy fail (EISDIR). Another kind of src (a directory, a device, a pipe) fails with EISDIR or
// EINVAL. A failed copy never leaves a partial dst: once dst is opened, a failure removes it
// (and with it the previous file); errno tells why (ENOSPC for a full disk).
[[nodiscard]] int CopyFile(const char* src, const char* dst);
// Flushes to disk everything written on the file system that holds the directory path (all
// its files and directories, not only path's), so that data written before survives a crash
// or a power loss. A link at path is followed: the file system flushed is the one the
// directory lives on. 0, or -1 with errno (ENOENT when path is missing or not a directory; EIO
// or ENOSPC when written data could not reach the disk).
[[nodiscard]] int SyncFileSystem(const char* path);
// The absolute path that path names once every symbolic link, "." and ".." on the way is
// followed, written to out (size bytes). 0, or -1 with errno (ENOENT when a part is missing,
// ELOOP for links that loop, ENAMETOOLONG when out is too small).
[[nodiscard]] int ResolvePath(const char* path, char* out, size_t size);
// Writes size bytes of data over the file path from its start and cuts it there (creating it
// with mode 0666 less the creation mask when missing): rewriting a file in place needs no new
// blocks, where a file cut to nothing makes the file system allocate and flush them anew. A
// symbolic link at path is replaced by a new file, never written through.
// 0; -1 with errno when the file cannot be opened; -2 with errno when writing it failed
// (ENOSPC when the disk is full), and the file then holds part of it.
[[nodiscard]] int RewriteFile(const char* path, const char* data, size_t size);
// Swaps the entries a and b of one file system in one step, so that each name always names
// a whole file: 0, or -1 with errno (ENOENT when one is missing; EINVAL or ENOSYS when the
// file system cannot swap).
[[nodiscard]] int ExchangePaths(const char* a, const char* b);
// Whether relative, a path below the directory base, resolves within base: symbolic links and
// ".." on the way are followed, and none may lead out of base. 0 when it stays within (also
// when a part of it is missing and the parts before it stay within), or -1 with errno: EXDEV
// when it leaves base or goes through a link to an absolute path (which the caller must then
// judge by ResolvePath), ENOSYS when the system cannot resolve beneath a directory, others as
// for opening the path.
[[nodiscard]] int ResolveBeneath(const char* base, const char* relative);
// Removes the entry name (not a directory) of the directory relative below base, reached as
// ResolveBeneath reaches it, so that nothing outside base is ever removed: 0, or -1 with errno
// (EXDEV and ENOSYS as for ResolveBeneath, with nothing removed; ENOENT when it is missing;
// others as for unlink).
[[nodiscard]] int RemoveBeneath(const char* base, const char* relative, const char* name);

}  // namespace platform
