// Tests of the personal bookmark clean-up on an installation's database and file store: which
// users are cleared with and without an image backup, deletions that fail and hostile rows.
#include "restore/ConvExEntRestoreCleanPBookMark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/ConvAppUpdRestore.h"
#include "support/ContextRun.h"
#include "support/Immutable.h"
#include "support/Installation.h"

namespace {

namespace fs = std::filesystem;

// The bookmark clean-up run in this process on an installation, with arcload's arguments for
// the image target.
class BookmarkRun {
 public:
  BookmarkRun() {
    inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (1, 7, 'a'), (2, 2500, 'b'), (3, 7, 'c')");
    for (const char* path : {"user/1/7/portal/bookmark/a.xml", "user/1/7/uset/face.gif",
                             "user/3/2500/portal/bookmark/b.xml", "user/3/2500/portal/bookmark/sub/c.xml",
                             "user/1/8/portal/bookmark/d.xml"})
      inst.dir.Write("files/1/" + std::string(path), "x");
  }

  // Runs the entry; the context is opened and closed around it, and mainLines holds what the
  // entry wrote to the main log.
  Result Run() {
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    ConvAppUpdRestore app("restore", static_cast<int>(argv.size()), argv.data());
    app.SetTextSet(kProgressTextsRestore);
    Result r = app.Open(nullptr);
    if (r == rc::kOk) {
      ConvExEntRestoreCleanPBookMark entry(&app);
      r = entry.Run();
    }
    mainLines = LogLines(inst.ReadTool("conv/log/restore.log"));
    app.Close();
    return r;
  }
  Installation inst;
  std::vector<std::string> args = inst.LoadArgs("1", 10);
  std::vector<const char*> argv;
  std::vector<std::string> mainLines;
};

TEST(ConvExEntRestoreCleanPBookMarkTest, ClearsTheListedUsersOnlyWhenThereIsABackup) {
  for (bool withBackup : {true, false}) {
    SCOPED_TRACE(withBackup ? "image backup present" : "no image backup");
    BookmarkRun run;
    // Only user 2500's bookmarks were saved; user 7 is cleared all the same.
    if (withBackup) run.inst.dir.Write("backup/trvnv1image_backup/file/1/user/3/2500/portal/bookmark/b.xml", "saved");
    EXPECT_EQ(run.Run(), rc::kOk);
    EXPECT_EQ(fs::exists(run.inst.Company("user/1/7/portal/bookmark")), !withBackup);
    EXPECT_EQ(fs::exists(run.inst.Company("user/3/2500/portal/bookmark")), !withBackup);
    EXPECT_TRUE(fs::exists(run.inst.Company("user/1/7/uset/face.gif")));
    EXPECT_TRUE(fs::exists(run.inst.Company("user/1/8/portal/bookmark/d.xml")));
    EXPECT_EQ(run.mainLines, std::vector<std::string>{});
  }
}

TEST(ConvExEntRestoreCleanPBookMarkTest, FailedAndHostileUsersWarnAndTheOthersAreCleared) {
  BookmarkRun run;
  run.inst.dir.Write("backup/trvnv1image_backup/file/1/option_menu/m.xml", "saved");
  run.inst.dir.Write("tool/sql/restore/TMPR_BOOKMARK.sql",
                     "SELECT v AS SID_USER FROM (VALUES (1, '7'), (2, '../../..'), (3, '/'), (4, '2500')) t (n, v) ORDER BY n");
  run.inst.dir.Write("portal/bookmark/outside.xml", "keep");
  Immutable immutable(run.inst.Company("user/1/7/portal/bookmark/a.xml"));
  if (!immutable.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";

  EXPECT_EQ(run.Run(), rc::kOk);
  const std::vector<std::string> expected = {
      "[WARN] ディレクトリの削除に失敗しましたが処理を続行しました。[ID=7][path=" +
          run.inst.Company("user/1/7/portal/bookmark") + "]",
      "[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[SID_USER=../../..]",
      "[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[SID_USER=/]",
  };
  EXPECT_EQ(run.mainLines, expected);
  EXPECT_TRUE(fs::exists(run.inst.Company("user/1/7/portal/bookmark/a.xml")));
  EXPECT_FALSE(fs::exists(run.inst.Company("user/3/2500/portal/bookmark")));
  EXPECT_TRUE(run.inst.dir.Exists("portal/bookmark/outside.xml"));
  EXPECT_TRUE(run.inst.dir.Exists("files/1/user/1/8/portal/bookmark/d.xml"));
}

}  // namespace
