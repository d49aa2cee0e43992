// Directory operations on the platform layer's file-system services.
#include "foundation/LxDir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/LxUtil.h"
#include "platform/Errno.h"

namespace {

static_assert(NAME_MAX < sizeof LxDirNode::name, "an entry name always fits a node");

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

// DeleteTree of path, which fits the path buffer. Below the top, parent is the open listing
// of the directory above and name the entry there: the walk goes through the listings'
// handles, so that nothing outside the tree is reached even if a directory in it is swapped
// for a link meanwhile; path serves the diagnostic lines.
Result DeleteTreeIn(platform::DirListing* parent, const char* name, const char* path,
                    DeleteTreeFilter filter, bool tolerant) {
  platform::DirListing listing;
  if ((parent != nullptr ? listing.OpenAt(*parent, name) : listing.Open(path)) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      LogLine("delete dir:FindFirstFile path[%s/*.*] lasterror[%d]\r\n", path, platform::LastError());
      return rc::kDirFailed;
    }
    if ((parent != nullptr ? parent->RemoveEntry(name, false) : platform::RemoveFile(path)) == 0 ||
        errno == ENOENT) {
      return rc::kOk;
    }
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
      r = listing.RemoveEntry(entry.name, false) == 0 ? rc::kOk : rc::kDirFailed;
      if (r != rc::kOk) LogLine("delete dir:unilnk path[%s] errno[%d]\r\n", child, errno);
    } else {
      r = DeleteTreeIn(&listing, entry.name, child, nullptr, tolerant);
    }
    if (r != rc::kOk && !(tolerant && (errno == EACCES || errno == ENOENT))) return rc::kDirFailed;
  }
  listing.Close();
  if ((parent != nullptr ? parent->RemoveEntry(name, true) : platform::RemoveDirectory(path)) == 0 ||
      errno == ENOENT) {
    return rc::kOk;
  }
  if ((filter != nullptr || tolerant) && (errno == ENOTEMPTY || errno == EACCES || errno == EEXIST)) {
    return rc::kOk;
  }
  LogLine("delete dir:rmdir path[%s] errno[%d]lasterror[%d]\r\n", path, errno,
          platform::LastError());
  return rc::kDirFailed;
}

