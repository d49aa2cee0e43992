// Tests of LxFileIO: the name-value line syntax read and written, the result codes, and the
// ".lk" and ".bk" files with locks held by another process.
#include "foundation/LxFileIO.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LxioObjList.h"
#include "support/LockHolder.h"
#include "support/TempDir.h"

namespace {

using platform::LockMode;
using platform::LockOutcome;
using Events = std::vector<std::string>;
using Items = std::vector<std::pair<std::string, std::string>>;

// A list that records every call of the reader and can answer chosen codes.
class RecordingList : public LxioObjList {
 public:
  explicit RecordingList(const std::string& path) {
    EXPECT_EQ(SetFileName(path.c_str(), nullptr), 0);
  }

  Result OnLine(const char* line, char* section) override {
    if (line == hookLine) return hookResult;
    return LxioObjList::OnLine(line, section);
  }
  Result Add(const char* name, const char* value, char* section) override {
    events.push_back(std::string("Add[") + name + "][" + value + "]");
    if (addResult != 0) return addResult;
    return LxioObjList::Add(name, value, section);
  }
  Result AppendToLast(const char* text) override {
    events.push_back(std::string("Append[") + text + "]");
    if (appendResult != 0) return appendResult;
    return LxioObjList::AppendToLast(text);
  }

  // The pairs held, in order.
  Items items() const {
    Items result;
    const char* name;
    const char* value;
    for (int i = 0; GetAt(i, &name, &value, nullptr) == 0; ++i)
      result.emplace_back(name ? name : "(null)", value ? value : "(null)");
    return result;
  }

  Events events;
  std::string hookLine;  // OnLine answers hookResult for exactly this line
  Result hookResult = 0;
  Result addResult = 0;     // non-zero: Add answers it
  Result appendResult = 0;  // non-zero: AppendToLast answers it
};

// A list that hands the writer fixed items (names and values may be null) and a section text.
class ItemList : public LxioObj {
 public:
  using Item = std::pair<std::optional<std::string>, std::optional<std::string>>;
  ItemList(std::string path, std::vector<Item> items, std::string section = "")
      : path_(std::move(path)), items_(std::move(items)), section_(std::move(section)) {}

  Result GetFileName(char* buffer) const override {
    snprintf(buffer, kLxPathSize, "%s", path_.c_str());
    return 0;
  }
  Result Add(const char*, const char*, char*) override { return 0; }
  Result GetAt(int index, const char** name, const char** value, char* section) const override {
    if (index >= static_cast<int>(items_.size())) return rc::kObjListNoItem;
    const Item& item = items_[index];
    *name = item.first ? item.first->c_str() : nullptr;
    *value = item.second ? item.second->c_str() : nullptr;
    snprintf(section, kLxSectionSize, "%s", section_.c_str());
    return 0;
  }

