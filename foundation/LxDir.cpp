// Directory operations on the platform layer's file-system services.
#include "foundation/LxDir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LxUtil.h"
#include "platform/Errno.h"

namespace {

static_assert(platform::kMaxNameBytes < sizeof LxDirNode::name, "an entry name always fits a node");

using platform::FileError;

// What errno, as the failed call left it, comes to; errno itself stays set for the report.
FileError LastKind() { return platform::ClassifyFileError(errno); }

// Writes one diagnostic line to the current log target, keeping errno (writing the line
// opens and closes the log file).
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
  int saved = errno;
  char text[4 * kDirPathSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogPrintf("%s", text);
  errno = saved;
}

// Builds dir + "/" + name into out (kDirPathSize bytes): true, or false with errno
// ENAMETOOLONG when it does not fit.
bool JoinPath(char* out, const char* dir, const char* name) {
  size_t dirLength = std::strlen(dir);
  size_t nameLength = std::strlen(name);
  if (dirLength + 1 + nameLength >= static_cast<size_t>(kDirPathSize)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, dir, dirLength);
  out[dirLength] = '/';
  std::memcpy(out + dirLength + 1, name, nameLength + 1);
  return true;
}

// True when path fits a path buffer; otherwise false with errno ENAMETOOLONG.
bool FitsPathBuffer(const char* path) {
  if (std::strlen(path) < static_cast<size_t>(kDirPathSize)) return true;
  errno = ENAMETOOLONG;
  return false;
}

// Copies path into out (kDirPathSize bytes) without trailing '/' ("/" itself stays), so that
// a link named with a trailing '/' is not resolved: true, or false with errno ENAMETOOLONG.
bool TreeRoot(char* out, const char* path) {
  if (!FitsPathBuffer(path)) return false;
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  std::memcpy(out, path, length);
  out[length] = '\0';
  return true;
}

// Opens base into out: the caller's directory anew, or the path as it is named. 0 or -1 with errno.
int OpenBase(const LxBase& base, platform::Directory& out) {
  return base.dir != nullptr ? out.OpenBeneath(*base.dir, "") : out.Open(base.path);
}

uint32_t AttributesOf(platform::EntryType type) {
  switch (type) {
    case platform::EntryType::Directory:
      return kDirAttrDirectory;
    case platform::EntryType::File:
      return kDirAttrNormal;
    case platform::EntryType::Symlink:
      return kDirAttrLink;
    case platform::EntryType::Other:
      break;
  }
  return kDirAttrOther;
}

void FreeNodes(LxDirNode* head) {
  while (head != nullptr) {
    LxDirNode* next = head->next;
    delete head;
    head = next;
  }
}

// Splits relative into its directory part (dir, "" when none) and its last name, without
// the separators around them: false when no name is left.
bool SplitLast(const char* relative, std::string& dir, std::string& name) {
  std::string path = relative;
  while (!path.empty() && path.back() == '/') path.pop_back();
  const size_t cut = path.find_last_of('/');
  name = cut == std::string::npos ? path : path.substr(cut + 1);
  dir = cut == std::string::npos ? std::string() : path.substr(0, cut);
  return !name.empty() && name != ".";
}

// DeleteTree of the entry name of the open directory parent; path names it for the diagnostic
// lines and fits the path buffer. The walk goes through the directories' handles, so that
// nothing outside the tree is reached even if a directory in it is swapped for a link
// meanwhile.
Result DeleteTreeIn(const platform::Directory& parent, const char* name, const char* path,
                    DeleteTreeFilter filter, bool tolerant) {
  platform::Directory dir;
  platform::DirListing listing;
  if (dir.OpenBeneath(parent, name) != 0 || listing.Open(dir) != 0) {
    const int raw = platform::LastError();
    const FileError kind = platform::ClassifyFileError(raw);
    if (kind != FileError::Missing && kind != FileError::Link) {
      LogLine("delete dir:FindFirstFile path[%s/*.*] lasterror[%d]\r\n", path, raw);
      return rc::kDirFailed;
    }
    if (platform::RemoveAt(parent, name, false) == 0 || LastKind() == FileError::Missing) return rc::kOk;
    LogLine("delete dir:unilnk path[%s] errno[%d]\r\n", path, errno);
    return rc::kDirFailed;
  }
  char child[kDirPathSize];
  platform::DirEntry entry;
  while (listing.Next(entry)) {
    bool isFile = entry.type != platform::EntryType::Directory;
    if (filter != nullptr && !filter(entry.name, isFile, entry)) continue;
    Result r;
    if (!JoinPath(child, path, entry.name)) {
      r = rc::kDirFailed;
    } else if (isFile) {
      r = platform::RemoveAt(dir, entry.name, false) == 0 ? rc::kOk : rc::kDirFailed;
      if (r != rc::kOk) LogLine("delete dir:unilnk path[%s] errno[%d]\r\n", child, errno);
    } else {
      r = DeleteTreeIn(dir, entry.name, child, nullptr, tolerant);
    }
    const bool passed = tolerant && (LastKind() == FileError::Refused || LastKind() == FileError::Missing);
    if (r != rc::kOk && !passed) return rc::kDirFailed;
  }
  listing.Close();
  dir.Close();
  if (platform::RemoveAt(parent, name, true) == 0 || LastKind() == FileError::Missing) return rc::kOk;
  const FileError kind = LastKind();
  if ((filter != nullptr || tolerant) &&
      (kind == FileError::NotEmpty || kind == FileError::Refused || kind == FileError::Exists)) {
    return rc::kOk;
  }
  LogLine("delete dir:rmdir path[%s] errno[%d]lasterror[%d]\r\n", path, errno, platform::LastError());
  return rc::kDirFailed;
}

// What a destination directory holds under the name of a source node.
enum class AtDestination : uint8_t { Nothing, Directory, NotDirectory };

// A source node with what the destination holds under its name; kept sorted by name.
struct NodeState {
  const LxDirNode* node;
  AtDestination destination;
};

bool NameLess(const NodeState& a, const char* name) { return std::strcmp(a.node->name, name) < 0; }

NodeState* FindNode(std::vector<NodeState>& states, const char* name) {
  auto it = std::lower_bound(states.begin(), states.end(), name, NameLess);
  return it != states.end() && std::strcmp(it->node->name, name) == 0 ? &*it : nullptr;
}

// Reads the whole listing of src into a node list in listing order: 0 with head set, or -1
// (errno ENOMEM when a node cannot be allocated, or the listing's errno).
Result ReadNodes(platform::DirListing& listing, LxDirNode*& head, size_t& count) {
  head = nullptr;
  count = 0;
  LxDirNode** tail = &head;
  platform::DirEntry entry;
  while (listing.Next(entry)) {
    LxDirNode* node = new (std::nothrow) LxDirNode;
    if (node == nullptr) {
      FreeNodes(head);
      head = nullptr;
      errno = ENOMEM;
      return rc::kDirFailed;
    }
    std::memcpy(node->name, entry.name, std::strlen(entry.name) + 1);
    node->attributes = AttributesOf(entry.type);
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
    ++count;
  }
  if (errno != 0) {
    FreeNodes(head);
    head = nullptr;
    return rc::kDirFailed;
  }
  return rc::kOk;
}

// One directory of a copy: the open source directory and its destination, with what is known
// about the destination. A destination directory that did not exist is created only when the
// first file is copied into it, together with the missing directories above it.
struct Level {
  enum class State : uint8_t { Unknown, Missing, Present, Failed };
  char src[kDirPathSize];    // paths for the reports and diagnostic lines
  char dst[kDirPathSize];
  const char* name;          // the name in the parent level; null for a base
  platform::Directory srcDir;
  platform::Directory dstDir;  // open while Present
  State state = State::Unknown;
  bool created = false;
  Level* parent = nullptr;     // null for a base
  const platform::Directory* dstBase = nullptr;  // of a base: the caller's open destination
};

// The base level of level.
const Level& BaseOf(const Level& level) {
  const Level* base = &level;
  while (base->parent != nullptr) base = base->parent;
  return *base;
}

// The destination directory of level, relative to its base's ("" for the base).
const char* DestinationBelowBase(const Level& level) {
  const size_t baseLength = std::strlen(BaseOf(level).dst);
  return level.dst + baseLength + (level.dst[baseLength] == '/' ? 1 : 0);
}

// name below the directory below ("" for the base).
std::string JoinBelow(const char* below, const char* name) {
  return below[0] == '\0' ? std::string(name) : std::string(below) + "/" + name;
}

// The files with several names that one CopyTree call meets: the first name of each is
// copied, and each later name is made a name of that copy. The copy is found again by its
// path below the destination base, resolved beneath it, and used only while it is still the
// file that was written.
class TreeLinks : public platform::HardLinkCopies {
 public:
  // The level whose file name is about to be copied.
  void At(const Level& level, const char* name) {
    level_ = &level;
    name_ = name;
  }

