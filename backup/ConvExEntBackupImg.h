// ConvExEntBackupImg: the base of the entries that copy file store directories into the backup.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "framework/ConvExEnt.h"
#include "platform/FileSystem.h"

class BackupDigests;
class SealedManifest;

// The trees that the entries of one run copied into the image backup, as paths below the
// backup directory (as the manifest names them); several threads may add at once.
class CopiedTrees {
 public:
  // path was copied; with unchanged, it stands as the last sealed manifest lists it (see
  // ConvKeptCopies::Unchanged).
  void Add(const std::string& path, bool unchanged = false);
  // Whether path is one of the trees or lies in one.
  bool Holds(const std::string& path) const;
  // Whether path is a directory above one of the trees.
  bool Above(const std::string& path) const;
  // Whether path is a tree added as unchanged (by every copy of it) that neither holds
  // another tree nor lies in one, whose copy may have changed it afterwards.
  bool Unchanged(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, bool> trees_;  // path -> unchanged
};

// One row of the table of per-user copies: the column of the SQL file's rows that holds the
// user id, and the directory below that user's directory that is copied.
struct UserDirCopy {
  const char* column;
  const char* sub;
};
inline constexpr UserDirCopy kUserDirCopyProfile = {"ID", "uset"};                   // profile images
inline constexpr UserDirCopy kUserDirCopyBookmark = {"SID_USER", "portal/bookmark"};  // personal bookmarks

// The base of arcsave's entries that copy directories of the product's file store into the image
// backup directory, each keeping its path below the company file directory.
class ConvExEntBackupImg : public ConvExEnt {
 public:
  // An entry on the context app for the SQL file name (not owned, may be null) that copies
  // row's directory of each user its rows name (row not owned; null for an entry that copies
  // no user's directory). Record tasks run on several helper threads: copies of separate
  // directories mostly wait in the kernel, and side by side they take a fraction of the time.
  ConvExEntBackupImg(ConvApp* app, const char* name, const UserDirCopy* row = nullptr);

  // Runs the record's task (RecordTask) here.
  [[nodiscard]] Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) override;
  // With a row, the task that copies the row's directory of the user the record names into
  // backupDir: the user id is the value of the row's column ("" when missing or null), its
  // directory user/<bucket>/<id>/ + the row's sub. A user without that directory is skipped
  // (0). An id that cannot be a path name (one holding "/" or "\", "." or "..") is reported as
  // a warning naming it and skipped (1). Otherwise 0 or CopyDir's code, reported again with
  // "[ID=<id>]", which ends the entry. Without a row, the base's (null).
  [[nodiscard]] LxOrderedTasks::Task RecordTask(const ConvDBRecord& record) override;
  // With a row, true when the user's directory that RecordTask would copy cannot exist, so
  // that the row needs no task: its first directory below user/ (the bucket, or the id without
  // buckets) is not among those the company file directory held when the first row asked
  // (listed once), or the directory itself is not there. False whenever that cannot be told
  // (an id that RecordTask reports, a user/ that cannot be listed, a path that cannot be
  // made), and always without a row.
  [[nodiscard]] bool RecordNeedsNoWork(const ConvDBRecord& record) override;

  // Sets backupDir, then runs the record-driven run: its code.
  [[nodiscard]] Result Run() override;
  // Sets backupDir to the image backup directory: argument 9 (with "/" added when needed) +
  // "trvnv1image_backup/file/" + the company number + "/", and opens it (made when missing)
  // into backupHandle beneath the run's backup directory (OpenImageBackup), through which
  // every copy into it goes.
  virtual void SetBackupDir();
  // Copies the tree relative (below the company file directory) to the same place below
  // backupDir, bringing what is there already up to date (an earlier backup's copy of it): what
  // the destination holds besides the source's entries is removed, a file that sealed proves
  // to be still the store's is kept unread (its digest told to digests), every other one is
  // written anew; the destination and its missing parents are created first as copies of
  // their source directories. The tree is told to trees. A link on the way below either
  // directory stops nothing but this tree (a warning naming the source, 0); a device, pipe or
  // socket in the tree is skipped with a warning naming it. Returns 0; kBackupDirNotCreated
  // when the destination cannot be created; kBackupCopyFailed when a file or directory cannot
  // be copied (both reported with errno and caption in the main log; what was copied before
  // stays).
  [[nodiscard]] virtual Result CopyDir(const char* relative, const char* caption);

  std::string backupDir;  // the image backup directory, ending in "/"
  platform::Directory backupHandle;  // the same, opened beneath the backup directory
  int backupError = 0;               // why backupHandle could not be opened
  BackupDigests* digests = nullptr;  // told of each file copied or kept (not owned, may be null)
  const SealedManifest* sealed = nullptr;  // the earlier backup's manifest (not owned); null keeps nothing
  CopiedTrees* trees = nullptr;  // told of each tree copied (not owned, may be null)

 protected:
  // Writes the numbers of files that the entry's copies wrote and kept to the trace log.
  void ReportCounts();

 private:
  // The copy of RecordTask for the user id.
  [[nodiscard]] Result CopyUserDir(const std::string& id);

  const UserDirCopy* userDir_;              // what each row's user has copied; null for none
  bool userListed_ = false;                 // user/ of the company file directory was listed
  bool userListUsable_ = false;             // ... and the listing could be read to its end
  std::unordered_set<std::string> userTop_;  // the names that listing gave
  std::atomic<size_t> written_{0};  // files and links the copies wrote
  std::atomic<size_t> kept_{0};     // files they kept
};
