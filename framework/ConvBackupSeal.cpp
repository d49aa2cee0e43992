// The seal of a backup: its marker and its manifest.
#include "framework/ConvBackupSeal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/LxDir.h"
#include "foundation/LxOrderedTasks.h"
#include "foundation/LxSha256.h"
#include "platform/Errno.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

const char kBackupMarkerName[] = "trvnv1backup.writing";
const char kBackupManifestName[] = "trvnv1backup.sha256";
const char kBackupLockName[] = "trvnv1backup.lk";
const char kBackupDigestsName[] = "trvnv1backup.digests";

namespace {

// One file, link or directory of a backup, as the manifest lists it.
struct Entry {
  std::string path;   // below the backup directory
  bool link = false;
  int64_t size = 0;   // of a file
  std::string value;  // the SHA-256 of a file, the target of a link
  platform::FileIdentity identity;  // of a file, as the walk found it
  bool directory = false;
  std::string attributes;  // "<key>=<value>" fields, blank-separated; "" in a manifest of an older build
  uint64_t links = 1;      // names of a file, as the walk found it
  int64_t saved = 0;       // of a file kept from an earlier backup: the start of the run that saved it
  const platform::File* open = nullptr;  // the file itself, when the walk holds it open
  bool walkBelow = true;   // of a directory: false once the visitor took what it holds from elsewhere
};

// ns as the manifest writes a time: seconds.nanoseconds.
std::string TimeText(int64_t ns) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(ns / 1000000000),
                static_cast<long long>(ns % 1000000000));
  return text;
}

// A time as TimeText writes it, in nanoseconds: 0 for "" or anything else.
int64_t ParseTime(const std::string& text) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || text.size() != dot + 10 || dot == 0 ||
      text.find_first_not_of("0123456789.") != std::string::npos || text.find('.', dot + 1) != std::string::npos) {
    return 0;
  }
  return std::strtoll(text.c_str(), nullptr, 10) * 1000000000 + std::strtoll(text.c_str() + dot + 1, nullptr, 10);
}

// The attribute fields of an entry of status: permission bits, owner, group, modification
// time and, for a file, change time (of the saved copy; recorded for later runs, not
// checked, as any change of attributes or names renews it). Readers take the fields by
// name, so that more can be added.
std::string AttributesOf(const platform::FileStatus& status) {
  const auto time = TimeText;
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.mode & 07777));
  std::string text = std::string("mode=") + mode + " uid=" + std::to_string(status.owner) +
                     " gid=" + std::to_string(status.group) + " mtime=" + time(status.modified);
  if (status.type == platform::EntryType::File) text += " ctime=" + time(status.identity.changed);
  return text;
}

// The value of the field key of attributes, or "" when it has none.
std::string FieldOf(const std::string& attributes, const std::string& key) {
  const std::string wanted = key + "=";
  for (size_t at = 0; at < attributes.size();) {
    size_t end = attributes.find(' ', at);
    if (end == std::string::npos) end = attributes.size();
    if (attributes.compare(at, wanted.size(), wanted) == 0) return attributes.substr(at + wanted.size(), end - at - wanted.size());
    at = end + 1;
  }
  return "";
}