  bool LinkEarlierCopy(const platform::FileIdentity& source, const platform::Directory& dstDir,
                       const char* dstName) override {
    const auto found = copies_.find({source.device, source.file});
    if (found == copies_.end()) return false;
    const Copy& copy = found->second;
    platform::Directory dir;
    platform::FileStatus status;
    return dir.OpenBeneath(BaseOf(*level_).dstDir, copy.dir.c_str(), platform::Directory::Use::kNames) == 0 &&
           platform::GetStatusAt(dir, copy.name.c_str(), status) == 0 && status.identity.device == copy.device &&
           status.identity.file == copy.file && platform::LinkAt(dir, copy.name.c_str(), dstDir, dstName) == 0;
  }

  void Copied(const platform::FileIdentity& source, const platform::FileIdentity& copy) override {
    copies_[{source.device, source.file}] = {DestinationBelowBase(*level_), name_, copy.device, copy.file};
  }

 private:
  struct Copy {
    std::string dir;   // below the destination base
    std::string name;
    uint64_t device;
    uint64_t file;
  };
  const Level* level_ = nullptr;
  const char* name_ = nullptr;
  std::map<std::pair<uint64_t, uint64_t>, Copy> copies_;
};

// Everything one CopyTree call passes down.
struct CopyJob {
  CopyTreeFilter filter;
  bool keepExtra;
  CopyTreeReporter reporter;
  void* context;
  CopiedIntoTree* copied;
  CopyTreeProgress* progress;
  platform::IoBuffer& buffer;  // the copy's own, for all its files
  TreeLinks* links;
  CopyTreeReuse* reuse;
};

// Tells the job's copied of the file written at relative (below the destination base).
class WrittenAt : public platform::CopiedFileSink {
 public:
  WrittenAt(const CopyJob& job, std::string relative) : job_(job), relative_(std::move(relative)) {}
  void Copied(platform::File file, const platform::FileIdentity& identity) override {
    job_.copied->Copied(relative_.c_str(), std::move(file), identity, job_.buffer);
  }

