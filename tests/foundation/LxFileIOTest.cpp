// Tests of LxFileIO: the name-value line syntax read and written, the result codes, the
// ".lk" and ".bk" files with locks held by another process, a reader beside a writer, and
// links and pipes where the files belong.
#include "foundation/LxFileIO.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/LxioObjList.h"
#include "support/CallInChild.h"
#include "support/ChildProcess.h"
#include "support/LockHolder.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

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

  // The chosen line is matched by content, and its answer replaces that of the base class. As
  // ListCodes shows, 0 lets the line be read, 1 skips it and 42 ends the read with that code.
  Result OnLine(const char* line, char* section) override {
    if (line == hookLine) return hookResult;
    return LxioObjList::OnLine(line, section);
  }
  Result Add(const char* name, const char* value, char* section) override {
    // The call is noted before a chosen failure is answered, so a refused pair appears in events
    // but not in items().
    events.push_back(std::string("Add[") + name + "][" + value + "]");
    if (addResult != 0) return addResult;
    return LxioObjList::Add(name, value, section);
  }
  // Without a chosen failure the base class answers, so an append with no pair to go to gets its
  // real code.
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
    // The loop has no count to rely on: it ends at the first index for which GetAt doesn't answer
    // 0. Null pointers are shown as "(null)", to tell them from empty texts.
    for (int i = 0; GetAt(i, &name, &value, nullptr) == 0; ++i)
      result.emplace_back(name ? name : "(null)", value ? value : "(null)");
    return result;
  }

  // Calls in the order the reader made them, which shows how a value was split; items() shows only
  // the joined result.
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
  // Path, items and section are taken by value and moved in, so the list doesn't depend on the
  // caller's variables.
  ItemList(std::string path, std::vector<Item> items, std::string section = "")
      : path_(std::move(path)), items_(std::move(items)), section_(std::move(section)) {}

  // The buffer has to hold kLxPathSize bytes; a longer path would be cut there by snprintf.
  Result GetFileName(char* buffer) const override {
    snprintf(buffer, kLxPathSize, "%s", path_.c_str());
    return 0;
  }
  // The list is only a source for the writer, so a pair offered to it is accepted and dropped.
  Result Add(const char*, const char*, char*) override { return 0; }
  // The pointers handed out lead into items_, so they hold only as long as the list lives. The
  // section is written on each successful call and needs a buffer of kLxSectionSize bytes.
  Result GetAt(int index, const char** name, const char** value, char* section) const override {
    // An index past the end is answered with kObjListNoItem, which tells the caller that the items
    // are finished.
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

// Reads the file of list into it without a lock.
Result ReadWithoutLock(RecordingList& list) {
  // Without noLock a read needs the ".lk" file and fails with kFileIoNotFound if it is missing;
  // the files written by the tests have none.
  LxFileIO io;
  io.noLock = true;
  return io.Read(&list, false);
}

// Runs command through the shell: true when it exits with 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(LxFileIOTest, ReadsTheLineSyntax) {
  struct Case {
    const char* name;
    std::string contents;
    Events expected;
  };
  // With "k=" in front this makes 2047 bytes, the most that the reader takes in one piece.
  const std::string v2045(2045, 'v');
  // With the tab in front this fills one piece of 2047 bytes in the same way.
  const std::string x2046(2046, 'x');
  // The long cases follow from the 2047-byte piece. "k=" and 2998 letters give an Add with 2045
  // and an append with 2998 - 2045 = 953. "k=a" and a tab use 4 bytes, so 2043 of the 2100 letters
  // go first and 57 remain. 2 + 2040 + 5 blanks are 2047, so those blanks end a piece but not the
  // line, and stay.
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
      {"continuation lines go to the value at once", "a=1\n\tx  \n\t\n\t  \n\ty\r\nb=2\n\tz\n",
       {"Add[a][1]", "Append[\nx\n\ny]", "Add[b][2]", "Append[\nz]"}},
      {"a continuation keeps its #", "a=1\n\tx\t# y\n", {"Add[a][1]", "Append[\nx\t# y]"}},
      {"a continuation after a skipped line", "a=1\n# c\n\tx\n", {"Add[a][1]", "Append[\nx]"}},
      {"a continuation before any entry goes nowhere", "\tlost\na=1\n",
       {"Append[\nlost]", "Add[a][1]"}},
      {"a lone carriage return stays", "a=x\ry\r\n", {"Add[a][x\ry]"}},
      {"a line of 3000 bytes: 2047 bytes, then the rest", "k=" + std::string(2998, 'v') + "\n",
       {"Add[k][" + std::string(2045, 'v') + "]", "Append[" + std::string(953, 'v') + "]"}},
      {"2046 bytes and the line feed are one piece", "k=" + std::string(2044, 'v') + "\n",
       {"Add[k][" + std::string(2044, 'v') + "]"}},
      {"2047 bytes and the line feed: nothing is left to append", "k=" + v2045 + "\n",
       {"Add[k][" + v2045 + "]"}},
      {"the rest of a long line is cut at a tab comment and trimmed",
       "k=" + v2045 + "tail \t# c  \r\nn=1\n", {"Add[k][" + v2045 + "]", "Append[tail]", "Add[n][1]"}},
      {"the rest of a long comment or a long line without separator is dropped",
       "a=1\n#" + std::string(3000, 'c') + "\n" + std::string(3000, 'd') + "=x\nb=2\n",
       {"Add[a][1]", "Add[b][2]"}},
      {"a long continuation line", "a=1\n\t" + x2046 + "yyyy \t\n",
       {"Add[a][1]", "Append[\n" + x2046 + "yyyy]"}},
      {"a value comment on a long line ends the value",
       "k=abc\t# comment " + std::string(3000, 'x') + "\nn=1\n", {"Add[k][abc]", "Add[n][1]"}},
      {"a tab in the first piece makes a # in the rest a comment",
       "k=a\t" + std::string(2100, 'b') + "#c\n",
       {"Add[k][a\t" + std::string(2043, 'b') + "]", "Append[" + std::string(57, 'b') + "]"}},
      {"blanks where a piece ends stay in the value", "k=" + std::string(2040, 'v') + "     x\n",
       {"Add[k][" + std::string(2040, 'v') + "     ]", "Append[x]"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("f", c.contents);
    RecordingList list(dir.Path("f"));
    EXPECT_EQ(ReadWithoutLock(list), 0);
    // The calls are compared, not the final pairs, because a value split at another place would
    // give the same pair.
    EXPECT_EQ(list.events, c.expected);
  }
}

TEST(LxFileIOTest, ReadJoinsContinuationsIntoTheValue) {
  TempDir dir;
  // The first line has no pair to go to and is lost, and the line with only a tab adds an empty
  // line to the value.
  dir.Write("f", "\tlost\na=1\n\tx\n\t\n\ty\nb=2\n");
  RecordingList list(dir.Path("f"));
  ASSERT_EQ(ReadWithoutLock(list), 0);
  EXPECT_EQ(list.items(), (Items{{"a", "1\nx\n\ny"}, {"b", "2"}}));
}

TEST(LxFileIOTest, LongValuesReadWhole) {
  // Blanks fall where the 2047-byte pieces of the long line end; each kind of value reaches
  // the list as one Add and one AppendToLast of the rest, whatever its length.
  std::string line;
  while (line.size() < 2 * 1024 * 1024) line += "ab ";
  // The "z" keeps the value from ending in a blank, which the reader would trim away.
  line += "z";
  std::string continued = "k=1\r\n";
  std::string value = "1";
  // The blank before each line end is in the file but not in the expected value, as continuation
  // lines are trimmed on the right too.
  for (int i = 0; i < 40000; ++i) {
    const std::string text = "line " + std::to_string(i);
    continued += "\t" + text + " \r\n";
    value += "\n" + text;
  }
  struct Case {
    const char* name;
    std::string contents;
    std::string value;
  };
  // Both files end in a second pair, so it also shows that the reader finds its way back to the
  // normal line syntax.
  const Case cases[] = {
      {"a line of 2 MiB", "k=" + line + " \t# comment\r\nn=1\r\n", line},
      {"40,000 continuation lines", continued + "n=1\r\n", value},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("f", c.contents);
    RecordingList list(dir.Path("f"));
    ASSERT_EQ(ReadWithoutLock(list), 0);
    const Items items = list.items();
    ASSERT_EQ(items.size(), 2u);
    // The comparison is made inside EXPECT_TRUE, so a failure doesn't print a value of 2 MiB.
    EXPECT_TRUE(items[0].first == "k" && items[0].second == c.value);
    EXPECT_EQ(items[1], Items::value_type("n", "1"));
    // One Add for "k", one append for the rest of its value and one Add for "n". An append for
    // each piece or line would make thousands.
    EXPECT_EQ(list.events.size(), 3u);
  }
}

TEST(LxFileIOTest, WritesTheLineSyntaxAndReadsItBack) {
  struct Case {
    const char* name;
    std::vector<ItemList::Item> items;
    std::string section;
    // The two differ where writing loses something: a null value returns as empty, CR LF inside a
    // value as a plain line feed, and a section as part of the name.
    std::string expected;  // the file written
    Items readBack;        // what a read of it gives
  };
  // A line break in a value is written as CR LF and a tab, which is the form of a continuation
  // line, so "x\ny" takes two lines and reads back as one value.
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
  // Every case rewrites the same file, longer and shorter in turn; the ".bk" file it was
  // written to has become the file.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemList list(dir.Path("f"), c.items, c.section);
    // One object does both steps. The read takes its lock, which works because the write before it
    // left the ".lk" file.
    LxFileIO io;
    ASSERT_EQ(io.Write(&list, false), 0);
    EXPECT_EQ(dir.Read("f"), c.expected);
    EXPECT_FALSE(dir.Exists("f.bk"));
    RecordingList back(dir.Path("f"));
    ASSERT_EQ(io.Read(&back, false), 0);
    EXPECT_EQ(back.items(), c.readBack);
  }
}

