// The seal of a backup below the backup directory: while arcsave writes the backup, a marker
// says so; once everything is written and flushed, a manifest lists what the backup holds and
// the marker goes. arcload checks the seal before it uses the backup.
//
// The manifest "trvnv1backup.sha256" can be checked with `sha256sum -c trvnv1backup.sha256` in
// the backup directory: one "<SHA-256>  <path>" line per file (a path holding a backslash or
// a line feed written as sha256sum writes it), each after a "# size <bytes>" line, a
// "# link<TAB><path><TAB><target>" line per symbolic link and a "# dir<TAB><path>" line per
// directory (backslash, tab and line feed escaped), which sha256sum passes over. Before the
// line of each file, link and directory, a "# attr <fields>" line gives its attributes as
// blank-separated "<key>=<value>" fields: "mode=" the permission bits in octal, "uid=", "gid=",
// "mtime=" seconds.nanoseconds and, for a file, "ctime=" (of the saved copy); readers take the
// fields they know by name and pass over the others. Paths are relative to the backup
// directory, in the order of a walk that visits a directory before its names, sorted. A
// manifest of an older build has no attribute and directory lines.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

// The marker and the manifest, below the backup directory.
extern const char kBackupMarkerName[];
extern const char kBackupManifestName[];

// Marks the backup below root (the backup directory, "" or ending in '/' or '\') as being
// written, before anything of it changes: the marker is written and flushed to disk (a backup
// directory that does not exist yet is made first). sealed tells
// whether the backup was sealed until then (a manifest and no marker), so that SealBackup may
// take over the lines of the parts this run leaves alone. 0, or -1 with errno.
int MarkBackupUnfinished(const std::string& root, bool& sealed);

// The SHA-256 digests of the files that a copy writes into a backup, taken on a thread of
// their own while the copy goes on (the written file is read back while its pages are still
// in memory), so that the seal need not read the backup again. A digest is kept with the
// identity the file had when it was read: one that has changed since is not found.
class BackupDigests : public platform::CopiedFileSink {
 public:
  BackupDigests();
  ~BackupDigests() override;
  BackupDigests(const BackupDigests&) = delete;
  BackupDigests& operator=(const BackupDigests&) = delete;

  // Takes the file to be hashed; several threads may tell files at once.
  void Copied(platform::File file, const platform::FileIdentity& identity) override;
  // Waits until every file told so far is hashed; nothing may be told afterwards.
  void Finish();
  // The digest of the file of that identity into digest: false when none was taken.
  bool Find(const platform::FileIdentity& identity, std::string& digest) const;

 private:
  struct Record {
    platform::FileIdentity identity;
    char digest[64];
  };
  static bool Less(const platform::FileIdentity& a, const platform::FileIdentity& b);
  void Work();

  std::mutex mutex_;
  std::condition_variable work_;  // the hashing thread waits for a batch
  std::condition_variable room_;  // the copies wait for room in the queue
  std::deque<std::pair<platform::File, platform::FileIdentity>> queue_;  // to be hashed
  bool finishing_ = false;
  bool hasherWaiting_ = false;
  int copiersWaiting_ = 0;  // copying threads that wait for room
  std::vector<Record> records_;  // the hashing thread's own; sorted once finished
  std::thread worker_;
};

// Seals the backup below root: writes the manifest of those of parts (names below root: a
// file or a directory tree) that exist - the parts in carried with their lines of the previous
// manifest, the others hashed now, or taken from digests (when given, and finished) where it
// holds the file as it stands -, flushes it, then removes the marker. 0, or -1 with errno (the
// marker then stays, and the backup counts as unfinished).
int SealBackup(const std::string& root, const std::vector<std::string>& parts,
               const std::vector<std::string>& carried, const BackupDigests* digests = nullptr);

// What the seal of a part of a backup says.
enum class BackupCheck {
  kVerified,      // the part holds exactly what the manifest lists for it (or, without a
                  // manifest, there is no part)
  kUnverifiable,  // the part is there without marker and manifest: made by hand or by an older tool
  kUnfinished,    // the marker is there: the backup was never completed
  kDamaged,       // the part differs from the manifest (or the manifest cannot be read)
};

// Checks the part (a name below root) of the backup below root against its seal. With
// kDamaged, difference is the first path below root that differs from the manifest: a file
// whose size or content differs, an entry whose mode, owner, group or (but for a directory)
// modification time differ from its attributes, one the manifest lists that is missing, or
// one it does not list; the manifest's own name when it cannot be read. Against a manifest
// without attribute lines, files and links are checked for their content only.

BackupCheck CheckBackup(const std::string& root, const std::string& part, std::string& difference);