 private:
  const CopyJob& job_;
  std::string relative_;
};

// Tells the job's reporter (or the log) of an entry that was not copied as it stands: true to
// go on, false to stop with errno set to the failure.
bool ReportEntry(const CopyJob& job, const char* src, const char* dst, CopyIssue issue, int error) {
  bool goOn;
  if (job.reporter != nullptr) {
    goOn = job.reporter(job.context, src, dst, issue, error);
  } else {
    if (issue == CopyIssue::kSkipped) LogLine("copy skip[%s] not a file, directory or link\n", src);
    if (issue == CopyIssue::kChanged) LogLine("copy changed[%s] while it was copied, twice\n", src);
    goOn = issue != CopyIssue::kFailed;
  }
  errno = issue == CopyIssue::kSkipped ? EINVAL : issue == CopyIssue::kChanged ? EAGAIN : error;
  return goOn;
}

// Opens the destination directory of level when it exists, through the parent's handle:
// Present or Missing; a file of that name counts as missing (it is replaced by the directory
// when one is made). 0, or kDirFailed (errno ELOOP for a link there).
Result LookAtDestination(Level& level) {
  if (level.state != Level::State::Unknown) return rc::kOk;
  if (level.parent == nullptr) {
    if (OpenBase(level.dstBase != nullptr ? LxBase(level.dst, *level.dstBase) : LxBase(level.dst), level.dstDir) == 0) {
      level.state = Level::State::Present;
    } else if (LastKind() == FileError::Missing && level.dstBase == nullptr) {
      // Only a base named by path is made when it is missing.
      level.state = Level::State::Missing;
    } else {
      return rc::kDirFailed;
    }
    return rc::kOk;
  }
  if (LookAtDestination(*level.parent) != rc::kOk) return rc::kDirFailed;
  if (level.parent->state != Level::State::Present) {
    level.state = Level::State::Missing;
    return rc::kOk;
  }
  if (level.dstDir.OpenBeneath(level.parent->dstDir, level.name) == 0) {
    level.state = Level::State::Present;
    return rc::kOk;
  }
  if (LastKind() != FileError::Missing) return rc::kDirFailed;
  level.state = Level::State::Missing;
  return rc::kOk;
}

// Creates the destination directory of level if it is missing, before the first entry is
// copied into it, as a copy of its source directory; a file in its place is removed first.
// A missing base is made as MakeParentDirs makes directories; it is given path + "/." rather
// than a file's path, whose name may hold a backslash that would pass for a separator.
// 0, or kDirFailed with errno and the "_mkdir" line.
Result EnsureLevel(Level& level) {
  if (LookAtDestination(level) != rc::kOk) return rc::kDirFailed;
  if (level.state == Level::State::Present) return rc::kOk;
  if (level.parent == nullptr) {
    char inside[kDirPathSize];
    if (!JoinPath(inside, level.dst, ".") || MakeParentDirs(inside) != rc::kOk) return rc::kDirFailed;
    if (level.dstDir.Open(level.dst) != 0) return rc::kDirFailed;
    level.state = Level::State::Present;
    return rc::kOk;
  }
  if (EnsureLevel(*level.parent) != rc::kOk) return rc::kDirFailed;
  const platform::Directory& parent = level.parent->dstDir;
  int made = platform::MakeDirectoryAt(parent, level.name);
  if (made != 0 && LastKind() == FileError::Exists) {
    platform::FileStatus status;
    if (platform::GetStatusAt(parent, level.name, status) == 0 && status.type == platform::EntryType::File &&
        platform::RemoveAt(parent, level.name, false) == 0) {
      made = platform::MakeDirectoryAt(parent, level.name);
    }
  }
  // A directory made meanwhile by another process counts as there, as long as it is one.
  if ((made != 0 && LastKind() != FileError::Exists) || level.dstDir.OpenBeneath(parent, level.name) != 0) {
    if (LastKind() != FileError::Missing) LogLine("_mkdir[%s] errno=[%d]\n", level.dst, errno);
    return rc::kDirFailed;
  }
  // A new directory gets its owner, mode and time once its content is written (CopyChildLevel,
  // SetTimesAbove); until then only this process may enter it.
  level.created = made == 0;
  level.state = Level::State::Present;
  return rc::kOk;
}

// Looks at the destination directory of level: marks for each node what it holds under the
// node's name and, unless keepExtra, deletes the entries that no node names (each told to
// reuse, when given). 0, or the failing code.
Result ScanDestination(Level& level, bool keepExtra, CopyTreeReuse* reuse, std::vector<NodeState>& states) {
  if (LookAtDestination(level) != rc::kOk) return rc::kDirFailed;
  if (level.state != Level::State::Present) return rc::kOk;
  platform::DirListing listing;
  if (listing.Open(level.dstDir) != 0) return rc::kDirFailed;
  std::sort(states.begin(), states.end(), [](const NodeState& a, const NodeState& b) {
    return std::strcmp(a.node->name, b.node->name) < 0;
  });
  char child[kDirPathSize];
  platform::DirEntry entry;
  while (listing.Next(entry)) {
    NodeState* state = FindNode(states, entry.name);
    if (state != nullptr) {
      state->destination = entry.type == platform::EntryType::Directory ? AtDestination::Directory
                                                                         : AtDestination::NotDirectory;
      continue;
    }
    if (keepExtra) continue;
    if (!JoinPath(child, level.dst, entry.name)) return rc::kDirFailed;
    if (reuse != nullptr) reuse->Removed();
    Result r = DeleteTreeIn(level.dstDir, entry.name, child, nullptr, false);
    if (r != rc::kOk) return r;
  }
  return rc::kOk;
}

Result CopyLevel(Level& level, const CopyJob& job);

// Copies the file or link name of level's source into its destination (dst names it there),
// replacing whatever is there under that name. A destination directory that cannot be made is
// reported once, and the entries meant for it are not copied. 0, or kDirFailed with errno
// when the copy stops.
Result CopyFileInto(Level& level, const CopyJob& job, const char* name, AtDestination destination,
                    const char* src, const char* dst) {
  if (level.state == Level::State::Failed) return rc::kOk;
  if (EnsureLevel(level) != rc::kOk) {
    level.state = Level::State::Failed;
    return ReportEntry(job, level.src, level.dst, CopyIssue::kFailed, errno) ? rc::kOk : rc::kDirFailed;
  }
  if (destination == AtDestination::Directory) {
    if (job.reuse != nullptr) job.reuse->Removed();
    (void)DeleteTreeIn(level.dstDir, name, dst, nullptr, false);
  }
  if (destination == AtDestination::NotDirectory && job.reuse != nullptr) {
    platform::FileStatus source;
    platform::FileStatus copy;
    const bool keep = platform::GetStatusAt(level.srcDir, name, source) == 0 &&
                      platform::GetStatusAt(level.dstDir, name, copy) == 0 && source.type == platform::EntryType::File &&
                      copy.type == platform::EntryType::File && source.links == 1 && copy.links == 1 &&
                      job.reuse->Keep(JoinBelow(DestinationBelowBase(level), name).c_str(), source, copy);
    if (keep) {
      if (job.progress != nullptr) job.progress->Copied();
      return rc::kOk;
    }
    // A new file, not the earlier one rewritten: another name of it keeps what it holds.
    if (platform::RemoveAt(level.dstDir, name, false) != 0 && LastKind() != FileError::Missing) {
      return ReportEntry(job, src, dst, CopyIssue::kFailed, errno) ? rc::kOk : rc::kDirFailed;
    }
  }
  job.links->At(level, name);
  WrittenAt sink(job, job.copied != nullptr ? JoinBelow(DestinationBelowBase(level), name) : std::string());
  const int copied = platform::CopyFileAt(level.srcDir, name, level.dstDir, name, job.buffer,
                                          job.copied != nullptr ? &sink : nullptr, job.links);
  if (copied >= 0 && job.reuse != nullptr) job.reuse->Written();
  if (copied == 0) {
    if (job.progress != nullptr) job.progress->Copied();
    return rc::kOk;
  }
  const CopyIssue issue = copied > 0 ? CopyIssue::kChanged : CopyIssue::kFailed;
  return ReportEntry(job, src, dst, issue, errno) ? rc::kOk : rc::kDirFailed;
}

// Copies the directory that child stands for (its source open, its destination not yet
// looked at unless known), then gives a destination that exists the source's attributes.
Result CopyChildLevel(Level& child, const CopyJob& job) {
  Result r = CopyLevel(child, job);
  if (child.state != Level::State::Present) return r;
  // A directory this copy made gets its attributes also when the copy stops in it.
  if (r != rc::kOk) {
    if (child.created) {
      const int error = errno;
      (void)platform::CopyDirectoryAttributes(child.srcDir, child.dstDir, true);
      errno = error;
    }
    return r;
  }
  if (platform::CopyDirectoryAttributes(child.srcDir, child.dstDir, true) != 0) {
    if (!ReportEntry(job, child.src, child.dst, CopyIssue::kFailed, errno)) r = rc::kDirFailed;
  } else if (platform::FileStatus status; job.reuse != nullptr && platform::GetStatusAt(child.dstDir, ".", status) == 0) {
    job.reuse->Directory(DestinationBelowBase(child), status);
  }
  return r;
}

// Copies one node of level's source into its destination, given what it holds under its name.
Result CopyNode(Level& level, const CopyJob& job, const LxDirNode& node, AtDestination destination) {
  Level child;
  if (!JoinPath(child.src, level.src, node.name) || !JoinPath(child.dst, level.dst, node.name)) {
    return rc::kDirFailed;
  }
  if (node.attributes == kDirAttrOther) {
    return ReportEntry(job, child.src, child.dst, CopyIssue::kSkipped, 0) ? rc::kOk : rc::kDirFailed;
  }
  if (node.attributes != kDirAttrDirectory) {
    return CopyFileInto(level, job, node.name, destination, child.src, child.dst);
  }
  child.name = node.name;
  child.parent = &level;
  if (child.srcDir.OpenBeneath(level.srcDir, node.name) != 0) {
    return ReportEntry(job, child.src, child.dst, CopyIssue::kFailed, errno) ? rc::kOk : rc::kDirFailed;
  }
  if (destination == AtDestination::NotDirectory) {
    if (job.reuse != nullptr) job.reuse->Removed();
    (void)platform::RemoveAt(level.dstDir, node.name, false);
    child.state = Level::State::Missing;
  } else if (destination == AtDestination::Nothing) {
    child.state = Level::State::Missing;
  }
  return CopyChildLevel(child, job);
}

// Copies the content of level's source directory into its destination.
Result CopyLevel(Level& level, const CopyJob& job) {
  LxDirNode* head = nullptr;
  size_t count = 0;
  {
    platform::DirListing listing;
    if (listing.Open(level.srcDir) != 0 || ReadNodes(listing, head, count) != rc::kOk) return rc::kDirFailed;
  }
  std::vector<NodeState> states;
  Result r = rc::kOk;
  if (level.state != Level::State::Missing) {
    states.reserve(count);
    for (const LxDirNode* node = head; node != nullptr; node = node->next) {
      states.push_back({node, AtDestination::Nothing});
    }
    r = ScanDestination(level, job.keepExtra, job.reuse, states);
  }
  const bool scanned = level.state == Level::State::Present;
  for (const LxDirNode* node = head; r == rc::kOk && node != nullptr; node = node->next) {
    if (job.filter != nullptr && !job.filter(level.src, level.dst, *node)) continue;
    AtDestination destination = scanned ? FindNode(states, node->name)->destination : AtDestination::Nothing;
    r = CopyNode(level, job, *node, destination);
  }
  int saved = errno;
  FreeNodes(head);
  errno = saved;
  return r;
}

// The levels of base and of the directories of relative, as a copy or EnsureDir walks them:
// every source directory is opened beneath the one above without following a link.
class LevelChain {
 public:
  // Opens srcBase and the source directories of the components of dir (a relative path).
  // 0; kDirFailed with errno (ENOENT when a source directory is missing, ELOOP for a link).
  Result Open(const LxBase& srcBase, const LxBase& dstBase, const std::string& dir) {
    levels_.emplace_back(new Level);
    Level& base = *levels_.back();
    if (!TreeRoot(base.src, srcBase.path) || !TreeRoot(base.dst, dstBase.path)) return rc::kDirFailed;
    base.dstBase = dstBase.dir;
    if (OpenBase(srcBase.dir != nullptr ? LxBase(base.src, *srcBase.dir) : LxBase(base.src), base.srcDir) != 0) {
      return rc::kDirFailed;
    }
    size_t start = 0;
    while (start < dir.size()) {
      size_t end = dir.find('/', start);
      if (end == std::string::npos) end = dir.size();
      const std::string name = dir.substr(start, end - start);
      start = end + 1;
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        errno = EXDEV;
        return rc::kDirFailed;
      }
      if (Add(name.c_str()) != rc::kOk) return rc::kDirFailed;
    }
    return rc::kOk;
  }