// Whether the attributes found agree with those the manifest recorded: the mode, owner, group
// and, but for a directory, modification time, each where it was recorded. A directory's
// modification time follows from its entries, each of which is checked itself (and named).
bool SameAttributes(const std::string& recorded, const std::string& found, bool directory) {
  for (const char* key : {"mode", "uid", "gid", "mtime"}) {
    if (directory && std::strcmp(key, "mtime") == 0) continue;
    const std::string value = FieldOf(recorded, key);
    if (!value.empty() && value != FieldOf(found, key)) return false;
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Whether path a (below the backup) comes before path b in the manifest: names compared byte by
// byte, a directory before what it holds ('/' before any other byte).
bool BeforeInManifest(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const unsigned x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    return x < y;
  }
  return a.size() < b.size();
}


// text with backslash, and the characters of set (of "\n\t"), escaped.
std::string Escape(const std::string& text, const char* set) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n' && std::strchr(set, '\n') != nullptr) {
      out += "\\n";
    } else if (c == '\t' && std::strchr(set, '\t') != nullptr) {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// The manifest lines of entry: its attributes (where known) in a line of their own before the
// line of the entry itself.
void AppendLines(std::string& text, const Entry& entry) {
  const std::string attributes = entry.attributes.empty() ? "" : "# attr " + entry.attributes + "\n";
  if (entry.directory) {
    text += attributes + "# dir\t" + Escape(entry.path, "\n\t") + "\n";
    return;
  }
  if (entry.link) {
    text += attributes + "# link\t" + Escape(entry.path, "\n\t") + "\t" + Escape(entry.value, "\n\t") + "\n";
    return;
  }
  text += "# size " + std::to_string(entry.size) + "\n" + attributes;
  // sha256sum marks a line whose name needs escapes with a leading backslash.
  const bool escaped = entry.path.find_first_of("\\\n") != std::string::npos;
  text += (escaped ? "\\" : "") + entry.value + "  " + (escaped ? Escape(entry.path, "\n") : entry.path) + "\n";
}

bool InPart(const std::string& path, const std::string& part) {
  return path == part || (path.size() > part.size() && path.compare(0, part.size(), part) == 0 && path[part.size()] == '/');
}

// Reads a manifest one entry at a time, so that memory does not grow with the backup.
class ManifestReader {
 public:
  ManifestReader() = default;
  ManifestReader(const ManifestReader&) = delete;
  ManifestReader& operator=(const ManifestReader&) = delete;
  ~ManifestReader() {
    if (file_ != nullptr) fclose(file_);
  }

  // Opens the manifest of backup: 1, 0 when there is none (nor a backup directory), -1 with
  // errno when it cannot be opened.
  int Open(const BackupDir& backup) {
    if (!backup.IsOpen()) return 0;
    file_ = backup.OpenManifest();
    if (file_ == nullptr) return platform::ClassifyFileError(errno) == platform::FileError::Missing ? 0 : -1;
    // Only what the running user wrote seals anything: whoever else may write beside it
    // could write a manifest for a backup of their own.
    if (platform::IsOwnedByRunningUser(file_)) return 1;
    fclose(file_);
    file_ = nullptr;
    notOwn_ = true;
    errno = EACCES;
    return -1;
  }
  // Whether Open refused a manifest of another user.
  bool NotOwn() const { return notOwn_; }
  // The installation recorded for part, from the lines before the first entry: 1 with
  // installation set, 0 when there is none, -1 when the manifest cannot be read.
  int Origin(const std::string& part, std::string& installation) {
    static const char kPrefix[] = "# installation\t";
    while (ReadLine()) {
      if (line_.rfind("# size ", 0) == 0 || line_.rfind("# attr ", 0) == 0 || line_.rfind("# link\t", 0) == 0 ||
          line_.rfind("# dir\t", 0) == 0 || (!line_.empty() && line_[0] != '#')) {
        break;
      }
      if (line_.rfind(kPrefix, 0) != 0) continue;
      const size_t tab = line_.find('\t', sizeof kPrefix - 1);
      if (tab == std::string::npos) return -1;
      if (Unescape(line_.substr(sizeof kPrefix - 1, tab - (sizeof kPrefix - 1))) != part) continue;
      installation = Unescape(line_.substr(tab + 1));
      return 1;
    }
    return ferror(file_) != 0 ? -1 : 0;
  }
    // The next file, link or directory: 1 with entry set, 0 at the end, -1 when a line cannot
  // be read.
  int Next(Entry& entry) {
    begin_ = std::ftell(file_);
    int64_t size = -1;
    std::string attributes;
    while (ReadLine()) {
      const std::string& line = line_;
      if (line.rfind("# size ", 0) == 0) {
        size = std::strtoll(line.c_str() + 7, nullptr, 10);
      } else if (line.rfind("# attr ", 0) == 0) {
        attributes = line.substr(7);
      } else if (line.rfind("# dir\t", 0) == 0) {
        entry = {Unescape(line.substr(6)), false, 0, "", {}, true, attributes};
        return 1;
      } else if (line.rfind("# link\t", 0) == 0) {
        const size_t tab = line.find('\t', 7);
        if (tab == std::string::npos) return -1;
        entry = {Unescape(line.substr(7, tab - 7)), true, 0, Unescape(line.substr(tab + 1)), {}, false, attributes};
        return 1;
      } else if (!line.empty() && line[0] != '#') {
        const bool escaped = line[0] == '\\';
        const size_t hash = escaped ? 1 : 0;
        if (line.size() < hash + 66 || line.compare(hash + 64, 2, "  ") != 0 || size < 0) return -1;
        const std::string name = line.substr(hash + 66);
        entry = {escaped ? Unescape(name) : name, false, size, line.substr(hash, 64), {}, false, attributes};
        return 1;
      }
    }
    return ferror(file_) != 0 ? -1 : 0;
  }
  // Where the lines of the entry that Next returned last begin (or earlier lines that are
  // none's), for Seek.
  long Begin() const { return begin_; }
  // Goes on reading at offset: true, or false with errno.
  bool Seek(long offset) { return std::fseek(file_, offset, SEEK_SET) == 0; }
  // The next entry that lies in part, as Next.
  int NextIn(const std::string& part, Entry& entry) {
    int r;
    while ((r = Next(entry)) == 1 && !InPart(entry.path, part)) {
    }
    return r;
  }

 private:
  // The next line without its line end into line_: false at the end of the file.
  bool ReadLine() {
    line_.clear();
    int c;
    while ((c = platform::ReadByteUnlocked(file_)) != EOF && c != '\n') line_ += static_cast<char>(c);
    return c != EOF || !line_.empty();
  }

  FILE* file_ = nullptr;
  std::string line_;
  long begin_ = 0;
  bool notOwn_ = false;
};

// Walks a part of a backup in manifest order: visit gets each file, link and directory (before
// what it holds) with the directory that holds it; false from it stops the walk.
using Visitor = std::function<bool(Entry& entry, const platform::Directory& dir, const char* name)>;

// Visits what name (below dir, at path) holds: a file, a link, or a tree, each with its
// attributes as they are now. false when the walk stopped: visit said so, or a directory could
// not be read (errno set, failedPath named).
bool Walk(const platform::Directory& dir, const std::string& name, const std::string& path, const Visitor& visit,
          std::string& failedPath) {
  platform::FileStatus status;
  if (platform::GetStatusAt(dir, name.c_str(), status) != 0) {
    if (platform::ClassifyFileError(errno) == platform::FileError::Missing) return true;
    failedPath = path;
    return false;
  }
  Entry entry;
  entry.path = path;
  entry.attributes = AttributesOf(status);
  switch (status.type) {
    case platform::EntryType::File:
      entry.size = status.size;
      entry.identity = status.identity;
      entry.links = status.links;
      return visit(entry, dir, name.c_str());
    case platform::EntryType::Symlink:
      entry.link = true;
      return visit(entry, dir, name.c_str());
    case platform::EntryType::Other:
      return true;
    case platform::EntryType::Directory:
      entry.directory = true;
      if (!visit(entry, dir, name.c_str())) return false;
      if (!entry.walkBelow) return true;
      break;
  }
  platform::Directory sub;
  platform::DirListing listing;
  std::vector<std::string> children;
  if (sub.OpenBeneath(dir, name.c_str()) != 0) {
    if (platform::ClassifyFileError(errno) == platform::FileError::Missing) return true;  // removed since dir was listed
    failedPath = path;
    return false;
  }
  if (listing.Open(sub) != 0) {
    failedPath = path;
    return false;
  }
  platform::DirEntry child;
  while (listing.Next(child)) children.emplace_back(child.name);
  if (errno != 0) {
    failedPath = path;
    return false;
  }
  listing.Close();
  std::sort(children.begin(), children.end());
  for (const std::string& childName : children) {
    if (!Walk(sub, childName, Join(path, childName), visit, failedPath)) return false;
  }
  return true;
}

// Visits the part held as Walk visits a name: the tree from its own directory, the file
// through its handle; nothing when nothing was there.
bool WalkHeld(const BackupPart& part, const std::string& path, const Visitor& visit, std::string& failedPath) {
  if (part.tree.IsOpen()) return Walk(part.tree, ".", path, visit, failedPath);
  if (!part.file.IsOpen()) return true;
  platform::FileStatus status;
  if (platform::GetStatus(part.file, status) != 0) {
    failedPath = path;
    return false;
  }
  Entry entry;
  entry.path = path;
  entry.attributes = AttributesOf(status);
  entry.size = status.size;
  entry.identity = status.identity;
  entry.links = status.links;
  entry.open = &part.file;
  return visit(entry, part.tree, ".");
}

// Hashes what read hands to the sink it is given: read's result, with the SHA-256 in hex and
// the number of bytes hashed.
template <typename Read>
int Hash(const Read& read, std::string& hex, int64_t& size) {
  LxSha256 digest;
  size = 0;
  const int r = read([&](const char* data, size_t n) {
    digest.Update(data, n);
    size += static_cast<int64_t>(n);
    return true;
  });
  hex = digest.HexDigest();
  return r;
}

// The digests of the files with more than one name that one walk has hashed, by identity: the
// other names of such a file are not read again.
using LinkedDigests = std::map<std::pair<uint64_t, uint64_t>, std::pair<platform::FileIdentity, std::string>>;

// Fills in the value of entry: the SHA-256 of a file (from digests where they hold it as the
// walk found it, or from linked for another name of a file hashed before, else read now
// through buffer), the target of a link; a directory has none. 0 or -1 with errno.
int Describe(Entry& entry, const platform::Directory& dir, const char* name, BackupDigests::Cursor* digests,
             LinkedDigests& linked, platform::IoBuffer& buffer) {
  if (entry.directory) return 0;
  if (entry.link) return platform::ReadLinkAt(dir, name, entry.value);
  const std::pair<uint64_t, uint64_t> key = {entry.identity.device, entry.identity.file};
  int r = 0;
  if (digests == nullptr || !digests->Find(entry.path, entry.identity, entry.value, entry.saved)) {
    if (entry.links > 1) {
      const auto found = linked.find(key);
      if (found != linked.end() && found->second.first == entry.identity) {
        entry.value = found->second.second;
        return 0;
      }
    }
    r = Hash([&](const auto& sink) {
      return entry.open != nullptr ? entry.open->ReadAll(buffer, sink) : platform::ReadFileAt(dir, name, buffer, sink);
    }, entry.value, entry.size);
  }
  // The copy tells only the first name of a file with several: the others take its digest.
  if (r == 0 && entry.links > 1) linked[key] = {entry.identity, entry.value};
  return r;
}

// Puts the flushed file fresh (a name below backup) in the place of name so that it survives
// a crash: renamed over it, and the directory flushed. 0 or -1 with errno (fresh is removed
// then).
int PutInPlace(const BackupDir& backup, const std::string& fresh, const std::string& name) {
  const platform::ReplaceOutcome put =
      platform::PutInPlaceAt(backup.Handle(), backup.Name(fresh).c_str(), backup.Name(name).c_str());
  return put == platform::ReplaceOutcome::Replaced ? 0 : -1;
}

// Makes name below backup a file that holds text and survives a crash: a new file beside it,
// flushed and put in place. 0 or -1 with errno.
int WriteDurably(const BackupDir& backup, const std::string& name, const std::string& text) {
  const std::string fresh = name + ".new";
  platform::NewFile file;
  if (file.CreateAt(backup.Handle(), backup.Name(fresh).c_str()) != 0 || file.Write(text.data(), text.size()) != 0 ||
      file.Finish(true) != 0) {
    return -1;
  }
  return PutInPlace(backup, fresh, name);
}

// True when something stands at name below backup (a link included).
bool ExistsIn(const BackupDir& backup, const std::string& name) {
  platform::FileStatus status;
  return backup.IsOpen() && platform::GetStatusAt(backup.Handle(), backup.Name(name).c_str(), status) == 0;
}

// Whether part below backup is a link (which no backup part may be): true with errno ELOOP.
bool PartIsLink(const BackupDir& backup, const std::string& part) {
  platform::FileStatus status;
  if (platform::GetStatusAt(backup.Handle(), backup.Name(part).c_str(), status) != 0 ||
      status.type != platform::EntryType::Symlink) {
    return false;
  }
  errno = ELOOP;
  return true;
}

// The manifest being written: its lines go to a new file beside it a piece at a time, so that
// memory does not grow with the backup.
class ManifestWriter {
 public:
  explicit ManifestWriter(const BackupDir& backup) : backup_(backup) {}
  int Create() { return file_.CreateAt(backup_.Handle(), backup_.Name(Fresh()).c_str()); }
  void Add(const Entry& entry) {
    AppendLines(text_, entry);
    if (text_.size() >= kPiece) Flush();
  }
  void AddText(const std::string& text) { text_ += text; }
  // Writes what is left, flushes the file and puts it in place: 0 or -1 with errno.
  int Finish() {
    if (!Flush() || file_.Finish(true) != 0) return -1;
    return PutInPlace(backup_, Fresh(), kBackupManifestName);
  }

 private:
  static constexpr size_t kPiece = 1 << 20;
  static std::string Fresh() { return std::string(kBackupManifestName) + ".new"; }
  // false once a write failed (errno set by it; later writes are not tried).
  bool Flush() {
    if (failed_ == 0 && file_.Write(text_.data(), text_.size()) != 0) failed_ = errno;
    text_.clear();
    errno = failed_;
    return failed_ == 0;
  }

  const BackupDir& backup_;
  platform::NewFile file_;
  std::string text_;
  int failed_ = 0;
};

// The helper threads that hash the files of a check.
size_t CheckHelpers() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }

