// Tests of the checks of outside values that become path parts.
#include "foundation/LxPathPart.h"

#include <gtest/gtest.h>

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