  // Adds the level of name below the last one, its source opened: 0 or kDirFailed with errno.
  Result Add(const char* name) {
    Level& parent = *levels_.back();
    levels_.emplace_back(new Level);
    Level& level = *levels_.back();
    names_.emplace_back(name);
    level.name = names_.back().c_str();
    level.parent = &parent;
    if (!JoinPath(level.src, parent.src, name) || !JoinPath(level.dst, parent.dst, name)) return rc::kDirFailed;
    return level.srcDir.OpenBeneath(parent.srcDir, name) == 0 ? rc::kOk : rc::kDirFailed;
  }

  Level& Last() { return *levels_.back(); }

  // Gives the directories between the base and the last level (with withLast, the last level
  // too) that exist in the destination the time of their source, now that the copy may have
  // added entries to them; those it created (with ownerAndMode, all) get their owner and mode
  // as well. Called also
  // when the copy failed; errno stays as it was.
  void SetTimesAbove(bool withLast, bool ownerAndMode = false) {
    const int error = errno;
    for (size_t i = 1; i + (withLast ? 0 : 1) < levels_.size(); ++i) {
      Level& level = *levels_[i];
      if (level.state == Level::State::Present) {
        (void)platform::CopyDirectoryAttributes(level.srcDir, level.dstDir, level.created || ownerAndMode);
      }
    }
    errno = error;
  }

