// Directory operations: delete and copy whole trees, copy and rename single files, create
// missing directories. Symbolic links are never followed: a link is removed or copied as a link.
//
// The tree operations work below a base directory (the company file directory, the image
// backup directory, a log directory): the base is opened as it is named, and the path below
// it is resolved beneath it without following any link, each directory through the handle of
// the one above. A directory that another user swaps for a link while an operation runs can
// therefore never lead it outside the base; a link met on the way makes it fail with errno
// ELOOP and nothing done there.
//
// Every function returns 0 on success and a negative code on failure and leaves errno telling
// why (ENOENT, EACCES, EEXIST, EISDIR, ENOSPC, ENOTEMPTY, ENAMETOOLONG, ELOOP, or what the
// system gave, as platform/Errno.h maps it); a few failures write one diagnostic line to the
// current log target (LogPrintf). Nothing is rolled back: a failed tree operation leaves the
// tree partly deleted or partly copied.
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

// Room for the longest entry name: 260 bytes, more where the system's names may be longer.
constexpr size_t kLxDirNameSize = platform::kMaxNameBytes < 260 ? 260 : platform::kMaxNameBytes + 1;

// One entry of a source directory as CopyTree holds it, in listing order.
struct LxDirNode {
  char name[kLxDirNameSize];  // the entry's name as the listing gives it
  uint32_t attributes;  // one of the kDirAttr values
  LxDirNode* next;      // the next entry, or null
};

// A base directory of the tree operations: a path, opened as it is named (links followed), or
// a directory the caller opened beneath a base of its own (path then only names it in lines
// and reports). A null path without a directory is no base.
struct LxBase {
  LxBase(const char* named) : path(named) {}  // a base named by path
  LxBase(const char* named, const platform::Directory& open) : path(named), dir(&open) {}
  const char* path;
  const platform::Directory* dir = nullptr;
};

// DeleteTree filter: called for each entry of the top directory with (name, true for anything
// that is not a directory, the listing entry); false keeps the entry.
using DeleteTreeFilter = bool (*)(const char* name, bool isFile, const platform::DirEntry& entry);

// CopyTree filter: called before each entry is copied with (source directory, destination
// directory, node); false skips the entry. It applies at every level of the tree.
using CopyTreeFilter = bool (*)(const char* srcDir, const char* dstDir, const LxDirNode& node);

// What CopyTree tells its reporter of a source entry.
enum class CopyIssue : uint8_t {
  kFailed,   // not copied: error is the errno of the failure
  kSkipped,  // a device, pipe or socket, never copied
  kChanged,  // a file that changed while it was copied, and again while it was copied anew:
             // the second copy stays
};

// CopyTree reporter: told of each source entry that is not copied, or not copied as it stands
// (issue), with its source and destination paths and, for kFailed, the errno of the failure.
// It answers true to go on with the next entry, false to stop the copy, which then fails with
// that errno (a skipped entry stops it with EINVAL, a changed one with EAGAIN).
using CopyTreeReporter = bool (*)(void* context, const char* src, const char* dst, CopyIssue issue, int error);

// Removes relative below the directory base with everything below it, or that entry itself
// when it is a file or a link; what does not exist counts as removed. With a null base,
// relative is a path, and only its last part is kept from following a link. Returns 0,
// kDirNoPath for a null or empty relative, or kDirFailed (errno ELOOP, with nothing removed,
// when a link stands on the way), leaving the entries after the one that failed in place.
// With tolerant set, entries that fail with EACCES or ENOENT are left and the rest is removed
// (0 when only such entries, and the directories holding them, stay).
[[nodiscard]] Result DeleteTree(const LxBase& base, const char* relative, DeleteTreeFilter filter, bool tolerant);

// CopyTree progress: told of each file or link copied, on the copying thread (which may be one
// of several copying at once).
class CopyTreeProgress {
 public:
  virtual ~CopyTreeProgress() = default;
  virtual void Copied() = 0;
};

// Told of each regular file that a tree copy has written completely (see
// platform::CopiedFileSink), on the copying thread, which may be one of several copying at once.
class CopiedIntoTree {
 public:
  virtual ~CopiedIntoTree() = default;
  // file, the copy at relative below the destination base, is open for reading, with its
  // identity once written; buffer is the copy's own, free to use until this returns.
  virtual void Copied(const char* relative, platform::File file, const platform::FileIdentity& identity,
                      platform::IoBuffer& buffer) = 0;
};

