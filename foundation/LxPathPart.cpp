// Checks of outside values that become parts of a path.
#include "foundation/LxPathPart.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"

namespace {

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

// Each component is checked when the separator after it, or the terminator, is reached, so the
// last one is covered too. In "a/../b" the second separator closes a component of length 2, "..",
// and the path is refused; "a//b" passes, its empty component being ignored.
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

int RemoveBelow(const platform::Directory& base, const char* relative) {
  // Splits at the last '/': "a/b/c.txt" gives holder "a/b" and name "c.txt", while "c.txt" alone
  // gives an empty holder. relative must not be null.
  const char* slash = strrchr(relative, '/');
  platform::Directory dir;
  const std::string holder = slash != nullptr ? std::string(relative, slash) : std::string();
  if (dir.OpenBeneath(base, holder.c_str(), platform::Directory::Use::kNames) != 0) return -1;
  return platform::RemoveAt(dir, slash != nullptr ? slash + 1 : relative, false);
}
