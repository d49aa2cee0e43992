// Checks of outside values that become parts of a path.
#include "foundation/LxPathPart.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"

namespace {

// Size of a resolved path.
constexpr size_t kResolvedSize = 4096;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True for the component "." or ".." of length bytes at part.
bool IsDotComponent(const char* part, size_t length) {
  return (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.');
}

}  // namespace

bool IsSafePathName(const char* name) {
  if (name == nullptr) return false;
  const size_t length = strlen(name);
  for (size_t i = 0; i < length; ++i) {
    if (IsSeparator(name[i])) return false;
  }
  return !IsDotComponent(name, length);
}

bool IsSafeRelativePath(const char* path) {
  if (path == nullptr || path[0] == '\0' || IsSeparator(path[0])) return false;
  bool named = false;
  const char* start = path;
  for (const char* p = path;; ++p) {
    if (*p != '\0' && !IsSeparator(*p)) continue;
    const size_t length = static_cast<size_t>(p - start);
    if (IsDotComponent(start, length)) return false;
    if (length > 0) named = true;
    if (*p == '\0') break;
    start = p + 1;
  }
  return named;
}

namespace {

// StaysBelow of a path that does not start with base or holds a link to an absolute path:
// resolves both and compares.
bool ResolvesBelow(const char* base, const char* path, bool lastMayBeLink) {
  char resolvedBase[kResolvedSize];
  if (platform::ResolvePath(base, resolvedBase, sizeof resolvedBase) != 0) return true;
  std::string part = path;
  bool drop = lastMayBeLink;
  char resolved[kResolvedSize];
  for (;;) {
    while (part.size() > 1 && IsSeparator(part.back())) part.pop_back();
    if (drop) {
      const size_t cut = part.find_last_of("/\\");
      if (cut == std::string::npos) return true;
      part.erase(cut == 0 ? 1 : cut);
    }
    if (platform::ResolvePath(part.c_str(), resolved, sizeof resolved) == 0) break;
    if (errno != ENOENT) return true;
    drop = true;
  }
  const size_t length = strlen(resolvedBase);
  return strncmp(resolved, resolvedBase, length) == 0 &&
         (resolved[length] == '\0' || resolved[length] == '/' || strcmp(resolvedBase, "/") == 0);
}

// When path starts with base (as the callers build it), sets relative to the rest without the
// separators around it ("." for nothing) and answers true.
bool RelativeToBase(const char* base, const char* path, std::string& relative) {
  const size_t baseLength = strlen(base);
  if (baseLength == 0 || strncmp(path, base, baseLength) != 0 ||
      !(base[baseLength - 1] == '/' || path[baseLength] == '/' || path[baseLength] == '\0')) {
    return false;
  }
  relative = path + baseLength;
  while (!relative.empty() && IsSeparator(relative.back())) relative.pop_back();
  const size_t start = relative.find_first_not_of('/');
  relative.erase(0, start == std::string::npos ? relative.size() : start);
  if (relative.empty()) relative = ".";
  return true;
}

}  // namespace

bool StaysBelow(const char* base, const char* path, bool lastMayBeLink) {
  if (base == nullptr || path == nullptr) return false;
  // The part after base is resolved beneath base by the system, one call instead of reading
  // every link on the way.
  std::string relative;
  if (RelativeToBase(base, path, relative)) {
    if (lastMayBeLink) {
      const size_t cut = relative.find_last_of("/\\");
      relative.erase(cut == std::string::npos ? 0 : cut);
      if (relative.empty()) relative = ".";
    }
    if (platform::ResolveBeneath(base, relative.c_str()) == 0 || (errno != EXDEV && errno != ENOSYS)) {
      return true;
    }
  }
  return ResolvesBelow(base, path, lastMayBeLink);
}

int RemoveBelow(const char* base, const char* path) {
  if (base == nullptr || path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The directory is reached beneath base and the file removed through it: the check and the
  // removal go the same way, one call each.
  std::string relative;
  if (RelativeToBase(base, path, relative) && relative != ".") {
    const size_t cut = relative.find_last_of('/');
    const std::string dir = cut == std::string::npos ? "." : relative.substr(0, cut);
    const char* name = relative.c_str() + (cut == std::string::npos ? 0 : cut + 1);
    if (platform::RemoveBeneath(base, dir.c_str(), name) == 0) return 0;
    if (errno != EXDEV && errno != ENOSYS) return -1;
  }
  if (!StaysBelow(base, path, true)) return 1;
  return platform::RemoveFile(path) == 0 ? 0 : -1;
}
