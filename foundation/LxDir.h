// Directory operations: delete and copy whole trees, copy and rename single files, create
// missing directories. Symbolic links are never followed: a link is removed or copied as a link.
//
// Every function returns 0 on success and a negative code on failure and leaves errno telling
// why (ENOENT, EACCES, EEXIST, ENOTDIR, EISDIR, ENOSPC, ENOTEMPTY, ENAMETOOLONG); a few
// failures write one diagnostic line to the current log target (LogPrintf). Nothing is rolled
// back: a failed tree operation leaves the tree partly deleted or partly copied.
//
// Paths and every child path built from them (path + "/" + entry name) must stay below
// kDirPathSize bytes; a longer one fails with -1 and errno ENAMETOOLONG and touches nothing
// under that name.
#pragma once

#include <cstdint>

#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"

// Size of a path buffer of the directory operations (a path holds at most 511 bytes).
constexpr int kDirPathSize = 512;

// Attribute bits of a CopyTree node (the values of the file attributes the listing reports).
constexpr uint32_t kDirAttrDirectory = 0x10;  // a directory
constexpr uint32_t kDirAttrNormal = 0x80;     // a regular file
constexpr uint32_t kDirAttrLink = 0x400;      // a symbolic link (copied as a link, never followed)
constexpr uint32_t kDirAttrOther = 0x40;      // a device, pipe or socket (copying it fails)

// One entry of a source directory as CopyTree holds it, in listing order.
struct LxDirNode {
  char name[260];       // the entry's name as the listing gives it
  uint32_t attributes;  // one of the kDirAttr values
  LxDirNode* next;      // the next entry, or null
};

// DeleteTree filter: called for each entry of the top directory with (name, true for anything
// that is not a directory, the listing entry); false keeps the entry.
using DeleteTreeFilter = bool (*)(const char* name, bool isFile, const platform::DirEntry& entry);

// CopyTree filter: called before each entry is copied with (source directory, destination
// directory, node); false skips the entry. It applies at every level of the tree.
using CopyTreeFilter = bool (*)(const char* srcDir, const char* dstDir, const LxDirNode& node);

// Removes the directory path with everything below it, or path itself when it is a file or a
// link; a path that does not exist counts as removed. Returns 0, kDirNoPath for a null or
// empty path, or kDirFailed, leaving the entries after the one that failed in place. With
// tolerant set, entries that fail with EACCES or ENOENT are left and the rest is removed (0
// when only such entries, and the directories holding them, stay).
[[nodiscard]] Result DeleteTree(const char* path, DeleteTreeFilter filter, bool tolerant);

// Makes dst a copy of the tree src: files and links are copied over whatever has their name in
// dst, directories are copied into, a source that is a file is copied as one file, and a
// source that does not exist removes dst. With keepExtra false, entries of dst that src does
// not have are deleted first; with true they stay. Destination directories are created only
// when a file is copied into them. Returns 0 or kDirFailed (errno from the step that failed;
// the entries after it are not copied).
[[nodiscard]] Result CopyTree(const char* src, const char* dst, CopyTreeFilter filter, bool keepExtra);

// Copies the file (or link) src to dst, overwriting dst and creating its missing parent
// directories. A src that does not exist counts as copied (0). Returns 0 or kDirFailed with
// errno ENOENT (a missing path part), EACCES (access or sharing), EEXIST, ENAMETOOLONG, or
// ENOSPC for every other failure, a full disk among them. A failed copy leaves no dst file.
[[nodiscard]] Result CopyOneFile(const char* dst, const char* src);

// Renames oldPath to newPath, replacing whatever is at newPath, a directory tree included
// (the "rename unlink" line is written when newPath cannot be removed as a file). Returns 0 or
// kDirFailed; "rename" line when the second attempt fails. An empty or "/" newPath is never
// deleted.
[[nodiscard]] Result RenameReplacing(const char* oldPath, const char* newPath);

// Creates every missing directory above path (not path itself). Returns 0, or kDirFailed when
// path has no parent, a parent cannot be created (the "_mkdir" line) or the nearest parent
// already exists (EEXIST: call this only after a missing path part was seen).
[[nodiscard]] Result MakeParentDirs(const char* path);

// Creates the directory path (mode 0777 less the umask): 0 or kDirFailed; "_mkdir" line for a
// failure other than ENOENT.
[[nodiscard]] Result MakeDir(const char* path);

// Makes sure the directory path exists, creating its parents as needed: 0 or kDirNotCreated.
[[nodiscard]] Result EnsureDir(const char* path);

// Size in bytes of the file path, which must be readable (a link is not followed); -1 when it
// cannot be opened: errno ENOENT for a missing path, EACCES for access denied or a directory,
// unchanged for other failures.
double GetFileSize(const char* path);

// Sets errno from the last system error of the platform layer as the copy reports it: ENOENT
// for a missing path part, EACCES for access denied or a held lock, EEXIST, and ENOSPC for every
// other error. Returns 0.
int SetErrnoFromLastError();