TEST(LxFileIOTest, OtherSeparator) {
  TempDir dir;
  // The value holds "=", which is an ordinary character once ":" is the separator.
  ItemList list(dir.Path("f"), {{"a", "1=2"}});
  LxFileIO io;
  io.SetSeparator(':');
  ASSERT_EQ(io.Write(&list, false), 0);
  EXPECT_EQ(dir.Read("f"), "a:1=2\r\n");
  dir.Write("f", "a:1=2\nb=3\n");
  RecordingList back(dir.Path("f"));
  ASSERT_EQ(io.Read(&back, false), 0);
  // "a:1=2" splits at the colon, and "b=3" has no separator any more and is skipped like other
  // text.
  EXPECT_EQ(back.events, (Events{"Add[a][1=2]"}));
}

TEST(LxFileIOTest, ListCodes) {
  TempDir dir;
  // The file has a pair, a comment that takes two pieces, a pair with a continuation and a last
  // pair, so that each block can show what is still read after its chosen answer.
  dir.Write("f", "a=1\n#" + std::string(3000, 'c') + "\nb=2\n\tmore\nc=3\n");
  LxFileIO io;
  io.noLock = true;
  {
    SCOPED_TRACE("the line hook skips a line");
    RecordingList list(dir.Path("f"));
    list.hookLine = "b=2";
    list.hookResult = 1;
    EXPECT_EQ(io.Read(&list, false), 0);
    // The skipped line leaves "a" as the last pair, so the continuation that belonged to "b" is
    // appended to "a".
    EXPECT_EQ(list.items(), (Items{{"a", "1\nmore"}, {"c", "3"}}));
  }
  {
    SCOPED_TRACE("the line hook stops the read");
    RecordingList list(dir.Path("f"));
    list.hookLine = "b=2";
    list.hookResult = 42;
    // An answer other than 0 and 1 ends the read and is handed to the caller unchanged.
    EXPECT_EQ(io.Read(&list, false), 42);
    EXPECT_EQ(list.items(), (Items{{"a", "1"}}));
  }
  {
    SCOPED_TRACE("the hook is not called with a further piece of a long line");
    RecordingList list(dir.Path("f"));
    // The comment line has 1 + 3000 bytes; the first piece takes 2047 and leaves 954. If the hook
    // saw that piece, the read would end with 42.
    list.hookLine = std::string(954, 'c');  // the comment's second piece
    list.hookResult = 42;
    EXPECT_EQ(io.Read(&list, false), 0);
  }
  {
    SCOPED_TRACE("an Add failure stops the read");
    RecordingList list(dir.Path("f"));
    list.addResult = rc::kObjListNoMemory;
    EXPECT_EQ(io.Read(&list, false), rc::kObjListNoMemory);
    // The first refused Add ends the read, so "b" and "c" aren't offered any more.
    EXPECT_EQ(list.events.size(), 1u);
  }
  {
    SCOPED_TRACE("an AppendToLast failure other than no pair stops the read");
    RecordingList list(dir.Path("f"));
    list.appendResult = rc::kObjListNoMemory;
    EXPECT_EQ(io.Read(&list, false), rc::kObjListNoMemory);
    // "b" was added before its continuation failed and stays in the list; "c" isn't reached. So a
    // failed read can leave part of the file in the list.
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
  // The names refer to the entries set up below: "nolk" has no lock file, "onlylk" has nothing but
  // one, "loop" has a lock file that can't be opened, and "bkdir" has a directory where its ".bk"
  // file belongs. A read must not create a missing lock file, and a refused write must leave
  // nothing new.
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
  // The link names itself as its target, so opening it fails however often it is followed.
  if (!MakeLink("loop.lk", dir.Path("loop.lk"))) GTEST_SKIP() << kNoLinks;
  dir.Write("loop", "a=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same kind of list serves all operations. For the write it is empty, which is enough
    // because those cases fail before any item counts.
    RecordingList list(dir.Path(c.path));
    LxFileIO io;
    // One attempt is enough, as none of these failures would pass with time.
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

  // Without a list there is no file name to work on, so the four operations answer kFileIoNoList.
  LxFileIO io;
  EXPECT_EQ(io.Read(nullptr, false), rc::kFileIoNoList);
  EXPECT_EQ(io.Write(nullptr, false), rc::kFileIoNoList);
  EXPECT_EQ(io.Lock(nullptr), rc::kFileIoNoList);
  EXPECT_EQ(io.Remove(nullptr, false), rc::kFileIoNoList);
  // A list that was given no file name answers with its own code, and that code is passed on
  // unchanged.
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
  // The lock is held by another process, and the ".lk" file is what is locked, not the data file.
  LockHolder holder(lockPath, LockMode::Exclusive);
  ASSERT_EQ(holder.outcome(), LockOutcome::Locked);

  ItemList newer(dir.Path("f"), {{"a", "changed"}});
  LxFileIO io;
  // Three attempts without a pause: the holder doesn't let go in this part, so waiting would only
  // take time.
  io.retries = 3;
  io.sleepSeconds = 0;
  EXPECT_EQ(io.Write(&newer, false), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Write(&newer, true), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Lock(&newer), rc::kFileIoLockBusy);
  EXPECT_EQ(io.Remove(&newer, false), rc::kFileIoLockBusy);
  RecordingList plain(dir.Path("f"));
  EXPECT_EQ(io.Read(&plain, false), rc::kFileIoLockBusy);
  // A busy lock is noticed before the first line is read, so the caller's list stays as it was.
  EXPECT_TRUE(plain.events.empty());
  EXPECT_EQ(dir.Read("f"), "a=1\r\n\tx\r\nb=2\r\n");
  // The ".bk" file is written only under the lock; a writer without it must not leave one, as it
  // could be the holder's.
  EXPECT_FALSE(dir.Exists("f.bk"));

  // The lock test reads the whole file anyway and leaves the object at one quick attempt.
  RecordingList tested(dir.Path("f"));
  // With true as second argument the read tells whether someone holds the lock, and has a code of
  // its own for it, kFileIoLockTestBusy, although the contents were read.
  EXPECT_EQ(io.Read(&tested, true), rc::kFileIoLockTestBusy);
  EXPECT_EQ(tested.items(), (Items{{"a", "1\nx"}, {"b", "2"}}));
  // The value was 3 before, so the lock test changes the object for the calls after it too.
  EXPECT_EQ(io.retries, 1);
  EXPECT_EQ(io.sleepSeconds, 0);

  holder.Release();
  RecordingList free(dir.Path("f"));
  LxFileIO fresh;
  // With the lock free the test answers 0, and the attempts and the pause are set to 1 and 0 in
  // that case as well.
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
  // The number counts all attempts, not the repetitions: with 1 the write would give up while the
  // other process still holds the lock.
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
    // The lock stays with the object after the call returns; the query from another process finds
    // it busy even for reading.
    ASSERT_EQ(io.Lock(&list), 0);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Read), LockOutcome::Busy);
  }
  {
    SCOPED_TRACE("a shared write lock lets readers in");
    io.sharedLock = true;
    // The object still holds the exclusive lock from above. Taking the shared one has to replace
    // it, or the reader below would be refused.
    ASSERT_EQ(io.Lock(&list), 0);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Read), LockOutcome::Locked);
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Busy);
    // The setting stays on the object, so it is reset to let the write below take an exclusive
    // lock.
    io.sharedLock = false;
  }
  {
    SCOPED_TRACE("Read releases its lock and the old one");
    // The write keeps its lock, so the read that follows starts on an object that still holds one.
    ASSERT_EQ(io.Write(&list, true), 0);
    RecordingList reader(dir.Path("f"));
    ASSERT_EQ(io.Read(&reader, false), 0);
    // An exclusive lock can be had only if the object holds nothing, neither the lock kept by the
    // write nor the one taken for reading.
    EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Locked);
    EXPECT_TRUE(dir.Exists("f.lk"));
  }
}

