// Tests of the image directory restore on real trees: the four groups with what each keeps or
// deletes, a missing backup, a copy that fails and one that fills the disk.
#include "restore/ConvExEntRestoreImg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/Immutable.h"
#include "support/RestoreContext.h"
#include "support/SmallTmpfs.h"

namespace {

namespace fs = std::filesystem;

// The image backup of a whole store: two users, shared bookmarks, option menu and equipment.
void WriteBackup(RestoreContext& context) {
  // Each file holds "saved " plus its own path, so a restored file can be told from the "now "
  // files of the store and from a file copied to the wrong place.
  for (const char* path : {"user/3/2500/uset/face.gif", "user/3/2500/portal/bookmark/b.xml",
                           "user/1/7/uset/me.png", "portal/bookmark/shared.xml", "option_menu/menu.xml",
                           "setubi/plant/room.png"})
    context.WriteFile(context.ImageBackup(path), std::string("saved ") + path);
}

// "[WARN] " / "[ERR] " + the message of a failed copy of group, with the errno detail elsewhere.
std::string CopyLine(const char* level, const char* text, const char* caption, const std::string& src,
                     const std::string& dst) {
  // The tests compare this with the logged line for equality, so spaces and brackets count: one
  // space after level, none between text and caption, one before each bracket.
  return std::string(level) + " " + text + caption + " [コピー元=" + src + "] [コピー先=" + dst + "]";
}

// Shows the two ways a group comes back. The user, option_menu and setubi groups are copied over
// the store and keep files that the backup lacks; portal/bookmark is replaced, so its added file
// goes. The menu directory is in no group of the backup and stays as it was.
TEST(ConvExEntRestoreImgTest, GroupsComeBackOverTheStore) {
  RestoreContext context;
  WriteBackup(context);
  // The state after the backup: changed files, added files, a shared bookmark added.
  for (const char* path : {"user/3/2500/uset/face.gif", "user/3/2500/uset/added.gif", "user/9/8001/uset/new.gif",
                           "portal/bookmark/shared.xml", "portal/bookmark/added.xml", "option_menu/added.xml",
                           "setubi/room/other.png", "menu/top.xml"})
    context.WriteFile(context.Company(path), std::string("now ") + path);

  ConvExEntRestoreImg entry(context.app.get());
  EXPECT_EQ(entry.Run(), rc::kOk);
  EXPECT_EQ(entry.backupDir, context.ImageBackup());
  EXPECT_EQ(context.NewMainLines(), std::vector<std::string>{});

  struct Expect {
    const char* path;
    const char* contents;  // null = gone
  };
  // Each row is one combination of backup and store: face.gif is in both and takes the saved
  // contents, me.png is only in the backup and is created, new.gif belongs to a user the backup
  // does not know and survives.
  const Expect expects[] = {
      {"user/3/2500/uset/face.gif", "saved user/3/2500/uset/face.gif"},
      {"user/3/2500/portal/bookmark/b.xml", "saved user/3/2500/portal/bookmark/b.xml"},
      {"user/1/7/uset/me.png", "saved user/1/7/uset/me.png"},
      {"user/3/2500/uset/added.gif", "now user/3/2500/uset/added.gif"},
      {"user/9/8001/uset/new.gif", "now user/9/8001/uset/new.gif"},
      {"portal/bookmark/shared.xml", "saved portal/bookmark/shared.xml"},
      {"portal/bookmark/added.xml", nullptr},
      {"option_menu/menu.xml", "saved option_menu/menu.xml"},
      {"option_menu/added.xml", "now option_menu/added.xml"},
      {"setubi/plant/room.png", "saved setubi/plant/room.png"},
      {"setubi/room/other.png", "now setubi/room/other.png"},
      {"menu/top.xml", "now menu/top.xml"},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.path);
    // A null pointer cannot be compared with a file's contents, so a file that must be gone is
    // checked by its existence alone.
    if (e.contents == nullptr) {
      EXPECT_FALSE(fs::exists(context.Company(e.path)));
    } else {
      EXPECT_EQ(context.run.dir.Read("files/1/" + std::string(e.path)), e.contents);
    }
  }
}

