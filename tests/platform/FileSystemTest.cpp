// Tests of the platform file-system layer and its errno mapping on real temporary trees.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Errno.h"
#include "support/CallInChild.h"
#include "support/Immutable.h"
#include "support/SmallTmpfs.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

// True only when the shell could be started and the command exited with 0. The command reaches the
// shell as it stands, so a caller has to quote the paths in it.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Every path below root, relative.
std::set<std::string> TreeOf(const std::string& root) {
  // The iterator does not descend into links to directories, so a link counts as one entry.
  // Directories count too: outside with file, sub and sub/inner gives 3.
  std::set<std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    tree.insert(entry.path().lexically_relative(root).string());
  }
  return tree;
}

// The entries of a listing by name with their types.
std::map<std::string, platform::EntryType> ListAll(const platform::Directory& dir) {
  // Being a map, the result shows a missing or wrong entry but not a name that was returned twice.
  std::map<std::string, platform::EntryType> entries;
  platform::DirListing listing;
  // EXPECT instead of ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(listing.Open(dir), 0);
  platform::DirEntry entry;
  while (listing.Next(entry)) entries[entry.name] = entry.type;
  // The loop ends when Next returns false; errno still at 0 is what tells the end of the directory
  // from a failed read.
  EXPECT_EQ(errno, 0);
  return entries;
}

TEST(ErrnoTest, MapsRawValuesOntoTheOutcomes) {
  struct Case {
    int raw;
    int mapped;
  };
  // Several raw values fold into one outcome, such as ENOTDIR into ENOENT or EROFS into EACCES,
  // while EIO stands for a value that passes unchanged. EDQUOT is tested only where the system
  // defines it.
  const Case cases[] = {
      {ENOENT, ENOENT}, {ENOTDIR, ENOENT}, {EACCES, EACCES}, {EPERM, EACCES},  {EROFS, EACCES},
      {EWOULDBLOCK, EACCES}, {ENOSPC, ENOSPC}, {EEXIST, EEXIST}, {EIO, EIO},
#ifdef EDQUOT
      {EDQUOT, ENOSPC},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(platform::MapErrno(c.raw), c.mapped);
    // Cleared so that the value found below can only come from SetMappedErrno. For EPERM, errno
    // must then be EACCES while LastError() still gives EPERM.
    errno = 0;
    EXPECT_EQ(platform::SetMappedErrno(c.raw), -1);
    EXPECT_EQ(errno, c.mapped);
    EXPECT_EQ(platform::LastError(), c.raw);
  }
}