TEST(LxFileIOTest, KeepLock) {
  TempDir dir;
  const std::string lockPath = dir.Path("f.lk");
  // Both lists name the same file with different values, so its content tells which write came
  // last.
  ItemList first(dir.Path("f"), {{"a", "1"}});
  ItemList second(dir.Path("f"), {{"a", "2"}});
  LxFileIO io;
  ASSERT_EQ(io.Write(&first, true), 0);
  EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Busy);
  // A second keep-lock write uses the lock it holds: it takes no new one, which would have
  // created the lock file again.
  // (Windows shows a removed file until its last handle is closed: there the check says nothing.)
  std::filesystem::remove(lockPath);
  // The result is remembered because the check after the next write means something only if the
  // file really disappeared.
  const bool removed = !dir.Exists("f.lk");
  ASSERT_EQ(io.Write(&second, true), 0);
  EXPECT_EQ(dir.Read("f"), "a=2\r\n");
  if (removed) {
    EXPECT_FALSE(dir.Exists("f.lk"));
  }
  // A write without keep-lock takes the lock afresh, releases it and leaves the lock file.
  ASSERT_EQ(io.Write(&first, false), 0);
  EXPECT_EQ(dir.Read("f"), "a=1\r\n");
  EXPECT_TRUE(dir.Exists("f.lk"));
  EXPECT_EQ(TryLockInOtherProcess(lockPath, LockMode::Exclusive), LockOutcome::Locked);

  // Remove with keep-lock deletes the file and a ".bk" file that a failed write left, and
  // keeps the lock.
  dir.Write("f.bk", "a=0\r\n");
  // The object has just released its lock, so Lock takes it again for the removal to keep.
  ASSERT_EQ(io.Lock(&first), 0);
  ASSERT_EQ(io.Remove(&first, true), 0);
  EXPECT_FALSE(dir.Exists("f"));
  EXPECT_FALSE(dir.Exists("f.bk"));
  // Keeping the lock means that its file has to stay, as other processes find the lock through it.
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
  // A single attempt has to create the directories and take the lock; a second one can't cover for
  // a first that only made the directories.
  io.retries = 1;
  ASSERT_EQ(io.Write(&list, false), 0);
  EXPECT_EQ(dir.Read("a/b/c/f"), "a=1\r\n");
  EXPECT_TRUE(dir.Exists("a/b/c/f.lk"));

  ItemList locked(dir.Path("x/y/f"), {});
  // Locking alone creates the directories and the lock file, but not the data file, which comes
  // only with a write.
  ASSERT_EQ(io.Lock(&locked), 0);
  EXPECT_TRUE(dir.Exists("x/y/f.lk"));
  EXPECT_FALSE(dir.Exists("x/y/f"));
}