// Files a check hashes at most at once (each holds a handle).
constexpr size_t kMostHashing = 128;
// Files that wait before a helper is woken: a wake-up costs about as much as hashing a small file.
constexpr size_t kHashWakeAt = 16;

// A file of a check, hashed on a helper thread: the walk's until it is handed over, the
// helper's while it runs, the walk's again once taken.
struct HashedFile {
  std::string path;
  platform::File file;   // opened for the check, closed once hashed
  const platform::File* held = nullptr;  // else the part's own handle, which the run goes on using
  std::string expected;  // the digest the manifest lists
  bool same = false;     // read whole, with that digest
};

// Buffers lent to the hashing tasks, each to one at a time.
class BufferPool {
 public:
  platform::IoBuffer* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) {
      all_.push_back(std::make_unique<platform::IoBuffer>());
      return all_.back().get();
    }
    platform::IoBuffer* const buffer = free_.back();
    free_.pop_back();
    return buffer;
  }
  void Give(platform::IoBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(buffer);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<platform::IoBuffer>> all_;
  std::vector<platform::IoBuffer*> free_;
};

}  // namespace

namespace {

// Records held before they are written as a piece, counted with what they hold: memory stays
// at about two pieces, and the pieces of a large backup stay few enough to be read side by side.
constexpr size_t kPieceBytes = 4 << 20;

// A record in the file: these numbers, the digest, then the path.
struct RecordHead {
  uint64_t pathSize;
  uint64_t device;
  uint64_t file;
  int64_t size;
  int64_t changed;
  int64_t saved;
};

}  // namespace