TEST(ConvExEntRestoreImgTest, MissingBackupOrGroupsTouchNothing) {
  struct Case {
    const char* name;
    std::vector<const char*> backup;  // files of the image backup; empty = no backup at all
  };
  const Case cases[] = {
      {"no image backup", {}},
      {"only the option menu", {"option_menu/menu.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context;
    for (const char* path : c.backup) context.WriteFile(context.ImageBackup(path), "saved");
    // The first test deletes portal/bookmark/added.xml. Here it must survive, because neither case
    // has shared bookmarks in its backup: a group is cleared only when there is something to put
    // in its place.
    for (const char* path : {"user/1/5/uset/a.gif", "portal/bookmark/added.xml", "setubi/plant/p.png"})
      context.WriteFile(context.Company(path), "now");
    // Taken after all the setup and before Run, so any difference in the later list is the work of
    // the restore.
    std::vector<std::string> expected = context.Files();

    ConvExEntRestoreImg entry(context.app.get());
    EXPECT_EQ(entry.Run(), rc::kOk);
    std::vector<std::string> warnings;
    // Only a backup that is missing altogether warns. One that merely lacks some groups restores
    // what it has and logs nothing.
    if (c.backup.empty()) {
      warnings.push_back("[WARN] バックアップファイルが存在しないため復元処理を行わずに処理を続行しました。"
                         "[バックアップファイルパス=" + platform::ShownPath(context.ImageBackup()) + "]");
    } else {
      // The store had no option_menu before, so the restore adds two entries: the directory,
      // listed with a trailing slash, and its file.
      expected.push_back("files/1/option_menu/");
      expected.push_back("files/1/option_menu/menu.xml");
      // The vectors are compared element by element, so the entries appended at the end must be
      // moved to their sorted place, ahead of files/1/portal/.
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(context.Files(), expected);
    EXPECT_EQ(context.NewMainLines(), warnings);
    // Run returns kOk in both cases; the warning shows only in the application's result code.
    EXPECT_EQ(context.app->resultCode, warnings.empty() ? rc::kOk : rc::kWarning);
  }
}

TEST(ConvExEntRestoreImgTest, FailedCopyWarnsAndTheNextGroupRuns) {
  RestoreContext context;
  WriteBackup(context);
  context.WriteFile(context.Company("user/3/2500/uset/face.gif"), "now");
  context.WriteFile(context.Company("portal/bookmark/added.xml"), "now");
  // The immutable flag stops writes even by root, whom plain file permissions would not stop. The
  // file must exist before it can be flagged, hence the write above.
  Immutable immutable(context.Company("user/3/2500/uset/face.gif"));
  if (!immutable.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";

  ConvExEntRestoreImg entry(context.app.get());
  EXPECT_EQ(entry.Run(), rc::kOk);
  // Exactly one line is expected, and it names the single file that failed, not the directory of
  // the group.
  EXPECT_EQ(context.NewMainLines(),
            std::vector<std::string>{CopyLine(
                "[WARN]", "ディレクトリのコピーに失敗しましたが処理を続行しました。",
                "ユーザープロフィール、個人ブックマーク、個人ブックマークフォルダ",
                context.ImageBackup("user/3/2500/uset/face.gif"), context.Company("user/3/2500/uset/face.gif"))});
  EXPECT_EQ(context.app->resultCode, rc::kWarning);
  EXPECT_EQ(context.run.dir.Read("files/1/user/3/2500/uset/face.gif"), "now");
  // The shared bookmarks and the later groups were restored all the same.
  EXPECT_FALSE(fs::exists(context.Company("portal/bookmark/added.xml")));
  EXPECT_TRUE(fs::exists(context.Company("portal/bookmark/shared.xml")));
  EXPECT_TRUE(fs::exists(context.Company("setubi/plant/room.png")));
}

// A full disk, unlike a single failed copy, ends the restore: Run itself returns the error code
// and the groups after the users never start.
TEST(ConvExEntRestoreImgTest, FullDiskStopsBeforeTheLaterGroups) {
  RestoreContext context;
  // The company file directory on a 256 KiB file system; the saved users need more.
  SmallTmpfs disk(context.Company());
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Eight files of 64 KiB make 512 KiB, twice what the file system holds, so the copy of the user
  // group cannot finish.
  for (int user = 1; user <= 8; ++user)
    context.WriteFile(context.ImageBackup("user/1/" + std::to_string(user) + "/uset/face.gif"),
                      std::string(64 * 1024, 'u'));
  // Gives the later groups something to restore; without it their absence from the store would
  // prove nothing.
  WriteBackup(context);
  context.WriteFile(context.Company("portal/bookmark/added.xml"), "now");
  context.WriteFile(context.Company("option_menu/added.xml"), "now");

  ConvExEntRestoreImg entry(context.app.get());
  EXPECT_EQ(entry.Run(), rc::kRestoreDiskFull);
  const std::vector<std::string> lines = context.NewMainLines();
  // ASSERT rather than EXPECT, because lines[0] below must not be read from an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  // Here the paths are the top directories of the whole group, so the line does not depend on
  // which file met the full disk.
  EXPECT_EQ(lines[0], CopyLine("[ERR]",
                               "空きディスク容量不足によりディレクトリのコピーに失敗したため処理を中断しました。",
                               "ユーザープロフィール、個人ブックマーク、個人ブックマークフォルダ",
                               context.ImageBackup("user"), context.Company("user")));
  EXPECT_EQ(context.app->resultCode, rc::kRestoreDiskFull);
  // The later groups are untouched: nothing deleted, nothing copied.
  EXPECT_TRUE(fs::exists(context.Company("portal/bookmark/added.xml")));
  EXPECT_FALSE(fs::exists(context.Company("portal/bookmark/shared.xml")));
  EXPECT_FALSE(fs::exists(context.Company("option_menu/menu.xml")));
  EXPECT_FALSE(fs::exists(context.Company("setubi")));
}

}  // namespace
