// The seal of a backup: its marker and its manifest.
#include "framework/ConvBackupSeal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/LxDir.h"
#include "foundation/LxSha256.h"
#include "platform/FileSystem.h"

const char kBackupMarkerName[] = "trvnv1backup.writing";
const char kBackupManifestName[] = "trvnv1backup.sha256";

namespace {

// One file or link of a backup, as the manifest lists it.
struct Entry {
  std::string path;   // below the backup directory
  bool link = false;
  int64_t size = 0;   // of a file
  std::string value;  // the SHA-256 of a file, the target of a link
};

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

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

// The manifest lines of entry.
void AppendLines(std::string& text, const Entry& entry) {
  if (entry.link) {
    text += "# link\t" + Escape(entry.path, "\n\t") + "\t" + Escape(entry.value, "\n\t") + "\n";
    return;
  }
  text += "# size " + std::to_string(entry.size) + "\n";
  // sha256sum marks a line whose name needs escapes with a leading backslash.
  const bool escaped = entry.path.find_first_of("\\\n") != std::string::npos;
  text += (escaped ? "\\" : "") + entry.value + "  " + (escaped ? Escape(entry.path, "\n") : entry.path) + "\n";
}

// Reads the manifest text into entries: false when a line cannot be read.
bool ParseManifest(const std::string& text, std::vector<Entry>& entries) {
  int64_t size = -1;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("# size ", 0) == 0) {
      size = std::strtoll(line.c_str() + 7, nullptr, 10);
    } else if (line.rfind("# link\t", 0) == 0) {
      const size_t tab = line.find('\t', 7);
      if (tab == std::string::npos) return false;
      entries.push_back({Unescape(line.substr(7, tab - 7)), true, 0, Unescape(line.substr(tab + 1))});
    } else if (!line.empty() && line[0] != '#') {
      const bool escaped = line[0] == '\\';
      const size_t hash = escaped ? 1 : 0;
      if (line.size() < hash + 66 || line.compare(hash + 64, 2, "  ") != 0 || size < 0) return false;
      const std::string name = line.substr(hash + 66);
      entries.push_back({escaped ? Unescape(name) : name, false, size, line.substr(hash, 64)});
      size = -1;
    }
  }
  return true;
}

// Walks a part of a backup in manifest order: visit gets each file and link with the directory
// that holds it; false from it stops the walk.
using Visitor = std::function<bool(Entry& entry, const platform::Directory& dir, const char* name)>;

// Visits what name (below dir, at path) holds: a file, a link, or a tree. false when the walk
// stopped: visit said so, or a directory could not be read (errno set, failedPath named).
bool Walk(const platform::Directory& dir, const std::string& name, const std::string& path, const Visitor& visit,
          std::string& failedPath) {
  platform::FileStatus status;
  if (platform::GetStatusAt(dir, name.c_str(), status) != 0) {
    if (errno == ENOENT) return true;
    failedPath = path;
    return false;
  }
  Entry entry;
  entry.path = path;
  switch (status.type) {
    case platform::EntryType::File:
      entry.size = status.size;
      return visit(entry, dir, name.c_str());
    case platform::EntryType::Symlink:
      entry.link = true;
      return visit(entry, dir, name.c_str());
    case platform::EntryType::Other:
      return true;
    case platform::EntryType::Directory:
      break;
  }
  platform::Directory sub;
  platform::DirListing listing;
  std::vector<std::string> names;
  if (sub.OpenBeneath(dir, name.c_str()) != 0 || listing.Open(sub) != 0) {
    failedPath = path;
    return false;
  }
  platform::DirEntry child;
  while (listing.Next(child)) names.emplace_back(child.name);
  if (errno != 0) {
    failedPath = path;
    return false;
  }
  listing.Close();
  std::sort(names.begin(), names.end());
  for (const std::string& childName : names) {
    if (!Walk(sub, childName, Join(path, childName), visit, failedPath)) return false;
  }
  return true;
}

// Fills in the value of entry: the SHA-256 of a file, the target of a link. 0 or -1 with errno.
int Describe(Entry& entry, const platform::Directory& dir, const char* name) {
  if (entry.link) return platform::ReadLinkAt(dir, name, entry.value);
  LxSha256 digest;
  int64_t size = 0;
  const int r = platform::ReadFileAt(dir, name, [&](const char* data, size_t n) {
    digest.Update(data, n);
    size += static_cast<int64_t>(n);
    return true;
  });
  if (r != 0) return r;
  entry.size = size;
  entry.value = digest.HexDigest();
  return 0;
}

bool InPart(const std::string& path, const std::string& part) {
  return path == part || (path.size() > part.size() && path.compare(0, part.size(), part) == 0 && path[part.size()] == '/');
}

// Where the names of the backup below root lie: the directory to open, and what root puts
// before each name there. root ends in '/' (or is ""): root itself and nothing. root ends in a
// backslash, which names no directory here: the directory part of root, and the rest of root
// before each name ("bk\" puts "bk\trvnv1image_backup" beside a directory that need not exist).
struct Base {
  std::string dir;
  std::string prefix;
};
Base BaseOf(const std::string& root) {
  const size_t slash = root.rfind('/');
  if (slash == std::string::npos) return {".", root};
  return {root.substr(0, slash + 1), root.substr(slash + 1)};
}

