// Tests of the directory operations on real temporary trees, with their diagnostic lines.
#include "foundation/LxDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "foundation/LxUtil.h"
#include "platform/Errno.h"
#include "support/Immutable.h"
#include "support/SmallTmpfs.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// Every path below root, relative, with "/" after directories and "@" after links.
std::set<std::string> TreeOf(const std::string& root) {
  std::set<std::string> tree;
  std::error_code error;
  // The error_code overload turns a root that is missing or unreadable into the end iterator, so
  // such a root gives an empty set instead of an exception. By default the iterator does not
  // descend into linked directories: a link shows up as one entry and nothing behind it is listed.
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).generic_string();
    // The link test has to come first, because is_directory() follows links and would mark a link
    // to a directory with "/".
    if (it->is_symlink()) name += "@";
    else if (it->is_directory()) name += "/";
    tree.insert(name);
  }
  return tree;
}

// The lines of a log text without their time stamps, with tempPath shown as "T".
std::vector<std::string> LinesOf(const std::string& text, const std::string& tempPath) {
  // The pattern is only measured, never matched: 24 characters are cut from the front of every
  // line, whatever they hold. A log line without a full stamp would lose part of its text or make
  // substr throw.
  const size_t stampSize = std::strlen("YYYY/MM/DD hh:mm:ss.mmm ");
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    // The line feed stays in the line, and so does a carriage return before it. Expected lines
    // therefore tell "\r\n" from "\n" endings.
    size_t end = text.find('\n', start + stampSize);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start + stampSize, end - start - stampSize);
    // Every occurrence is replaced, since one line can name two paths:
    // "rename[<temp>/old-><temp>/new]" becomes "rename[T/old->T/new]".
    for (size_t at; (at = line.find(tempPath)) != std::string::npos;) line.replace(at, tempPath.size(), "T");
    lines.push_back(line);
    start = end;
  }
  return lines;
}

// A temporary tree with the log target set to a file beside it.
class LxDirTest : public ::testing::Test {
 protected:
  // The log lies in its own temporary directory, so it never appears in a tree that a test lists,
  // copies or deletes. TearDown resets the target while log_ still exists, because members are
  // destroyed after it.
  void SetUp() override { LogSetTarget(log_.Path("dir.log").c_str(), nullptr); }
  void TearDown() override { LogSetTarget(nullptr, nullptr); }

  std::string Path(const std::string& relPath) const { return dir_.Path(relPath); }

  // The lines written to the log so far (see LinesOf).
  std::vector<std::string> LogLines() const {
    // A log file that was never created counts as no lines, so a test can check for silence
    // without a special case.
    return log_.Exists("dir.log") ? LinesOf(log_.Read("dir.log"), dir_.path()) : std::vector<std::string>{};
  }

  bool Root() const { return RunningAsRoot(); }

  TempDir dir_;
  TempDir log_;
};

