// The seal of a backup below the backup directory: while arcsave writes the backup, a marker
// says so; once everything is written and flushed, a manifest lists what the backup holds and
// the marker goes. arcload checks the seal before it uses the backup. A lock file beside them
// keeps a second run from the backup while one uses it.
//
// The manifest "trvnv1backup.sha256" can be checked with `sha256sum -c trvnv1backup.sha256` in
// the backup directory: one "<SHA-256>  <path>" line per file (a path holding a backslash or
// a line feed written as sha256sum writes it), each after a "# size <bytes>" line, a
// "# link<TAB><path><TAB><target>" line per symbolic link and a "# dir<TAB><path>" line per
// directory (backslash, tab and line feed escaped), which sha256sum passes over. Before the
// line of each file, link and directory, a "# attr <fields>" line gives its attributes as
// blank-separated "<key>=<value>" fields: "mode=" the permission bits in octal, "uid=", "gid=",
// "mtime=" seconds.nanoseconds and, for a file, "ctime=" (of the saved copy) and "saved=" (the
// start of the run that saved the copy: a later run may keep it, see ProvablySaved); readers
// take the fields they know by name and pass over the others. Paths are relative to the backup
// directory, in the order of a walk that visits a directory before its names, sorted. Before
// them, a "# installation<TAB><part><TAB><installation>" line (escaped as a link's) per part
// names the installation that the part was taken from, and a "# started <seconds.nanoseconds>"
// line the start of the run that sealed it. A manifest of an older build has no attribute,
// directory, installation and start lines, nor "saved=" fields.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LxDir.h"
#include "platform/FileSystem.h"
#include "platform/LockFile.h"

// The marker, the manifest and the lock file, below the backup directory.
extern const char kBackupMarkerName[];
extern const char kBackupManifestName[];
extern const char kBackupLockName[];  // "trvnv1backup.lk"
extern const char kBackupDigestsName[];  // "trvnv1backup.digests"

// A part of a backup (a name below the backup directory) as a run holds it: opened once,
// before its check, without following a link, so that the check and the use after it reach
// the same directory or file, whatever is put at its name meanwhile.
struct BackupPart {
  platform::Directory tree;  // the part, when it is a directory
  platform::File file;       // the part, when it is a regular file (held in place for the tools)
  bool own = false;          // it belongs to the running user
  bool Present() const { return tree.IsOpen() || file.IsOpen(); }
};

// The backup directory of a run, opened once: every name of the backup is reached through its
// handle without following a link, so that whoever may change the directory cannot lead the
// run elsewhere by putting a link in place of a name while it runs. The directory itself
// comes from the updater and is opened as it is named, links followed.
class BackupDir {
 public:
  // Opens the directory of root (the backup directory, "" or ending in '/' or '\': where a
  // backslash separates no path parts (POSIX) a root ending in one names no directory, its
  // names lie beside it, "bk\" putting "bk\trvnv1image_backup" in the directory that holds
  // it), made first with create when it is missing, and holds it in place for the run. 0, or
  // -1 with errno (ENOENT when it is missing).
  [[nodiscard]] int Open(const std::string& root, bool create);
  bool IsOpen() const { return dir_.IsOpen(); }
  // The open directory that holds the backup's names.
  const platform::Directory& Handle() const { return dir_; }
  // The name below Handle of the backup's name (a part, the marker, ...).
  std::string Name(const std::string& name) const { return prefix_ + name; }
  // root + name, as lines show it.
  std::string Path(const std::string& name) const { return root_ + name; }
  const std::string& Root() const { return root_; }
  // Takes the exclusive lock of the backup (kBackupLockName) without waiting, held until the
  // object goes; Busy while another run holds it.
  [[nodiscard]] platform::LockOutcome Lock();
  // Makes name below the backup anew as a directory of the running user's own that no other
  // user may enter (what was there goes first, a link as a link) and opens it into out. 0, or
  // -1 with errno (EACCES when what was opened is not that directory: another user put one in
  // its place).
  [[nodiscard]] int MakePrivateDir(const std::string& name, platform::Directory& out) const;
  // The part name below the backup, opened on the first call and held until the object goes;
  // later calls give the same, whatever stands at the name by then. 0 with part set (nothing
  // open when nothing was there), or -1 with errno (ELOOP for a link, EINVAL for what is
  // neither a directory nor a regular file). One thread at a time.
  [[nodiscard]] int HoldPart(const std::string& name, const BackupPart*& part) const;
  // Opens the manifest for buffered reading: once it is held (HoldPart, as CheckBackup holds
  // it), the file held, whatever stands at its name by then; else the one at its name. The
  // stream, or null with errno (ENOENT when there is none).
  [[nodiscard]] FILE* OpenManifest() const;