 private:
  std::string path_;
  std::vector<Item> items_;
  std::string section_;
};

// Runs command through the shell: true when it exits with 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(LxFileIOTest, ReadsTheLineSyntax) {
  struct Case {
    const char* name;
    std::string contents;
    Events expected;
  };
  const std::string v2045(2045, 'v');
  const std::string x2046(2046, 'x');
  const Case cases[] = {
      {"CR LF and LF line ends", "a=1\r\nb=2\n", {"Add[a][1]", "Add[b][2]"}},
      {"last line without a line end", "a=1\r\nb=2", {"Add[a][1]", "Add[b][2]"}},
      {"name and value trimmed on the right only", " a \t= 1 \t\r\n", {"Add[ a][ 1]"}},
      {"the first separator splits", "a=b=c\n", {"Add[a][b=c]"}},
      {"empty value and empty name", "a=\n=v\n", {"Add[a][]", "Add[][v]"}},
      {"lines without separator are skipped", "abc\n\n   \nx=1\n", {"Add[x][1]"}},
      {"# at the start or after a blank before the separator is a comment",
       "#a=1\n  #b=2\nc #d=3\ne\t#f=4\ng=5\n", {"Add[g][5]"}},
      {"# right after another character is part of the name", "e#f=4\n", {"Add[e#f][4]"}},
      {"# in a value is a comment only after a tab",
       "a=1\t# note\nb=1 # kept\nc=x#y\tz#w\nd=\t#\n",
       {"Add[a][1]", "Add[b][1 # kept]", "Add[c][x#y\tz#w]", "Add[d][]"}},
      {"continuation lines", "a=1\n\tx  \n\t\n\t  \n\ty\r\n",
       {"Add[a][1]", "Append[\nx]", "Append[\n]", "Append[]", "Append[\ny]"}},
      {"a continuation keeps its #", "a=1\n\tx\t# y\n", {"Add[a][1]", "Append[\nx\t# y]"}},
      {"a continuation before any entry goes nowhere", "\tlost\na=1\n",
       {"Append[\nlost]", "Add[a][1]"}},
      {"a lone carriage return stays", "a=x\ry\r\n", {"Add[a][x\ry]"}},
      {"a line of 3000 bytes: 2047 bytes, then the rest", "k=" + std::string(2998, 'v') + "\n",
       {"Add[k][" + std::string(2045, 'v') + "]", "Append[" + std::string(953, 'v') + "]"}},
      {"2046 bytes and the line feed are one piece", "k=" + std::string(2044, 'v') + "\n",
       {"Add[k][" + std::string(2044, 'v') + "]"}},
      {"2047 bytes and the line feed are two pieces", "k=" + v2045 + "\n",
       {"Add[k][" + v2045 + "]", "Append[]"}},
      {"the rest of a long line is cut at a tab comment and trimmed",
       "k=" + v2045 + "tail \t# c  \r\nn=1\n", {"Add[k][" + v2045 + "]", "Append[tail]", "Add[n][1]"}},
      {"the rest of a long comment or a long line without separator is dropped",
       "a=1\n#" + std::string(3000, 'c') + "\n" + std::string(3000, 'd') + "=x\nb=2\n",
       {"Add[a][1]", "Add[b][2]"}},
      {"a long continuation line", "a=1\n\t" + x2046 + "yyyy\n",
       {"Add[a][1]", "Append[\n" + x2046 + "]", "Append[yyyy]"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("f", c.contents);
    RecordingList list(dir.Path("f"));
    LxFileIO io;
    io.noLock = true;
    EXPECT_EQ(io.Read(&list, false), 0);
    EXPECT_EQ(list.events, c.expected);
  }
}

TEST(LxFileIOTest, ReadJoinsContinuationsIntoTheValue) {
  TempDir dir;
  dir.Write("f", "\tlost\na=1\n\tx\n\t\n\ty\nb=2\n");
  RecordingList list(dir.Path("f"));
  LxFileIO io;
  io.noLock = true;
  ASSERT_EQ(io.Read(&list, false), 0);
  EXPECT_EQ(list.items(), (Items{{"a", "1\nx\n\ny"}, {"b", "2"}}));
}

TEST(LxFileIOTest, WritesTheLineSyntaxAndReadsItBack) {
  struct Case {
    const char* name;
    std::vector<ItemList::Item> items;
    std::string section;
    std::string expected;  // the file written
    Items readBack;        // what a read of it gives
  };
  const Case cases[] = {
      {"plain items", {{"a", "1"}, {"b", " x y"}}, "", "a=1\r\nb= x y\r\n",
       {{"a", "1"}, {"b", " x y"}}},
      {"null and empty values", {{"a", std::nullopt}, {"b", ""}}, "", "a=\r\nb=\r\n",
       {{"a", ""}, {"b", ""}}},
      {"two line breaks make three lines", {{"a", "x\ny\nz"}}, "", "a=x\r\n\ty\r\n\tz\r\n",
       {{"a", "x\ny\nz"}}},
      {"CR LF inside a value", {{"a", "x\r\ny"}}, "", "a=x\r\n\ty\r\n", {{"a", "x\ny"}}},
      {"empty lines inside and at the end", {{"a", "x\n\ny\n"}}, "", "a=x\r\n\t\r\n\ty\r\n\t\r\n",
       {{"a", "x\n\ny\n"}}},
      {"a lone carriage return is written as it is", {{"a", "x\ry"}}, "", "a=x\ry\r\n",
       {{"a", "x\ry"}}},
      {"items without a name write nothing", {{std::nullopt, "1"}, {"b", "2"}}, "", "b=2\r\n",
       {{"b", "2"}}},
      {"a section goes in front of the name", {{"a", "1"}}, "s", "[s]a=1\r\n", {{"[s]a", "1"}}},
      {"no items", {}, "", "", {}},
  };
  // Every case rewrites the same file, longer and shorter in turn: the ".bk" file, rewritten
  // in place and swapped in, then holds exactly the previous version.
  TempDir dir;
  const std::string* previous = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemList list(dir.Path("f"), c.items, c.section);
    LxFileIO io;
    ASSERT_EQ(io.Write(&list, false), 0);
    EXPECT_EQ(dir.Read("f"), c.expected);
    if (previous == nullptr) {
      EXPECT_FALSE(dir.Exists("f.bk"));
    } else {
      EXPECT_EQ(dir.Read("f.bk"), *previous);
    }
    previous = &c.expected;
    RecordingList back(dir.Path("f"));
    ASSERT_EQ(io.Read(&back, false), 0);
    EXPECT_EQ(back.items(), c.readBack);
  }
}

TEST(LxFileIOTest, OtherSeparator) {
  TempDir dir;
  ItemList list(dir.Path("f"), {{"a", "1=2"}});
  LxFileIO io;
  io.SetSeparator(':');
  ASSERT_EQ(io.Write(&list, false), 0);
  EXPECT_EQ(dir.Read("f"), "a:1=2\r\n");
  dir.Write("f", "a:1=2\nb=3\n");
  RecordingList back(dir.Path("f"));
  ASSERT_EQ(io.Read(&back, false), 0);
  EXPECT_EQ(back.events, (Events{"Add[a][1=2]"}));
}

TEST(LxFileIOTest, ListCodes) {
  TempDir dir;
  dir.Write("f", "a=1\n#" + std::string(3000, 'c') + "\nb=2\n\tmore\nc=3\n");
  LxFileIO io;
  io.noLock = true;
  {
    SCOPED_TRACE("the line hook skips a line");
    RecordingList list(dir.Path("f"));
    list.hookLine = "b=2";
    list.hookResult = 1;
    EXPECT_EQ(io.Read(&list, false), 0);
    EXPECT_EQ(list.items(), (Items{{"a", "1\nmore"}, {"c", "3"}}));
  }
  {
    SCOPED_TRACE("the line hook stops the read");
    RecordingList list(dir.Path("f"));
    list.hookLine = "b=2";
    list.hookResult = 42;
    EXPECT_EQ(io.Read(&list, false), 42);
    EXPECT_EQ(list.items(), (Items{{"a", "1"}}));
  }
  {
    SCOPED_TRACE("the hook is not called with a further piece of a long line");
    RecordingList list(dir.Path("f"));
    list.hookLine = std::string(954, 'c');  // the comment's second piece
    list.hookResult = 42;
    EXPECT_EQ(io.Read(&list, false), 0);
  }
  {
    SCOPED_TRACE("an Add failure stops the read");
    RecordingList list(dir.Path("f"));
    list.addResult = rc::kObjListNoMemory;
    EXPECT_EQ(io.Read(&list, false), rc::kObjListNoMemory);
    EXPECT_EQ(list.events.size(), 1u);
  }
  {
    SCOPED_TRACE("an AppendToLast failure other than no pair stops the read");
    RecordingList list(dir.Path("f"));
    list.appendResult = rc::kObjListNoMemory;
    EXPECT_EQ(io.Read(&list, false), rc::kObjListNoMemory);
    EXPECT_EQ(list.items(), (Items{{"a", "1"}, {"b", "2"}}));
  }
}

TEST(LxFileIOTest, ResultCodes) {
  enum class Op { Read, ReadNoLock, Write, Lock, Remove };
  struct Case {
    const char* name;
    Op op;
    const char* path;
    Result expected;
    std::vector<const char*> absentAfter;  // paths that must not exist afterwards
  };
  const Case cases[] = {
      {"read of a missing file without lock", Op::ReadNoLock, "none", rc::kFileIoNotFound, {}},
      {"read of a file whose lock file is missing", Op::Read, "nolk", rc::kFileIoNotFound,
       {"nolk.lk"}},
      {"read of a missing file whose lock file exists", Op::Read, "onlylk",
       rc::kFileIoNotFound, {}},
      {"read below a regular file", Op::ReadNoLock, "nolk/x", rc::kFileIoNotFound, {}},
      {"read of a directory", Op::ReadNoLock, "dir", rc::kFileIoOpenFailed, {}},
      {"read lock through a link loop", Op::Read, "loop", rc::kFileIoReadLockFailed, {}},
      {"write to a directory creates nothing", Op::Write, "dir", rc::kFileIoIsDirectory,
       {"dir.lk", "dir.bk"}},
      {"write lock through a link loop", Op::Write, "loop", rc::kFileIoWriteLockFailed,
       {"loop.bk"}},
      {"write lock below a regular file", Op::Write, "nolk/x", rc::kFileIoWriteLockFailed, {}},
      {"write lock below a regular file (Lock)", Op::Lock, "nolk/x", rc::kFileIoWriteLockFailed,
       {}},
      {"the .bk file cannot be opened", Op::Write, "bkdir", rc::kFileIoOpenFailed, {}},
      {"removing a missing file", Op::Remove, "gone", 0, {"gone", "gone.lk"}},
  };
  TempDir dir;
  dir.Write("nolk", "a=1\n");
  dir.Write("onlylk.lk", "");
  std::filesystem::create_directory(dir.Path("dir"));
  std::filesystem::create_directory(dir.Path("bkdir.bk"));
  std::filesystem::create_symlink("loop.lk", dir.Path("loop.lk"));
  dir.Write("loop", "a=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingList list(dir.Path(c.path));
    LxFileIO io;
    io.retries = 1;
    Result r = 0;
    switch (c.op) {
      case Op::ReadNoLock:
        io.noLock = true;
        r = io.Read(&list, false);
        break;
      case Op::Read:
        r = io.Read(&list, false);
        break;
      case Op::Write:
        r = io.Write(&list, false);
        break;
      case Op::Lock:
        r = io.Lock(&list);
        break;
      case Op::Remove:
        r = io.Remove(&list, false);
        break;
    }
    EXPECT_EQ(r, c.expected);
    for (const char* path : c.absentAfter) EXPECT_FALSE(dir.Exists(path)) << path;
  }

  LxFileIO io;
  EXPECT_EQ(io.Read(nullptr, false), rc::kFileIoNoList);
  EXPECT_EQ(io.Write(nullptr, false), rc::kFileIoNoList);
  EXPECT_EQ(io.Lock(nullptr), rc::kFileIoNoList);
  EXPECT_EQ(io.Remove(nullptr, false), rc::kFileIoNoList);
  LxioObjList unnamed;
  EXPECT_EQ(io.Read(&unnamed, false), rc::kObjListNoFileName);
  EXPECT_EQ(io.Write(&unnamed, false), rc::kObjListNoFileName);
  EXPECT_EQ(io.Lock(&unnamed), rc::kObjListNoFileName);
  EXPECT_EQ(io.Remove(&unnamed, false), rc::kObjListNoFileName);
}

TEST(LxFileIOTest, LockHeldByAnotherProcess) {
  TempDir dir;
  dir.Write("f", "a=1\r\n\tx\r\nb=2\r\n");
  dir.Write("f.lk", "");
  const std::string lockPath = dir.Path("f.lk");
  LockHolder holder(lockPath, LockMode::Exclusive);
  ASSERT_EQ(holder.outcome(), LockOutcome::Locked);

  ItemList newer(dir.Path("f"), {{"a", "changed"}});
  LxFileIO io;
  io.retries = 3;
  io.sleepSeconds = 0;
  EXPECT_EQ(io.Write(&newer, false), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Write(&newer, true), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Lock(&newer), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Remove(&newer, false), rc::kFileIoLockBusy);
  RecordingList plain(dir.Path("f"));
  EXPECT_EQ(io.Read(&plain, false), rc::kFileIoLockBusy);
  EXPECT_TRUE(plain.events.empty());
  EXPECT_EQ(dir.Read("f"), "a=1\r\n\tx\r\nb=2\r\n");
  EXPECT_FALSE(dir.Exists("f.bk"));

  // The lock test reads the whole file anyway and leaves the object at one quick attempt.
  RecordingList tested(dir.Path("f"));
  EXPECT_EQ(io.Read(&tested, true), rc::kFileIoLockTestBusy);
  EXPECT_EQ(tested.items(), (Items{{"a", "1\nx"}, {"b", "2"}}));
  EXPECT_EQ(io.retries, 1);
  EXPECT_EQ(io.sleepSeconds, 0);

  holder.Release();
  RecordingList free(dir.Path("f"));
  LxFileIO fresh;
  EXPECT_EQ(fresh.Read(&free, true), 0);
  EXPECT_EQ(fresh.retries, 1);
  EXPECT_EQ(fresh.sleepSeconds, 0);
}

TEST(LxFileIOTest, RetryWaitsForTheLock) {
  TempDir dir;
  // The other process lets go after 300 ms; the second attempt, a second later, gets the lock.
  LockHolder holder(dir.Path("f.lk"), LockMode::Exclusive, 300);
  ASSERT_EQ(holder.outcome(), LockOutcome::Locked);
  ItemList list(dir.Path("f"), {{"a", "1"}});
  LxFileIO io;
  io.retries = 2;
  io.sleepSeconds = 1;
  EXPECT_EQ(io.Write(&list, false), 0);
  EXPECT_EQ(dir.Read("f"), "a=1\r\n");
}

TEST(LxFileIOTest, LockModesAndRelease) {
  TempDir dir;
  const std::string lockPath = dir.Path("f.lk");
  ItemList list(dir.Path("f"), {{"a", "1"}});
  LxFileIO io;
  {
    SCOPED_TRACE("Lock keeps an exclusive lock");
    ASSERT_EQ(io.Lock(&list), 0);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Read), LockOutcome::Busy);
  }
  {
    SCOPED_TRACE("a shared write lock lets readers in");
    io.sharedLock = true;
    ASSERT_EQ(io.Lock(&list), 0);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Read), LockOutcome::Locked);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Busy);
    io.sharedLock = false;
  }
  {
    SCOPED_TRACE("Read releases its lock and the old one");
    ASSERT_EQ(io.Write(&list, true), 0);
    RecordingList reader(dir.Path("f"));
    ASSERT_EQ(io.Read(&reader, false), 0);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Locked);
    EXPECT_TRUE(dir.Exists("f.lk"));
  }
}