// With a null first argument the second one is the whole path. A path that does not exist is a
// success, because the wanted state is already there, while an empty or null path is refused with
// its own code. None of these calls writes a log line.
TEST_F(LxDirTest, DeleteTreeRemovesTreesFilesAndNothingMissing) {
  dir_.Write("tree/a", "1");
  dir_.Write("tree/sub/b", "2");
  dir_.Write("tree/sub/deeper/c", "3");
  fs::create_directory(Path("tree/empty"));
  dir_.Write("file", "x");

  EXPECT_EQ(DeleteTree(nullptr, Path("tree").c_str(), nullptr, false), rc::kOk);
  EXPECT_FALSE(dir_.Exists("tree"));
  EXPECT_EQ(DeleteTree(nullptr, Path("file").c_str(), nullptr, false), rc::kOk);
  EXPECT_FALSE(dir_.Exists("file"));
  EXPECT_EQ(DeleteTree(nullptr, Path("missing").c_str(), nullptr, false), rc::kOk);
  // "file" was deleted by an earlier call, so here the parent is missing as well as the entry, and
  // that still counts as done.
  EXPECT_EQ(DeleteTree(nullptr, Path("file/below").c_str(), nullptr, false), rc::kOk);
  EXPECT_EQ(DeleteTree(nullptr, "", nullptr, false), rc::kDirNoPath);
  EXPECT_EQ(DeleteTree(nullptr, nullptr, nullptr, false), rc::kDirNoPath);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LxDirTest, DeleteTreeNeverFollowsALink) {
  dir_.Write("outside/keep", "k");
  dir_.Write("tree/file", "f");
  if (!MakeLink(Path("outside"), Path("tree/dirlink"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(Path("outside/keep"), Path("tree/filelink"))) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(Path("outside"), Path("toplink"), true)) GTEST_SKIP() << kNoLinks;

  EXPECT_EQ(DeleteTree(nullptr, Path("tree").c_str(), nullptr, false), rc::kOk);
  EXPECT_FALSE(dir_.Exists("tree"));
  // A link named as the tree itself, with or without a trailing "/", goes as a link.
  EXPECT_EQ(DeleteTree(nullptr, (Path("toplink") + "/").c_str(), nullptr, false), rc::kOk);
  EXPECT_FALSE(dir_.Exists("toplink"));
  // Both the directory link and the file link led here. Deleting through either of them would have
  // removed "keep".
  EXPECT_EQ(TreeOf(Path("outside")), std::set<std::string>{"keep"});
}

// The immutable attribute is used because mode bits do not stop root from deleting. The failing
// file must keep its directory, give kDirFailed and leave errno set for the caller even though a
// log line is written in between.
TEST_F(LxDirTest, DeleteTreeStopsAtAFileThatCannotBeRemoved) {
  if (!Root()) GTEST_SKIP() << "needs root to set the immutable attribute";
  dir_.Write("tree/locked", "x");
  Immutable locked(Path("tree/locked"));
  if (!locked.set()) GTEST_SKIP() << "the file system of /tmp does not support chattr +i";

  EXPECT_EQ(DeleteTree(nullptr, Path("tree").c_str(), nullptr, false), rc::kDirFailed);
  // Linux refuses to unlink an immutable file with EPERM (1), yet callers see EACCES (13). The
  // rmdir case of DiagnosticLines shows both numbers in one line: errno[13]lasterror[1].
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(TreeOf(Path("tree")), std::set<std::string>{"locked"});
  EXPECT_EQ(LogLines(), std::vector<std::string>{"delete dir:unilnk path[T/tree/locked] errno[13]\r\n"});
}

TEST_F(LxDirTest, DeleteTreeTolerantOrFilteredLeavesWhatItCannotOrMayNotRemove) {
  if (!Root()) GTEST_SKIP() << "needs root to set the immutable attribute";
  for (const char* name : {"tree/a", "tree/locked", "tree/z", "tree/sub/b", "tree/keep/c"}) dir_.Write(name, "x");
  Immutable locked(Path("tree/locked"));
  if (!locked.set()) GTEST_SKIP() << "the file system of /tmp does not support chattr +i";

  // With the last argument true a failing entry is passed over and the result is still kOk, so a
  // caller cannot tell from the result that "locked" and its directory remain. The siblings a, z,
  // sub and keep go in whatever order the directory is read.
  EXPECT_EQ(DeleteTree(nullptr, Path("tree").c_str(), nullptr, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("tree")), std::set<std::string>{"locked"});

  dir_.Write("other/a", "x");
  dir_.Write("other/keep/c", "x");
  dir_.Write("other/keepfile", "x");
  // The filter answers true for an entry that may be deleted. Four characters are compared, so
  // "keep" and "keepfile" both stay. "keep/c" stays too although its own name does not match,
  // because a directory that is refused is not entered.
  auto skipKeep = [](const char* name, bool, const platform::DirEntry&) {
    return std::strncmp(name, "keep", 4) != 0;
  };
  // Entries left behind by the filter are no failure: the call gives kOk even though it is not
  // tolerant and "other" itself has to stay.
  EXPECT_EQ(DeleteTree(nullptr, Path("other").c_str(), skipKeep, false), rc::kOk);
  EXPECT_EQ(TreeOf(Path("other")), (std::set<std::string>{"keep/", "keep/c", "keepfile"}));
}

TEST_F(LxDirTest, CopyTreeCopiesFilesAndOnlyDirectoriesThatHoldFiles) {
  dir_.Write("src/a", "alpha");
  dir_.Write("src/sub/b", "beta");
  dir_.Write("src/sub/deeper/c", std::string(300000, 'c'));
  fs::create_directories(Path("src/empty/emptier"));
  fs::create_directories(Path("src/sub/empty"));
  // The time is moved into the past so that a copy stamped with the current time cannot match by
  // chance.
  ASSERT_TRUE(BackdateModification(Path("src/sub/b"), 1000));
  // Mode 0604 is one that creating a file under the usual umask 022 would not give (that makes
  // 0644), so finding it on the copy shows that it was carried over.
  const bool modes = SetModeAndOwner(Path("src/sub/b"), 0604);

  // Neither "dst" nor "dst/below" exists yet: CopyTree makes the destination root with its
  // parents. The directories "empty", "empty/emptier" and "sub/empty" hold no file at any depth
  // and are not made.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst/below").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("dst/below")),
            (std::set<std::string>{"a", "sub/", "sub/b", "sub/deeper/", "sub/deeper/c"}));
  EXPECT_EQ(dir_.Read("dst/below/sub/deeper/c"), std::string(300000, 'c'));
  EXPECT_EQ(fs::last_write_time(Path("dst/below/sub/b")), fs::last_write_time(Path("src/sub/b")));
  EXPECT_EQ(KeptAttributes(Path("dst/below/sub/b")), KeptAttributes(Path("src/sub/b")));
  if (modes) {
    EXPECT_EQ(ModeBits(Path("dst/below/sub/b")), 0604);
  }

  // A backslash in the first name copied into a new destination is a name, not a separator
  // (where it can be part of a name).
  if (fs::path::preferred_separator == '\\') return;
  dir_.Write("src2/back\\slash", "b");
  ASSERT_EQ(CopyTree(Path("src2").c_str(), Path("dst2").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("dst2")), std::set<std::string>{"back\\slash"});

  // Copying again replaces every file with the source's.
  dir_.Write("dst/below/a", "changed");
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst/below").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(dir_.Read("dst/below/a"), "alpha");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LxDirTest, CopyTreeKeepsOrPrunesExtraEntries) {
  struct Case {
    bool keepExtra;
    std::set<std::string> tree;
  };
  // With keepExtra the copy merges into the destination. Without it the destination is cut back to
  // what the source holds, at every level: "sub/extra" goes as well as "extra" and the whole of
  // "extradir".
  const Case cases[] = {
      {true, {"a", "extra", "extradir/", "extradir/x", "sub/", "sub/b", "sub/extra"}},
      {false, {"a", "sub/", "sub/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepExtra);
    // Each case gets a fresh tree, so what one case copied or pruned cannot decide the next.
    TempDir dir;
    dir.Write("src/a", "a");
    dir.Write("src/sub/b", "b");
    dir.Write("dst/extra", "e");
    dir.Write("dst/extradir/x", "x");
    dir.Write("dst/sub/extra", "e");
    ASSERT_EQ(CopyTree(dir.Path("src").c_str(), dir.Path("dst").c_str(), "", nullptr, c.keepExtra), rc::kOk);
    EXPECT_EQ(TreeOf(dir.Path("dst")), c.tree);
  }
}

// keepExtra protects only names that the source does not have. Where a name exists on both sides
// with different types the source wins, even if a directory with contents has to be deleted to
// make room for a file.
TEST_F(LxDirTest, CopyTreeReplacesEntriesOfAnotherType) {
  dir_.Write("src/name", "file now");
  dir_.Write("src/dir/inner", "dir now");
  dir_.Write("dst/name/old", "was a directory");
  dir_.Write("dst/dir", "was a file");
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("dst")), (std::set<std::string>{"name", "dir/", "dir/inner"}));
  EXPECT_EQ(dir_.Read("dst/name"), "file now");
}