BackupDigests::BackupDigests(const BackupDir& backup) : backup_(backup) {}

BackupDigests::~BackupDigests() {
  Finish();
  if (created_) (void)platform::RemoveAt(backup_.Handle(), backup_.Name(kBackupDigestsName).c_str(), false);
}

void BackupDigests::Copied(const char* path, platform::File file, const platform::FileIdentity& identity,
                           platform::IoBuffer& buffer) {
  std::string hex;
  int64_t size = 0;
  // A file that could not be read whole is left to the seal, which reads it again.
  if (Hash([&](const auto& sink) { return file.ReadAll(buffer, sink); }, hex, size) != 0 || size != identity.size) return;
  Record record;
  record.path = path;
  record.identity = identity;
  std::memcpy(record.digest, hex.data(), sizeof record.digest);
  Add(std::move(record));
}

void BackupDigests::Kept(const std::string& path, const platform::FileIdentity& identity, const std::string& digest,
                         int64_t saved) {
  Record record;
  if (digest.size() != sizeof record.digest) return;
  record.path = path;
  record.identity = identity;
  record.saved = saved;
  std::memcpy(record.digest, digest.data(), sizeof record.digest);
  Add(std::move(record));
}

void BackupDigests::Add(Record record) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_) return;
  heldBytes_ += sizeof record + record.path.size();
  held_.push_back(std::move(record));
  if (heldBytes_ < kPieceBytes) return;
  // One piece is written at a time, so that the records held stay at about two pieces.
  spilled_.wait(lock, [this] { return !spilling_; });
  if (heldBytes_ < kPieceBytes) return;
  std::vector<Record> piece;
  piece.swap(held_);
  heldBytes_ = 0;
  spilling_ = true;
  lock.unlock();
  Spill(std::move(piece));
  lock.lock();
  spilling_ = false;
  spilled_.notify_all();
}

void BackupDigests::Finish() {
  std::vector<Record> rest;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    spilled_.wait(lock, [this] { return !spilling_; });
    if (finished_) return;
    finished_ = true;
    rest.swap(held_);
    heldBytes_ = 0;
  }
  if (!rest.empty()) Spill(std::move(rest));
  if (created_ && !failed_ && spill_.Finish(false) != 0) {
    failed_ = true;
    pieces_.clear();
  }
}

