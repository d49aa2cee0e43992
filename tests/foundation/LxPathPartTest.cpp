// Tests of the checks of outside values that become path parts.
#include "foundation/LxPathPart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

TEST(LxPathPartTest, NamesAndRelativePaths) {
  struct Case {
    const char* value;
    bool name;      // IsSafePathName
    bool relative;  // IsSafeRelativePath
  };
  const Case cases[] = {
      {"2500", true, true},
      {"doc_thum.pdf", true, true},
      {"..a", true, true},
      {"a..", true, true},
      {"...", true, true},
      {"", true, false},
      {".", false, false},
      {"..", false, false},
      {"a/b", false, true},
      {"a/b/", false, true},
      {"a//b", false, true},
      {"a\\b", false, true},
      {"/etc", false, false},
      {"\\etc", false, false},
      {"../../etc", false, false},
      {"a/../b", false, false},
      {"a/..", false, false},
      {"a\\..\\..\\b", false, false},
      {"./a", false, false},
      {"a/./b", false, false},
      {"/", false, false},
      {"//", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsSafePathName(c.value), c.name);
    EXPECT_EQ(IsSafeRelativePath(c.value), c.relative);
  }
  EXPECT_FALSE(IsSafePathName(nullptr));
  EXPECT_FALSE(IsSafeRelativePath(nullptr));
}

TEST(LxPathPartTest, StaysBelowFollowsLinksOnTheWay) {
  TempDir dir;
  dir.Write("base/in/dir/file", "x");
  dir.Write("outside/file", "x");
  std::filesystem::create_directory_symlink(dir.Path("base/in"), dir.Path("base/link-in"));
  std::filesystem::create_directory_symlink(dir.Path("outside"), dir.Path("base/link-out"));
  std::filesystem::create_symlink(dir.Path("outside/file"), dir.Path("base/in/file-out"));
  std::filesystem::create_directory_symlink("loop", dir.Path("base/loop"));
  std::filesystem::create_directory_symlink("in/dir", dir.Path("base/rel-in"));
  std::filesystem::create_directory_symlink("../outside", dir.Path("base/rel-out"));
  std::filesystem::create_directory_symlink("../../in", dir.Path("base/in/dir/rel-up"));
  const std::string base = dir.Path("base/");
  struct Case {
    const char* path;  // below base
    bool lastMayBeLink;
    bool stays;
  };
  const Case cases[] = {
      {"", false, true},
      {"in/dir/file", false, true},
      {"in/missing/deeper/x", false, true},
      {"link-in/dir/file", false, true},
      {"link-out", true, true},
      {"link-out", false, false},
      {"link-out/", true, true},
      {"link-out/file", true, false},
      {"link-out/missing/x", true, false},
      {"in/file-out", true, true},
      {"in/file-out", false, false},
      {"loop/x", true, true},
      {"../outside/file", false, false},
      {"rel-in/file", false, true},
      {"rel-out/file", true, false},
      {"rel-out/missing/x", false, false},
      {"in/dir/rel-up/dir/file", false, true},
      {"in/../in/dir/file", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.lastMayBeLink ? " (last may be a link)" : ""));
    EXPECT_EQ(StaysBelow(base.c_str(), (base + c.path).c_str(), c.lastMayBeLink), c.stays);
  }
  EXPECT_FALSE(StaysBelow(nullptr, base.c_str(), true));
}

TEST(LxPathPartTest, RemoveBelowRemovesOnlyWhereNoLinkLeadsOut) {
  TempDir dir;
  dir.Write("base/in/dir/file", "x");
  dir.Write("base/in/dir/other", "x");
  dir.Write("base/in/dir/third", "x");
  dir.Write("outside/file", "x");
  dir.Write("outside/kept", "x");
  std::filesystem::create_directory_symlink(dir.Path("base/in"), dir.Path("base/link-in"));
  std::filesystem::create_directory_symlink(dir.Path("outside"), dir.Path("base/link-out"));
  std::filesystem::create_directory_symlink("../outside", dir.Path("base/rel-out"));
  std::filesystem::create_symlink(dir.Path("outside/file"), dir.Path("base/in/file-out"));
  const std::string base = dir.Path("base");
  struct Case {
    const char* path;  // below base
    int result;
    int error;            // errno when the result is -1
    const char* removed;  // what is gone afterwards, below the temporary directory
  };
  const Case cases[] = {
      {"in/dir/file", 0, 0, "base/in/dir/file"},
      {"link-in/dir/other", 0, 0, "base/in/dir/other"},  // a link to an absolute path inside
      {"in/./dir/../dir/third", 0, 0, "base/in/dir/third"},
      {"in/file-out", 0, 0, "base/in/file-out"},  // the link itself, not what it names
      {"link-out/kept", 1, 0, nullptr},
      {"rel-out/kept", 1, 0, nullptr},
      {"in/dir/file", -1, ENOENT, nullptr},
      {"in/missing/file", -1, ENOENT, nullptr},
      {"in/dir", -1, EISDIR, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(RemoveBelow(base.c_str(), (base + "/" + c.path).c_str()), c.result);
    if (c.result == -1) {
      EXPECT_EQ(errno, c.error);
    }
    if (c.removed != nullptr) {
      EXPECT_FALSE(dir.Exists(c.removed));
    }
  }
  EXPECT_TRUE(dir.Exists("outside/file"));
  EXPECT_TRUE(dir.Exists("outside/kept"));
}
