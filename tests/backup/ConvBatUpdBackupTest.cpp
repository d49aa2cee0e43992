// Tests of arcsave's sequence through the real program on a real installation and the test
// database: a whole backup compared with the file store, the blocks each target runs, a
// failing first entry that stops the run, many users copied side by side and warned about in
// the order of their rows, a missing file store that stops it before the earlier
// backup is touched, a backup wherever argument 9 puts it, flushed, sealed and restored, and a
// dump from a tool base whose name holds Japanese letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backup/ConvBatUpdBackup.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ContextRun.h"
#include "support/Installation.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

// Exit status of a run that failed with kStepFailed (its low eight bits).
const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// The directories that a backup of BackupInstallation saves, relative to the company file
// directory.
const std::vector<std::string> kSaved = {"user/1/1/uset",
                                         "user/3/2500/uset",
                                         "user/1/1/portal/bookmark",
                                         "user/1/3/portal/bookmark",
                                         "portal/bookmark",
                                         "option_menu",
                                         "setubi/plant"};

// An installation whose database lists users 1, 2500 and 7 (no profile directory) with
// profile images and users 1, 3 and 2500 (no bookmark directory) with bookmarks; its file
// store holds their directories, the shared groups and directories that are not saved. The
// backup directory holds an earlier image backup and dump.
class BackupInstallation : public Installation {
 public:
  BackupInstallation() {
    Exec(
        "INSERT INTO TM_ATTACH_USER (ID, filename) VALUES (1, 'face.gif'), (1, 'thumb/s.jpg'), "
        "(2500, 'p.png'), (7, 'none.png');"
        "INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (1, 1, 'a'), (2, 3, 'b'), "
        "(3, 1, 'c'), (4, 2500, 'd')");
    for (const char* path :
         {"user/1/1/uset/face.gif", "user/1/1/uset/thumb/s.jpg", "user/3/2500/uset/p.png",
          "user/1/1/portal/bookmark/b.xml", "user/1/1/portal/bookmark/folder/c.xml",
          "user/1/3/portal/bookmark/d.xml", "portal/bookmark/s.xml", "option_menu/m.xml",
          "setubi/plant/r.png",
          // not saved: unlisted users, other directories of listed users, other groups
          "user/1/9/uset/x.gif", "user/1/3/uset/y.gif", "user/1/1/cabinet/1/10/77/doc.pdf",
          "user/3/2500/portal/other/z.xml", "setubi/other/q.png", "menu/top.xml",
          "chatter/240601/9/p.png"})
      dir.Write("files/1/" + std::string(path), path);
    // Modes (where files have them), times and links (where the system makes them) must come
    // through as they are.
    modes = SetModeAndOwner(Company("user/1/1/uset/face.gif"), 0640) &&
            SetModeAndOwner(Company("user/1/1/uset/thumb/s.jpg"), 0600);
    fs::last_write_time(
        Company("setubi/plant/r.png"),
        fs::last_write_time(Company("setubi/plant/r.png")) - std::chrono::hours(9000));
    (void)MakeLink("face.gif", Company("user/1/1/uset/current.gif"));

    dir.Write("backup/trvnv1image_backup/file/1/old/stale.gif", "earlier backup");
    dir.Write("backup/trvnv1db_backup.dump", "earlier dump");
  }

  // The status file of arcsave with its time stamps masked.
  std::string Status() const { return MaskStamps(ReadTool("conv/backup.sts")); }
  // The main log of arcsave.
  std::vector<std::string> MainLines() const { return LogLines(ReadTool("conv/log/backup.log")); }
  // The image backup directory + relPath.
  std::string ImageBackup(const std::string& relPath = "") const {
    return Backup("trvnv1image_backup/file/1/" + relPath);
  }

  bool modes = false;  // the files have the modes set above
};

// Every entry below root by relative path: "dir", "link <target>", or "file <what a copy
// keeps> <mtime> <contents>".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).generic_string();
    const fs::file_status status = fs::symlink_status(entry.path());
    if (fs::is_symlink(status)) {
      tree[rel] = "link " + fs::read_symlink(entry.path()).generic_string();
    } else if (fs::is_directory(status)) {
      tree[rel] = "dir";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      tree[rel] = "file " + KeptAttributes(entry.path().u8string()) + " " +
                  std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count()) +
                  " " + contents;
    }
  }
  return tree;
}