 private:
  std::vector<std::unique_ptr<Level>> levels_;
  std::list<std::string> names_;
};

}  // namespace

Result DeleteTree(const LxBase& base, const char* relative, DeleteTreeFilter filter, bool tolerant) {
  if (relative == nullptr || relative[0] == '\0') return rc::kDirNoPath;
  char path[kDirPathSize];
  std::string top;
  std::string dir;
  std::string name;
  const bool plain = base.path == nullptr && base.dir == nullptr;
  if (plain) {
    // A plain path: the directory that holds its last part is the base.
    if (!TreeRoot(path, relative)) return rc::kDirFailed;
    const char* slash = std::strrchr(path, '/');
    top = slash == nullptr ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
  } else {
    top = base.path != nullptr ? base.path : "";
    if (!JoinPath(path, top.c_str(), relative)) return rc::kDirFailed;
    for (size_t length = std::strlen(path); length > 1 && path[length - 1] == '/';) path[--length] = '\0';
  }
  if (!SplitLast(plain ? path : relative, dir, name) || name == "..") return rc::kDirNoPath;
  if (plain) dir.clear();
  platform::Directory baseDir;
  platform::Directory parent;
  if (OpenBase(base.dir != nullptr ? base : LxBase(top.c_str()), baseDir) != 0 ||
      parent.OpenBeneath(baseDir, dir.c_str()) != 0) {
    return LastKind() == FileError::Missing ? rc::kOk : rc::kDirFailed;
  }
  return DeleteTreeIn(parent, name.c_str(), path, filter, tolerant);
}