TEST_F(LxDirTest, CopyTreeFromAFileOrNothing) {
  dir_.Write("src/a/file", "single");
  dir_.Write("dst/a/file/old", "o");
  // The fourth argument names the starting entry below both roots, and it may be a single file.
  // Here the destination holds a directory of that name, which is replaced.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "a/file", nullptr, true), rc::kOk);
  EXPECT_EQ(dir_.Read("dst/a/file"), "single");
  dir_.Write("dst/a/missing/old", "o");
  // A starting entry missing from the source is removed from the destination too, in spite of
  // keepExtra being true: the copy makes that entry equal to the source, and there it is nothing.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "a/missing", nullptr, true), rc::kOk);
  EXPECT_FALSE(dir_.Exists("dst/a/missing"));
  // When the entry is missing on both sides, its parent "dst/b" is not created either.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "b/missing", nullptr, true), rc::kOk);
  EXPECT_FALSE(dir_.Exists("dst/b"));
}

TEST_F(LxDirTest, CopyTreeCopiesLinksAsLinksAndNeverWritesOutside) {
  dir_.Write("outside/data", "outside");
  dir_.Write("outside/sub/x", "outside");
  dir_.Write("src/sub/b", "b");
  dir_.Write("src/file", "f");
  if (!MakeLink(Path("outside"), Path("src/dirlink"), true)) GTEST_SKIP() << kNoLinks;
  // Destination links that stand where the source has a directory, a file and nothing.
  fs::create_directories(Path("dst"));
  if (!MakeLink(Path("outside"), Path("dst/sub"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(Path("outside/data"), Path("dst/file"))) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(Path("outside"), Path("dst/extra"), true)) GTEST_SKIP() << kNoLinks;
  const std::set<std::string> outside = TreeOf(Path("outside"));

  // Each destination link would betray a different mistake. Writing "sub/b" through "dst/sub"
  // would create "outside/b", opening "dst/file" for writing would overwrite "outside/data", and
  // pruning "dst/extra" through the link would empty "outside". All three links must be replaced
  // or removed themselves.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, false), rc::kOk);
  EXPECT_EQ(TreeOf(Path("dst")), (std::set<std::string>{"dirlink@", "file", "sub/", "sub/b"}));
  // The link's target text is copied as it stands, so the copy still points at the original place
  // and not at one inside the destination.
  EXPECT_EQ(fs::read_symlink(Path("dst/dirlink")), Path("outside"));
  EXPECT_EQ(TreeOf(Path("outside")), outside);
  EXPECT_EQ(dir_.Read("outside/data"), "outside");
}

TEST_F(LxDirTest, CopyTreeFilterAppliesAtEveryLevel) {
  dir_.Write("src/a", "a");
  dir_.Write("src/skip-me", "s");
  dir_.Write("src/sub/b", "b");
  dir_.Write("src/sub/skip-too", "s");
  // The filter answers true for an entry to copy. node.name is the bare entry name at each level,
  // which is why "sub/skip-too" is matched by the same test as "skip-me".
  auto skip = [](const char*, const char*, const LxDirNode& node) {
    return std::strncmp(node.name, "skip", 4) != 0;
  };
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", skip, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("dst")), (std::set<std::string>{"a", "sub/", "sub/b"}));
}

TEST_F(LxDirTest, CopyToAFullDiskLeavesEnospcAndNoPartialFile) {
  if (!Root()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  dir_.Write("src/1-small", "fits");
  dir_.Write("src/2-large", std::string(1024 * 1024, 'L'));
  SmallTmpfs disk(Path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";

  // CopyOneFile takes the destination first and the source second, the reverse of CopyTree. Both
  // are plain strings, so a swapped call would compile.
  EXPECT_EQ(CopyOneFile(Path("disk/large").c_str(), Path("src/2-large").c_str()), rc::kDirFailed);
  // The partly written file has to be removed, yet errno must still hold the error of the write,
  // because callers read the full disk from it.
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(dir_.Exists("disk/large"));

  EXPECT_EQ(CopyTree(Path("src").c_str(), Path("disk/dst").c_str(), "", nullptr, true), rc::kDirFailed);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(dir_.Exists("disk/dst/2-large"));
}

TEST_F(LxDirTest, CopyOneFileCreatesParentsCopiesLinksAndKeepsErrors) {
  dir_.Write("src", "s");
  ASSERT_EQ(CopyOneFile(Path("new/deep/dst").c_str(), Path("src").c_str()), rc::kOk);
  EXPECT_EQ(dir_.Read("new/deep/dst"), "s");

  // A missing source counts as copied.
  EXPECT_EQ(CopyOneFile(Path("other/dst").c_str(), Path("missing").c_str()), rc::kOk);
  // Parents are made only when there is something to copy: a missing source leaves no empty
  // "other" behind.
  EXPECT_FALSE(dir_.Exists("other"));

  // A failure keeps its own error: a directory is no "full disk".
  fs::create_directory(Path("srcdir"));
  EXPECT_EQ(CopyOneFile(Path("dst").c_str(), Path("srcdir").c_str()), rc::kDirFailed);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(dir_.Exists("dst"));

  // A link is copied as a link, also where the destination's parents are missing.
  if (!MakeLink("nowhere", Path("link"))) GTEST_SKIP() << kNoLinks;
  // The target "nowhere" does not exist. The copy must read the link itself, since following it
  // would look like a missing source and be reported as copied without making anything.
  ASSERT_EQ(CopyOneFile(Path("made/for/link").c_str(), Path("link").c_str()), rc::kOk);
  EXPECT_EQ(fs::read_symlink(Path("made/for/link")), "nowhere");

  if (Root()) {
    dir_.Write("locked/dst", "old");
    Immutable locked(Path("locked/dst"));
    ASSERT_TRUE(locked.set());
    EXPECT_EQ(CopyOneFile(Path("locked/dst").c_str(), Path("src").c_str()), rc::kDirFailed);
    EXPECT_EQ(errno, EACCES);
  }
  // CopyOneFile reports its failures through the result and errno alone. Writing a line about them
  // is left to the caller.
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LxDirTest, CopiedDirectoriesKeepOwnerModeAndTime) {
  for (const char* name : {"src/top/sub/file", "src/top/other/deep/file"}) dir_.Write(name, "x");
  // The leading octal digit holds the set-group-id (2) and sticky (1) bits, so a copy that carried
  // over just the nine permission bits would fail here.
  const std::vector<std::pair<std::string, int>> dirs = {
      {"src/top", 02770}, {"src/top/sub", 01750}, {"src/top/other", 0700}, {"src/top/other/deep", 02775}};
  // Where directories have no mode bits or owners, the time is what a copy keeps.
  bool modes = true;
  for (const auto& [path, mode] : dirs) {
    // Only root may give a directory to another user, so owner 4321 is asked for just then.
    modes = SetModeAndOwner(Path(path), mode, Root() ? 4321 : -1, 4322);
    if (!modes) break;
  }
  // The times are set after all entries exist, because creating an entry gives its directory a new
  // modification time. CopyTree faces the same order: it has to stamp a directory after filling
  // it.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    ASSERT_TRUE(BackdateModification(Path(it->first), 500));
  }
  // Into a new destination, into one whose directories exist with other attributes, and the
  // directories EnsureDir makes.
  fs::create_directories(Path("existing/top/sub"));
  for (const char* destination : {"fresh", "existing"}) {
    SCOPED_TRACE(destination);
    ASSERT_EQ(CopyTree(Path("src").c_str(), Path(destination).c_str(), "top", nullptr, true), rc::kOk);
    for (const auto& [path, mode] : dirs) {
      SCOPED_TRACE(path);
      // Dropping the three letters "src" moves a path to the destination: "src/top/sub" becomes
      // "/top/sub" and then "fresh/top/sub".
      const std::string copied = destination + path.substr(3);
      EXPECT_EQ(KeptAttributes(Path(copied)), KeptAttributes(Path(path)));
      if (modes) {
        EXPECT_EQ(ModeBits(Path(copied)), mode);
      }
    }
  }
  // EnsureDir makes every level of the relative path below its second root and gives each one the
  // attributes of the same level below the first root, not only the last one.
  ASSERT_EQ(EnsureDir(Path("src").c_str(), Path("ensured").c_str(), "top/other/deep"), rc::kOk);
  for (const char* path : {"top", "top/other", "top/other/deep"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(KeptAttributes(Path("ensured/") + path), KeptAttributes(Path("src/") + path));
  }
}

// A reporter that records what CopyTree did not copy and answers goOn.
struct Uncopied {
  bool goOn = true;
  std::vector<std::string> entries;  // "skip <src>", "changed <src>" or "<errno> <dst>"
  // Being static, it can be passed as a plain function pointer. The object comes back through
  // context, so it must outlive the CopyTree call. The error number is recorded only for an issue
  // that is neither a skip nor a change.
  static bool Report(void* context, const char* src, const char* dst, CopyIssue issue, int error) {
    Uncopied& self = *static_cast<Uncopied*>(context);
    self.entries.push_back(issue == CopyIssue::kSkipped   ? "skip " + std::string(src)
                           : issue == CopyIssue::kChanged ? "changed " + std::string(src)
                                                          : std::to_string(error) + " " + dst);
    // True lets CopyTree go on with the next entry; false makes it stop with kDirFailed.
    return self.goOn;
  }
};

TEST_F(LxDirTest, DevicesPipesAndSocketsAreSkippedWithOneReportEach) {
  dir_.Write("src/a", "a");
  dir_.Write("src/z", "z");
  // A copy that opened the pipe for reading would wait for a writer that never comes, so the type
  // has to be checked before opening.
  if (!MakePipe(Path("src/pipe"))) GTEST_SKIP() << kNoPipes;
  // Binding creates the socket's directory entry, and that entry stays after the Python process
  // has ended.
  ASSERT_EQ(std::system(("python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' '" +
                         Path("src/socket") + "'").c_str()), 0);
  std::set<std::string> special = {"skip " + Path("src/pipe"), "skip " + Path("src/socket")};
  if (Root()) {
    ASSERT_EQ(std::system(("mknod '" + Path("src/device") + "' c 1 3").c_str()), 0);
    special.insert("skip " + Path("src/device"));
  }
  Uncopied uncopied;
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("reported").c_str(), "", nullptr, true, Uncopied::Report, &uncopied),
            rc::kOk);
  // Compared as sets, because the order in which a directory is read is not fixed.
  EXPECT_EQ(std::set<std::string>(uncopied.entries.begin(), uncopied.entries.end()), special);
  EXPECT_EQ(TreeOf(Path("reported")), (std::set<std::string>{"a", "z"}));
  EXPECT_TRUE(LogLines().empty());

  // Without a reporter each is named in one line and the copy goes on.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("logged").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(TreeOf(Path("logged")), (std::set<std::string>{"a", "z"}));
  // Here the count is compared, so an entry logged twice would show.
  EXPECT_EQ(LogLines().size(), special.size());
  EXPECT_EQ(LogLines()[0].rfind("copy skip[T/src/", 0), 0u) << LogLines()[0];
}

TEST_F(LxDirTest, SparseFilesStaySparse) {
  // The file claims 1 GiB but holds 18 bytes of data at offset 1 MiB; everything around them is a
  // hole.
  const long long size = 1LL << 30;
  dir_.Write("src/sparse", "");
  if (AllocatedBytes(Path("src/sparse")) < 0) GTEST_SKIP() << kNoSparseFiles;
  {
    // "r+" writes into the existing file without truncating it. The file is closed before
    // resize_file extends it, so the buffered text is on its way to the file first.
    std::FILE* file = std::fopen(Path("src/sparse").c_str(), "r+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 1 << 20, SEEK_SET), 0);
    std::fputs("data in the middle", file);
    std::fclose(file);
    fs::resize_file(Path("src/sparse"), size);
  }
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, true), rc::kOk);
  EXPECT_EQ(fs::file_size(Path("dst/sparse")), static_cast<uintmax_t>(size));
  // The limit of 1 MiB leaves room for the blocks around the text but is far below the 1 GiB that
  // a copy writing out the zeros would take.
  EXPECT_LT(AllocatedBytes(Path("dst/sparse")), 1 << 20) << "the copy is allocated";
  std::FILE* file = std::fopen(Path("dst/sparse").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char text[19] = {};
  // Reading starts one byte before the data to check the edge of the hole: one zero byte, then the
  // first 17 characters, "data in the middl". The strings are built with an explicit length
  // because that zero would otherwise end them at once.
  ASSERT_EQ(std::fseek(file, (1 << 20) - 1, SEEK_SET), 0);
  EXPECT_EQ(std::fread(text, 1, 18, file), 18u);
  std::fclose(file);
  EXPECT_EQ(std::string(text, 18), std::string("\0data in the middl", 18));
}

TEST_F(LxDirTest, AFailingFileIsReportedAndTheCopyGoesOnWhenTheReporterSaysSo) {
  if (!Root()) GTEST_SKIP() << "needs root to set the immutable attribute";
  // Each file holds its own path as content, so reading "dst/a" as "src/a" shows it was copied,
  // and "dst/sub/b" reading as itself shows it was left alone.
  for (const char* name : {"src/a", "src/sub/b", "src/sub/c", "src/z", "dst/sub/b"}) dir_.Write(name, name);
  Immutable locked(Path("dst/sub/b"));
  if (!locked.set()) GTEST_SKIP() << "the file system of /tmp does not support chattr +i";
  Uncopied uncopied;
  // The result is kOk although one file was not copied. With a reporter that answers true, the
  // recorded entries are the only sign of it.
  ASSERT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, true, Uncopied::Report, &uncopied),
            rc::kOk);
  EXPECT_EQ(uncopied.entries, std::vector<std::string>{"13 " + Path("dst/sub/b")});
  for (const char* name : {"a", "sub/c", "z"}) EXPECT_EQ(dir_.Read(std::string("dst/") + name), std::string("src/") + name);
  EXPECT_EQ(dir_.Read("dst/sub/b"), "dst/sub/b");

  // A reporter that says stop, and no reporter, stop at it.
  uncopied = Uncopied{false, {}};
  EXPECT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, true, Uncopied::Report, &uncopied),
            rc::kDirFailed);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(CopyTree(Path("src").c_str(), Path("dst").c_str(), "", nullptr, true), rc::kDirFailed);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(LxDirTest, NoTreeOperationGoesThroughALinkOnTheWay) {
  dir_.Write("src/a/b/c/file", "f");
  dir_.Write("outside/c/keep", "k");
  fs::create_directories(Path("base/a"));
  // Through this link "base/a/b/c" would lead to "outside/c". The copy without keepExtra would
  // prune "keep" there, and the delete would remove it.
  if (!MakeLink(Path("outside"), Path("base/a/b"), true)) GTEST_SKIP() << kNoLinks;
  fs::create_directories(Path("linked/a"));
  if (!MakeLink(Path("src/a/b"), Path("linked/a/b"), true)) GTEST_SKIP() << kNoLinks;
  const std::set<std::string> outside = TreeOf(Path("outside"));
  struct Case {
    const char* name;
    std::function<Result()> run;
  };
  const Case cases[] = {
      {"copy into", [&] { return CopyTree(Path("src").c_str(), Path("base").c_str(), "a/b/c", nullptr, false); }},
      {"copy from", [&] { return CopyTree(Path("linked").c_str(), Path("base2").c_str(), "a/b/c", nullptr, false); }},
      {"delete", [&] { return DeleteTree(Path("base").c_str(), "a/b/c", nullptr, false); }},
      {"ensure", [&] { return EnsureDir(Path("src").c_str(), Path("base").c_str(), "a/b/c"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that ELOOP comes from this call and not from the one before.
    errno = 0;
    EXPECT_NE(c.run(), rc::kOk);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(TreeOf(Path("outside")), outside);
    // The refused source path is noticed before the destination levels down to "b" are made.
    EXPECT_FALSE(dir_.Exists("base2/a/b"));
  }
  // The link itself, named as the entry to delete, goes as a link.
  EXPECT_EQ(DeleteTree(Path("base").c_str(), "a/b", nullptr, false), rc::kOk);
  // symlink_status looks at the link itself and does not follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("base/a/b"))));
  EXPECT_EQ(TreeOf(Path("outside")), outside);
}

TEST_F(LxDirTest, RenameReplacingReplacesFilesAndTrees) {
  dir_.Write("old1", "one");
  dir_.Write("new1", "before");
  ASSERT_EQ(RenameReplacing(Path("old1").c_str(), Path("new1").c_str()), rc::kOk);
  EXPECT_EQ(dir_.Read("new1"), "one");
  EXPECT_FALSE(dir_.Exists("old1"));
  EXPECT_TRUE(LogLines().empty());

  dir_.Write("old2", "two");
  dir_.Write("new2/deep/x", "x");
  ASSERT_EQ(RenameReplacing(Path("old2").c_str(), Path("new2").c_str()), rc::kOk);
  EXPECT_EQ(dir_.Read("new2"), "two");
  // The destination is first removed as a file. For a directory that fails with EISDIR (21), which
  // is logged, and then the tree is deleted and the rename succeeds. The line is therefore no sign
  // of a failed call.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"rename unlink[T/new2] errno=[21]\n"});

  // A missing source must be found before the destination is removed; otherwise the call would
  // fail and "new1" would be lost as well.
  EXPECT_EQ(RenameReplacing(Path("missing").c_str(), Path("new1").c_str()), rc::kDirFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dir_.Read("new1"), "one");
}

TEST_F(LxDirTest, MakeParentDirsMakeDirAndEnsureDir) {
  ASSERT_EQ(MakeParentDirs(Path("a/b/c/file").c_str()), rc::kOk);
  EXPECT_EQ(TreeOf(Path("a")), (std::set<std::string>{"b/", "b/c/"}));
  // Neither path has a directory to make: one has no separator, and the other has only a drive
  // before it. Both are failures and not an empty success.
  EXPECT_EQ(MakeParentDirs("file.txt"), rc::kDirFailed);
  EXPECT_EQ(MakeParentDirs("C:/file.txt"), rc::kDirFailed);
  // MakeDir makes one level only, so a missing parent gives ENOENT. That failure is not logged,
  // while the one for an existing directory is (see DiagnosticLines).
  EXPECT_EQ(MakeDir(Path("x/y").c_str()), rc::kDirFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(MakeDir(Path("x").c_str()), rc::kOk);

  fs::create_directories(Path("s/e/f/g"));
  EXPECT_EQ(EnsureDir(Path("s").c_str(), Path("d").c_str(), "e/f/g"), rc::kOk);
  EXPECT_TRUE(fs::is_directory(Path("d/e/f/g")));
  // EnsureDir accepts levels that already exist, unlike MakeDir.
  EXPECT_EQ(EnsureDir(Path("s").c_str(), Path("d").c_str(), "e/f/g"), rc::kOk);
  EXPECT_EQ(EnsureDir(Path("s").c_str(), Path("d").c_str(), "e/f"), rc::kOk);
  EXPECT_EQ(EnsureDir(Path("s").c_str(), Path("d").c_str(), "e/missing"), rc::kDirNotCreated);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(LxDirTest, PathsOverTheLimitFailWithoutTouchingAnything) {
  // A real directory whose path plus an entry name passes 511 bytes.
  std::string deep = "tree";
  while (deep.size() < 480) deep += "/" + std::string(60, 'd');
  // The loop adds 61 bytes at a time to the 4 of "tree" and stops at 4 + 8 * 61 = 492. With "/"
  // and the 100-letter name the path has 593 bytes even before the temporary directory is put in
  // front.
  dir_.Write(deep + "/" + std::string(100, 'f'), "x");
  const std::string tooLong = Path(deep + "/" + std::string(100, 'f'));
  ASSERT_GE(tooLong.size(), 512u);

  // A path that does not fit must fail as a whole. Cutting it to the limit could name another
  // entry, and a delete would then hit the wrong one.
  EXPECT_EQ(DeleteTree(nullptr, Path("tree").c_str(), nullptr, false), rc::kDirFailed);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(dir_.Exists(deep + "/" + std::string(100, 'f')));
  EXPECT_EQ(DeleteTree(nullptr, tooLong.c_str(), nullptr, false), rc::kDirFailed);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(CopyTree(Path("tree").c_str(), Path("copy").c_str(), "", nullptr, true), rc::kDirFailed);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // The source does not exist under this path either, but the length is an error and must not pass
  // as a missing source, which would count as copied.
  EXPECT_EQ(CopyOneFile(Path("x").c_str(), tooLong.c_str()), rc::kDirFailed);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(MakeParentDirs((tooLong + "/z").c_str()), rc::kDirFailed);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(dir_.Exists(deep + "/" + std::string(100, 'f')));
}

// Each failure that writes a line, with the line it writes.
TEST_F(LxDirTest, DiagnosticLines) {
  if (!Root()) GTEST_SKIP() << "needs root to set the immutable attribute";
  struct Case {
    const char* name;
    // The locks belong to the caller, so they still hold while the operation runs and after the
    // lambda returns. A list builds each Immutable in place and never moves it.
    std::function<Result(TempDir&, std::list<Immutable>&)> run;
    Result result;
    std::vector<std::string> lines;
  };
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"unilnk",
       [](TempDir& d, std::list<Immutable>& locks) {
         d.Write("t/f", "x");
         locks.emplace_back(d.Path("t/f"));
         return DeleteTree(nullptr, d.Path("t").c_str(), nullptr, false);
       },
       rc::kDirFailed, {"delete dir:unilnk path[T/t/f] errno[13]\r\n"}},
      {"rmdir",
       [](TempDir& d, std::list<Immutable>& locks) {
         fs::create_directories(d.Path("p/empty"));
         // Removing an entry changes its parent, so it is the parent "p" that is locked to make
         // rmdir of "p/empty" fail.
         locks.emplace_back(d.Path("p"));
         return DeleteTree(nullptr, d.Path("p/empty").c_str(), nullptr, false);
       },
       rc::kDirFailed, {"delete dir:rmdir path[T/p/empty] errno[13]lasterror[1]\r\n"}},
      {"FindFirstFile",
       [&longName](TempDir& d, std::list<Immutable>&) {
         return DeleteTree(nullptr, d.Path(longName).c_str(), nullptr, false);
       },
       rc::kDirFailed, {"delete dir:FindFirstFile path[T/" + longName + "/*.*] lasterror[36]\r\n"}},
      {"rename",
       [](TempDir& d, std::list<Immutable>& locks) {
         d.Write("old", "o");
         d.Write("new/locked", "l");
         // The locked file lets the delete of "new" fail halfway, which gives three lines in
         // order: the unlink, the tree delete and the rename. The last one carries 21 and not the
         // 13 of the delete.
         locks.emplace_back(d.Path("new/locked"));
         return RenameReplacing(d.Path("old").c_str(), d.Path("new").c_str());
       },
       rc::kDirFailed,
       {"rename unlink[T/new] errno=[21]\n", "delete dir:unilnk path[T/new/locked] errno[13]\r\n",
        "rename[T/old->T/new] errno=[21]\n"}},
      {"_mkdir of MakeDir",
       [](TempDir& d, std::list<Immutable>&) {
         fs::create_directory(d.Path("there"));
         return MakeDir(d.Path("there").c_str());
       },
       rc::kDirFailed, {"_mkdir[T/there] errno=[17]\n"}},
      {"_mkdir of MakeParentDirs",
       [](TempDir& d, std::list<Immutable>&) {
         fs::create_directory(d.Path("there"));
         // An existing direct parent is a failure with EEXIST (17) here, so a caller that only
         // wants the directories to be there has to allow for it.
         return MakeParentDirs(d.Path("there/file").c_str());
       },
       rc::kDirFailed, {"_mkdir[T/there] errno=[17]\n"}},
      {"_mkdir of CopyTree",
       [](TempDir& d, std::list<Immutable>& locks) {
         d.Write("src/sub/file", "f");
         fs::create_directory(d.Path("dst"));
         locks.emplace_back(d.Path("dst"));
         return CopyTree(d.Path("src").c_str(), d.Path("dst").c_str(), "", nullptr, true);
       },
       rc::kDirFailed, {"_mkdir[T/dst/sub] errno=[13]\n"}},
      {"_mkdir of EnsureDir",
       [](TempDir& d, std::list<Immutable>& locks) {
         fs::create_directories(d.Path("src/new"));
         fs::create_directory(d.Path("ro"));
         locks.emplace_back(d.Path("ro"));
         // The same refused mkdir gives kDirFailed from CopyTree but kDirNotCreated from
         // EnsureDir; callers can tell the two apart.
         return EnsureDir(d.Path("src").c_str(), d.Path("ro").c_str(), "new");
       },
       rc::kDirNotCreated, {"_mkdir[T/ro/new] errno=[13]\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // This log lies inside the case's own tree, so its target is reset before dir goes away at the
    // end of the round.
    LogSetTarget(dir.Path("case.log").c_str(), nullptr);
    std::list<Immutable> locks;
    EXPECT_EQ(c.run(dir, locks), c.result);
    LogSetTarget(nullptr, nullptr);
    // The locks are dropped before dir is destroyed, because entries that are still immutable
    // could not be deleted with it.
    locks.clear();
    EXPECT_EQ(LinesOf(dir.Read("case.log"), dir.path()), c.lines);
  }
}

}  // namespace