TEST(LxFileIOTest, FullDiskIsAFailedWriteAndKeepsTheFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  const std::string mount = dir.Path("small");
  std::filesystem::create_directory(mount);
  if (!Shell("mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null"))
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // The file and its lock file exist before the disk fills up, so the failing step is the writing
  // of the new contents and not the lock.
  dir.Write("small/f", "a=1\r\n");
  dir.Write("small/f.lk", "");
  // A value larger than the disk, and a small one on a disk that is already full: the write
  // fails and the new file is removed again.
  struct Case {
    const char* name;
    size_t valueSize;
    std::string fill;  // shell command run first
  };
  // The first value has 262144 bytes against a disk of 65536. For the second, dd writes until no
  // space is left, and the final "true" hides the error it ends with.
  const Case cases[] = {
      {"value larger than the disk", 256 * 1024, "true"},
      {"small value on a full disk", 100,
       "rm -f '" + mount + "/f.bk'; dd if=/dev/zero of='" + mount + "/fill' bs=4k 2>/dev/null; true"},
  };
  // The outcomes are collected and compared after the disk is unmounted, so a failed check can't
  // leave the mount behind.
  std::vector<std::pair<Result, std::string>> outcomes;
  for (const Case& c : cases) {
    Shell(c.fill);
    ItemList list(mount + "/f", {{"a", std::string(c.valueSize, 'v')}});
    // The object lives for one turn only: a file still open on the disk would make umount fail as
    // busy.
    LxFileIO io;
    outcomes.emplace_back(io.Write(&list, false), dir.Read("small/f"));
  }
  const bool unmounted = Shell("umount '" + mount + "'");
  if (!unmounted) Shell("umount -l '" + mount + "'");  // never leave the mount behind
  EXPECT_TRUE(unmounted);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A full disk is answered as a failed write, whether the value never fitted or the space was
    // already used up.
    EXPECT_EQ(outcomes[i].first, rc::kFileIoWriteFailed);
    EXPECT_EQ(outcomes[i].second, "a=1\r\n");
  }
  EXPECT_FALSE(dir.Exists("small/f.bk"));
}

