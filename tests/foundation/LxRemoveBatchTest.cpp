// Tests of the batched removal beneath a directory on a real tree: every file of a batch is
// removed or has its own error, in the order the files were added, while the next batch is
// gathered.
#include "foundation/LxRemoveBatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/TempDir.h"
#include "support/TestSystem.h"

TEST(LxRemoveBatchTest, EachFileIsRemovedOrHasItsOwnErrorInOrder) {
  TempDir dir;
  dir.Write("outside/f", "x");
  dir.Write("base/keep", "x");
  if (!MakeLink(dir.Path("outside"), dir.Path("base/link-out"), true)) GTEST_SKIP() << kNoLinks;
  platform::Directory base;
  ASSERT_EQ(base.Open(dir.Path("base").c_str()), 0);
  // File i: through the link when i % 100 == 7, missing when i % 9 == 4, else present.
  auto path = [](int i) { return i % 100 == 7 ? std::string("link-out/f") : "d/" + std::to_string(i) + "/f"; };
  auto expected = [](int i) { return i % 100 == 7 ? ELOOP : i % 9 == 4 ? ENOENT : 0; };
  const int files = static_cast<int>(LxRemoveBatch::kCapacity) * 5 / 2;
  for (int i = 0; i < files; ++i)
    if (expected(i) == 0) dir.Write("base/" + path(i), "x");

  LxRemoveBatch batch;
  int flying = 0;    // the first file of the batch in flight
  int gathered = 0;  // the first file of the batch being gathered
  auto check = [&](size_t count) {
    EXPECT_EQ(count, static_cast<size_t>(gathered - flying));
    for (int k = flying; k < gathered; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(batch.Error(static_cast<size_t>(k - flying)), expected(k));
      EXPECT_FALSE(dir.Exists("base/d/" + std::to_string(k) + "/f"));
    }
  };
  for (int i = 0; i < files; ++i) {
    const bool full = batch.Add(path(i));
    EXPECT_EQ(full, batch.Size() == LxRemoveBatch::kCapacity) << i;
    if (!full) continue;
    // The batch before is finished while this one was gathered; this one goes off.
    check(batch.Finish());
    flying = gathered;
    gathered = i + 1;
    batch.Start(base);
  }
  check(batch.Finish());
  flying = gathered;
  gathered = files;
  batch.Start(base);
  check(batch.Finish());
  EXPECT_EQ(batch.Finish(), 0u);
  EXPECT_TRUE(dir.Exists("outside/f"));
  EXPECT_TRUE(dir.Exists("base/keep"));
}
