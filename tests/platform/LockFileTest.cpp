// Tests of LockFile: the outcome of one attempt, what is no lock file of its own, conflicts
// between processes, release and close-on-exec.
#include "platform/LockFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "support/CallInChild.h"
#include "support/LockHolder.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace {

using platform::LockFile;
using platform::LockMode;
using platform::LockOutcome;

// All rows share one directory and run in order, so a lock file created by one row stays for the
// rows after it. The same bad path appears with different modes because the mode decides the
// outcome: "nodir/x.lk" gives NotFound for Read, which creates nothing, but PathNotFound for
// Exclusive, which would have to create the file there. Both report ENOENT.
TEST(LockFileTest, OutcomeOfOneAttempt) {
  struct Case {
    const char* name;
    const char* path;
    LockMode mode;
    LockOutcome expected;
    // Rows that expect Locked carry 0 here, and it is not compared.
    int expectedErrno;   // when the attempt fails
    // True for "loop.lk" although that link leads to no file, so the link itself has to count as
    // present.
    bool existsAfter;    // whether path is on disk afterwards
  };
  const Case cases[] = {
      {"read of an existing file", "data.lk", LockMode::Read, LockOutcome::Locked, 0, true},
      {"read of a missing file", "none.lk", LockMode::Read, LockOutcome::NotFound, ENOENT, false},
      {"read below a missing directory", "nodir/x.lk", LockMode::Read, LockOutcome::NotFound,
       ENOENT, false},
      {"read below a regular file", "data.lk/x.lk", LockMode::Read, LockOutcome::NotFound,
       ENOENT, false},
      {"exclusive creates a missing file", "new.lk", LockMode::Exclusive, LockOutcome::Locked, 0,
       true},
      {"shared creates a missing file", "new2.lk", LockMode::Shared, LockOutcome::Locked, 0,
       true},
      {"exclusive below a missing directory", "nodir/x.lk", LockMode::Exclusive,
       LockOutcome::PathNotFound, ENOENT, false},
      {"shared below a regular file", "data.lk/x.lk", LockMode::Shared,
       LockOutcome::PathNotFound, ENOENT, false},
      {"exclusive on a directory", "dir", LockMode::Exclusive, LockOutcome::Failed, EISDIR, true},
      {"read through a link loop", "loop.lk", LockMode::Read, LockOutcome::Failed, ELOOP, true},
  };
  TempDir dir;
  dir.Write("data.lk", "");
  std::filesystem::create_directory(dir.Path("dir"));
  // The link names its own path, so following it never ends and the system answers ELOOP. Where
  // links cannot be made, the whole table is skipped, not just the row that needs one.
  if (!MakeLink("loop.lk", dir.Path("loop.lk"))) GTEST_SKIP() << kNoLinks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so a lock taken in one row is gone before the next attempt.
    LockFile lock;
    // Cleared so that an ENOENT left by an earlier row cannot pass for the errno of this attempt.
    errno = 0;
    const LockOutcome outcome = lock.Open(dir.Path(c.path).c_str(), c.mode);
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(lock.IsHeld(), c.expected == LockOutcome::Locked);
    if (c.expected != LockOutcome::Locked) {
      EXPECT_EQ(errno, c.expectedErrno);
    }
    EXPECT_EQ(dir.Exists(c.path), c.existsAfter);
  }
}