Result CopyTree(const LxBase& srcBase, const LxBase& dstBase, const char* relative, CopyTreeFilter filter,
                bool keepExtra, CopyTreeReporter reporter, void* context, CopiedIntoTree* copied,
                CopyTreeProgress* progress, CopyTreeReuse* reuse) {
  platform::IoBuffer buffer;
  TreeLinks links;
  const CopyJob job = {filter, keepExtra, reporter, context, copied, progress, buffer, &links, reuse};
  std::string dir;
  std::string name;
  const bool whole = !SplitLast(relative, dir, name);
  LevelChain chain;
  Result r = chain.Open(srcBase, dstBase, whole ? std::string() : dir);
  if (r == rc::kOk && !whole) {
    Level& parent = chain.Last();
    platform::FileStatus status;
    if (platform::GetStatusAt(parent.srcDir, name.c_str(), status) != 0) {
      r = rc::kDirFailed;
    } else if (status.type == platform::EntryType::Directory) {
      r = chain.Add(name.c_str());
    } else {
      // A file or link: copied as one file in place of whatever the destination holds.
      char src[kDirPathSize];
      char dst[kDirPathSize];
      if (!JoinPath(src, parent.src, name.c_str()) || !JoinPath(dst, parent.dst, name.c_str())) {
        return rc::kDirFailed;
      }
      if (status.type == platform::EntryType::Other) {
        return ReportEntry(job, src, dst, CopyIssue::kSkipped, 0) ? rc::kOk : rc::kDirFailed;
      }
      r = LookAtDestination(parent);
      if (r == rc::kOk && parent.state == Level::State::Present) {
        (void)DeleteTreeIn(parent.dstDir, name.c_str(), dst, nullptr, false);
      }
      if (r == rc::kOk) r = CopyFileInto(parent, job, name.c_str(), AtDestination::Nothing, src, dst);
      chain.SetTimesAbove(true, reuse != nullptr);
      return r;
    }
  }
  if (r != rc::kOk) {
    // A source that does not exist removes the destination.
    if (LastKind() != FileError::Missing || whole) return rc::kDirFailed;
    if (reuse != nullptr) reuse->Removed();
    return DeleteTree(dstBase, relative, nullptr, false);
  }
  Level& top = chain.Last();
  r = whole ? CopyLevel(top, job) : CopyChildLevel(top, job);
  chain.SetTimesAbove(false, reuse != nullptr);
  return r;
}