void BackupDigests::Spill(std::vector<Record> records) {
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return BeforeInManifest(a.path, b.path); });
  if (failed_) return;
  if (!created_) {
    if (spill_.CreateAt(backup_.Handle(), backup_.Name(kBackupDigestsName).c_str()) != 0) {
      failed_ = true;
      return;
    }
    created_ = true;
  }
  std::string text;
  int64_t length = 0;
  const auto write = [&] {
    length += static_cast<int64_t>(text.size());
    const bool ok = spill_.Write(text.data(), text.size()) == 0;
    text.clear();
    return ok;
  };
  for (const Record& record : records) {
    const RecordHead head = {record.path.size(), record.identity.device, record.identity.file, record.identity.size,
                             record.identity.changed, record.saved};
    text.append(reinterpret_cast<const char*>(&head), sizeof head);
    text.append(record.digest, sizeof record.digest);
    text += record.path;
    if (text.size() >= (1u << 20) && !write()) {
      failed_ = true;
      return;
    }
  }
  if (!write()) {
    failed_ = true;
    return;
  }
  pieces_.emplace_back(written_, length);
  written_ += length;
}

// One piece of the file, read a record at a time.
struct BackupDigests::Cursor::Run {
  FILE* file = nullptr;
  int64_t left = 0;  // bytes of the piece not read
  Record head;       // the record read last
};

BackupDigests::Cursor::Cursor(const BackupDigests& digests) {
  if (!digests.finished_) return;
  // A piece that cannot be read leaves its files to the seal, which reads them again.
  for (const auto& [begin, length] : digests.pieces_) {
    FILE* file = platform::OpenFileForReadingAt(digests.backup_.Handle(), digests.backup_.Name(kBackupDigestsName).c_str());
    if (file == nullptr) continue;
    if (std::fseek(file, static_cast<long>(begin), SEEK_SET) != 0) {
      fclose(file);
      continue;
    }
    runs_.emplace_back();
    runs_.back().file = file;
    runs_.back().left = length;
  }
  for (size_t run = 0; run < runs_.size(); ++run) Advance(run);
}

BackupDigests::Cursor::~Cursor() {
  for (Run& run : runs_) {
    if (run.file != nullptr) fclose(run.file);
  }
}

namespace {

// Orders the runs' heads for a heap whose top is the record first in the manifest.
template <typename Runs>
auto LaterHead(const Runs& runs) {
  return [&runs](size_t a, size_t b) { return BeforeInManifest(runs[b].head.path, runs[a].head.path); };
}

}  // namespace

void BackupDigests::Cursor::Advance(size_t index) {
  Run& run = runs_[index];
  RecordHead head;
  bool read = run.left >= static_cast<int64_t>(sizeof head + sizeof run.head.digest) &&
              std::fread(&head, sizeof head, 1, run.file) == 1 &&
              std::fread(run.head.digest, sizeof run.head.digest, 1, run.file) == 1 &&
              head.pathSize <= static_cast<uint64_t>(run.left) - sizeof head - sizeof run.head.digest;
  if (read) {
    run.head.path.resize(head.pathSize);
    read = head.pathSize == 0 || std::fread(&run.head.path[0], head.pathSize, 1, run.file) == 1;
  }
  if (!read) {
    run.left = 0;
    return;
  }
  run.left -= static_cast<int64_t>(sizeof head + sizeof run.head.digest + head.pathSize);
  run.head.identity = {head.device, head.file, head.size, head.changed};
  run.head.saved = head.saved;
  heads_.push_back(index);
  std::push_heap(heads_.begin(), heads_.end(), LaterHead(runs_));
}

bool BackupDigests::Cursor::Find(const std::string& path, const platform::FileIdentity& identity, std::string& digest,
                                 int64_t& saved) {
  bool found = false;
  while (!heads_.empty()) {
    const Record& head = runs_[heads_.front()].head;
    if (!BeforeInManifest(head.path, path)) {
      if (head.path != path) break;
      // A path copied more than once has a record for each copy: the one that is still there
      // has its identity.
      if (!found && head.identity == identity) {
        digest.assign(head.digest, sizeof head.digest);
        saved = head.saved;
        found = true;
      }
    }
    std::pop_heap(heads_.begin(), heads_.end(), LaterHead(runs_));
    const size_t run = heads_.back();
    heads_.pop_back();
    Advance(run);
  }
  return found;
}

int BackupDir::Open(const std::string& root, bool create) {
  root_ = root;
  const size_t slash = root.find_last_of(platform::kPathSeparators);
  const std::string dir = slash == std::string::npos ? "." : root.substr(0, slash + 1);
  prefix_ = slash == std::string::npos ? root : root.substr(slash + 1);
  // A backup directory that does not exist yet is made for the new backup. Held in place,
  // it keeps the paths that the database tools are given below it.
  if (dir_.Open(dir.c_str()) != 0 &&
      (platform::ClassifyFileError(errno) != platform::FileError::Missing || !create || MakeParentDirs((dir + kBackupMarkerName).c_str()) != rc::kOk ||
       dir_.Open(dir.c_str()) != 0)) {
    return -1;
  }
  if (dir_.HoldInPlace() == 0) return 0;
  dir_.Close();
  return -1;
}