// Each row is tried through Open and through OpenAt, and both must refuse with Failed. Only errno
// tells the reasons apart: ELOOP for a link, EINVAL for a pipe, EISDIR for a directory, EMLINK for
// a file with a second name.
TEST(LockFileTest, OnlyAFileOfItsOwnIsLocked) {
  // What is at the lock file's path: a link (to the missing "target" or to the lock file
  // "real.lk"), a pipe, a directory, or another name of "real.lk". Every attempt runs in a
  // child, so that one that waits on a pipe fails instead of hanging; what is there stays.
  enum class Kind { LinkToMissing, LinkToFile, Pipe, Directory, HardLink };
  struct Case {
    const char* name;
    Kind kind;
    LockMode mode;
    int expectedErrno;
    std::filesystem::file_type typeAfter;
  };
  using Type = std::filesystem::file_type;
  const Case cases[] = {
      {"exclusive through a link to a missing file", Kind::LinkToMissing, LockMode::Exclusive,
       ELOOP, Type::symlink},
      {"shared through a link to a lock file", Kind::LinkToFile, LockMode::Shared, ELOOP,
       Type::symlink},
      {"read through a link to a lock file", Kind::LinkToFile, LockMode::Read, ELOOP,
       Type::symlink},
      {"exclusive on a pipe", Kind::Pipe, LockMode::Exclusive, EINVAL, Type::fifo},
      {"read on a pipe", Kind::Pipe, LockMode::Read, EINVAL, Type::fifo},
      {"read on a directory", Kind::Directory, LockMode::Read, EISDIR, Type::directory},
      {"exclusive on a file with another name", Kind::HardLink, LockMode::Exclusive, EMLINK,
       Type::regular},
      {"read on a file with another name", Kind::HardLink, LockMode::Read, EMLINK,
       Type::regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row puts its own kind of entry at "x.lk", so each needs an empty directory.
    TempDir dir;
    dir.Write("real.lk", "");
    const std::string path = dir.Path("x.lk");
    switch (c.kind) {
      case Kind::LinkToMissing:
        // "target" is never created by the test. If the attempt followed the link while creating,
        // the file would appear, which the Exists check below would catch.
        if (!MakeLink(dir.Path("target"), path)) continue;  // no links can be made here
        break;
      case Kind::LinkToFile:
        if (!MakeLink(dir.Path("real.lk"), path)) continue;  // no links can be made here
        break;
      case Kind::Pipe:
        if (!MakePipe(path)) continue;  // no pipes in this system
        break;
      case Kind::Directory:
        std::filesystem::create_directory(path);
        break;
      case Kind::HardLink:
        std::filesystem::create_hard_link(dir.Path("real.lk"), path);
        break;
    }
    // By path, and by name below the open directory.
    for (const bool beneath : {false, true}) {
      SCOPED_TRACE(beneath ? "below a directory handle" : "by path");
      const std::optional<int> answer = CallInChild([&] {
        LockFile lock;
        platform::Directory base;
        // -1 cannot equal the expected answer, which ends in a small positive errno, so a
        // directory that does not open fails the row.
        if (beneath && base.Open(dir.path().c_str()) != 0) return -1;
        const LockOutcome outcome = beneath ? lock.OpenAt(base, "x.lk", c.mode) : lock.Open(path.c_str(), c.mode);
        // One int carries both results: an outcome of value 3 with errno 22 would give 3022. The
        // sum is formed before lock and base are destroyed, so their cleanup cannot change the
        // errno it reports.
        return static_cast<int>(outcome) * 1000 + errno;
      });
      // No value means the child gave no answer in time. Reading it would be undefined, so the
      // loop goes on to the next way of opening.
      if (!answer) {
        ADD_FAILURE() << "blocked";
        continue;
      }
      EXPECT_EQ(*answer, static_cast<int>(LockOutcome::Failed) * 1000 + c.expectedErrno);
      EXPECT_FALSE(dir.Exists("target"));
      // symlink_status looks at the entry itself; status would follow the link and report the type
      // of its target.
      EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.typeAfter);
    }
  }
}

// Mode bits do not stop root, but the immutable attribute refuses even root's open for writing,
// with EPERM.
TEST(LockFileTest, ImmutableFileIsAccessDenied) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to set the immutable attribute";
  TempDir dir;
  dir.Write("fixed.lk", "");
  const std::string path = dir.Path("fixed.lk");
  if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system of /tmp does not support chattr +i";
  LockFile lock;
  const LockOutcome outcome = lock.Open(path.c_str(), LockMode::Exclusive);
  // Saved at once, because the std::system call below may change errno.
  const int error = errno;
  // An immutable file cannot be deleted, even by root, so the attribute must go before dir is
  // destroyed.
  EXPECT_EQ(std::system(("chattr -i '" + path + "'").c_str()), 0);
  EXPECT_EQ(outcome, LockOutcome::AccessDenied);
  EXPECT_EQ(error, EACCES);  // EPERM reads as access denied
}