Result CopyOneFile(const char* dst, const char* src) {
  if (!FitsPathBuffer(src) || !FitsPathBuffer(dst)) return rc::kDirFailed;
  if (platform::CopyFile(src, dst) == 0) return rc::kOk;
  if (LastKind() != FileError::Missing) return rc::kDirFailed;
  // A missing source counts as copied; a link is there even when what it names is not.
  platform::FileStatus status;
  if (platform::GetStatus(src, status) != 0) return LastKind() == FileError::Missing ? rc::kOk : rc::kDirFailed;
  if (MakeParentDirs(dst) != rc::kOk) return rc::kDirFailed;
  return platform::CopyFile(src, dst) == 0 ? rc::kOk : rc::kDirFailed;
}

Result RenameReplacing(const char* oldPath, const char* newPath) {
  if (platform::RenamePath(oldPath, newPath) == 0) return rc::kOk;
  const FileError kind = LastKind();
  if (kind != FileError::Exists && kind != FileError::NotEmpty && kind != FileError::Directory) return rc::kDirFailed;
  if (platform::RemoveFile(newPath) != 0) {
    LogLine("rename unlink[%s] errno=[%d]\n", newPath, errno);
    if (newPath[0] == '\0' || std::strcmp(newPath, "/") == 0) return rc::kDirFailed;
    (void)DeleteTree(nullptr, newPath, nullptr, false);
  }
  if (platform::RenamePath(oldPath, newPath) == 0) return rc::kOk;
  LogLine("rename[%s->%s] errno=[%d]\n", oldPath, newPath, errno);
  return rc::kDirFailed;
}