TEST(LxFileIOTest, KeepLock) {
  TempDir dir;
  const std::string lockPath = dir.Path("f.lk");
  ItemList first(dir.Path("f"), {{"a", "1"}});
  ItemList second(dir.Path("f"), {{"a", "2"}});
  LxFileIO io;
  ASSERT_EQ(io.Write(&first, true), 0);
  EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Busy);
  // A second keep-lock write uses the lock it holds: it takes no new one, which would have
  // created the lock file again.
  std::filesystem::remove(lockPath);
  ASSERT_EQ(io.Write(&second, true), 0);
  EXPECT_EQ(dir.Read("f"), "a=2\r\n");
  EXPECT_FALSE(dir.Exists("f.lk"));
  // A write without keep-lock takes the lock afresh, releases it and leaves the lock file.
  ASSERT_EQ(io.Write(&first, false), 0);
  EXPECT_EQ(dir.Read("f"), "a=1\r\n");
  EXPECT_TRUE(dir.Exists("f.lk"));
  EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Locked);

  // Remove with keep-lock deletes the file and the previous version that the rewrites left
  // in the ".bk" file, and keeps the lock.
  EXPECT_TRUE(dir.Exists("f.bk"));
  ASSERT_EQ(io.Lock(&first), 0);
  ASSERT_EQ(io.Remove(&first, true), 0);
  EXPECT_FALSE(dir.Exists("f"));
  EXPECT_FALSE(dir.Exists("f.bk"));
  EXPECT_TRUE(dir.Exists("f.lk"));
  EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Busy);
  // Without keep-lock the lock file goes too.
  ASSERT_EQ(io.Write(&first, true), 0);
  ASSERT_EQ(io.Remove(&first, false), 0);
  EXPECT_FALSE(dir.Exists("f"));
  EXPECT_FALSE(dir.Exists("f.lk"));
}