// True when the relative path rel is dir, lies below it or is a directory above it.
bool OnPathOf(const std::string& dir, const std::string& rel) {
  return rel == dir || rel.rfind(dir + "/", 0) == 0 || dir.rfind(rel + "/", 0) == 0;
}

// The part of the company tree that a backup of the directories saved must hold: everything
// at or below them, and the directories above them.
std::map<std::string, std::string> SavedPart(const std::map<std::string, std::string>& company,
                                             const std::vector<std::string>& saved) {
  std::map<std::string, std::string> part;
  for (const auto& [rel, what] : company) {
    for (const std::string& dir : saved) {
      if (OnPathOf(dir, rel)) part[rel] = what;
    }
  }
  return part;
}

// The main-log lines of a record-driven entry that ran well. The backup texts have no counted
// end text, so the count reached (after the last row and again at the end) shows as the
// caption alone.
std::vector<std::string> RecordEntryLines(const std::string& caption) {
  return {"[INFO] " + caption + " バックアップを開始します。", "[INFO] " + caption + " ",
          "[INFO] " + caption + " ", "[INFO] " + caption + " バックアップが終了しました。"};
}

// The main-log lines of an image block that ran well.
std::vector<std::string> ImageBlockLines() {
  std::vector<std::string> lines = {"[INFO] 画像のバックアップを開始します。"};
  for (const char* caption :
       {"ユーザープロフィール", "個人ブックマーク・個人ブックマークフォルダ"}) {
    for (const std::string& line : RecordEntryLines(caption)) lines.push_back(line);
  }
  const std::string shared =
      "共有ブックマーク・共有ブックマークフォルダ・オプションメニュー・設備情報";
  lines.push_back("[INFO] " + shared + " バックアップを開始します。");
  lines.push_back("[INFO] " + shared + " バックアップが終了しました。");
  lines.push_back("[INFO] 画像のバックアップを終了しました。");
  return lines;
}

// The main-log lines of a database block that ran well.
const std::vector<std::string> kDatabaseBlockLines = {
    "[INFO] データベースのバックアップを開始します。",
    "[INFO] データベース情報 バックアップを開始します。",
    "[INFO] データベース情報 バックアップが終了しました。",
    "[INFO] データベースのバックアップを終了しました。",
};

const char kImageStatus[] =
    "img_dispmsg=画像のバックアップを終了しました。\r\nimg_status=0\r\nimg_sdate=<T>\r\n"
    "img_edate=<T>\r\ndispmsg=画像のバックアップを終了しました。\r\n";
const char kDatabaseStatus[] =
    "db_dispmsg=データベースのバックアップを終了しました。\r\ndb_status=0\r\ndb_sdate=<T>\r\n"
    "db_edate=<T>\r\ndispmsg=データベースのバックアップを終了しました。\r\n";