int BackupDir::HoldPart(const std::string& name, const BackupPart*& part) const {
  const auto held = parts_.find(name);
  if (held != parts_.end()) {
    part = &held->second;
    return 0;
  }
  BackupPart opened;
  const std::string below = Name(name);
  if (platform::OpenFileAt(dir_, below.c_str(), opened.file) == 0) {
    // The tools read a dump by its path: nothing else may take its name meanwhile.
    if (opened.file.HoldInPlace() != 0) return -1;
    opened.own = platform::IsOwnedByRunningUser(opened.file);
  } else if (platform::ClassifyFileError(errno) == platform::FileError::Directory && opened.tree.OpenBeneath(dir_, below.c_str()) == 0) {
    opened.own = platform::IsOwnedByRunningUser(opened.tree);
  } else if (platform::ClassifyFileError(errno) != platform::FileError::Missing) {
    return -1;
  }
  part = &parts_.emplace(name, std::move(opened)).first->second;
  return 0;
}

FILE* BackupDir::OpenManifest() const {
  const auto held = parts_.find(kBackupManifestName);
  if (held == parts_.end()) return platform::OpenFileForReadingAt(dir_, Name(kBackupManifestName).c_str());
  if (!held->second.file.IsOpen()) {
    errno = held->second.tree.IsOpen() ? EISDIR : ENOENT;
    return nullptr;
  }
  // Each reader reads the held file from its own start, through a path that leads to it.
  std::string path;
  return platform::ChildPathOf(held->second.file, path) == 0 ? platform::OpenFileForReading(path.c_str()) : nullptr;
}

platform::LockOutcome BackupDir::Lock() {
  return lock_.OpenAt(dir_, Name(kBackupLockName).c_str(), platform::LockMode::Exclusive);
}

int BackupDir::MakePrivateDir(const std::string& name, platform::Directory& out) const {
  const std::string below = Name(name);
  if (DeleteTree(LxBase(root_.c_str(), dir_), below.c_str(), nullptr, false) != rc::kOk ||
      platform::MakeDirectoryAt(dir_, below.c_str()) != 0 || out.OpenBeneath(dir_, below.c_str()) != 0) {
    return -1;
  }
  if (platform::IsPrivateDirectory(out)) return 0;
  out.Close();
  errno = EACCES;
  return -1;
}

int MarkBackupUnfinished(const BackupDir& backup, bool& sealed, int64_t& started) {
  sealed = !ExistsIn(backup, kBackupMarkerName) && ExistsIn(backup, kBackupManifestName);
  started = 0;
  if (WriteDurably(backup, kBackupMarkerName, "arcsave is writing this backup; it is not complete until this file is gone\n") != 0) {
    return -1;
  }
  // The marker's change time comes from the clock that stamps the changes of the store's
  // files, at the same coarse grain: a change after it is never stamped earlier.
  platform::FileStatus status;
  if (platform::GetStatusAt(backup.Handle(), backup.Name(kBackupMarkerName).c_str(), status) == 0) {
    started = status.identity.changed;
  }
  return 0;
}

bool ProvablySaved(const SealedCopy& sealed, const platform::FileStatus& source, const platform::FileStatus& copy) {
  return sealed.saved != 0 && sealed.changed != 0 && source.identity.Known() && copy.identity.Known() &&
         copy.size == sealed.size && copy.modified == sealed.modified && copy.identity.changed == sealed.changed &&
         source.size == sealed.size && source.modified == sealed.modified && source.identity.changed < sealed.saved &&
         source.mode == copy.mode && source.owner == copy.owner && source.group == copy.group;
}

int SealedManifest::Open(const BackupDir& backup, const std::string& part, const std::string& installation) {
  backup_ = &backup;
  index_.clear();
  ManifestReader manifest;
  const int opened = manifest.Open(backup);
  if (opened <= 0) return opened;
  std::string recorded;
  const int origin = manifest.Origin(part, recorded);
  if (origin <= 0) return origin;
  // Copies of another installation's files prove nothing about this one's.
  if (recorded != installation || !manifest.Seek(0)) return 0;
  Entry entry;
  int r;
  size_t directories = 0;
  while ((r = manifest.NextIn(part, entry)) == 1) {
    if (entry.directory && directories++ % kIndexEvery == 0) index_.push_back(manifest.Begin());
  }
  if (r < 0) index_.clear();
  return r < 0 ? -1 : 1;
}

namespace {

// The line of directory dir in manifest, found from index (where the lines of one directory
// in kIndexEvery begin): its offset, kNotListed, or -1 when the manifest cannot be read.
constexpr long kNotListed = -2;
long FindDirectory(const std::vector<long>& index, ManifestReader& manifest, const std::string& dir) {
  if (index.empty()) return kNotListed;
  // The last directory indexed that is not after dir in the manifest, found by its path.
  Entry entry;
  size_t low = 0;
  size_t high = index.size();
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (!manifest.Seek(index[middle]) || manifest.Next(entry) != 1) return -1;
    (BeforeInManifest(dir, entry.path) ? high : low) = middle;
  }
  // From there, passing over the lines of the directories before it.
  if (!manifest.Seek(index[low])) return -1;
  int r;
  while ((r = manifest.Next(entry)) == 1) {
    if (entry.directory && entry.path == dir) return manifest.Begin();
    if (BeforeInManifest(dir, entry.path)) return kNotListed;
  }
  return r < 0 ? -1 : kNotListed;
}

}  // namespace