 private:
  std::string root_;
  std::string prefix_;
  platform::Directory dir_;
  platform::LockFile lock_;
  mutable std::map<std::string, BackupPart> parts_;  // held by HoldPart
};

// Marks the backup as being written, before anything of it changes: the marker is written and
// flushed to disk. sealed tells whether the backup was sealed until then (a manifest and no
// marker), so that SealBackup may take over the lines of the parts this run leaves alone;
// started is the start of the run (the marker's change time; 0 where the system tells none):
// any later change of a file is stamped with a later change time. 0, or -1 with errno.
[[nodiscard]] int MarkBackupUnfinished(const BackupDir& backup, bool& sealed, int64_t& started);

// A saved file as the last sealed manifest lists it: times in nanoseconds, 0 where not recorded.
struct SealedCopy {
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;  // the saved copy's change time
  int64_t saved = 0;    // the start of the run that saved it
  std::string digest;
  bool directory = false;  // a directory's record (no times but its modification time), or
  bool link = false;       // a link's
  std::string attributes;  // of a directory: its "<key>=<value>" fields as recorded
};

// Whether the directory of that status has the attributes its record (a directory's) gives.
[[nodiscard]] bool MatchesRecord(const SealedCopy& record, const platform::FileStatus& status);

// Whether copy (the saved copy, status as it stands) is provably still a copy of source (the
// store's file of that name) as sealed lists it, so that neither need be read: the copy's
// size, modification time and change time are those the seal recorded (a copy rewritten in
// place, even with its old times put back, has a new change time), the source has the same
// size and modification time, the same mode, owner and group as the copy, and its change
// time is older than the start of the run that saved the copy (no write since, not even one
// that put the old modification time back). Never where the system gives no change times.
[[nodiscard]] bool ProvablySaved(const SealedCopy& sealed, const platform::FileStatus& source, const platform::FileStatus& copy);

// The last sealed manifest of a backup, as the copies that build a new part on the earlier
// one read it: the files it lists below a directory of the part. The manifest is the last
// sealed one also while the marker is there (a killed run's): only the seal replaces it, and
// a copy that a later run changed no longer has the change time it records.
class SealedManifest {
 public:
  // Indexes the directories of part (a name below backup) that the manifest lists, when it
  // records that installation for it: 1; 0 when nothing of it may be used (no manifest,
  // another or no installation recorded); -1 with errno when it cannot be read.
  [[nodiscard]] int Open(const BackupDir& backup, const std::string& part, const std::string& installation);
  // The files, links and directories the manifest lists at and below dir (a path below the
  // backup), by path below the backup, into out: 0 (none when it lists no such directory), -1
  // with errno (out empty). Several threads may load at once.
  [[nodiscard]] int Load(const std::string& dir, std::map<std::string, SealedCopy>& out) const;
  // Where the lines of the directory dir begin in the manifest, or -1 when it lists none.
  [[nodiscard]] long Offset(const std::string& dir) const;

 private:
  // One directory in so many of the part is indexed, so that memory stays small: a load
  // finds the nearest by their paths and reads on from there.
  static constexpr size_t kIndexEvery = 16;
  const BackupDir* backup_ = nullptr;
  std::vector<long> index_;  // where the lines of every kIndexEvery-th directory begin, in manifest order
};

// The SHA-256 digests of the files that a copy writes into a backup, each taken on the copying
// thread right after the copy (the written file is read back while its pages are still in
// memory), so that the seal need not read the backup again. A digest is kept with the path and
// the identity the file had when it was read: one that has changed since is not found. So that
// memory does not grow with the backup, the records go in sorted pieces to a file beside the
// marker ("trvnv1backup.digests", removed when the object goes), which the seal reads back in
// manifest order; a record that cannot be written there is left to the seal, which reads the
// file again.
class BackupDigests : public CopiedIntoTree {
 public:
  explicit BackupDigests(const BackupDir& backup);
  ~BackupDigests() override;
  BackupDigests(const BackupDigests&) = delete;
  BackupDigests& operator=(const BackupDigests&) = delete;

  // Hashes file, just copied to path (below the backup), here; several threads may tell files
  // at once.
  void Copied(const char* path, platform::File file, const platform::FileIdentity& identity,
              platform::IoBuffer& buffer) override;
  // Takes the digest of a copy at path kept from an earlier backup (of that identity now),
  // saved by the run that started at saved; several threads may tell at once.
  void Kept(const std::string& path, const platform::FileIdentity& identity, const std::string& digest, int64_t saved);
  // Writes what is left of the records; nothing may be told afterwards.
  void Finish();

