// Tests of the image backup entries on real trees: the users' profile and bookmark directories
// that records name (buckets, missing and unusable ids), the shared groups, and the two
// failures that stop a backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/ConvExEntBackupImg.h"
#include "backup/ConvExEntBackupImgOthers.h"
#include "backup/ConvExEntBackupImgPBookMark.h"
#include "backup/ConvExEntBackupImgUser.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpdBackup.h"
#include "platform/FileSystem.h"
#include "support/RestoreContext.h"
#include "support/TestSystem.h"
#include "support/TraceText.h"

namespace {

namespace fs = std::filesystem;

// One cell of a record: column name and value (null for a database null).
struct Cell {
  const char* name;
  const char* value;
};

// Gives each column its own heap copy of the cell's text. A cell with a null value leaves
// column.value as it was constructed, which is how the "null ID" case makes a database null.
ConvDBRecord MakeRecord(const std::vector<Cell>& cells) {
  ConvDBRecord record;
  for (const Cell& cell : cells) {
    ConvDBColumn column;
    column.name = cell.name;
    if (cell.value != nullptr) {
      // One byte more than strlen, for the terminator that strcpy writes as well: "2500" takes
      // five.
      column.value.reset(new char[strlen(cell.value) + 1]);
      strcpy(column.value.get(), cell.value);
    }
    record.push_back(std::move(column));
  }
  return record;
}

// The entries below the image backup directory, as Files() gives them.
std::vector<std::string> BackupFiles(const RestoreContext& context) {
  // The 1 is the company number that the backup path carries while settings exist; see the cases
  // of BackupDirectoryFollowsArgumentNine.
  const std::string prefix = "backup/trvnv1image_backup/file/1/";
  std::vector<std::string> files;
  for (const std::string& file : context.Files()) {
    // The size test drops the entry of the directory itself, which would otherwise come out as an
    // empty string. So "backup/trvnv1image_backup/file/1/user/3/" gives "user/3/", and an empty
    // result stands for a backup directory that is absent or has nothing in it.
    if (file.rfind(prefix, 0) == 0 && file.size() > prefix.size())
      files.push_back(file.substr(prefix.size()));
  }
  return files;
}

// The reports of the image backup entries in the trace log: "ret=<code> <detail>" and message.
std::vector<std::string> EntryReports(const RestoreContext& context) {
  std::vector<std::string> reports;
  for (const std::string& line : TraceLines(context.run.ReadTool("conv/log/restore_trace.log"))) {
    // The prefix has no closing bracket, so it matches the tags of the derived entries too. The
    // tag is then cut off up to and including the first "] ", and the reports stay in log order.
    if (line.rfind("[ConvExEntBackupImg", 0) == 0)
      reports.push_back(line.substr(line.find("] ") + 2));
  }
  return reports;
}

// A file store with two users' directories and a profile directory where an id of ".."
// would lead (user/1/../uset).
void WriteUsers(const RestoreContext& context, const std::string& bucket2500) {
  // bucket2500 brings its own slash: "3/" gives user/3/2500/..., an empty string gives
  // user/2500/.... User 7 gets bookmarks but no uset directory, which the case of a user without a
  // profile relies on. The portal and cabinet files of user 2500 would show up in the backup if
  // the profile entry copied more than uset. The explicit std::string on the last two paths gives
  // all elements of the list one type, without which the loop would not compile.
  for (const std::string& path :
       {"user/" + bucket2500 + "2500/uset/face.gif", "user/" + bucket2500 + "2500/uset/old/a.gif",
        "user/" + bucket2500 + "2500/portal/bookmark/b.xml",
        "user/" + bucket2500 + "2500/cabinet/c.doc", std::string("user/uset/outside.gif"),
        std::string("user/1/7/portal/bookmark/seven.xml")})
    context.WriteFile(context.Company(path), path);
}

TEST(ConvExEntBackupImgTest, BackupDirectoryFollowsArgumentNine) {
  struct Case {
    const char* arg9;  // null: the command line ends before it
    bool settings;     // without settings the company number is 0
    const char* backupDir;
  };
  // A slash is added where argument 9 ends in neither a slash nor a backslash, so "D:\\bk\\" keeps
  // its own separator. An empty or missing argument gets no slash, which would turn the relative
  // path into one at the root.
  const Case cases[] = {
      {"/bk", true, "/bk/trvnv1image_backup/file/1/"},
      {"/bk/", true, "/bk/trvnv1image_backup/file/1/"},
      {"D:\\bk", true, "D:\\bk/trvnv1image_backup/file/1/"},
      {"D:\\bk\\", true, "D:\\bk\\trvnv1image_backup/file/1/"},
      {"", true, "trvnv1image_backup/file/1/"},
      {nullptr, true, "trvnv1image_backup/file/1/"},
      {"/bk", false, "/bk/trvnv1image_backup/file/0/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg9 != nullptr ? c.arg9 : "(missing)");
    RestoreContext context;
    if (!c.settings) DeleteSettings();
    const char* argv[] = {"arcsave", "", "", "", "", "", "", "", "", c.arg9};
    // With a count of 9 the null in slot 9 lies just past the last argument, where a real command
    // line also has its terminating null.
    ConvAppUpdBackup app("backup", c.arg9 != nullptr ? 10 : 9, argv);
    ConvExEntBackupImgOthers entry(&app);
    entry.SetBackupDir();
    EXPECT_EQ(entry.backupDir, c.backupDir);
  }
}

// Passes one record to ProcessRecord and checks four things: the result, the tree that was saved,
// the main log and the rest of the store. A record that names nothing to save is still rc::kOk
// without a message; an id that cannot be part of a path gives rc::kWarning, one log line and no
// copy.
TEST(ConvExEntBackupImgTest, RecordsNameTheUserDirectoriesThatAreSaved) {
  struct Case {
    const char* name;
    bool bookmarks;  // the bookmark entry (column SID_USER), else the profile entry
    // Sets the bucket directory above a user: with 1000, user 2500 is in 3 and user 7 in 1. With 0
    // there is no such level.
    int maxdir;
    std::vector<Cell> record;
    Result result;
    std::vector<std::string> saved;  // below the image backup directory
    std::vector<std::string> mainLines;
  };
  // Start of the warning; the cases append the column and the refused value, as in "[ID=..]".
  const std::string unsafe = "[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。";
  // Column names match without regard to case ("id", "iD"). Where a case expects nothing for a
  // wrong column, that column names user 2500, whose directory exists, so reading it by mistake
  // would leave files in the backup. Likewise the id ".." would reach outside.gif if it were not
  // refused. The saved lists hold the created parent directories too and must be in the order in
  // which Files() gives them.
  const Case cases[] = {
      {"profile in its bucket",
       false,
       1000,
       {{"ID", "2500"}},
       rc::kOk,
       {"user/", "user/3/", "user/3/2500/", "user/3/2500/uset/", "user/3/2500/uset/face.gif",
        "user/3/2500/uset/old/", "user/3/2500/uset/old/a.gif"},
       {}},
      {"maxdir 0: no bucket",
       false,
       0,
       {{"id", "2500"}},
       rc::kOk,
       {"user/", "user/2500/", "user/2500/uset/", "user/2500/uset/face.gif", "user/2500/uset/old/",
        "user/2500/uset/old/a.gif"},
       {}},
      {"the last ID column wins",
       false,
       1000,
       {{"ID", "7"}, {"Name", "x"}, {"iD", "2500"}},
       rc::kOk,
       {"user/", "user/3/", "user/3/2500/", "user/3/2500/uset/", "user/3/2500/uset/face.gif",
        "user/3/2500/uset/old/", "user/3/2500/uset/old/a.gif"},
       {}},
      {"user without a profile directory", false, 1000, {{"ID", "7"}}, rc::kOk, {}, {}},
      {"no ID column", false, 1000, {{"SID_USER", "2500"}}, rc::kOk, {}, {}},
      {"null ID", false, 1000, {{"ID", nullptr}}, rc::kOk, {}, {}},
      {"bookmarks",
       true,
       1000,
       {{"SID_USER", "2500"}},
       rc::kOk,
       {"user/", "user/3/", "user/3/2500/", "user/3/2500/portal/", "user/3/2500/portal/bookmark/",
        "user/3/2500/portal/bookmark/b.xml"},
       {}},
      {"bookmarks ignore ID",
       true,
       1000,
       {{"ID", "2500"}, {"SID_USER", "7"}},
       rc::kOk,
       {"user/", "user/1/", "user/1/7/", "user/1/7/portal/", "user/1/7/portal/bookmark/",
        "user/1/7/portal/bookmark/seven.xml"},
       {}},
      {"id ..", false, 1000, {{"ID", ".."}}, rc::kWarning, {}, {unsafe + "[ID=..]"}},
      {"id with a parent step",
       true,
       1000,
       {{"SID_USER", "../../../1/user/3/2500"}},
       rc::kWarning,
       {},
       {unsafe + "[SID_USER=../../../1/user/3/2500]"}},
      {"absolute id", false, 1000, {{"ID", "/etc"}}, rc::kWarning, {}, {unsafe + "[ID=/etc]"}},
      {"id with a backslash",
       false,
       1000,
       {{"ID", "2500\\x"}},
       rc::kWarning,
       {},
       {unsafe + "[ID=2500\\x]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context(c.maxdir);
    // The layout has to agree with maxdir, or the entry would look for user 2500 in a directory
    // that was not written and save nothing.
    WriteUsers(context, c.maxdir == 0 ? "" : "3/");
    // Taken after the store is written and before the entry runs, so that any later difference
    // comes from the entry.
    const std::vector<std::string> before = context.Files();
    ConvExEntBackupImgUser user(context.app.get(), "TM_ATTACH_USER");
    ConvExEntBackupImgPBookMark bookmarks(context.app.get(), "TMPR_BOOKMARK");
    // The cast gives both branches the base type; two different derived classes have no common
    // type for the conditional operator. The reference still refers to the chosen object, so
    // nothing is sliced.
    ConvExEntBackupImg& entry = c.bookmarks ? static_cast<ConvExEntBackupImg&>(bookmarks) : user;
    // ProcessRecord is called here without Run, so the test has to set the directory itself
    // beforehand.
    entry.SetBackupDir();
    EXPECT_EQ(entry.backupDir, context.ImageBackup());

    EXPECT_EQ(entry.ProcessRecord(nullptr, MakeRecord(c.record)), c.result);
    EXPECT_EQ(BackupFiles(context), c.saved);
    EXPECT_EQ(context.NewMainLines(), c.mainLines);
    // Nothing but the backup changed.
    std::vector<std::string> after;
    for (const std::string& file : context.Files()) {
      // Without a trailing slash the prefix also covers the backup directory's own entry, which is
      // new after a successful copy.
      if (file.rfind("backup/trvnv1image_backup", 0) != 0) after.push_back(file);
    }
    EXPECT_EQ(after, before);
  }
}

TEST(ConvExEntBackupImgTest, CopiesKeepModesAndTimes) {
  RestoreContext context;
  const std::string src = context.Company("user/1/5/uset/face.gif");
  context.WriteFile(src, "face");
  const bool modes = SetModeAndOwner(src, 0640);
  // 400 days before the file's present time, so a copy that merely got the current time cannot
  // pass.
  const fs::file_time_type when = fs::last_write_time(src) - std::chrono::hours(24 * 400);
  fs::last_write_time(src, when);

  ConvExEntBackupImgUser entry(context.app.get(), "TM_ATTACH_USER");
  entry.SetBackupDir();
  EXPECT_EQ(entry.ProcessRecord(nullptr, MakeRecord({{"ID", "5"}})), rc::kOk);
  const std::string copy = context.ImageBackup("user/1/5/uset/face.gif");
  EXPECT_EQ(KeptAttributes(copy), KeptAttributes(src));
  // The literal mode is checked where SetModeAndOwner reported success. Comparing copy and source
  // alone would also pass if both had some other mode.
  if (modes) {
    EXPECT_EQ(ModeBits(copy), 0640);
  }
  EXPECT_EQ(fs::last_write_time(copy), when);
}

// The groups are portal/bookmark, option_menu and setubi/plant. The first case puts files next to
// them (portal/other, setubi/other, menu, a user's profile) that must stay out of the backup. A
// store without any of the groups is a success with no message.
TEST(ConvExEntBackupImgTest, SharedGroupsAreSavedAndOthersLeft) {
  struct Case {
    const char* name;
    std::vector<const char*> store;  // files (or directories, ending in "/") of the company
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {"all three groups",
       {"portal/bookmark/s.xml", "portal/bookmark/folder/t.xml", "portal/other/o.xml",
        "option_menu/menu.xml", "setubi/plant/room.png", "setubi/other/x.png", "menu/m.xml",
        "user/1/5/uset/face.gif"},
       {"option_menu/", "option_menu/menu.xml", "portal/", "portal/bookmark/",
        "portal/bookmark/folder/", "portal/bookmark/folder/t.xml", "portal/bookmark/s.xml",
        "setubi/", "setubi/plant/", "setubi/plant/room.png"}},
      {"no group exists", {"setubi/other/x.png", "portal/other/o.xml"}, {}},
      {"an empty shared bookmark directory, its empty subdirectory not reproduced",
       {"portal/bookmark/empty/"},
       {"portal/", "portal/bookmark/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context;
    for (const char* path : c.store) {
      // A trailing slash is the way a case asks for an empty directory, which a list of files
      // alone could not express.
      if (std::string(path).back() == '/') {
        fs::create_directories(context.Company(path));
      } else {
        context.WriteFile(context.Company(path), path);
      }
    }
    ConvExEntBackupImgOthers entry(context.app.get());
    EXPECT_EQ(entry.Run(), rc::kOk);
    // SetBackupDir was not called by the test, so this shows that Run sets the directory.
    EXPECT_EQ(entry.backupDir, context.ImageBackup());
    EXPECT_EQ(BackupFiles(context), c.saved);
    EXPECT_EQ(context.NewMainLines(), std::vector<std::string>{});
  }
}

// Each failure must return its code, leave one line in the main log and give its trace reports in
// order: first the one with the cause, then those with the code that is returned.
TEST(ConvExEntBackupImgTest, FailuresStopWithTheirCodesAndMessages) {
  // A name that makes the path of a file below the source longer than the copy can take.
  const std::string longName(200, 'n');
  // The number is taken from the platform's own ENAMETOOLONG, since its value differs between
  // systems.
  const std::string tooLong = "[detail=errno[" + std::to_string(ENAMETOOLONG) + "]]";
  // Each name has 200 characters, short enough for a single directory entry, while the relative
  // path comes to 606.
  const std::string longFile = longName + "/" + longName + "/" + longName + ".gif";
  struct Case {
    const char* name;
    bool shared;            // the shared-groups entry, else the profile entry of user 5
    bool backupRootIsFile;  // argument 9 names a file: no backup directory can be made
    std::string storeFile;  // extra file of the company that the copy cannot take
    Result result;
    std::vector<std::string> saved;
    std::string mainLine;  // with <F> for the company and <B> for the backup directory
    std::vector<std::string> reports;
  };
  // What a failed copy had already made stays: the target directory user/1/5/uset/ or option_menu/
  // is there, without the file. The shared case also fixes the order of the groups. Bookmarks come
  // first and are complete, the option menu fails, and setubi/plant/p.png, though present in the
  // store, is never reached.
  const Case cases[] = {
      {"profile: backup directory cannot be made",
       false,
       true,
       "",
       rc::kBackupDirNotCreated,
       {},
       "[ERR] バックアップ先ディレクトリの作成に失敗したため処理を中断しました。[ID=5] "
       "[path=<B>user/1/5/uset]",
       {"[ret=-3]  [msg=バックアップ先ディレクトリの作成に失敗したため処理を中断しました。[ID=5] "
        "[path=<B>user/1/5/uset]] [detail=errno[17]]",
        "[ret=-107]  [msg=[ID=5]]"}},
      {"profile: a file cannot be copied",
       false,
       false,
       "user/1/5/uset/" + longFile,
       rc::kBackupCopyFailed,
       {"user/", "user/1/", "user/1/5/", "user/1/5/uset/"},
       "[ERR] ディレクトリのコピーに失敗したため処理を中断しました。[ID=5] "
       "[コピー元=<F>user/1/5/uset] "
       "[コピー先=<B>user/1/5/uset]",
       {"[ret=-1]  [msg=ディレクトリのコピーに失敗したため処理を中断しました。[ID=5] "
        "[コピー元=<F>user/1/5/uset] [コピー先=<B>user/1/5/uset]] " + tooLong,
        "[ret=-302]  [msg=[ID=5]]"}},
      {"shared: the option menu cannot be copied, equipment is not saved",
       true,
       false,
       "option_menu/" + longFile,
       rc::kBackupCopyFailed,
       {"option_menu/", "portal/", "portal/bookmark/", "portal/bookmark/s.xml"},
       "[ERR] ディレクトリのコピーに失敗したため処理を中断しました。オプションメニュー "
       "[コピー元=<F>option_menu] [コピー先=<B>option_menu]",
       {"[ret=-1]  [msg=ディレクトリのコピーに失敗したため処理を中断しました。オプションメニュー "
        "[コピー元=<F>option_menu] [コピー先=<B>option_menu]] " + tooLong,
        "[ret=-302] ", "[ret=-302] "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreContext context;
    for (const char* path : {"portal/bookmark/s.xml", "setubi/plant/p.png"})
      context.WriteFile(context.Company(path), path);
    // The file that cannot be copied is the only one of its directory, so that nothing depends
    // on the listing order.
    context.WriteFile(context.Company(c.storeFile.empty() ? "user/1/5/uset/face.gif" : c.storeFile),
                      "x");
    // A plain file takes the name trvnv1image_backup, so no directory can be created below it.
    if (c.backupRootIsFile)
      context.WriteFile(context.run.dir.Path("backup/trvnv1image_backup"), "file");

    ConvExEntBackupImgUser user(context.app.get(), "TM_ATTACH_USER");
    ConvExEntBackupImgOthers others(context.app.get());
    Result r;
    if (c.shared) {
      r = others.Run();
    } else {
      user.SetBackupDir();
      r = user.ProcessRecord(nullptr, MakeRecord({{"ID", "5"}}));
    }
    EXPECT_EQ(r, c.result);
    // With a file in place of the backup root there is no tree to compare.
    if (!c.backupRootIsFile) {
      EXPECT_EQ(BackupFiles(context), c.saved);
    }
    // The directories belong to this case's context, so the marks can be filled in only now.
    // "<B>user/1/5/uset" becomes the image backup directory followed by user/1/5/uset.
    auto expand = [&](std::string text) {
      for (const auto& [mark, value] :
           {std::pair<std::string, std::string>{"<F>", context.Company()},
            {"<B>", context.ImageBackup()}}) {
        // Searches from the start after each replacement until the mark is gone. This ends because
        // the inserted path does not contain the mark itself.
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
          text.replace(at, mark.size(), value);
      }
      // The paths, the only slashes of these lines, as messages show them.
      return platform::ShownPath(text);
    };
    EXPECT_EQ(context.NewMainLines(), std::vector<std::string>{expand(c.mainLine)});
    std::vector<std::string> reports;
    for (const std::string& report : c.reports) reports.push_back(expand(report));
    // Compares the whole list, so an additional, missing or reordered report fails the case as
    // well.
    EXPECT_EQ(EntryReports(context), reports);
  }
}

}  // namespace