Result MakeParentDirs(const char* path) {
  if (!FitsPathBuffer(path)) return rc::kDirFailed;
  char parent[kDirPathSize];
  DirectoryPart(parent, path);
  if (parent[0] == '\0') return rc::kDirFailed;
  if (platform::MakeDirectory(parent) == 0) return rc::kOk;
  if (LastKind() != FileError::Missing) {
    LogLine("_mkdir[%s] errno=[%d]\n", parent, errno);
    return rc::kDirFailed;
  }
  Result r = MakeParentDirs(parent);
  if (r != rc::kOk) return r;
  return MakeDir(parent);
}

Result MakeDir(const char* path) {
  if (platform::MakeDirectory(path) == 0) return rc::kOk;
  if (LastKind() != FileError::Missing) LogLine("_mkdir[%s] errno=[%d]\n", path, errno);
  return rc::kDirFailed;
}

Result EnsureDir(const LxBase& srcBase, const LxBase& dstBase, const char* relative) {
  LevelChain chain;
  if (chain.Open(srcBase, dstBase, relative) != rc::kOk) return rc::kDirNotCreated;
  const Result r = EnsureLevel(chain.Last());
  chain.SetTimesAbove(true);
  return r == rc::kOk ? rc::kOk : rc::kDirNotCreated;
}

Result MakeDirsBeneath(const platform::Directory& base, const char* relative, platform::Directory& out) {
  if (out.OpenBeneath(base, "") != 0) return rc::kDirNotCreated;
  const std::string path = relative;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    platform::Directory next;
    if (next.OpenBeneath(out, name.c_str()) != 0) {
      // A directory made meanwhile by another process counts as there, as long as it is one;
      // something else of that name is in the way (EEXIST).
      const bool made = LastKind() == FileError::Missing &&
                        (platform::MakeDirectoryAt(out, name.c_str()) == 0 || LastKind() == FileError::Exists);
      const int error = errno;
      if (!made || next.OpenBeneath(out, name.c_str()) != 0) {
        if (made && platform::ClassifyFileError(error) == FileError::Exists && LastKind() == FileError::Missing) {
          errno = EEXIST;
        }
        out.Close();
        return rc::kDirNotCreated;
      }
    }
    out = std::move(next);
  }
  return rc::kOk;
}

bool ExistsBeneath(const platform::Directory& base, const char* relative) {
  std::string dir;
  std::string name;
  if (!SplitLast(relative, dir, name)) return base.IsOpen();
  platform::Directory parent;
  platform::FileStatus status;
  return parent.OpenBeneath(base, dir.c_str(), platform::Directory::Use::kNames) == 0 &&
         platform::GetStatusAt(parent, name.c_str(), status) == 0;
}