// DeleteTree of a path that fits the path buffer.
Result DeleteTreeAt(const char* path, DeleteTreeFilter filter, bool tolerant) {
  return DeleteTreeIn(nullptr, nullptr, path, filter, tolerant);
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

// One destination directory of a CopyTree, with what is known about it. A directory that did
// not exist is created only when the first file is copied into it, together with the missing
// directories above it.
struct DestinationLevel {
  enum class State : uint8_t { Unknown, Missing, Present };
  const char* path;
  State state;
  DestinationLevel* parent;  // null at the top of the copy
};

// Creates the directory of level if it is missing, before the first file is copied into it.
// At the top the missing directories are made as MakeParentDirs makes them (above the top
// nothing is known); it is given path + "/." rather than the file's path, whose name may hold
// a backslash that would pass for a separator. 0, or -1 with errno and the "_mkdir" line.
Result EnsureLevel(DestinationLevel& level) {
  if (level.state == DestinationLevel::State::Present) return rc::kOk;
  if (level.parent == nullptr) {
    char inside[kDirPathSize];
    if (!JoinPath(inside, level.path, ".") || MakeParentDirs(inside) != rc::kOk) return rc::kDirFailed;
  } else {
    if (EnsureLevel(*level.parent) != rc::kOk) return rc::kDirFailed;
    // Something made meanwhile counts as there; the copy into it tells whether it serves.
    if (platform::MakeDirectory(level.path) != 0 && errno != EEXIST) {
      if (errno != ENOENT) LogLine("_mkdir[%s] errno=[%d]\n", level.path, errno);
      return rc::kDirFailed;
    }
  }
  level.state = DestinationLevel::State::Present;
  return rc::kOk;
}

// Looks at the destination directory of level: marks for each node what it holds under the
// node's name and, unless keepExtra, deletes the entries that no node names. Sets the level's
// state. 0, or the failing code.
Result ScanDestination(DestinationLevel& level, bool keepExtra, std::vector<NodeState>& states) {
  platform::DirListing listing;
  if (listing.Open(level.path) != 0) {
    level.state = DestinationLevel::State::Missing;
    return errno == ENOENT || errno == ENOTDIR ? rc::kOk : rc::kDirFailed;
  }
  level.state = DestinationLevel::State::Present;
  std::sort(states.begin(), states.end(), [](const NodeState& a, const NodeState& b) {
    return std::strcmp(a.node->name, b.node->name) < 0;
  });
  char child[kDirPathSize];
  platform::DirEntry entry;
  while (listing.Next(entry)) {
    NodeState* state = FindNode(states, entry.name);
    if (state != nullptr) {
      state->destination = entry.type == platform::EntryType::Directory
                               ? AtDestination::Directory
                               : AtDestination::NotDirectory;
      continue;
    }
    if (keepExtra) continue;
    if (!JoinPath(child, level.path, entry.name)) return rc::kDirFailed;
    Result r = DeleteTreeAt(child, nullptr, false);
    if (r != rc::kOk) return r;
  }
  return rc::kOk;
}

Result CopyTreeLevel(const char* src, DestinationLevel& level, CopyTreeFilter filter, bool keepExtra);

// Copies one node of src into the destination level, given what it holds under its name.
// A file there is replaced by the copy itself (in place, never written through a link).
Result CopyNode(const char* src, DestinationLevel& level, CopyTreeFilter filter, bool keepExtra,
                const LxDirNode& node, AtDestination destination) {
  char s[kDirPathSize];
  char d[kDirPathSize];
  if (!JoinPath(s, src, node.name) || !JoinPath(d, level.path, node.name)) return rc::kDirFailed;
  if (node.attributes == kDirAttrDirectory) {
    if (destination == AtDestination::NotDirectory) (void)platform::RemoveFile(d);
    DestinationLevel child = {d,
                              destination == AtDestination::Directory
                                  ? DestinationLevel::State::Unknown
                                  : DestinationLevel::State::Missing,
                              &level};
    return CopyTreeLevel(s, child, filter, keepExtra);
  }
  if (destination == AtDestination::Directory) (void)DeleteTreeAt(d, nullptr, false);
  if (EnsureLevel(level) != rc::kOk) return rc::kDirFailed;
  return CopyOneFile(d, s) == rc::kOk ? rc::kOk : rc::kDirFailed;
}

// CopyTree of src into the destination level; paths already fit the path buffers.
Result CopyTreeLevel(const char* src, DestinationLevel& level, CopyTreeFilter filter, bool keepExtra) {
  LxDirNode* head = nullptr;
  size_t count = 0;
  {
    platform::DirListing listing;
    if (listing.Open(src) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return rc::kDirFailed;
      (void)DeleteTreeAt(level.path, nullptr, false);
      return CopyOneFile(level.path, src) == rc::kOk ? rc::kOk : rc::kDirFailed;
    }
    if (ReadNodes(listing, head, count) != rc::kOk) return rc::kDirFailed;
  }
  std::vector<NodeState> states;
  Result r = rc::kOk;
  if (level.state == DestinationLevel::State::Unknown) {
    states.reserve(count);
    for (const LxDirNode* node = head; node != nullptr; node = node->next) {
      states.push_back({node, AtDestination::Nothing});
    }
    r = ScanDestination(level, keepExtra, states);
  }
  const bool scanned = level.state == DestinationLevel::State::Present;
  for (const LxDirNode* node = head; r == rc::kOk && node != nullptr; node = node->next) {
    if (filter != nullptr && !filter(src, level.path, *node)) continue;
    AtDestination destination = scanned ? FindNode(states, node->name)->destination : AtDestination::Nothing;
    r = CopyNode(src, level, filter, keepExtra, *node, destination);
  }
  int saved = errno;
  FreeNodes(head);
  errno = saved;
  return r;
}

}  // namespace