int SealedManifest::Load(const std::string& dir, std::map<std::string, SealedCopy>& out) const {
  out.clear();
  if (index_.empty()) return 0;
  ManifestReader manifest;
  if (manifest.Open(*backup_) != 1) return -1;
  const long found = FindDirectory(index_, manifest, dir);
  if (found == kNotListed) return 0;
  Entry entry;
  if (found < 0 || !manifest.Seek(found) || manifest.Next(entry) != 1) return -1;
  int r;
  while ((r = manifest.Next(entry)) == 1 && InPart(entry.path, dir)) {
    SealedCopy& record = out[entry.path];
    if (entry.directory || entry.link) {
      record.directory = entry.directory;
      record.link = entry.link;
      if (entry.directory) record.attributes = entry.attributes;
      continue;
    }
    record.size = entry.size;
    record.modified = ParseTime(FieldOf(entry.attributes, "mtime"));
    record.changed = ParseTime(FieldOf(entry.attributes, "ctime"));
    record.saved = ParseTime(FieldOf(entry.attributes, "saved"));
    record.digest = entry.value;
  }
  if (r < 0) out.clear();
  return r < 0 ? -1 : 0;
}

long SealedManifest::Offset(const std::string& dir) const {
  ManifestReader manifest;
  if (index_.empty() || manifest.Open(*backup_) != 1) return -1;
  const long found = FindDirectory(index_, manifest, dir);
  return found < 0 ? -1 : found;
}

bool MatchesRecord(const SealedCopy& record, const platform::FileStatus& status) {
  return record.directory && status.type == platform::EntryType::Directory && AttributesOf(status) == record.attributes;
}

int SealBackup(const BackupDir& backup, const std::vector<std::string>& parts, const std::vector<std::string>& carried,
               const std::vector<BackupOrigin>& origins, const BackupDigests* digests, int64_t started,
               const SealedTrees* unchanged) {
  ManifestWriter manifest(backup);
  if (manifest.Create() != 0) return -1;
  platform::IoBuffer buffer;
  manifest.AddText("# The backup as arcsave wrote it: check it with `sha256sum -c " + std::string(kBackupManifestName) +
                   "` in this directory.\n");
  if (started != 0) manifest.AddText("# started " + TimeText(started) + "\n");
  for (const std::string& part : parts) {
    std::string installation;
    bool known = false;
    if (std::find(carried.begin(), carried.end(), part) != carried.end()) {
      ManifestReader previous;
      known = previous.Open(backup) == 1 && previous.Origin(part, installation) == 1;
    } else {
      for (const BackupOrigin& origin : origins) {
        if (origin.part != part) continue;
        installation = origin.installation;
        known = true;
      }
    }
    if (known && ExistsIn(backup, part)) {
      manifest.AddText("# installation\t" + Escape(part, "\n\t") + "\t" + Escape(installation, "\n\t") + "\n");
    }
  }
  for (const std::string& part : parts) {
    if (std::find(carried.begin(), carried.end(), part) != carried.end()) {
      // What an earlier run sealed of a part that this run left alone is sealed again as it
      // was; an unreadable earlier manifest leaves the part unlisted, so it fails its check.
      ManifestReader previous;
      Entry entry;
      if (previous.Open(backup) == 1) {
        while (previous.NextIn(part, entry) == 1) manifest.Add(entry);
      }
      continue;
    }
    // A part is a file or a tree of the backup's own: what a link points at is no backup.
    if (PartIsLink(backup, part)) return -1;
    std::string failedPath;
    int error = 0;
    LinkedDigests linked;
    ManifestReader previous;  // the last sealed manifest, for the lines of unchanged trees
    bool previousOpen = false;
    std::unique_ptr<BackupDigests::Cursor> cursor;
    if (digests != nullptr) cursor = std::make_unique<BackupDigests::Cursor>(*digests);
    const bool walked = Walk(backup.Handle(), backup.Name(part), part, [&](Entry& entry, const platform::Directory& holder, const char* name) {
      if (Describe(entry, holder, name, cursor.get(), linked, buffer) != 0) {
        error = errno;
        return false;
      }
      // A file this run wrote was saved by it; one it kept, by the run that wrote it.
      if (started != 0 && !entry.directory && !entry.link) {
        entry.attributes += " saved=" + TimeText(entry.saved != 0 ? entry.saved : started);
      }
      manifest.Add(entry);
      if (entry.directory && unchanged != nullptr && unchanged->holds && unchanged->holds(entry.path)) {
        // What the tree holds, as the last manifest lists it, follows its own line.
        Entry below;
        const long offset = unchanged->manifest->Offset(entry.path);
        if (!previousOpen) previousOpen = previous.Open(backup) == 1;
        if (offset < 0 || !previousOpen || !previous.Seek(offset) || previous.Next(below) != 1 || below.path != entry.path) {
          error = errno != 0 ? errno : EIO;
          return false;
        }
        int r;
        while ((r = previous.Next(below)) == 1 && InPart(below.path, entry.path)) manifest.Add(below);
        if (r < 0) {
          error = errno != 0 ? errno : EIO;
          return false;
        }
        entry.walkBelow = false;
      }
      return true;
    }, failedPath);
    if (!walked) {
      if (error != 0) errno = error;
      return -1;
    }
  }
  if (manifest.Finish() != 0) return -1;
  if (platform::RemoveAt(backup.Handle(), backup.Name(kBackupMarkerName).c_str(), false) != 0 &&
      platform::ClassifyFileError(errno) != platform::FileError::Missing) {
    return -1;
  }
  return platform::SyncDirectory(backup.Handle());
}

int ReadBackupOrigin(const BackupDir& backup, const std::string& part, std::string& installation) {
  ManifestReader manifest;
  const int opened = manifest.Open(backup);
  if (opened <= 0) return opened;
  return manifest.Origin(part, installation);
}