// Makes path a file that holds text and survives a crash: a new file beside it, flushed,
// renamed over it, and the directory flushed. 0 or -1 with errno.
int WriteDurably(const std::string& path, const std::string& text) {
  const std::string fresh = path + ".new";
  if (platform::WriteNewFile(fresh.c_str(), text.data(), text.size(), true) != 0) return -1;
  if (platform::RenamePath(fresh.c_str(), path.c_str()) != 0) {
    const int error = errno;
    (void)platform::RemoveFile(fresh.c_str());
    errno = error;
    return -1;
  }
  return platform::SyncParentDirectory(path.c_str());
}

// The manifest of the backup below root: 1 when it is there and read, 0 when there is none,
// -1 when it cannot be read or understood.
int ReadManifest(const std::string& root, std::vector<Entry>& entries) {
  platform::Directory dir;
  const Base base = BaseOf(root);
  if (dir.Open(base.dir.c_str()) != 0) return errno == ENOENT ? 0 : -1;
  std::string text;
  if (platform::ReadFileAt(dir, (base.prefix + kBackupManifestName).c_str(), [&](const char* data, size_t n) {
        text.append(data, n);
        return true;
      }) != 0) {
    return errno == ENOENT ? 0 : -1;
  }
  return ParseManifest(text, entries) ? 1 : -1;
}

}  // namespace

int MarkBackupUnfinished(const std::string& root, bool& sealed) {
  sealed = !platform::Exists((root + kBackupMarkerName).c_str()) &&
           platform::Exists((root + kBackupManifestName).c_str());
  const std::string marker = root + kBackupMarkerName;
  const char text[] = "arcsave is writing this backup; it is not complete until this file is gone\n";
  if (WriteDurably(marker, text) == 0) return 0;
  // A backup directory that does not exist yet is made for the new backup.
  if (errno != ENOENT || MakeParentDirs(marker.c_str()) != rc::kOk) return -1;
  return WriteDurably(marker, text);
}

int SealBackup(const std::string& root, const std::vector<std::string>& parts,
               const std::vector<std::string>& carried) {
  std::vector<Entry> previous;
  if (!carried.empty() && ReadManifest(root, previous) < 0) previous.clear();
  platform::Directory dir;
  const Base base = BaseOf(root);
  if (dir.Open(base.dir.c_str()) != 0) return -1;
  std::string text =
      "# The backup as arcsave wrote it: check it with `sha256sum -c " + std::string(kBackupManifestName) +
      "` in this directory.\n";
  for (const std::string& part : parts) {
    if (std::find(carried.begin(), carried.end(), part) != carried.end()) {
      for (const Entry& entry : previous) {
        if (InPart(entry.path, part)) AppendLines(text, entry);
      }
      continue;
    }
    std::string failedPath;
    int error = 0;
    const bool walked = Walk(dir, base.prefix + part, part, [&](Entry& entry, const platform::Directory& holder, const char* name) {
      if (Describe(entry, holder, name) != 0) {
        error = errno;
        return false;
      }
      AppendLines(text, entry);
      return true;
    }, failedPath);
    if (!walked) {
      if (error != 0) errno = error;
      return -1;
    }
  }
  if (WriteDurably(root + kBackupManifestName, text) != 0) return -1;
  const std::string marker = root + kBackupMarkerName;
  if (platform::RemoveFile(marker.c_str()) != 0 && errno != ENOENT) return -1;
  return platform::SyncParentDirectory(marker.c_str());
}

BackupCheck CheckBackup(const std::string& root, const std::string& part, std::string& difference) {
  difference.clear();
  if (platform::Exists((root + kBackupMarkerName).c_str())) return BackupCheck::kUnfinished;
  std::vector<Entry> manifest;
  const int read = ReadManifest(root, manifest);
  // Without a manifest there is nothing to hold a part against: one that is not there either
  // leaves nothing to verify.
  if (read == 0) return platform::Exists((root + part).c_str()) ? BackupCheck::kUnverifiable : BackupCheck::kVerified;
  if (read < 0) {
    difference = kBackupManifestName;
    return BackupCheck::kDamaged;
  }
  manifest.erase(std::remove_if(manifest.begin(), manifest.end(),
                                [&](const Entry& entry) { return !InPart(entry.path, part); }),
                 manifest.end());
  platform::Directory dir;
  const Base base = BaseOf(root);
  if (dir.Open(base.dir.c_str()) != 0) {
    difference = part;
    return BackupCheck::kDamaged;
  }
  // The walk meets the entries in the order the manifest lists them: the first one that is
  // not the next of the manifest, or that differs from it, is the difference.
  size_t next = 0;
  std::string failedPath;
  const bool walked = Walk(dir, base.prefix + part, part, [&](Entry& found, const platform::Directory& holder, const char* name) {
    if (next == manifest.size() || manifest[next].path != found.path) {
      // An entry the manifest lists further on means that the one it expected here is missing.
      const bool listed = std::any_of(manifest.begin() + static_cast<long>(next), manifest.end(),
                                      [&](const Entry& entry) { return entry.path == found.path; });
      difference = listed ? manifest[next].path : found.path;
      return false;
    }
    const Entry& expected = manifest[next++];
    if (expected.link != found.link || (!found.link && expected.size != found.size) ||
        Describe(found, holder, name) != 0 || found.value != expected.value) {
      difference = found.path;
      return false;
    }
    return true;
  }, failedPath);
  if (!walked) {
    if (difference.empty()) difference = failedPath;
    return BackupCheck::kDamaged;
  }
  if (next < manifest.size()) {
    difference = manifest[next].path;
    return BackupCheck::kDamaged;
  }
  return BackupCheck::kVerified;
}