TEST(LxFileIOTest, FailedReplaceKeepsTheFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to set the immutable attribute";
  TempDir dir;
  dir.Write("d/f", "a=1\r\n");
  // The lock file exists already, so the write gets as far as the replacement.
  dir.Write("d/f.lk", "");
  // An immutable file cannot be renamed over.
  const std::string locked = dir.Path("d/f");
  if (!Shell("chattr +i '" + locked + "' 2>/dev/null"))
    GTEST_SKIP() << "the file system of /tmp does not support chattr +i";
  ItemList list(dir.Path("d/f"), {{"a", "2"}});
  LxFileIO io;
  io.retries = 1;
  // The result is kept and checked later, because the attribute has to be cleared first; with it
  // the temporary directory couldn't be deleted.
  const Result r = io.Write(&list, false);
  EXPECT_TRUE(Shell("chattr -i '" + locked + "'"));
  EXPECT_EQ(r, rc::kFileIoReplaceFailed);
  // The new contents were complete in the ".bk" file, but the old file stays valid until the
  // rename succeeds; after the failure the ".bk" file is removed.
  EXPECT_EQ(dir.Read("d/f"), "a=1\r\n");
  EXPECT_FALSE(dir.Exists("d/f.bk"));
}

// Version v of a file of kVersionLines lines, each holding the version: a read that mixes two
// versions, or misses lines, shows.
constexpr int kVersionLines = 100;