Result DeleteTree(const char* path, DeleteTreeFilter filter, bool tolerant) {
  if (path == nullptr || path[0] == '\0') return rc::kDirNoPath;
  char root[kDirPathSize];
  if (!TreeRoot(root, path)) return rc::kDirFailed;
  return DeleteTreeAt(root, filter, tolerant);
}

Result CopyTree(const char* src, const char* dst, CopyTreeFilter filter, bool keepExtra) {
  char srcRoot[kDirPathSize];
  char dstRoot[kDirPathSize];
  if (!TreeRoot(srcRoot, src) || !TreeRoot(dstRoot, dst)) return rc::kDirFailed;
  DestinationLevel top = {dstRoot, DestinationLevel::State::Unknown, nullptr};
  return CopyTreeLevel(srcRoot, top, filter, keepExtra);
}

Result CopyOneFile(const char* dst, const char* src) {
  if (!FitsPathBuffer(src) || !FitsPathBuffer(dst)) return rc::kDirFailed;
  if (platform::CopyFile(src, dst) == 0) return rc::kOk;
  (void)SetErrnoFromLastError();
  if (errno != ENOENT) return rc::kDirFailed;
  if (GetFileSize(src) < 0) return errno == ENOENT ? rc::kOk : rc::kDirFailed;
  if (MakeParentDirs(dst) != rc::kOk) return rc::kDirFailed;
  if (platform::CopyFile(src, dst) == 0) return rc::kOk;
  (void)SetErrnoFromLastError();
  return rc::kDirFailed;
}

Result RenameReplacing(const char* oldPath, const char* newPath) {
  if (platform::RenamePath(oldPath, newPath) == 0) return rc::kOk;
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR) return rc::kDirFailed;
  if (platform::RemoveFile(newPath) != 0) {
    LogLine("rename unlink[%s] errno=[%d]\n", newPath, errno);
    if (newPath[0] == '\0' || std::strcmp(newPath, "/") == 0) return rc::kDirFailed;
    (void)DeleteTree(newPath, nullptr, false);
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
  if (errno != ENOENT) {
    LogLine("_mkdir[%s] errno=[%d]\n", parent, errno);
    return rc::kDirFailed;
  }
  Result r = MakeParentDirs(parent);
  if (r != rc::kOk) return r;
  return MakeDir(parent);
}

Result MakeDir(const char* path) {
  if (platform::MakeDirectory(path) == 0) return rc::kOk;
  if (errno != ENOENT) LogLine("_mkdir[%s] errno=[%d]\n", path, errno);
  return rc::kDirFailed;
}

Result EnsureDir(const char* path) {
  if (PathExists(path) == 1) return rc::kOk;
  if (MakeParentDirs(path) != rc::kOk && errno != EEXIST) return rc::kDirNotCreated;
  if (PathExists(path) == 1) return rc::kOk;
  if (platform::MakeDirectory(path) == 0) return rc::kOk;
  if (errno != ENOENT) LogLine("_mkdir[%s] errno=[%d]\n", path, errno);
  return rc::kDirNotCreated;
}

double GetFileSize(const char* path) {
  int saved = errno;
  int64_t size = 0;
  if (platform::GetReadableFileSize(path, size) == 0) return static_cast<double>(size);
  switch (platform::LastError()) {
    case ENOENT:
    case ENOTDIR:
      errno = ENOENT;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
    case EISDIR:
      errno = EACCES;
      break;
    default:
      errno = saved;
      break;
  }
  return -1;
}

int SetErrnoFromLastError() {
  switch (platform::LastError()) {
    case ENOENT:
    case ENOTDIR:
      errno = ENOENT;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
      errno = EACCES;
      break;
    case EEXIST:
      errno = EEXIST;
      break;
    case ENAMETOOLONG:
      errno = ENAMETOOLONG;
      break;
    default:
      errno = ENOSPC;
      break;
  }
  return 0;
}
