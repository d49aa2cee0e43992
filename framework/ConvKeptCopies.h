// ConvKeptCopies: the files of a tree copy that the last sealed manifest lets it keep unread.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "foundation/LxDir.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"

// The files of a tree copy between the file store and the image backup that the last sealed
// manifest proves to be the same on both sides, so that the copy keeps them unread.
//
// The reuse of one CopyTree call (arcsave: store to backup; arcload: backup to store): a file
// is kept when the manifest's record of its saved copy proves it (ProvablySaved). The records
// are read from the manifest one directory at a time, as the copy reaches them, so that what
// is held does not grow with the tree.
class ConvKeptCopies : public CopyTreeReuse, public CopiedIntoTree {
 public:
  // sealed: the manifest (null keeps nothing); base: the destination base's path below the
  // backup directory as the manifest names it (ImageBackupBelow); fromStore: the copy's source
  // is the store (arcsave) rather than the backup (arcload); digests, when given, is told of
  // the digest of each copy kept in the backup; tree, when given (a path below the backup
  // directory), is the directory whose records are read first, as the copy stays below it.
  ConvKeptCopies(const SealedManifest* sealed, std::string base, bool fromStore, BackupDigests* digests = nullptr,
                 const std::string& tree = std::string());

  // Whether the file relative (below the destination base) stays as it is.
  bool Keep(const char* relative, const platform::FileStatus& source, const platform::FileStatus& copy) override;
  void Written() override { ++written; }
  void Removed() override { removed_ = true; }
  void Directory(const char* relative, const platform::FileStatus& status) override;
  // A file written by the copy goes to digests (when given) by its path below the backup.
  void Copied(const char* relative, platform::File file, const platform::FileIdentity& identity,
              platform::IoBuffer& buffer) override;
  // Whether the tree given at construction now stands below it (itself included) as the
  // manifest lists it, once the copy is done: nothing written or removed, every file a kept
  // copy, every directory with the attributes recorded for it, and nothing else listed.
  bool Unchanged() const;

  size_t written = 0;  // files and links written
  size_t kept = 0;     // files kept

 private:
  const SealedManifest* sealed_;
  std::string base_;
  bool fromStore_;
  BackupDigests* digests_;
  std::string loaded_;  // the directory (below the backup, ending in "/") whose records copies_ holds
  bool haveLoaded_ = false;
  std::map<std::string, SealedCopy> copies_;
  std::string tree_;            // below the backup, with "/"; "" when none was given
  bool removed_ = false;        // the copy removed something from the destination
  bool unrecorded_ = false;     // a directory differs from its record, or has none
  size_t recordedDirs_ = 0;     // directories found as recorded

  // Reads the records below dir (ending in "/") into copies_ (none when they cannot be read).
  void LoadBelow(const std::string& dir);
};