// Eight digits repeated ten times: version 7 gives "00000007" ten times, 80 bytes. The version can
// be read back from the first eight characters.
std::string VersionValue(int v) {
  char number[16];
  snprintf(number, sizeof number, "%08d", v);
  std::string value;
  for (int i = 0; i < 10; ++i) value += number;
  return value;
}

// A list that reads slowly, as a busy reader does: it pauses for a millisecond at its first
// line, when the reader has read only the first block of the file.
class SlowList : public RecordingList {
 public:
  using RecordingList::RecordingList;
  Result Add(const char* name, const char* value, char* section) override {
    // The base class adds the first event after this test, so the pause comes once in a read. It
    // gives the writer time to replace the file while it is open here.
    if (events.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return RecordingList::Add(name, value, section);
  }
};

TEST(LxFileIOTest, AReaderReadsOnlyWholeVersions) {
  if (UnderWine()) GTEST_SKIP() << kWineReplaceOpenFile;
  TempDir dir;
  const std::string path = dir.Path("f");
  // Another process writes version after version, keeping its lock as a run keeps the lock
  // of its status file.
  int version = 0;
  // The function runs over and over in the child, and the version is counted there; the reader
  // takes the versions from the file contents only.
  RepeatInChild writer([&] {
    LxFileIO io;
    ++version;
    std::vector<ItemList::Item> items;
    for (int i = 0; i < kVersionLines; ++i) items.emplace_back("line" + std::to_string(i), VersionValue(version));
    ItemList list(path, std::move(items));
    return io.Write(&list, true) == 0;
  });
  // The reader may start only when the first version is in place, as a missing file would count as
  // a failed read.
  const bool started = WaitUntil([&] { return dir.Exists("f"); }, 10000);
  int failed = 0;
  int torn = 0;
  std::set<std::string> versions;
  // If the writer didn't start, the loop isn't entered and the ASSERT below reports it. The check
  // stands after the loop.
  for (int read = 0; started && read < 200; ++read) {
    SlowList list(path);
    // The read takes no lock, so whole versions depend on the writer replacing the file in one
    // step. A moment without a file would show here as a failure.
    if (ReadWithoutLock(list) != 0) {
      ++failed;
      continue;
    }
    const Items items = list.items();
    // The size is tested first, which also protects items[0] when the list is empty. The first
    // value is then rebuilt from its own number, so a value mixed within the line is found.
    bool whole = items.size() == kVersionLines &&
                 items[0].second == VersionValue(atoi(items[0].second.substr(0, 8).c_str()));
    // All lines have to carry the first line's value and their own names in order; the loop ends
    // at the first that doesn't.
    for (int i = 0; whole && i < kVersionLines; ++i)
      whole = items[i] == Items::value_type("line" + std::to_string(i), items[0].second);
    if (whole) {
      versions.insert(items[0].second);
    } else {
      // A read that succeeded but mixed versions or lost lines is counted apart from one that
      // failed.
      ++torn;
    }
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  // The writer went on while the reader read.
  EXPECT_GT(versions.size(), 20u);
}

TEST(LxFileIOTest, NeverThroughAnotherNameOrIntoAPipe) {
  // What is at the file, its ".bk" or its ".lk" path when an operation starts: another name
  // of the file "other", a pipe, or a link to the missing "target". Every operation runs in a
  // child, so that one that waits on a pipe fails instead of hanging.
  enum class Kind { HardLink, Pipe, Link };
  // Writing twice makes the second write start from the files that the first one left.
  enum class Op { Read, ReadNoLock, WriteTwice };
  struct Case {
    const char* name;
    const char* at;
    Kind kind;
    Op op;
    Result expected;
  };
  // What stands at the file or at ".bk" is replaced, so writing there succeeds and "other" isn't
  // touched. What stands at ".lk" is refused instead, as a lock file has to be opened as it is.
  const Case cases[] = {
      {"hard link at the file", "f", Kind::HardLink, Op::WriteTwice, 0},
      {"hard link at .bk", "f.bk", Kind::HardLink, Op::WriteTwice, 0},
      {"hard link at .lk", "f.lk", Kind::HardLink, Op::WriteTwice, rc::kFileIoWriteLockFailed},
      {"pipe at the file: read", "f", Kind::Pipe, Op::ReadNoLock, rc::kFileIoOpenFailed},
      {"pipe at the file: write", "f", Kind::Pipe, Op::WriteTwice, 0},
      {"pipe at .bk", "f.bk", Kind::Pipe, Op::WriteTwice, 0},
      {"pipe at .lk: read", "f.lk", Kind::Pipe, Op::Read, rc::kFileIoReadLockFailed},
      {"pipe at .lk: write", "f.lk", Kind::Pipe, Op::WriteTwice, rc::kFileIoWriteLockFailed},
      {"link at .lk", "f.lk", Kind::Link, Op::WriteTwice, rc::kFileIoWriteLockFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The content of "other" is the witness: a write through its second name would change it.
    dir.Write("other", "precious\n");
    const std::string at = dir.Path(c.at);
    switch (c.kind) {
      case Kind::HardLink:
        std::filesystem::create_hard_link(dir.Path("other"), at);
        break;
      case Kind::Pipe:
        if (!MakePipe(at)) continue;  // no pipes in this system
        break;
      case Kind::Link:
        if (!MakeLink(dir.Path("target"), at)) continue;  // no links can be made here
        break;
    }
    // The lock case needs a readable file, so that its failure comes from the pipe at ".lk" and
    // not from a missing file.
    if (c.op == Op::Read && !dir.Exists("f")) dir.Write("f", "a=0\r\n");
    // The result is empty when the child gave none, which is taken below as having waited on the
    // pipe.
    const std::optional<int> r = CallInChild([&] {
      RecordingList list(dir.Path("f"));
      LxFileIO io;
      io.retries = 1;
      if (c.op != Op::WriteTwice) {
        io.noLock = c.op == Op::ReadNoLock;
        return io.Read(&list, false);
      }
      ItemList first(dir.Path("f"), {{"a", "1"}});
      ItemList second(dir.Path("f"), {{"a", "2"}});
      const Result written = io.Write(&first, false);
      // The first failure is returned as it is; the second write is tried only after a success.
      return written != 0 ? written : io.Write(&second, false);
    });
    if (!r) {
      ADD_FAILURE() << "blocked";
      continue;
    }
    EXPECT_EQ(*r, c.expected);
    EXPECT_EQ(dir.Read("other"), "precious\n");
    // The link at ".lk" leads to a missing file, and opening it for creation would have made that
    // file.
    EXPECT_FALSE(dir.Exists("target"));
    if (c.expected == 0 && c.op == Op::WriteTwice) {
      // The value of the second write shows that both went through, and the name "f" now belongs
      // to a new file of its own.
      EXPECT_EQ(dir.Read("f"), "a=2\r\n");
      EXPECT_FALSE(dir.Exists("f.bk"));
    } else {
      // A refused file stays as it was.
      EXPECT_EQ(std::filesystem::symlink_status(at).type(),
                c.kind == Kind::Pipe   ? std::filesystem::file_type::fifo
                : c.kind == Kind::Link ? std::filesystem::file_type::symlink
                                       : std::filesystem::file_type::regular);
    }
  }
}

}  // namespace