TEST(LxFileIOTest, WriteLockCreatesMissingDirectories) {
  TempDir dir;
  ItemList list(dir.Path("a/b/c/f"), {{"a", "1"}});
  LxFileIO io;
  io.retries = 1;
  ASSERT_EQ(io.Write(&list, false), 0);
  EXPECT_EQ(dir.Read("a/b/c/f"), "a=1\r\n");
  EXPECT_TRUE(dir.Exists("a/b/c/f.lk"));

  ItemList locked(dir.Path("x/y/f"), {});
  ASSERT_EQ(io.Lock(&locked), 0);
  EXPECT_TRUE(dir.Exists("x/y/f.lk"));
  EXPECT_FALSE(dir.Exists("x/y/f"));
}

TEST(LxFileIOTest, FullDiskIsAFailedWriteAndKeepsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  const std::string mount = dir.Path("small");
  std::filesystem::create_directory(mount);
  if (!Shell("mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null"))
    GTEST_SKIP() << "cannot mount a tmpfs here";
  dir.Write("small/f", "a=1\r\n");
  dir.Write("small/f.lk", "");
  // A value larger than the disk fails while it is written; with the disk already full, a
  // small one fails only when the buffered lines are flushed at the close.
  struct Case {
    const char* name;
    size_t valueSize;
    std::string fill;  // shell command run first
  };
  const Case cases[] = {
      {"value larger than the disk", 256 * 1024, "true"},
      {"small value on a full disk", 100,
       "rm -f '" + mount + "/f.bk'; dd if=/dev/zero of='" + mount + "/fill' bs=4k 2>/dev/null; true"},
  };
  std::vector<std::pair<Result, std::string>> outcomes;
  for (const Case& c : cases) {
    Shell(c.fill);
    ItemList list(mount + "/f", {{"a", std::string(c.valueSize, 'v')}});
    LxFileIO io;
    outcomes.emplace_back(io.Write(&list, false), dir.Read("small/f"));
  }
  const bool unmounted = Shell("umount '" + mount + "'");
  if (!unmounted) Shell("umount -l '" + mount + "'");  // never leave the mount behind
  EXPECT_TRUE(unmounted);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(outcomes[i].first, rc::kFileIoWriteFailed);
    EXPECT_EQ(outcomes[i].second, "a=1\r\n");
  }
}

TEST(LxFileIOTest, FailedReplaceKeepsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the immutable attribute";
  TempDir dir;
  dir.Write("d/f", "a=1\r\n");
  dir.Write("d/f.lk", "");
  dir.Write("d/f.bk", "");
  const std::string locked = dir.Path("d");
  if (!Shell("chattr +i '" + locked + "' 2>/dev/null"))
    GTEST_SKIP() << "the file system of /tmp does not support chattr +i";
  ItemList list(dir.Path("d/f"), {{"a", "2"}});
  LxFileIO io;
  io.retries = 1;
  const Result r = io.Write(&list, false);
  EXPECT_TRUE(Shell("chattr -i '" + locked + "'"));
  EXPECT_EQ(r, rc::kFileIoReplaceFailed);
  EXPECT_EQ(dir.Read("d/f"), "a=1\r\n");
}

}  // namespace