TEST(ErrnoTest, ClassifiesWhatAFailedFileOperationComesTo) {
  using platform::FileError;
  struct Case {
    int error;
    FileError kind;
  };
  const Case cases[] = {
      {ENOENT, FileError::Missing}, {ENOTDIR, FileError::Missing}, {EBADF, FileError::Missing},
      {EACCES, FileError::Refused}, {EAGAIN, FileError::Refused},  {EEXIST, FileError::Exists},
      {ELOOP, FileError::Link},     {ENOSPC, FileError::DiskFull}, {EIO, FileError::Other},
      {ENOTEMPTY, FileError::NotEmpty}, {EISDIR, FileError::Directory},
      {0, FileError::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(platform::ClassifyFileError(c.error), c.kind);
  }
}

TEST(FileSystemTest, ListingGivesEachEntryWithItsOwnType) {
  TempDir dir;
  dir.Write("d/file", "x");
  dir.Write("d/sub/inner", "y");
  if (!MakeLink(dir.Path("d/sub"), dir.Path("d/dirlink"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(dir.Path("missing"), dir.Path("d/dangling"))) GTEST_SKIP() << kNoLinks;
  if (!MakePipe(dir.Path("d/pipe"))) GTEST_SKIP() << kNoPipes;

  // Links are listed as links whatever they point to: dirlink is not reported as a directory, and
  // dangling is still listed although its target does not exist.
  std::map<std::string, platform::EntryType> expected = {
      {"file", platform::EntryType::File},         {"sub", platform::EntryType::Directory},
      {"dirlink", platform::EntryType::Symlink},   {"dangling", platform::EntryType::Symlink},
      {"pipe", platform::EntryType::Other}};
  platform::Directory d;
  ASSERT_EQ(d.Open(dir.Path("d").c_str()), 0);
  EXPECT_EQ(ListAll(d), expected);
  // A listing read through the directory's handle starts from the beginning again, also after
  // one that stopped halfway.
  {
    // Takes one of the five entries and closes at the end of the block. If the read position
    // stayed with the handle, the next full listing would lack entries.
    platform::DirListing partial;
    platform::DirEntry entry;
    ASSERT_EQ(partial.Open(d), 0);
    EXPECT_TRUE(partial.Next(entry));
  }
  EXPECT_EQ(ListAll(d), expected);
  // A handle that only names the directory cannot list it.
  platform::Directory names;
  // Opening for names succeeds; it is the listing that is refused, already in Open and not only at
  // the first Next.
  ASSERT_EQ(names.OpenBeneath(d, "sub", platform::Directory::Use::kNames), 0);
  platform::DirListing listing;
  EXPECT_EQ(listing.Open(names), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST(FileSystemTest, ListingOfALargeDirectoryGivesEveryEntry) {
  TempDir dir;
  // More entries than one read of the listing takes.
  std::set<std::string> expected;
  // The names have 26 to 29 characters, together about 86 KB, so the listing has to be refilled
  // several times. An entry lost between two reads shows up as a missing name.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-longer-name-" + std::to_string(i);
    dir.Write("d/" + name, "");
    expected.insert(name);
  }
  platform::Directory d;
  ASSERT_EQ(d.Open(dir.Path("d").c_str()), 0);
  std::set<std::string> listed;
  for (const auto& entry : ListAll(d)) listed.insert(entry.first);
  EXPECT_EQ(listed, expected);
}

TEST(FileSystemTest, OpenBeneathNeverFollowsALinkNorLeavesTheBase) {
  TempDir dir;
  dir.Write("base/file", "x");
  dir.Write("base/sub/inner/deep", "y");
  dir.Write("outside/file", "o");
  // Three kinds of link: an absolute one to a place inside the base, a relative one inside it, and
  // one that leads out. The first two would end up inside the base and are refused all the same.
  if (!MakeLink(dir.Path("base/sub"), dir.Path("base/link-in"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink("sub", dir.Path("base/rel-in"), true)) GTEST_SKIP() << kNoLinks;
  if (!MakeLink(dir.Path("outside"), dir.Path("base/sub/link-out"), true)) GTEST_SKIP() << kNoLinks;
  platform::Directory base;
  ASSERT_EQ(base.Open(dir.Path("base").c_str()), 0);
  struct Case {
    const char* relative;
    int error;  // 0 when it opens
    int raw;    // LastError() when it fails
  };
  // Empty, "." and doubled or trailing slashes are accepted. A link gives ELOOP as the last
  // component and in the middle (rel-in/inner). ".." gives EXDEV, and a file used as a directory
  // gives ENOENT with ENOTDIR as the raw value.
  const Case cases[] = {
      {"", 0, 0},           {".", 0, 0},
      {"sub", 0, 0},        {"sub//inner/", 0, 0},
      {"sub/./inner", 0, 0}, {"missing", ENOENT, ENOENT},
      {"missing/deeper", ENOENT, ENOENT}, {"file", ENOENT, ENOTDIR},
      {"file/deeper", ENOENT, ENOTDIR},   {"link-in", ELOOP, ELOOP},
      {"rel-in/inner", ELOOP, ELOOP},     {"sub/link-out", ELOOP, ELOOP},
      {"..", EXDEV, EXDEV},               {"sub/../../outside", EXDEV, EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    platform::Directory opened;
    // The successful cases expect errno 0 as well, so a value left by the previous case must not
    // remain.
    errno = 0;
    EXPECT_EQ(opened.OpenBeneath(base, c.relative), c.error == 0 ? 0 : -1);
    EXPECT_EQ(errno, c.error);
    // The raw value is compared for failures only; a success makes no promise about LastError()
    // here.
    if (c.error != 0) {
      EXPECT_EQ(platform::LastError(), c.raw);
    }
    EXPECT_EQ(opened.IsOpen(), c.error == 0);
  }
  // A base that was never opened must give EBADF, rather than have the name looked up in the
  // current directory.
  platform::Directory closed;
  platform::Directory child;
  EXPECT_EQ(child.OpenBeneath(closed, "sub"), -1);
  EXPECT_EQ(errno, EBADF);
}

// The whole file at path, "" when it cannot be read.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileSystemTest, AnOpenDirectoryIsReachedThroughItsHandle) {
  TempDir dir;
  dir.Write("d/file", "x");
  dir.Write("d/sub/inner", "y");
  dir.Write("d/empty/.keep", "");
  if (!MakeLink(dir.Path("d/sub"), dir.Path("d/dirlink"), true)) GTEST_SKIP() << kNoLinks;
  dir.Write("outside/file", "outside");
  if (!MakeLink(dir.Path("outside/file"), dir.Path("d/filelink"))) GTEST_SKIP() << kNoLinks;
  dir.Write("outside/sub/inner", "outside");

  platform::Directory d;
  ASSERT_EQ(d.Open(dir.Path("d").c_str()), 0);
  // The directory is swapped for a link to another one: the handle still means the first.
  fs::rename(dir.Path("d"), dir.Path("moved"));
  if (!MakeLink(dir.Path("outside"), dir.Path("d"), true)) GTEST_SKIP() << kNoLinks;

  EXPECT_EQ(ListAll(d), (std::map<std::string, platform::EntryType>{
                            {"file", platform::EntryType::File},
                            {"sub", platform::EntryType::Directory},
                            {"empty", platform::EntryType::Directory},
                            {"dirlink", platform::EntryType::Symlink},
                            {"filelink", platform::EntryType::Symlink}}));
  // A child program reaches the directory, and a file opened in it, by the handle's path.
  std::string child;
  ASSERT_EQ(platform::ChildPathOf(d, child), 0);
  EXPECT_EQ(ReadWhole(child + "/file"), "x");
  platform::File file;
  EXPECT_EQ(platform::OpenFileAt(d, "dirlink", file), -1);
  EXPECT_EQ(errno, ELOOP);
  ASSERT_EQ(platform::OpenFileAt(d, "file", file), 0);
  ASSERT_EQ(platform::ChildPathOf(file, child), 0);
  EXPECT_EQ(ReadWhole(child), "x");
  EXPECT_EQ(platform::SyncFileSystemAt(d, "file"), 0);
  EXPECT_EQ(platform::SyncFileSystemAt(d, "filelink"), -1);
  EXPECT_EQ(errno, ELOOP);
  // A file made, read and renamed by name: a link there is replaced or refused, never followed.
  platform::NewFile made;
  ASSERT_EQ(made.CreateAt(d, "filelink"), 0);
  ASSERT_EQ(made.Write("new", 3), 0);
  ASSERT_EQ(made.Finish(true), 0);
  EXPECT_EQ(dir.Read("moved/filelink"), "new");
  EXPECT_EQ(dir.Read("outside/file"), "outside");
  EXPECT_EQ(platform::RenameAt(d, "filelink", d, "renamed"), 0);
  EXPECT_EQ(platform::SyncDirectory(d), 0);
  EXPECT_EQ(dir.Read("moved/renamed"), "new");
  EXPECT_EQ(platform::OpenFileForReadingAt(d, "dirlink"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  FILE* renamed = platform::OpenFileForReadingAt(d, "renamed");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(fgetc(renamed), 'n');
  fclose(renamed);
  EXPECT_EQ(platform::RemoveAt(d, "renamed", false), 0);
  platform::Directory sub;
  ASSERT_EQ(sub.OpenBeneath(d, "sub"), 0);
  EXPECT_EQ(platform::RemoveAt(sub, "inner", false), 0);
  EXPECT_FALSE(dir.Exists("moved/sub/inner"));
  EXPECT_EQ(platform::RemoveAt(d, "file", false), 0);
  EXPECT_FALSE(dir.Exists("moved/file"));
  EXPECT_EQ(TreeOf(dir.Path("outside")).size(), 3u);

  platform::FileStatus status;
  ASSERT_EQ(platform::GetStatusAt(d, "dirlink", status), 0);
  EXPECT_EQ(status.type, platform::EntryType::Symlink);
  EXPECT_EQ(platform::MakeDirectoryAt(d, "new"), 0);
  EXPECT_EQ(fs::status(dir.Path("moved/new")).permissions(), fs::perms(0700));
  platform::Directory fresh;
  ASSERT_EQ(fresh.OpenBeneath(d, "new"), 0);
  EXPECT_TRUE(platform::IsPrivateDirectory(fresh));
  fs::permissions(dir.Path("moved/new"), fs::perms(0750));
  EXPECT_FALSE(platform::IsPrivateDirectory(fresh));
  EXPECT_EQ(platform::MakeDirectoryAt(d, "new"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(platform::RemoveAt(d, "empty", true), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(platform::RemoveAt(d, "sub", false), -1);
  EXPECT_EQ(platform::RemoveAt(d, "sub", true), 0);
  EXPECT_EQ(platform::RemoveAt(d, "dirlink", false), 0);
  EXPECT_TRUE(dir.Exists("outside/sub/inner"));
}

// What a child program is given for an open directory or file leads to it, however another
// tries meanwhile to move it away and put a decoy at its name (on Linux the handle's own
// link; on Windows the path, which the held handle keeps from being renamed or removed).
// Runs without links, so also under Wine.
TEST(FileSystemTest, AHeldDirectoryAndFileStayWhereTheChildPathLeads) {
  TempDir dir;
  dir.Write("backup/dump", "our dump");
  platform::Directory base;
  ASSERT_EQ(base.Open(dir.Path("backup").c_str()), 0);
  ASSERT_EQ(base.HoldInPlace(), 0);
  // A directory of the running user's own, as the dump's work directory is made.
  ASSERT_EQ(platform::MakeDirectoryAt(base, "work"), 0);
  platform::Directory work;
  ASSERT_EQ(work.OpenBeneath(base, "work"), 0);
  ASSERT_EQ(work.HoldInPlace(), 0);
  EXPECT_TRUE(platform::IsPrivateDirectory(work));
  platform::NewFile file;
  ASSERT_EQ(file.CreateAt(work, "file"), 0);
  ASSERT_EQ(file.Write("ours", 4), 0);
  ASSERT_EQ(file.Finish(false), 0);
  platform::File dump;
  ASSERT_EQ(platform::OpenFileAt(base, "dump", dump), 0);
  ASSERT_EQ(dump.HoldInPlace(), 0);
  std::string workPath;
  std::string dumpPath;
  ASSERT_EQ(platform::ChildPathOf(work, workPath), 0);
  ASSERT_EQ(platform::ChildPathOf(dump, dumpPath), 0);
  // A path that cmd can enter: no "\\?\" prefix.
  EXPECT_EQ(workPath.find('?'), std::string::npos) << workPath;

  // Another moves each away (or removes it) and puts a decoy at its name where that worked.
  std::error_code failed;
  fs::rename(dir.Path("backup/work"), dir.Path("backup/moved"), failed);
  if (!failed) dir.Write("backup/work/file", "decoy");
  fs::rename(dir.Path("backup/dump"), dir.Path("backup/moved-dump"), failed);
  if (failed) fs::remove(dir.Path("backup/dump"), failed);
  if (!failed) dir.Write("backup/dump", "decoy dump");
  EXPECT_EQ(ReadWhole(workPath + "/file"), "ours");
  EXPECT_EQ(ReadWhole(dumpPath), "our dump");
  // The held handles still act below themselves: a rename between two open directories.
  EXPECT_EQ(platform::RenameAt(work, "file", base, "renamed"), 0);
  EXPECT_EQ(dir.Read("backup/renamed"), "ours");
  // Once closed, they hold nothing.
  work.Close();
  dump.Close();
  base.Close();
  fs::remove_all(dir.Path("backup"));
  EXPECT_FALSE(dir.Exists("backup"));
}

// The owner of an open directory, file or stream is read through its handle: the running
// user's own for what it made, another's once given away (where files have owners), whatever
// its name leads to by then. The status of an open file and of a directory's "." are the
// object's own.
TEST(FileSystemTest, TheOwnerAndStatusOfWhatIsOpenAreReadThroughItsHandle) {
  TempDir dir;
  dir.Write("d/file", "four");
  platform::Directory d;
  ASSERT_EQ(d.Open(dir.Path("d").c_str()), 0);
  platform::File file;
  ASSERT_EQ(platform::OpenFileAt(d, "file", file), 0);
  FILE* stream = platform::OpenFileForReadingAt(d, "file");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(platform::IsOwnedByRunningUser(d));
  EXPECT_TRUE(platform::IsOwnedByRunningUser(file));
  EXPECT_TRUE(platform::IsOwnedByRunningUser(stream));
  platform::FileStatus status;
  ASSERT_EQ(platform::GetStatus(file, status), 0);
  EXPECT_EQ(status.type, platform::EntryType::File);
  EXPECT_EQ(status.size, 4);
  ASSERT_EQ(platform::GetStatusAt(d, ".", status), 0);
  EXPECT_EQ(status.type, platform::EntryType::Directory);
  EXPECT_FALSE(platform::IsOwnedByRunningUser(platform::File()));
  if (RunningAsRoot()) {
    ASSERT_TRUE(SetModeAndOwner(dir.Path("d/file"), 0644, 65534));
    ASSERT_TRUE(SetModeAndOwner(dir.Path("d"), 0755, 65534));
    EXPECT_FALSE(platform::IsOwnedByRunningUser(d));
    EXPECT_FALSE(platform::IsOwnedByRunningUser(file));
    EXPECT_FALSE(platform::IsOwnedByRunningUser(stream));
  }
  fclose(stream);
}

TEST(FileSystemTest, StatusRemoveMakeAndRename) {
  TempDir dir;
  dir.Write("file", "12345");
  dir.Write("full/x", "");
  if (!MakeLink(dir.Path("nowhere"), dir.Path("dangling"))) GTEST_SKIP() << kNoLinks;

  platform::FileStatus status{};
  ASSERT_EQ(platform::GetStatus(dir.Path("file").c_str(), status), 0);
  EXPECT_EQ(status.type, platform::EntryType::File);
  EXPECT_EQ(status.size, 5);
  ASSERT_EQ(platform::GetStatus(dir.Path("dangling").c_str(), status), 0);
  EXPECT_EQ(status.type, platform::EntryType::Symlink);
  // A file in the middle of a path counts as "not there" for callers; only LastError() shows that
  // the cause was ENOTDIR.
  EXPECT_EQ(platform::GetStatus(dir.Path("file/x").c_str(), status), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::LastError(), ENOTDIR);

  // Exists asks about the entry itself, so a link without a target exists while the target's own
  // path does not.
  EXPECT_TRUE(platform::Exists(dir.Path("dangling").c_str()));
  EXPECT_FALSE(platform::Exists(dir.Path("nowhere").c_str()));

  EXPECT_EQ(platform::MakeDirectory(dir.Path("new").c_str()), 0);
  EXPECT_EQ(platform::MakeDirectory(dir.Path("new").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // Parents are not created along the way: a is missing, so a/b fails.
  EXPECT_EQ(platform::MakeDirectory(dir.Path("a/b").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  // A directory is not removed by RemoveFile, even when it is empty.
  EXPECT_EQ(platform::RemoveFile(dir.Path("new").c_str()), -1);
  EXPECT_EQ(platform::RemoveFile(dir.Path("dangling").c_str()), 0);
  EXPECT_FALSE(dir.Exists("dangling"));

  dir.Write("other", "old");
  // An existing file at the new name is replaced. The same call again then fails, because its
  // source is gone.
  EXPECT_EQ(platform::RenamePath(dir.Path("file").c_str(), dir.Path("other").c_str()), 0);
  EXPECT_EQ(dir.Read("other"), "12345");
  EXPECT_EQ(platform::RenamePath(dir.Path("file").c_str(), dir.Path("other").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystemTest, RemovingAnImmutableFileIsAccessDenied) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to set the immutable attribute";
  TempDir dir;
  dir.Write("locked", "x");
  // Declared after dir and so destroyed before it, which puts the end of the guard ahead of the
  // end of the directory.
  Immutable locked(dir.Path("locked"));
  if (!locked.set()) GTEST_SKIP() << "the file system of /tmp does not support chattr +i";
  EXPECT_EQ(platform::RemoveFile(dir.Path("locked").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  // The system reports EPERM here and not EACCES; callers see both as access denied.
  EXPECT_EQ(platform::LastError(), EPERM);
}

TEST(FileSystemTest, CopyKeepsContentsModeTimesAndOwner) {
  TempDir dir;
  // 5,243,003 bytes: several megabytes and no multiple of a block size, so a copy in pieces has to
  // handle a short last piece.
  std::string big(5 * 1024 * 1024 + 123, '\0');
  // i * 7 alone repeats every 256 bytes and would make all 4096-byte blocks equal. i / 4096 shifts
  // each block by one: offset 0 holds 0, offset 4096 holds 1. Neighbouring blocks that are swapped
  // or repeated therefore change the contents.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  dir.Write("big", big);
  dir.Write("empty", "");
  // With an old time on the source, a copy that merely got the current time fails the comparison
  // below.
  ASSERT_TRUE(BackdateModification(dir.Path("big"), 24 * 400));
  // As root the owner is kept and with it a set-user-id bit, which a change of owner clears.
  // Where files have no mode bits (Windows) the copy keeps the read-only attribute instead.
  const bool root = RunningAsRoot();
  const int mode = root ? 04751 : 0751;
  const bool modes = SetModeAndOwner(dir.Path("big"), mode, root ? 1234 : -1, 5678);
  if (!modes) {
    fs::permissions(dir.Path("big"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  // Once over an existing file that is longer and has other bits, once into a new file.
  dir.Write("copy", std::string(big.size() + 4096, 'x'));
  (void)SetModeAndOwner(dir.Path("copy"), 0600);
  // The removal at the end of the first round is what makes the second one copy to a path where
  // nothing exists.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(platform::CopyFile(dir.Path("big").c_str(), dir.Path("copy").c_str()), 0);
    EXPECT_EQ(dir.Read("copy"), big);
    EXPECT_EQ(KeptAttributes(dir.Path("copy")), KeptAttributes(dir.Path("big")));
    EXPECT_EQ(fs::last_write_time(dir.Path("copy")), fs::last_write_time(dir.Path("big")));
    if (modes) {
      EXPECT_EQ(ModeBits(dir.Path("copy")), mode);
    }
    if (root) {
      // Checks user and group in one go; a copy made by root without restoring the owner would
      // belong to root.
      EXPECT_TRUE(Shell("test \"$(stat -c %u:%g '" + dir.Path("copy") + "')\" = 1234:5678"));
    }
    // (Windows does not remove a read-only file.)
    fs::permissions(dir.Path("copy"), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(platform::RemoveFile(dir.Path("copy").c_str()), 0);
  }
  fs::permissions(dir.Path("big"), fs::perms::owner_write, fs::perm_options::add);

  dir.Write("copy", "something");
  // With nothing to write, the old text must still disappear.
  ASSERT_EQ(platform::CopyFile(dir.Path("empty").c_str(), dir.Path("copy").c_str()), 0);
  EXPECT_EQ(dir.Read("copy"), "");
}

// Appends to the source once, while its first copy is being made: the moment between the open
// of a source with several names and the copy of its content, which CopyFileAt offers here.
struct AppendDuringCopy : platform::HardLinkCopies {
  std::string path;
  int offers = 0;
  bool LinkEarlierCopy(const platform::FileIdentity&, const platform::Directory&, const char*) override {
    if (offers++ == 0) std::ofstream(path, std::ios::app) << " and more";
    return false;
  }
  void Copied(const platform::FileIdentity&, const platform::FileIdentity&) override {}
};

TEST(FileSystemTest, AFileChangedDuringItsCopyIsCopiedAgain) {
  if (!CopiesKeepAttributesAndLinks()) GTEST_SKIP() << kNoCopyFidelity;
  TempDir dir;
  dir.Write("src/file", "first");
  fs::create_hard_link(dir.Path("src/file"), dir.Path("other name"));
  platform::Directory src;
  platform::Directory dst;
  fs::create_directory(dir.Path("dst"));
  ASSERT_EQ(src.Open(dir.Path("src").c_str()), 0);
  ASSERT_EQ(dst.Open(dir.Path("dst").c_str()), 0);
  AppendDuringCopy writer;
  writer.path = dir.Path("src/file");
  platform::IoBuffer buffer;
  EXPECT_EQ(platform::CopyFileAt(src, "file", dst, "file", buffer, nullptr, &writer), 0);
  EXPECT_EQ(writer.offers, 1);
  EXPECT_EQ(dir.Read("dst/file"), "first and more");
}

TEST(FileSystemTest, CopyReplacesWhatIsAtTheDestinationWithoutWritingThroughIt) {
  TempDir dir;
  dir.Write("src", "new");
  dir.Write("outside/target", "outside");
  dir.Write("dst/file", "old and longer");
  if (!MakeLink(dir.Path("outside/target"), dir.Path("dst/link"))) GTEST_SKIP() << kNoLinks;
  fs::create_hard_link(dir.Path("outside/target"), dir.Path("dst/hard"));
  // Writing into the existing file would pass for dst/file, but through the link or the second
  // name it would change outside/target. Only a new file in place of the old entry passes all
  // three.
  for (const char* name : {"dst/file", "dst/link", "dst/hard"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(platform::CopyFile(dir.Path("src").c_str(), dir.Path(name).c_str()), 0);
    EXPECT_EQ(dir.Read(name), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path(name))));
  }
  EXPECT_EQ(dir.Read("outside/target"), "outside");
}

TEST(FileSystemTest, CopyReproducesALinkAsALink) {
  TempDir dir;
  dir.Write("outside/big", std::string(100000, 'b'));
  if (!MakeLink("../outside", dir.Path("dirlink"), true)) GTEST_SKIP() << kNoLinks;
  dir.Write("dst", "old");
  ASSERT_EQ(platform::CopyFile(dir.Path("dirlink").c_str(), dir.Path("dst").c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(dir.Path("dst")));
  // The target text must arrive unchanged; a copy that resolved it to an absolute path would fail
  // here.
  EXPECT_EQ(fs::read_symlink(dir.Path("dst")), "../outside");
}

TEST(FileSystemTest, CopyFailuresLeaveNoDestination) {
  TempDir dir;
  dir.Write("file", "x");
  dir.Write("sub/inner", "y");
  if (!MakePipe(dir.Path("pipe"))) GTEST_SKIP() << kNoPipes;
  struct Case {
    const char* src;
    const char* dst;
    int error;
    int raw;
  };
  // "out" does not exist before any case, so finding it afterwards means that a failed copy left
  // something behind.
  const Case cases[] = {
      {"missing", "out", ENOENT, ENOENT},
      {"file", "no/such/dir/out", ENOENT, ENOENT},
      {"sub", "out", EISDIR, EISDIR},
      {"pipe", "out", EINVAL, EINVAL},  // not opened for good: a pipe would block the copy
      {"file", "sub", EISDIR, EISDIR},  // a directory at the destination stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
    EXPECT_EQ(platform::CopyFile(dir.Path(c.src).c_str(), dir.Path(c.dst).c_str()), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(platform::LastError(), c.raw);
    EXPECT_FALSE(dir.Exists("out"));
  }
  // sub was the source of one failed copy and the destination of another, and keeps its contents
  // through both.
  EXPECT_EQ(dir.Read("sub/inner"), "y");
}

TEST(FileSystemTest, CopyToAFullDiskFailsWithEnospcAndLeavesNoFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  dir.Write("small", "fits");
  dir.Write("large", std::string(1024 * 1024, 'L'));
  SmallTmpfs disk(dir.Path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";

  // Across file systems the copy falls back to read/write.
  ASSERT_EQ(platform::CopyFile(dir.Path("small").c_str(), dir.Path("disk/small").c_str()), 0);
  EXPECT_EQ(dir.Read("disk/small"), "fits");

  // ENOSPC must still be in errno after the unfinished destination has been removed.
  EXPECT_EQ(platform::CopyFile(dir.Path("large").c_str(), dir.Path("disk/large").c_str()), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(dir.Exists("disk/large"));
  EXPECT_EQ(dir.Read("disk/small"), "fits");
}

}  // namespace

namespace {

TEST(FileSystemTest, SyncFileSystemFlushesAFileOrDirectoryAndFailsOnAMissingOne) {
  // Also on the system's temporary folder: under Wine drive C:, whose volume refuses a flush.
  for (const std::string& parent : {std::string("/tmp"), std::filesystem::temp_directory_path().string()}) {
    SCOPED_TRACE(parent);
    TempDir there(parent);
    there.Write("sub/file", "data");
    EXPECT_EQ(platform::SyncFileSystem(there.Path("sub").c_str()), 0);
    EXPECT_EQ(platform::SyncFileSystem(there.Path("sub/file").c_str()), 0);
  }
  TempDir dir;
  dir.Write("sub/file", "data");
  if (!MakeLink("sub", dir.Path("link"), true)) GTEST_SKIP() << kNoLinks;
  EXPECT_EQ(platform::SyncFileSystem(dir.Path("link").c_str()), 0);
  struct Case {
    const char* path;
    int raw;
  };
  const Case cases[] = {{"missing", ENOENT}, {"sub/file/below", ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::SyncFileSystem(dir.Path(c.path).c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::LastError(), c.raw);
  }
}

}  // namespace

namespace {

TEST(FileSystemTest, WriteNewFileReplacesWhateverIsThere) {
  // What is at the path first: nothing, a file, another name of "other", a link to "other",
  // a pipe. The call runs in a child, so that one that waits on the pipe fails instead of
  // hanging.
  enum class Kind { Nothing, File, HardLink, Link, Pipe };
  for (Kind kind : {Kind::Nothing, Kind::File, Kind::HardLink, Kind::Link, Kind::Pipe}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A new directory for each kind, so that neither f.bk nor a changed "other" carries over into
    // the next one.
    TempDir dir;
    dir.Write("other", "kept");
    const std::string path = dir.Path("f.bk");
    switch (kind) {
      case Kind::Nothing:
        break;
      case Kind::File:
        // Longer than the new text, so old bytes left after the first three would show.
        dir.Write("f.bk", "an older and longer text");
        break;
      case Kind::HardLink:
        fs::create_hard_link(dir.Path("other"), path);
        break;
      case Kind::Link:
        // Goes on with the next kind instead of skipping the test, as the others do not need
        // links.
        if (!MakeLink(dir.Path("other"), path)) continue;  // no links can be made here
        break;
      case Kind::Pipe:
        if (!MakePipe(path)) continue;  // no pipes in this system
        break;
    }
    // The last argument is true for one kind only, so both of its values are run.
    const std::optional<int> r =
        CallInChild([&] { return platform::WriteNewFile(path.c_str(), "new", 3, kind == Kind::File); });
    if (!r) {
      ADD_FAILURE() << "blocked";
      continue;
    }
    // Only the return value comes back from the child; an errno set there is not visible in this
    // process.
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
    EXPECT_EQ(dir.Read("f.bk"), "new");
    EXPECT_EQ(dir.Read("other"), "kept");
  }

  TempDir dir;
  fs::create_directory(dir.Path("d"));
  EXPECT_EQ(platform::WriteNewFile(dir.Path("d").c_str(), "x", 1, false), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir.Path("d")));
  EXPECT_EQ(platform::WriteNewFile(dir.Path("missing/f").c_str(), "x", 1, false), -1);
  EXPECT_EQ(errno, ENOENT);

  SmallTmpfs disk(dir.Path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string large(1024 * 1024, 'L');
  // A text that does not fit gives -2, unlike the -1 above for paths where no file can be made.
  // The partly written file must be gone.
  EXPECT_EQ(platform::WriteNewFile(dir.Path("disk/f").c_str(), large.data(), large.size(), false), -2);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(dir.Exists("disk/f"));
}

TEST(FileSystemTest, ReplaceFileSaysWhichStepFailedAndLeavesTheFileOrTheNewOne) {
  using platform::ReplaceOutcome;
  struct Case {
    const char* name;
    const char* tmp;     // where the new file is written
    const char* target;  // what it replaces
    bool durable;
    ReplaceOutcome expected;
  };
  const Case cases[] = {
      {"a file replaced", "f.bk", "f", false, ReplaceOutcome::Replaced},
      {"a file replaced durably", "f.bk", "f", true, ReplaceOutcome::Replaced},
      {"a directory where the new file goes", "d", "f", true, ReplaceOutcome::CreateFailed},
      {"a directory that the rename cannot replace", "g.bk", "full", true, ReplaceOutcome::RenameFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("f", "old");
    fs::create_directory(dir.Path("d"));
    fs::create_directories(dir.Path("full/x"));
    const ReplaceOutcome outcome =
        platform::ReplaceFile(dir.Path(c.tmp).c_str(), dir.Path(c.target).c_str(), "new", 3, c.durable);
    EXPECT_EQ(outcome, c.expected);
    if (outcome == ReplaceOutcome::Replaced) {
      EXPECT_EQ(dir.Read(c.target), "new");
    } else if (std::string(c.target) == "f") {
      EXPECT_EQ(dir.Read("f"), "old");
    }
    if (outcome != ReplaceOutcome::CreateFailed) EXPECT_FALSE(dir.Exists(c.tmp));
  }
}

TEST(FileSystemTest, OpenFileForReadingOpensOnlyARegularFile) {
  TempDir dir;
  dir.Write("f", "text");
  if (!MakeLink(dir.Path("f"), dir.Path("link"))) GTEST_SKIP() << kNoLinks;
  fs::create_directory(dir.Path("d"));
  if (!MakePipe(dir.Path("pipe"))) GTEST_SKIP() << kNoPipes;
  for (const char* name : {"f", "link"}) {
    SCOPED_TRACE(name);
    FILE* file = platform::OpenFileForReading(dir.Path(name).c_str());
    ASSERT_NE(file, nullptr);
    // Eight zeroed bytes for four of text: the rest ends the string for the comparison below.
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, file), 4u);
    EXPECT_STREQ(text, "text");
    fclose(file);
  }
  struct Case {
    const char* name;
    int expectedErrno;
  };
  for (const Case& c : {Case{"pipe", EINVAL}, Case{"d", EISDIR}, Case{"missing", ENOENT},
                        Case{"f/below", ENOENT}}) {
    SCOPED_TRACE(c.name);
    // The child hands its errno over as the result, with 0 for a file that opened, which matches
    // none of the expected values.
    const std::optional<int> r = CallInChild([&] {
      FILE* file = platform::OpenFileForReading(dir.Path(c.name).c_str());
      return file == nullptr ? errno : 0;
    });
    if (!r) {
      ADD_FAILURE() << "blocked";
      continue;
    }
    EXPECT_EQ(*r, c.expectedErrno);
  }
}

TEST(FileSystemTest, SyncParentDirectory) {
  TempDir dir;
  EXPECT_EQ(platform::SyncParentDirectory(dir.Path("f").c_str()), 0);
  // The parent of "/f" is the root itself; cutting the path at its last slash would leave an empty
  // name.
  EXPECT_EQ(platform::SyncParentDirectory("/f"), 0);
  // f itself need not exist, as the first call shows, but its directory must.
  EXPECT_EQ(platform::SyncParentDirectory(dir.Path("missing/f").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

namespace {

// A path that the programs joined of a Windows base and their own "/" parts is shown with one
// separator on Windows; elsewhere a backslash is a letter of a name and stays.
TEST(FileSystemTest, ShownPathHasOneSeparatorWhereBackslashSeparates) {
  struct Case {
    const char* path;
    const char* windows;  // as shown where a backslash separates
  };
  const Case cases[] = {
      {"C:\\arc\\arcsave-arcload/conv/log/backup.log", "C:\\arc\\arcsave-arcload\\conv\\log\\backup.log"},
      {"/tmp/a b/日本語/", "\\tmp\\a b\\日本語\\"},
      {"\\\\server\\share/x", "\\\\server\\share\\x"},
      {"name", "name"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::ShownPath(c.path), BackslashSeparates() ? c.windows : c.path);
  }
}

}  // namespace