  // The records of a finished BackupDigests, read in manifest order.
  class Cursor {
   public:
    explicit Cursor(const BackupDigests& digests);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    // The digest of the file at path (below the backup) of that identity into digest, with the
    // start of the run that saved it (0 for a file copied by this run) into saved: false when
    // none was taken. Asked in manifest order: the records of the paths before it are passed.
    [[nodiscard]] bool Find(const std::string& path, const platform::FileIdentity& identity, std::string& digest, int64_t& saved);

   private:
    struct Run;
    void Advance(size_t run);
    std::vector<Run> runs_;
    std::vector<size_t> heads_;  // of runs_ not at their ends, a heap with the first path on top
  };

 private:
  struct Record {
    std::string path;
    platform::FileIdentity identity;
    int64_t saved = 0;
    char digest[64];
  };
  // Adds record, and writes the records held once they are a piece.
  void Add(Record record);
  // Writes records, sorted, as a piece of the file.
  void Spill(std::vector<Record> records);

  const BackupDir& backup_;
  std::mutex mutex_;  // guards held_, heldBytes_, spilling_ and finished_
  std::condition_variable spilled_;  // a piece has been written
  std::vector<Record> held_;
  size_t heldBytes_ = 0;
  bool spilling_ = false;  // one thread writes a piece, and only it touches the file and what follows
  platform::NewFile spill_;
  bool created_ = false;
  bool failed_ = false;  // the file could not be written: the records from then on are dropped
  bool finished_ = false;
  int64_t written_ = 0;
  std::vector<std::pair<int64_t, int64_t>> pieces_;  // where each piece of the file begins, and its length
};

// The installation that a part of a backup was taken from, as the manifest records it: the
// part's name and a text that names the installation.
struct BackupOrigin {
  std::string part;
  std::string installation;
};

// Trees of a part that stand as the last sealed manifest lists them: below each, every file is
// a copy it proves kept, every directory has the attributes it records, and nothing else is
// there, so that the seal takes their lines from it rather than walk them again.
struct SealedTrees {
  const SealedManifest* manifest = nullptr;
  std::function<bool(const std::string& path)> holds;  // whether path (below the backup) is one
};

// Seals the backup: writes the manifest of those of parts (names below the backup: a file or
// a directory tree) that exist - the parts in carried with their lines of the previous
// manifest, the others hashed now, or taken from digests (when given, and finished) where it
// holds the file as it stands -, with the installation of each part that origins names (a
// carried part keeps the one recorded before) and, when started is given, the run's start
// (every file's "saved=" that of this run unless digests kept it from an earlier one),
// flushes it, then removes the marker. The lines below a tree of unchanged are those of its
// manifest. A part
// that is a link is refused (ELOOP). 0, or -1 with errno (the marker then stays, and the
// backup counts as unfinished).
[[nodiscard]] int SealBackup(const BackupDir& backup, const std::vector<std::string>& parts,
                             const std::vector<std::string>& carried, const std::vector<BackupOrigin>& origins,
                             const BackupDigests* digests = nullptr, int64_t started = 0,
                             const SealedTrees* unchanged = nullptr);

// The installation that the manifest records for part into installation: 1; 0 when the
// manifest (or the backup) is there but records none, as one written by an older build; -1
// with errno when the manifest cannot be read.
[[nodiscard]] int ReadBackupOrigin(const BackupDir& backup, const std::string& part, std::string& installation);

// What the seal of a part of a backup says.
enum class BackupCheck {
  kVerified,      // the part holds exactly what the manifest lists for it (or, without a
                  // manifest, there is no part)
  kUnverifiable,  // the part is there without marker and manifest: made by hand or by an older tool
  kUnfinished,    // the marker is there: the backup was never completed
  kDamaged,       // the part differs from the manifest (or the manifest cannot be read)
  kNotOwn,        // the manifest, or the part itself, belongs to another user than the running one
};

// Checks the part (a name below the backup) of the backup against its seal, through the
// part that backup holds (HoldPart), which the run then uses, and against the manifest that
// the first check held (every later reader of the backup reads that one); a backup directory
// that is not open holds nothing. Only the running user's own manifest and part count: with
// kNotOwn, difference is the one that is another's. With kDamaged, difference is the first path below
// the backup that differs from the manifest: a file whose size or content differs, an entry
// whose mode, owner, group or (but for a directory) modification time differ from its
// attributes, one the manifest lists that is missing, or one it does not list, the part itself
// when it is a link; the manifest's own name when it cannot be read. Against a manifest
// without attribute lines, files and links are checked for their content only.
[[nodiscard]] BackupCheck CheckBackup(const BackupDir& backup, const std::string& part, std::string& difference);