TEST(ConvBatUpdBackupTest, WholeBackupHoldsExactlyTheSavedDirectoriesAndADump) {
  BackupInstallation inst;
  const Installation::RunResult run = inst.Run(inst.SaveArgs("3"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");

  EXPECT_EQ(Tree(inst.ImageBackup()), SavedPart(Tree(inst.Company()), kSaved));
  EXPECT_EQ(Tree(inst.Backup("trvnv1image_backup")).count("file/1/old"), 0u);
  if (inst.modes) {
    EXPECT_EQ(ModeBits(inst.ImageBackup("user/1/1/uset/face.gif")), 0640);
  }

  ASSERT_TRUE(fs::is_regular_file(inst.Backup("trvnv1db_backup.dump")));
  const Installation::RunResult list = inst.Run(
      {TestServerValue("PGBIN") + "/pg_restore", "--list", inst.Backup("trvnv1db_backup.dump")});
  EXPECT_EQ(list.status, 0) << list.output;
  for (const char* table :
       {"tm_attach_user", "tmpr_bookmark", "ttpr_attach_cab", "tt_attach_chat_cont"})
    EXPECT_NE(list.output.find(std::string("TABLE public ") + table), std::string::npos) << table;

  EXPECT_EQ(inst.Status(),
            std::string("status=0\r\nsdate=<T>\r\nedate=<T>\r\n") + kImageStatus + kDatabaseStatus);
  std::vector<std::string> lines = ImageBlockLines();
  lines.insert(lines.end(), kDatabaseBlockLines.begin(), kDatabaseBlockLines.end());
  EXPECT_EQ(inst.MainLines(), lines);
  EXPECT_EQ(inst.ReadTool("conv/main.step"), "step=updbkcomp\r\n");
  EXPECT_FALSE(fs::exists(inst.Tool("conv/pgpass.conf")));
}

TEST(ConvBatUpdBackupTest, TargetsChooseTheBlocks) {
  struct Case {
    const char* target;
    bool images;    // the image backup is made anew (else the earlier one stays)
    bool database;  // the dump is made anew (else the earlier one stays)
    std::string status;
    std::vector<std::string> mainLines;
  };
  std::vector<std::string> imageLines = ImageBlockLines();
  const Case cases[] = {
      {"1", true, false, std::string("status=0\r\nsdate=<T>\r\nedate=<T>\r\n") + kImageStatus,
       imageLines},
      {"2", false, true, std::string("status=0\r\nsdate=<T>\r\nedate=<T>\r\n") + kDatabaseStatus,
       kDatabaseBlockLines},
      {"5",
       false,
       false,
       "status=0\r\nsdate=<T>\r\nedate=<T>\r\n"
       "dispmsg=画像、データベースのバックアップを終了しました。\r\n",
       {"[INFO] 該当するバックアップ対象が指定されませんでした。 [1]=画像 [2]=データベース "
        "[3]=画像、データベース",
        "[INFO] 画像、データベースのバックアップを終了しました。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("target ") + c.target);
    BackupInstallation inst;
    const Installation::RunResult run = inst.Run(inst.SaveArgs(c.target));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(fs::exists(inst.ImageBackup("old/stale.gif")), !c.images);
    EXPECT_EQ(fs::exists(inst.ImageBackup("user/1/1/uset/face.gif")), c.images);
    EXPECT_EQ(inst.dir.Read("backup/trvnv1db_backup.dump") == "earlier dump", !c.database);
    EXPECT_EQ(inst.Status(), c.status);
    EXPECT_EQ(inst.MainLines(), c.mainLines);
  }
}

TEST(ConvBatUpdBackupTest, FailingFirstEntryStopsTheRun) {
  struct Case {
    const char* name;
    bool asNobody;  // the profile directory of user 1 cannot be read by the running user
    int error;      // errno of the failed copy
  };
  const Case cases[] = {
      {"a file below the profile directory whose path is too long", false, ENAMETOOLONG},
      {"unreadable profile directory", true, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupInstallation inst;
    const std::string uset = inst.Company("user/1/1/uset");
    std::string user;
    if (c.asNobody) {
      if (!RunningAsRoot()) GTEST_SKIP() << "running arcsave as another user needs root";
      user = "nobody";
      // The whole installation belongs to that user, but for the one directory it may not read.
      fs::permissions(inst.dir.path(), fs::perms(0755));
      ASSERT_EQ(inst.Run({"chown", "-R", user, inst.dir.path()}).status, 0);
      ASSERT_EQ(inst.Run({"chown", "root", uset}).status, 0);
      fs::permissions(uset, fs::perms(0700));
    } else {
      const std::string name(200, 'n');
      inst.dir.Write("files/1/user/1/1/uset/" + name + "/" + name + "/" + name + ".gif", "x");
    }

    const Installation::RunResult run = inst.Run(inst.SaveArgs("3"), user);
    EXPECT_EQ(run.status, kStepFailedExit) << run.output;
    // The backup holds at most the profile directories of the entry's users besides what the
    // earlier backup held (removed only once every copy is done): the later entries and
    // blocks did not run. (The copy of the user after the failed one may have run beside it:
    // the backup is unfinished either way.)
    EXPECT_TRUE(fs::is_directory(inst.ImageBackup("user/1/1/uset")));
    for (const auto& [rel, what] : Tree(inst.Backup("trvnv1image_backup")))
      EXPECT_TRUE(OnPathOf("file/1/user/1/1/uset", rel) || OnPathOf("file/1/user/3/2500/uset", rel) ||
                  OnPathOf("file/1/old", rel)) << rel;
    EXPECT_EQ(inst.dir.Read("backup/trvnv1db_backup.dump"), "earlier dump");
    // The failed entry's text goes to the item, the run ends as aborted.
    EXPECT_EQ(inst.Status(),
              "status=3\r\nsdate=<T>\r\nedate=<T>\r\n"
              "img_dispmsg=バックアップを中断しました。\r\n"
              "img_status=3\r\nimg_sdate=<T>\r\nimg_edate=<T>\r\n"
              "dispmsg=バックアップを中断しました。\r\n");
    const std::string dst = inst.ImageBackup("user/1/1/uset");
    EXPECT_EQ(inst.MainLines(),
              (std::vector<std::string>{
                  "[INFO] 画像のバックアップを開始します。",
                  "[INFO] ユーザープロフィール バックアップを開始します。",
                  "[ERR] ディレクトリのコピーに失敗したため処理を中断しました。[ID=1] [コピー元=" +
                      platform::ShownPath(uset) + "] [コピー先=" + platform::ShownPath(dst) + "]",
                  "[INFO] ユーザープロフィール バックアップに失敗しました。",
                  "[INFO] バックアップを中断しました。",
              }));
    const std::string detail = "[detail=errno[" + std::to_string(c.error) + "]]";
    EXPECT_NE(JoinLines(TraceLines(inst.ReadTool("conv/log/backup_trace.log"))).find(detail),
              std::string::npos);
  }
}

TEST(ConvBatUpdBackupTest, ManyUsersAreSavedSideBySideAndWarnedAboutInRowOrder) {
  BackupInstallation inst;
  // 300 users more, each with two files; one in 23 also holds a named pipe (where the system
  // makes them), which is skipped with a warning naming it. The users' copies run side by side.
  std::string values;
  std::vector<std::string> saved = kSaved;
  std::vector<std::string> pipes;
  for (int id = 3000; id < 3300; ++id) {
    const std::string uset = "user/4/" + std::to_string(id) + "/uset";
    inst.dir.Write("files/1/" + uset + "/p.png", uset);
    inst.dir.Write("files/1/" + uset + "/old/q.png", uset);
    saved.push_back(uset);
    if (id % 23 == 0 && MakePipe(inst.Company(uset + "/pipe"))) pipes.push_back(inst.Company(uset + "/pipe"));
    values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + ", 'p.png')";
  }
  inst.Exec("INSERT INTO TM_ATTACH_USER (ID, filename) VALUES " + values);

  const Installation::RunResult run = inst.Run(inst.SaveArgs("1"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(inst.Status().substr(0, 10), pipes.empty() ? "status=0\r\n" : "status=2\r\n");
  // One warning per pipe, in the order of the users' rows, each naming its pipe.
  std::vector<std::string> warned;
  for (const std::string& line : inst.MainLines()) {
    if (line.rfind("[WARN] ", 0) == 0) warned.push_back(line);
  }
  ASSERT_EQ(warned.size(), pipes.size());
  for (size_t i = 0; i < pipes.size(); ++i) EXPECT_NE(warned[i].find("[path=" + pipes[i] + "]"), std::string::npos) << warned[i];
  // Everything else of the users came through (the pipes go before the store is read back).
  for (const std::string& pipe : pipes) fs::remove(pipe);
  EXPECT_EQ(Tree(inst.ImageBackup()), SavedPart(Tree(inst.Company()), saved));
}

TEST(ConvBatUpdBackupTest, UsersWithoutDirectoriesAreSkippedAndTheOnesBetweenThemSaved) {
  BackupInstallation inst;
  // 6,000 more listed users (ids 4000 to 9999, buckets 5 to 10 of 1,000 ids), nearly all
  // without any directory, buckets 6, 8 and 9 not there at all; between them: a lone user in
  // bucket 7 and users beside absent neighbours in buckets 5 and 10, with a profile or
  // bookmark directory or both, saved as ever.
  inst.Exec("INSERT INTO TM_ATTACH_USER (ID, filename) SELECT g, 'p.png' FROM generate_series(4000, 9999) g;"
            "INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) SELECT g, g, 'b' FROM generate_series(4000, 9999) g");
  std::vector<std::string> saved = kSaved;
  for (const char* dir : {"user/7/6500/uset", "user/7/6500/portal/bookmark", "user/5/4000/uset",
                          "user/5/4999/portal/bookmark", "user/10/9999/uset"}) {
    inst.dir.Write("files/1/" + std::string(dir) + "/f.png", dir);
    saved.push_back(dir);
  }
  // A user with a directory but neither of the saved ones.
  inst.dir.Write("files/1/user/10/9000/cabinet/x.pdf", "x");

  const Installation::RunResult run = inst.Run(inst.SaveArgs("1"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(inst.Status().substr(0, 10), "status=0\r\n");
  EXPECT_EQ(Tree(inst.ImageBackup()), SavedPart(Tree(inst.Company()), saved));
}

TEST(ConvBatUpdBackupTest, MissingFileStoreStopsBeforeTheEarlierBackupIsTouched) {
  for (const LostFileStore& c : LostFileStores()) {
    SCOPED_TRACE(c.name);
    BackupInstallation inst;
    std::vector<std::string> args = inst.SaveArgs("3");
    std::vector<std::string> lines = c.apply(inst, args);
    lines.push_back("[INFO] バックアップを中断しました。");
    const auto images = Tree(inst.Backup("trvnv1image_backup"));

    const Installation::RunResult run = inst.Run(args);
    EXPECT_EQ(run.status, kStepFailedExit) << run.output;
    // The run stopped before anything of the backup changed: it is not even marked unfinished.
    EXPECT_EQ(Tree(inst.Backup("trvnv1image_backup")), images);
    EXPECT_EQ(inst.dir.Read("backup/trvnv1db_backup.dump"), "earlier dump");
    EXPECT_FALSE(fs::exists(inst.Backup("trvnv1backup.writing")));
    EXPECT_EQ(inst.Status(), "status=3\r\nsdate=<T>\r\nedate=<T>\r\ndispmsg=バックアップを中断しました。\r\n");
    EXPECT_EQ(inst.MainLines(), lines);
  }
}

// The settings are those of the file that was read, wherever its own dbdirdata points (the
// product's file names its data folder), and without a settings file the defaults are in
// force, which both programs say: either way the store is saved and restored.
TEST(ConvBatUpdBackupTest, SettingsNamingAnotherDataFolderOrNoneAtAllSaveAndRestore) {
  struct Case {
    const char* name;
    // Changes the installation; returns the company file directory that the runs must use,
    // relative to the temporary directory.
    std::string (*apply)(BackupInstallation& inst);
    bool defaults;  // no settings file: each run's main log names the one it looked for
  };
  const Case cases[] = {
      {"dbdirdata names another data folder",
       [](BackupInstallation& inst) {
         inst.dir.Write("product/data/app",
                        "dbdirdata=" + inst.dir.Path("elsewhere") + "\r\n" + inst.dir.Read("product/data/app"));
         return std::string("files/1/");
       },
       false},
      {"no settings file, the store where the defaults put it",
       [](BackupInstallation& inst) {
         fs::remove(inst.dir.Path("product/data/app"));
         fs::rename(inst.dir.Path("files"), inst.dir.Path("product/file"));
         return std::string("product/file/1/");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupInstallation inst;
    const std::string company = c.apply(inst);
    const std::string menu = company + "option_menu/m.xml";
    const std::string settingsLine = "[INFO] 設定ファイルが見つからないため、既定の設定で処理を続行します。[path=" +
                                     platform::ShownPath(inst.dir.Path("product/data/app")) + "]";
    const size_t said = c.defaults ? 1 : 0;

    const Installation::RunResult save = inst.Run(inst.SaveArgs("1"));
    ASSERT_EQ(save.status, 0) << save.output << JoinLines(inst.MainLines());
    EXPECT_EQ(inst.Status().substr(0, 10), "status=0\r\n");
    const std::vector<std::string> saveLines = inst.MainLines();
    EXPECT_EQ(std::count(saveLines.begin(), saveLines.end(), settingsLine), said);
    EXPECT_EQ(Tree(inst.ImageBackup()), SavedPart(Tree(inst.dir.Path(company)), kSaved));

    inst.dir.Write(menu, "updated");
    const Installation::RunResult load = inst.Run(inst.LoadArgs("1"));
    ASSERT_EQ(load.status, 0) << load.output;
    const std::vector<std::string> restoreLines = LogLines(inst.ReadTool("conv/log/restore.log"));
    EXPECT_EQ(std::count(restoreLines.begin(), restoreLines.end(), settingsLine), said);
    // (The added-file block warns about a thumbnail name of the installation's rows.)
    EXPECT_NE(inst.ReadTool("conv/restore.sts").find("\r\nimg_status=0\r\n"), std::string::npos)
        << JoinLines(restoreLines);
    EXPECT_EQ(inst.dir.Read(menu), "option_menu/m.xml");
  }
}

TEST(ConvBatUpdBackupTest, BackupWhereverArgumentNinePutsItIsFlushedSealedAndRestored) {
  struct Case {
    const char* name;
    const char* target;
    std::string root;  // argument 9 below the temporary directory
    const char* imageBackup;  // the image backup directory the run must make, or null
    const char* dump;         // the dump it must write, or null
    bool systemTemp = false;  // the temporary directory is made in the system's temporary folder
    bool shown = false;       // argument 9 with the system's own separators throughout
  };
  const Case cases[] = {
      // Nothing to copy: the run still makes the (empty) image backup, and flushes that.
      {"nothing to copy into a new backup directory", "1", "new/backup", "new/backup/trvnv1image_backup/file/1",
       nullptr},
      // Where a backslash is no separator (POSIX), the backup lies beside a directory that does
      // not exist; where it is one (Windows), in it.
      {"argument 9 ends in a backslash", "3", "backup\\", "backup\\trvnv1image_backup/file/1",
       "backup\\trvnv1db_backup.dump"},
      // As the updater writes it on Windows: "\\" between all parts and at the end.
      {"argument 9 with backslashes throughout", "3", "win\\backup\\", "win\\backup\\trvnv1image_backup/file/1",
       "win\\backup\\trvnv1db_backup.dump", false, true},
      // Under Wine that folder is on drive C:, whose volume refuses to be flushed as a whole.
      {"in the system's temporary folder", "3", "backup", "backup/trvnv1image_backup/file/1",
       "backup/trvnv1db_backup.dump", true},
  };
  const TempDir systemTemp(fs::temp_directory_path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    const TempDir& base = c.systemTemp ? systemTemp : inst.dir;
    std::vector<std::string> args = inst.SaveArgs(c.target);
    args[9] = c.shown ? platform::ShownPath(base.Path(c.root)) : base.Path(c.root);
    const Installation::RunResult run = inst.Run(args);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(MaskStamps(inst.ReadTool("conv/backup.sts")).substr(0, 10), "status=0\r\n");
    EXPECT_TRUE(fs::is_directory(base.Path(c.imageBackup)) && fs::is_empty(base.Path(c.imageBackup)));
    if (c.dump != nullptr) {
      EXPECT_GT(fs::file_size(base.Path(c.dump)), 0u);
    }
    // arcload finds the backup where arcsave put it, sealed.
    std::vector<std::string> load = inst.LoadArgs(c.target);
    load[9] = args[9];
    const Installation::RunResult restored = inst.Run(load);
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_EQ(MaskStamps(inst.ReadTool("conv/restore.sts")).substr(0, 10), "status=0\r\n")
        << inst.ReadTool("conv/log/restore.log");
  }
}

// The Windows client programs read the path of the password file below the tool base (the only
// place where the tools find the password) and their own path in the system's ANSI code page:
// Japanese letters in the names of the tool base and of the PostgreSQL installation, which that
// code page may lack (Wine's with an English locale does), cost neither the dump nor a
// complaint of the tools that they cannot find themselves.
TEST(ConvBatUpdBackupTest, DumpFromAToolBaseWithJapaneseLetters) {
  // No password from the environment: an empty one leaves libpq to the password file.
  if (getenv("PGPASSWORD") != nullptr) {
    ASSERT_EQ(platform::SetEnvironment("PGPASSWORD", ""), 0);
  }
  Installation inst;
  const std::string base = "ツール 基点";
  fs::rename(fs::u8path(inst.dir.Path("tool")), fs::u8path(inst.dir.Path(base)));
  std::vector<std::string> args = inst.SaveArgs("2");
  args[1] = inst.dir.Path(base);
  args[13] = inst.dir.Path("ポスグレ 15");
  PlaceServerPrograms(args[13]);

  const Installation::RunResult run = inst.Run(args);
  const std::string errorLog = base + "/conv/log/backup_dberr.log";
  const std::string errors = inst.dir.Exists(errorLog) ? inst.dir.Read(errorLog) : "(no error log)";
  EXPECT_EQ(run.status, 0) << run.output << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(MaskStamps(inst.dir.Read(base + "/conv/backup.sts")),
            std::string("status=0\r\nsdate=<T>\r\nedate=<T>\r\n") + kDatabaseStatus);
  EXPECT_EQ(LogLines(inst.dir.Read(base + "/conv/log/backup.log")), kDatabaseBlockLines);
  const fs::path dump = fs::u8path(inst.Backup("trvnv1db_backup.dump"));
  EXPECT_TRUE(fs::is_regular_file(dump) && fs::file_size(dump) > 0);
  EXPECT_FALSE(inst.dir.Exists(base + "/conv/pgpass.conf"));
}

}  // namespace