// The first lock is held by another process and the second is tried in this one. Shared and Read
// locks get along; Exclusive conflicts with every mode, whichever side holds it.
TEST(LockFileTest, ConflictsBetweenProcesses) {
  struct Case {
    LockMode held;
    LockMode wanted;
    LockOutcome expected;
  };
  const Case cases[] = {
      {LockMode::Exclusive, LockMode::Exclusive, LockOutcome::Busy},
      {LockMode::Exclusive, LockMode::Shared, LockOutcome::Busy},
      {LockMode::Exclusive, LockMode::Read, LockOutcome::Busy},
      {LockMode::Shared, LockMode::Exclusive, LockOutcome::Busy},
      {LockMode::Shared, LockMode::Shared, LockOutcome::Locked},
      {LockMode::Shared, LockMode::Read, LockOutcome::Locked},
      {LockMode::Read, LockMode::Exclusive, LockOutcome::Busy},
      {LockMode::Read, LockMode::Read, LockOutcome::Locked},
  };
  TempDir dir;
  const std::string path = dir.Path("x.lk");
  // Read does not create a missing file, so the file is made up front and no row depends on an
  // earlier one.
  dir.Write("x.lk", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(c.held) << ", wanted "
                                    << static_cast<int>(c.wanted));
    LockHolder holder(path, c.held);
    ASSERT_EQ(holder.outcome(), LockOutcome::Locked);
    LockFile lock;
    errno = 0;
    EXPECT_EQ(lock.Open(path.c_str(), c.wanted), c.expected);
    if (c.expected == LockOutcome::Busy) {
      // A refused open also gives EACCES, so only the outcome separates Busy from AccessDenied.
      EXPECT_EQ(errno, EACCES);  // the sharing violation
    }
    // In rows that ended Locked, this object still has its own Shared or Read lock, so the next
    // Open must also replace that with an exclusive one.
    holder.Release();
    // Once the other process is gone the lock is free for anyone.
    EXPECT_EQ(lock.Open(path.c_str(), LockMode::Exclusive), LockOutcome::Locked);
  }
}

TEST(LockFileTest, CloseMoveAndDestructionRelease) {
  TempDir dir;
  const std::string path = dir.Path("x.lk");
  LockFile first;
  ASSERT_EQ(first.Open(path.c_str(), LockMode::Exclusive), LockOutcome::Locked);
  LockFile second(std::move(first));
  EXPECT_FALSE(first.IsHeld());
  EXPECT_TRUE(second.IsHeld());
  // Even Read, which can share a file with other readers, is refused, so the move kept the
  // exclusive lock in force.
  EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Read), LockOutcome::Busy);
  second.Close();
  EXPECT_FALSE(second.IsHeld());
  EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Exclusive), LockOutcome::Locked);
  EXPECT_TRUE(dir.Exists("x.lk"));  // releasing leaves the file

  {
    LockFile scoped;
    ASSERT_EQ(scoped.Open(path.c_str(), LockMode::Exclusive), LockOutcome::Locked);
    EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Exclusive), LockOutcome::Busy);
    LockFile assigned;
    // The lock must pass over without a gap. At the end of the block both objects are destroyed,
    // and the emptied one has nothing left to release.
    assigned = std::move(scoped);
    EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Exclusive), LockOutcome::Busy);
  }
  EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Exclusive), LockOutcome::Locked);

  // Taking a new lock with the same object releases the old one first.
  LockFile reused;
  ASSERT_EQ(reused.Open(path.c_str(), LockMode::Exclusive), LockOutcome::Locked);
  ASSERT_EQ(reused.Open(dir.Path("y.lk").c_str(), LockMode::Exclusive), LockOutcome::Locked);
  // The object still holds "y.lk" here, so "x.lk" can only be free because the second Open let it
  // go.
  EXPECT_EQ(TryLockInOtherProcess(path, LockMode::Exclusive), LockOutcome::Locked);
}

TEST(LockFileTest, ChildProgramDoesNotInheritTheLock) {
  TempDir dir;
  const std::string path = dir.Path("x.lk");
  LockFile lock;
  ASSERT_EQ(lock.Open(path.c_str(), LockMode::Exclusive), LockOutcome::Locked);
  // A program started while the lock is held outlives the release.
  const long child = StartSleeper();
  ASSERT_GT(child, 0);
  lock.Close();
  // Tried while the sleeper is still running: once it has ended, a descriptor it had inherited
  // would be closed anyway and the test would prove nothing. The result is checked only after the
  // sleeper is stopped, so a failure leaves no process behind.
  const LockOutcome outcome = TryLockInOtherProcess(path, LockMode::Exclusive);
  StopSleeper(child);
  EXPECT_EQ(outcome, LockOutcome::Locked);
}

}  // namespace
