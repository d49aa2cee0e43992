// Tests of the checks of outside values that become path parts.
#include "foundation/LxPathPart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/TestSystem.h"

// Two path checks run over one table and RemoveBelow over a small directory tree. The table puts
// each value to both checks, as a single name and as a relative path that may hold separators. Its
// rows show that either slash separates, that a component of one or two dots is refused while
// "..a" and "..." pass, and that the empty text is a name but no relative path.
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
  // Null is refused by both, unlike the empty text, which passes as a name.
  EXPECT_FALSE(IsSafePathName(nullptr));
  EXPECT_FALSE(IsSafeRelativePath(nullptr));
}

// The tree holds links to a directory inside base, to one outside by absolute and by relative
// target, and to a single file. A link as the last component is removed itself; one earlier on the
// way ends in ELOOP.
TEST(LxPathPartTest, RemoveBelowRemovesOnlyWhereNoLinkStandsOnTheWay) {
  TempDir dir;
  dir.Write("base/in/dir/file", "x");
  dir.Write("base/in/dir/other", "x");
  dir.Write("base/in/dir/third", "x");
  dir.Write("outside/file", "x");
  dir.Write("outside/kept", "x");
  if (!MakeLink(dir.Path("base/in"), dir.Path("base/link-in"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(dir.Path("outside"), dir.Path("base/link-out"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink("../outside", dir.Path("base/rel-out"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(dir.Path("outside/file"), dir.Path("base/in/file-out"))) GTEST_SKIP() << kNoLinks;
  platform::Directory base;
  ASSERT_EQ(base.Open(dir.Path("base").c_str()), 0);
  struct Case {
    const char* path;  // below base
    int result;
    int error;            // errno when the result is -1
    const char* removed;  // what is gone afterwards, below the temporary directory
  };
  const Case cases[] = {
      {"in/dir/file", 0, 0, "base/in/dir/file"},
      {"in/./dir/third", 0, 0, "base/in/dir/third"},
      {"in/file-out", 0, 0, "base/in/file-out"},  // the link itself, not what it names
      {"link-in/dir/other", -1, ELOOP, nullptr},  // even a link that stays inside
      {"link-out/kept", -1, ELOOP, nullptr},
      {"rel-out/kept", -1, ELOOP, nullptr},
      {"in/../../outside/kept", -1, EXDEV, nullptr},
      {"in/dir/file", -1, ENOENT, nullptr},
      {"in/missing/file", -1, ENOENT, nullptr},
      {"in/dir", -1, EISDIR, nullptr},
  };
  // The rows share one tree and depend on their order: "in/dir/file" succeeds in the first row and
  // gives ENOENT later because it is already gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(RemoveBelow(base, c.path), c.result);
    if (c.result == -1) {
      EXPECT_EQ(errno, c.error);
    }
    if (c.removed != nullptr) {
      EXPECT_FALSE(dir.Exists(c.removed));
    }
  }
  // This is the target of the removed link "in/file-out".
  EXPECT_TRUE(dir.Exists("outside/file"));
  EXPECT_TRUE(dir.Exists("outside/kept"));
  EXPECT_TRUE(dir.Exists("base/in/dir/other"));
}