// What a copy may keep of an earlier copy in its destination (see CopyTree). Asked on the
// copying thread, which may be one of several copying at once.
class CopyTreeReuse {
 public:
  virtual ~CopyTreeReuse() = default;
  // Whether the regular file copy (relative below the destination base), which has one name,
  // is still a copy of the source file of that name, which has one name too, so that it may
  // stay as it is.
  virtual bool Keep(const char* relative, const platform::FileStatus& source, const platform::FileStatus& copy) = 0;
  // Told of each file or link that the copy wrote.
  virtual void Written() = 0;
  // Told of each entry of the destination that the copy removes (one the source lacks, or one
  // of another kind than the source's entry of its name).
  virtual void Removed() {}
  // Told of each destination directory below the base that the copy brought up to date, once
  // it has its source's attributes, with its status then (relative below the destination base).
  virtual void Directory(const char* relative, const platform::FileStatus& status) {
    (void)relative;
    (void)status;
  }
};

// Makes dstBase/relative a copy of srcBase/relative ("" or "." copy the bases' contents):
// files and links are copied over whatever has their name in the destination, directories are
// copied into, a source that is a file is copied as one file, and a source that does not exist
// removes the destination. With keepExtra false, entries of a destination directory that the
// source does not have are deleted first; with true they stay. Destination directories are
// created only when a file is copied into them, each with the owner (when run as root), mode
// and, once its content is written, modification time of its source directory; a directory of
// relative above the copied one that exists already gets only the time of its source. A
// missing destination base is created as MakeParentDirs creates directories. Entries that are
// not copied go to reporter (see CopyTreeReporter); without one, a device, pipe or socket is
// skipped with a "copy skip" line, a file that kept changing with a "copy changed" line, and
// the first failure stops the copy. Names of one file that the copy meets become names of one
// copy, as `cp -a` keeps hard links (where the destination cannot link them, each is copied).
// copied, when given, is told of each regular file written (see CopiedIntoTree),
// progress, when given, of each file or link copied. With reuse, the destination is an earlier
// copy that the copy brings up to date: a file that reuse keeps stays unread and untouched
// (told to progress, not to copied), any other file or link is written to a new file in place
// of the earlier one (which is removed first, so that its other names keep their content),
// and every directory of relative that exists gets the owner and mode of its source too; reuse
// is told of each entry removed from the destination and of each directory brought up to date.
// Returns 0 or kDirFailed with errno from the step that failed.
[[nodiscard]] Result CopyTree(const LxBase& srcBase, const LxBase& dstBase, const char* relative, CopyTreeFilter filter,
                              bool keepExtra, CopyTreeReporter reporter = nullptr, void* context = nullptr,
                              CopiedIntoTree* copied = nullptr, CopyTreeProgress* progress = nullptr,
                              CopyTreeReuse* reuse = nullptr);

// Copies the file (or link) src to dst, overwriting dst and creating its missing parent
// directories; only the last part of each path is kept from following a link. A src that does
// not exist counts as copied (0). Returns 0 or kDirFailed with errno as the copy left it
// (ENOENT for a missing path part, ENOSPC for a full disk). A failed copy leaves no dst file.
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

// Makes sure dstBase/relative exists as a directory: what is missing of relative below dstBase
// is created, each directory with the owner (when run as root), mode and time of the one at
// the same place below srcBase, which must exist. Links are never followed below the bases.
// A missing dstBase is created as MakeParentDirs creates directories. 0, or kDirNotCreated
// with errno (ELOOP when a link stands on the way).
[[nodiscard]] Result EnsureDir(const LxBase& srcBase, const LxBase& dstBase, const char* relative);

// True when relative names an entry below the open directory base (a link as itself), with
// no link on the way there.
bool ExistsBeneath(const platform::Directory& base, const char* relative);

// Opens relative below the open directory base into out, without following a link, making
// each directory of it that is missing (mode 0700, through the handle of the one above).
// 0, or kDirNotCreated with errno (ELOOP when a link stands on the way).
[[nodiscard]] Result MakeDirsBeneath(const platform::Directory& base, const char* relative, platform::Directory& out);
