// ConvExEntBackupImg: the base of arcsave's entries that copy directories of the product's
// file store into the image backup directory, each keeping its path below the company file
// directory.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/ConvExEnt.h"
#include "platform/FileSystem.h"

class BackupDigests;
class SealedManifest;

// The trees that the entries of one run copied into the image backup, as paths below the
// backup directory (as the manifest names them); several threads may add at once. The paths
// lie packed in blocks, sorted once asked, so that each costs little more than its text.
class CopiedTrees {
 public:
  void Add(const std::string& path);
  // Whether path is one of the trees or lies in one.
  bool Holds(const std::string& path) const;
  // Whether path is a directory above one of the trees.
  bool Above(const std::string& path) const;

 private:
  static constexpr size_t kBlockSize = 1 << 16;
  // The trees in order, sorted first where paths were added since.
  const std::vector<const char*>& Sorted() const;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;  // the paths, each ended by a NUL
  size_t used_ = kBlockSize;                     // of the last block
  mutable std::vector<const char*> trees_;       // where each path begins
  mutable bool sorted_ = true;
};

class ConvExEntBackupImg : public ConvExEnt {
 public:
  // An entry on the context app for the SQL file name (not owned, may be null). Record tasks
  // run on several helper threads: copies of separate directories mostly wait in the kernel,
  // and side by side they take a fraction of the time.
  ConvExEntBackupImg(ConvApp* app, const char* name);

  // Runs the record's task (RecordTask) here.
  [[nodiscard]] Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) override;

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
  // A task that copies the directory sub of one user from the company file directory into
  // backupDir: the user id is the value of column in record ("" when missing or null), its
  // directory user/<bucket>/<id>/. A user without that directory is skipped (0). An id that
  // cannot be a path name (one holding "/" or "\", "." or "..") is reported as a warning
  // naming it and skipped (1). Otherwise 0 or CopyDir's code, reported again with "[ID=<id>]".
  [[nodiscard]] LxOrderedTasks::Task UserDirTask(const ConvDBRecord& record, const char* column, const char* sub);
  // True when the user's directory sub that UserDirTask would copy cannot exist, so that the
  // row needs no task: its first directory below user/ (the bucket, or the id without buckets)
  // is not among those the company file directory held when the first row asked (listed once),
  // or the directory itself is not there. False whenever that cannot be told (an id that
  // UserDirTask reports, a user/ that cannot be listed, a path that cannot be made).
  [[nodiscard]] bool UserDirAbsent(const ConvDBRecord& record, const char* column, const char* sub);

  // Writes the numbers of files that the entry's copies wrote and kept to the trace log.
  void ReportCounts();

 private:
  // The copy of UserDirTask for the user id.
  [[nodiscard]] Result CopyUserDir(const std::string& id, const char* column, const char* sub);

  bool userListed_ = false;                 // user/ of the company file directory was listed
  bool userListUsable_ = false;             // ... and the listing could be read to its end
  std::unordered_set<std::string> userTop_;  // the names that listing gave
  std::atomic<size_t> written_{0};  // files and links the copies wrote
  std::atomic<size_t> kept_{0};     // files they kept
};
