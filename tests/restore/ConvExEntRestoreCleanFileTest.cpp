// Tests of the removal of added directories on real trees: the clean lists with their lock
// files, the "menu" directory, deletions that fail, unreadable lists and hostile entries.
#include "restore/ConvExEntRestoreCleanFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Immutable.h"
#include "support/RestoreContext.h"

namespace {

namespace fs = std::filesystem;

// Writes the clean list name below the tool's conv folder, with its lock file when locked.
void WriteList(RestoreContext& context, const char* name, const std::string& text, bool locked = true) {
  context.run.dir.Write(std::string("tool/conv/") + name, text);
  // The entry uses a list only when its .lk file lies beside it, so leaving the lock file out
  // gives a list that must be ignored.
  if (locked) context.run.dir.Write(std::string("tool/conv/") + name + ".lk", "");
}

// Company-relative directories that each get one file.
void WriteDirs(RestoreContext& context, const std::vector<const char*>& dirs) {
  // The file keeps each directory from being empty, so removal has to take the contents too.
  for (const char* dir : dirs) context.WriteFile(context.Company(dir) + "/f.txt");
}

TEST(ConvExEntRestoreCleanFileTest, ListedDirectoriesAndMenuAreRemoved) {
  struct Case {
    const char* name;
    const char* docClean;  // null = no list
    bool docLocked;
    // Null means no list; when given, it is written with its lock file.
    const char* flowClean;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  // In the first case the empty "dir=" must not resolve to the company folder itself, and
  // "other=keep" is no directory entry, so "keep" stays. "b" stays although its only child is
  // removed: emptied parents are not cleaned up. "menu" goes in each case, even when no list
  // exists.
  const Case cases[] = {
      {"both lists", "dir=a/1\r\ndir=\r\nother=keep\r\ndir=b/2\r\n", true, "dir=flow/x\r\n",
       {"a/1", "b/2", "flow/x", "menu"}, {"a/3", "keep", "b"}},
      {"a file named by the list", "dir=a/1/f.txt\r\n", true, nullptr, {"a/1/f.txt", "menu"}, {"a/3"}},
      {"list without its lock file", "dir=a/1\r\n", false, "dir=b/2\r\n", {"b/2", "menu"}, {"a/1"}},
      {"no lists", nullptr, false, nullptr, {"menu"}, {"a/1", "b/2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, since the run before has deleted parts of its own.
    RestoreContext context;
    WriteDirs(context, {"a/1", "a/3", "b/2", "flow/x", "keep", "menu/sub"});
    if (c.docClean != nullptr) WriteList(context, "doc_clean", c.docClean, c.docLocked);
    if (c.flowClean != nullptr) WriteList(context, "flow_clean", c.flowClean);

    ConvExEntRestoreCleanFile entry(context.app.get());
    EXPECT_EQ(entry.Run(), rc::kOk);
    for (const char* path : c.gone) EXPECT_FALSE(fs::exists(context.Company(path))) << path;
    for (const char* path : c.kept) EXPECT_TRUE(fs::exists(context.Company(path))) << path;
    EXPECT_EQ(context.NewMainLines(), std::vector<std::string>{});
    EXPECT_EQ(context.app->resultCode, rc::kOk);
  }
}

TEST(ConvExEntRestoreCleanFileTest, FailedDeletionWarnsAndTheNextEntryIsRemoved) {
  RestoreContext context;
  WriteDirs(context, {"a/1", "b/2", "menu"});
  WriteList(context, "doc_clean", "dir=a/1\r\ndir=b/2\r\n");
  // An immutable file cannot be unlinked even by root, so removing a/1 fails while b/2 and "menu"
  // stay removable.
  Immutable immutable(context.Company("a/1/f.txt"));
  if (!immutable.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";

  ConvExEntRestoreCleanFile entry(context.app.get());
  EXPECT_EQ(entry.Run(), rc::kOk);
  EXPECT_EQ(context.NewMainLines(),
            std::vector<std::string>{"[WARN] ディレクトリの削除に失敗しましたが処理を続行しました。[path=" +
                                     context.Company("a/1") + "]"});
  // A failed deletion shows only here and in the log; Run itself still returns kOk.
  EXPECT_EQ(context.app->resultCode, rc::kWarning);
  EXPECT_TRUE(fs::exists(context.Company("a/1/f.txt")));
  EXPECT_FALSE(fs::exists(context.Company("b/2")));
  EXPECT_FALSE(fs::exists(context.Company("menu")));
}

TEST(ConvExEntRestoreCleanFileTest, UnreadableListStopsTheEntry) {
  RestoreContext context;
  WriteDirs(context, {"b/2", "menu"});
  // A directory under the list's name makes the read fail whatever rights the user has. The lock
  // file must exist, or the entry would skip the list instead of trying to read it.
  fs::create_directories(context.run.Tool("conv/doc_clean"));
  context.run.dir.Write("tool/conv/doc_clean.lk", "");
  WriteList(context, "flow_clean", "dir=b/2\r\n");

  ConvExEntRestoreCleanFile entry(context.app.get());
  const Result r = entry.Run();
  EXPECT_LT(r, 0);
  EXPECT_EQ(context.app->resultCode, r);
  const std::vector<std::string> lines = context.NewMainLines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the message is compared.
  EXPECT_EQ(lines[0].rfind("[ERR] ファイルの読み込みに失敗しました。", 0), 0u) << lines[0];
  // Nothing after the unreadable list runs.
  EXPECT_TRUE(fs::exists(context.Company("b/2")));
  EXPECT_TRUE(fs::exists(context.Company("menu")));
}

TEST(ConvExEntRestoreCleanFileTest, HostileEntriesTouchNothingOutside) {
  RestoreContext context;
  WriteDirs(context, {"a/1", "keep"});
  // What the entries would reach if they were taken as they are.
  for (const char* path : {"outside/f.txt", "files/2/f.txt", "etc/f.txt"}) context.run.dir.Write(path, "keep");
  const std::string absolute = context.run.dir.Path("etc");
  // The company folder is files/1, so "../../outside" would reach outside/, and both "../2" and
  // "a/../../2" would reach files/2. ".", "./" and "a/.." name the company folder itself, whose
  // removal would take everything in it.
  const std::vector<const char*> hostile = {"../../outside", "../2", "a/../../2", ".", "./", "a/..",
                                            "..\\2"};
  std::string list;
  for (const char* entry : hostile) list += std::string("dir=") + entry + "\r\n";
  // The valid a/1 comes last, so its removal proves that the refused entries before it did not end
  // the run.
  list += "dir=" + absolute + "\r\ndir=/\r\ndir=a/1\r\n";
  WriteList(context, "doc_clean", list);
  // The snapshot is taken after the list is written and before the run. Without the files of a/1
  // it is exactly what must remain, so a deletion anywhere else in it fails the comparison.
  std::vector<std::string> expected = context.Files();
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](const std::string& path) { return path.rfind("files/1/a/1", 0) == 0; }),
                 expected.end());

  ConvExEntRestoreCleanFile entry(context.app.get());
  EXPECT_EQ(entry.Run(), rc::kOk);
  EXPECT_EQ(context.Files(), expected);
  std::vector<std::string> warnings;
  // One warning per refused entry, in list order and with the value as written; a/1 adds none.
  for (const char* value : hostile)
    warnings.push_back(std::string("[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[dir=") + value + "]");
  warnings.push_back("[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[dir=" + absolute + "]");
  warnings.push_back("[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[dir=/]");
  EXPECT_EQ(context.NewMainLines(), warnings);
  EXPECT_EQ(context.app->resultCode, rc::kWarning);
}

}  // namespace