BackupCheck CheckBackup(const BackupDir& backup, const std::string& part, std::string& difference) {
  difference.clear();
  if (ExistsIn(backup, kBackupMarkerName)) return BackupCheck::kUnfinished;
  // Every check and reader of the run reads the manifest that the first check held: no other
  // one can be put at its name between the checks of two parts, or a check and the origin.
  const BackupPart* sealed = nullptr;
  if (backup.IsOpen() && backup.HoldPart(kBackupManifestName, sealed) != 0) {
    difference = kBackupManifestName;
    return BackupCheck::kDamaged;
  }
  ManifestReader manifest;
  const int opened = manifest.Open(backup);
  if (opened < 0) {
    difference = kBackupManifestName;
    return manifest.NotOwn() ? BackupCheck::kNotOwn : BackupCheck::kDamaged;
  }
  // The part is checked through the handle that the run then uses: what is put at its name
  // after the check is never used. A link there leads out of the backup, whatever the
  // manifest says; a part of another user's is none that this run's user saved.
  const BackupPart* held = nullptr;
  if (backup.IsOpen() && backup.HoldPart(part, held) != 0) {
    difference = part;
    return BackupCheck::kDamaged;
  }
  const bool present = held != nullptr && held->Present();
  if (present && !held->own) {
    difference = part;
    return BackupCheck::kNotOwn;
  }
  // Without a manifest there is nothing to hold a part against: one that is not there either
  // leaves nothing to verify.
  if (opened == 0) return present ? BackupCheck::kUnverifiable : BackupCheck::kVerified;
  // The walk meets the entries in the order the manifest lists them: the first one that is
  // not the next of the manifest, or that differs from it, is the difference.
  Entry expected;
  int listed = manifest.NextIn(part, expected);
  // A manifest of an older build lists no directories: then only files and links are held
  // against it. Otherwise the part's own directory comes first.
  const bool directoriesListed = listed == 1 && expected.directory;
  // The files are hashed on helper threads while the walk goes on, and their results taken
  // in the walk's order: a difference the walk finds counts only once every file before it
  // has been found the same.
  std::deque<HashedFile> hashed;
  BufferPool buffers;
  LxOrderedTasks hashes(CheckHelpers(), kHashWakeAt);
  // Takes the oldest file hashed: false when it differs (named in difference).
  const auto takeOldest = [&] {
    (void)hashes.TakeOldest();
    const bool same = hashed.front().same;
    if (!same) difference = hashed.front().path;
    hashed.pop_front();
    return same;
  };
  // Takes every file still hashed: false when one differs (the first, named in difference).
  const auto settle = [&] {
    while (!hashed.empty()) {
      if (!takeOldest()) {
        hashes.Drop();
        hashed.clear();
        return false;
      }
    }
    return true;
  };
  // A difference the walk found at path: named unless a file before it differs.
  const auto differs = [&](const std::string& path) {
    if (settle()) difference = path;
    return false;
  };
  std::string failedPath;
  const bool walked = WalkHeld(*held, part, [&](Entry& found, const platform::Directory& holder, const char* name) {
    if (found.directory && !directoriesListed) return true;
    if (listed != 1 || expected.path != found.path) {
      // An entry the manifest lists further on means that the one it expected here is missing.
      Entry later;
      int r = listed;
      while (r == 1 && (r = manifest.NextIn(part, later)) == 1 && later.path != found.path) {
      }
      return differs(r == 1 ? expected.path : r < 0 ? kBackupManifestName : found.path);
    }
    if (expected.link != found.link || expected.directory != found.directory ||
        (!found.link && expected.size != found.size) || !SameAttributes(expected.attributes, found.attributes, found.directory) ||
        (found.link && (platform::ReadLinkAt(holder, name, found.value) != 0 || found.value != expected.value))) {
      return differs(found.path);
    }
    if (!found.link && !found.directory) {
      platform::File file;
      if (found.open == nullptr && platform::OpenFileAt(holder, name, file) != 0) return differs(found.path);
      hashed.push_back({found.path, std::move(file), found.open, expected.value});
      HashedFile* const one = &hashed.back();
      hashes.Add([one, &buffers] {
        platform::IoBuffer* const buffer = buffers.Take();
        std::string hex;
        int64_t size = 0;
        const platform::File& read = one->held != nullptr ? *one->held : one->file;
        one->same = Hash([&](const auto& sink) { return read.ReadAll(*buffer, sink); }, hex, size) == 0 &&
                    hex == one->expected;
        one->file.Close();
        buffers.Give(buffer);
        return rc::kOk;
      });
      // Each file waiting holds a handle: the walk waits rather than run out of them.
      bool same = true;
      while (same && !hashed.empty() && (hashed.size() >= kMostHashing || hashes.OldestDone())) same = takeOldest();
      if (!same) {
        hashes.Drop();
        hashed.clear();
        return false;
      }
    }
    listed = manifest.NextIn(part, expected);
    return true;
  }, failedPath);
  if (!walked) {
    if (difference.empty()) (void)differs(failedPath);
    return BackupCheck::kDamaged;
  }
  if (!settle()) return BackupCheck::kDamaged;
  // An entry the walk did not meet is missing; an unreadable rest is a damaged manifest.
  if (listed != 0) {
    difference = listed < 0 ? kBackupManifestName : expected.path;
    return BackupCheck::kDamaged;
  }
  return BackupCheck::kVerified;
}
