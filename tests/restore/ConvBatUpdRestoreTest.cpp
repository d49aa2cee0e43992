// Tests of arcload's sequence through the real program on a real installation and the test
// database: which blocks run for which arguments, warnings and failures in the status file
// and the main log, and a whole backup and restore.
#include "restore/ConvBatUpdRestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/Immutable.h"
#include "support/Installation.h"
#include "support/TestSystem.h"
#include "support/ToolHome.h"

namespace {

namespace fs = std::filesystem;

// Exit status of a run that failed with kStepFailed (its low eight bits).
const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// An installation whose database lists one cabinet, two profile and one chatter attachment,
// whose file store holds their files and thumbnails, and whose company file directory holds a
// "menu" directory and the directories that the example clean lists name.
class RestoreInstallation : public Installation {
 public:
  RestoreInstallation() {
    Exec("INSERT INTO TTPR_ATTACH_CAB (id, sid_user, savefolder, filename, name, dispname, UserName) "
         "VALUES (77, 2500, 10, 'doc.pdf', 'report', 'Report.pdf', 'Sato');"
         "INSERT INTO TM_ATTACH_USER (ID, filename, Name, dispname) "
         "VALUES (5, 'face.gif', 'Sato', 'Face'), (6, 'me.png', 'Ito', 'Me');"
         "INSERT INTO TT_ATTACH_CHAT_CONT (id, cretime, filename, Name) VALUES (9, '20240601123000', 'p.png', 'Ito')");
    for (const char* path : {"user/3/2500/cabinet/1/10/77/doc.pdf", "user/1/5/uset/face.gif",
                             "user/1/6/uset/me.png", "chatter/240601/9/p.png", "menu/top.xml",
                             "doc/preview/1.png", "doc/convert/2.pdf", "flow/route_preview/3.png",
                             "doc/keep/4.pdf"})
      dir.Write("files/1/" + std::string(path), "file");
    for (const char* path : kThumbs) dir.Write("files/1/" + std::string(path), "thumb");
  }

  // The thumbnails of the four rows, relative to the company file directory.
  static constexpr const char* kThumbs[] = {"user/3/2500/cabinet/1/10/77/doc_thum.pdf",
                                            "user/1/5/uset/face_thum.gif", "user/1/6/uset/me_thum.png",
                                            "chatter/240601/9/p_thum.png"};

  // The status file of arcload with its time stamps masked.
  std::string Status() const { return MaskStamps(ReadTool("conv/restore.sts")); }
  // The main log of arcload.
  std::vector<std::string> MainLines() const { return LogLines(ReadTool("conv/log/restore.log")); }
};

// The lines of lines that contain part.
std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// Every regular file below dir: its path relative to dir and its contents.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    tree[entry.path().lexically_relative(dir).generic_string()] = text.str();
  }
  return tree;
}

// The rows of the four product tables, each table's rows in a fixed order.
std::string DatabaseContent(const Installation& inst) {
  std::string sql = "SELECT concat_ws(E'\\n'";
  for (const char* table : {"TM_ATTACH_USER", "TMPR_BOOKMARK", "TTPR_ATTACH_CAB", "TT_ATTACH_CHAT_CONT"})
    sql += std::string(", (SELECT string_agg(t::text, ',' ORDER BY t::text) FROM ") + table + " t)";
  return inst.Query(sql + ")");
}

// The main-log lines of the added-file block when all goes well. The restore texts have no
// counted end text, so the count reached (after the last row and again at the end) shows as
// the caption alone.
const std::vector<std::string> kAddedFileLines = {
    "[INFO] 追加ファイルの復元を開始します。",
    "[INFO] サムネイル(キャビネット) 復元を開始します。",
    "[INFO] サムネイル(キャビネット) ",
    "[INFO] サムネイル(キャビネット) ",
    "[INFO] サムネイル(キャビネット) 復元が終了しました。",
    "[INFO] サムネイル(プロフィール) 復元を開始します。",
    "[INFO] サムネイル(プロフィール) ",
    "[INFO] サムネイル(プロフィール) ",
    "[INFO] サムネイル(プロフィール) 復元が終了しました。",
    "[INFO] サムネイル(チャッター) 復元を開始します。",
    "[INFO] サムネイル(チャッター) ",
    "[INFO] サムネイル(チャッター) ",
    "[INFO] サムネイル(チャッター) 復元が終了しました。",
    "[INFO] その他追加ファイル 復元を開始します。",
    "[INFO] その他追加ファイル 復元が終了しました。",
    "[INFO] 追加ファイルの復元を終了しました。",
};

TEST(ConvBatUpdRestoreTest, NineArgumentsRunOnlyTheAddedFileBlock) {
  RestoreInstallation inst;
  const Installation::RunResult result = inst.Run(inst.LoadArgs("", 9));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(inst.Status(),
            "status=0\r\nsdate=<T>\r\nedate=<T>\r\n"
            "clean_dispmsg=追加ファイルの復元を終了しました。\r\n"
            "clean_status=0\r\nclean_sdate=<T>\r\nclean_edate=<T>\r\n"
            "dispmsg=追加ファイルの復元を終了しました。\r\n");
  EXPECT_EQ(inst.MainLines(), kAddedFileLines);
  EXPECT_EQ(inst.ReadTool("conv/main.step"), "step=restorecomp\r\n");
  for (const char* thumb : RestoreInstallation::kThumbs) EXPECT_FALSE(fs::exists(inst.Company(thumb))) << thumb;
  for (const char* gone : {"menu", "doc/preview", "doc/convert", "flow/route_preview"})
    EXPECT_FALSE(fs::exists(inst.Company(gone))) << gone;
  for (const char* kept : {"user/3/2500/cabinet/1/10/77/doc.pdf", "user/1/5/uset/face.gif",
                           "user/1/6/uset/me.png", "chatter/240601/9/p.png", "doc/keep/4.pdf"})
    EXPECT_TRUE(fs::exists(inst.Company(kept))) << kept;
}

TEST(ConvBatUpdRestoreTest, MissingImageBackupEndsWithWarnings) {
  RestoreInstallation inst;
  inst.dir.Write("files/1/user/1/5/portal/bookmark/b.xml", "bookmark");
  inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER) VALUES (1, 5)");
  const Installation::RunResult result = inst.Run(inst.LoadArgs("1", 10));
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string status = inst.Status();
  EXPECT_EQ(status.substr(0, 9), "status=2\r");
  EXPECT_NE(status.find("img_status=2\r\n"), std::string::npos) << status;
  EXPECT_NE(status.find("clean_status=0\r\n"), std::string::npos) << status;
  const std::vector<std::string> lines = inst.MainLines();
  const std::vector<std::string> images(lines.begin(), lines.begin() + 9);
  EXPECT_EQ(images, (std::vector<std::string>{
                        "[INFO] バックアップの検証(画像) 復元を開始します。",
                        "[INFO] バックアップの検証(画像) 復元が終了しました。",
                        "[INFO] 画像の復元を開始します。",
                        "[INFO] 個人ブックマーク追加ファイル 復元を開始します。",
                        "[INFO] 個人ブックマーク追加ファイル 復元が終了しました。",
                        "[INFO] 画像 復元を開始します。",
                        "[WARN] バックアップファイルが存在しないため復元処理を行わずに処理を続行しました。"
                        "[バックアップファイルパス=" + platform::ShownPath(inst.Backup("trvnv1image_backup/file/1/")) + "]",
                        "[INFO] 画像 復元が終了しました。",
                        "[INFO] 画像の復元を終了しました。",
                    }));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), kAddedFileLines);
  // Without a backup the bookmarks could not come back: they are kept.
  EXPECT_TRUE(fs::exists(inst.Company("user/1/5/portal/bookmark/b.xml")));
}

TEST(ConvBatUpdRestoreTest, MistypedBackupDirectoryEndsWithWarningsAndSaysSoOnStandardError) {
  struct Case {
    const char* target;
    const char* line;  // standard error, after "arcload: " and before the logs
  };
  const Case cases[] = {
      {"1", "the run ended with a warning: "},
      {"3", "the run ended with 2 warnings, the first: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("target ") + c.target);
    RestoreInstallation inst;
    std::vector<std::string> args = inst.LoadArgs(c.target);
    args[9] = inst.dir.Path("bakcup");
    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(inst.Status().substr(0, 9), "status=2\r");
    const std::vector<std::string> warnings = With(inst.MainLines(), "[WARN] ");
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(result.output, ConsoleText("arcload: " + std::string(c.line) + warnings[0].substr(7) + " (see " +
                                         platform::ShownPath(inst.Tool("conv/log/restore.log")) +
                                         " and restore_trace.log)\n"));
  }
}

TEST(ConvBatUpdRestoreTest, EmptyImageBackupIsABackupAndTheBookmarksAreCleanedUp) {
  RestoreInstallation inst;
  // User 5 has no bookmarks when the backup is taken: the backup has nothing to copy.
  inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER) VALUES (1, 5)");
  for (const char* group : {"user/1/5/uset", "user/1/6/uset"}) fs::remove_all(inst.Company(group));
  const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_TRUE(fs::is_directory(inst.Backup("trvnv1image_backup/file/1")));

  // The update adds a bookmark; the restore of the empty backup takes it away again.
  inst.dir.Write("files/1/user/1/5/portal/bookmark/added.xml", "added");
  const Installation::RunResult result = inst.Run(inst.LoadArgs("1", 10));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(inst.Status().substr(0, 10), "status=0\r\n") << inst.Status();
  EXPECT_FALSE(fs::exists(inst.Company("user/1/5/portal/bookmark")));
}

TEST(ConvBatUpdRestoreTest, ThumbnailThatCannotBeDeletedWarnsAndTheNextRowIsDone) {
  RestoreInstallation inst;
  Immutable immutable(inst.Company("user/1/5/uset/face_thum.gif"));
  if (!immutable.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  const Installation::RunResult result = inst.Run(inst.LoadArgs("", 9));
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string status = inst.Status();
  EXPECT_EQ(status.substr(0, 9), "status=2\r");
  EXPECT_NE(status.find("clean_status=2\r\n"), std::string::npos) << status;
  EXPECT_EQ(With(inst.MainLines(), "[WARN]"),
            std::vector<std::string>{"[WARN]  [Name=Sato] [dispname=Face] [id=5] Path=[" +
                                     inst.Company("user/1/5/uset/face_thum.gif") +
                                     "] サムネイルの削除に失敗しましたが処理を続行しました。エラー詳細[" +
                                     strerror(EACCES) + "]"});
  EXPECT_TRUE(fs::exists(inst.Company("user/1/5/uset/face_thum.gif")));
  EXPECT_FALSE(fs::exists(inst.Company("user/1/6/uset/me_thum.png")));
  EXPECT_FALSE(fs::exists(inst.Company("chatter/240601/9/p_thum.png")));
  EXPECT_FALSE(fs::exists(inst.Company("menu")));
}

TEST(ConvBatUpdRestoreTest, ManyThumbnailsGoABatchAtATimeAndEachFailureIsReportedInRowOrder) {
  RestoreInstallation inst;
  // 700 more profile rows, over three batches; three of them, in different batches, reach
  // their thumbnail through a link to a directory outside the store, which keeps its file.
  inst.Exec("INSERT INTO TM_ATTACH_USER (ID, filename, Name, dispname) "
            "SELECT g, 't' || g || '.png', 'U', 'D' FROM generate_series(100, 799) g");
  const std::vector<int> linked = {107, 400, 777};
  inst.dir.Write("outside/t_thum.png", "keep");
  for (int id = 100; id < 800; ++id) {
    const std::string uset = "files/1/user/1/" + std::to_string(id) + "/uset";
    if (std::find(linked.begin(), linked.end(), id) == linked.end()) {
      inst.dir.Write(uset + "/t" + std::to_string(id) + "_thum.png", "thumb");
      continue;
    }
    inst.dir.Write("outside/t" + std::to_string(id) + "_thum.png", "keep");
    fs::create_directories(fs::path(inst.dir.Path(uset)).parent_path());
    if (!MakeLink(inst.dir.Path("outside"), inst.dir.Path(uset), true)) GTEST_SKIP() << kNoLinks;
  }
  const Installation::RunResult result = inst.Run(inst.LoadArgs("", 9));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(inst.Status().substr(0, 9), "status=2\r") << inst.Status();
  const std::vector<std::string> warnings = With(inst.MainLines(), "[WARN]");
  ASSERT_EQ(warnings.size(), linked.size());
  for (size_t i = 0; i < linked.size(); ++i) {
    const std::string id = std::to_string(linked[i]);
    EXPECT_NE(warnings[i].find("[id=" + id + "] "), std::string::npos) << warnings[i];
    EXPECT_NE(warnings[i].find("[path=" + inst.Company("user/1/" + id + "/uset/t" + id + "_thum.png") + "]"),
              std::string::npos)
        << warnings[i];
    EXPECT_TRUE(inst.dir.Exists("outside/t" + id + "_thum.png"));
  }
  for (int id = 100; id < 800; ++id) {
    if (std::find(linked.begin(), linked.end(), id) != linked.end()) continue;
    const std::string user = std::to_string(id);
    EXPECT_FALSE(fs::exists(inst.Company("user/1/" + user + "/uset/t" + user + "_thum.png"))) << id;
  }
  for (const char* thumb : RestoreInstallation::kThumbs) EXPECT_FALSE(fs::exists(inst.Company(thumb))) << thumb;
}

TEST(ConvBatUpdRestoreTest, FailingCabinetEntryStopsTheRun) {
  RestoreInstallation inst;
  // The cabinet's rows cannot be read: the entry fails.
  inst.dir.Write("tool/sql/restore/TTPR_ATTACH_CAB.sql", "SELECT * FROM no_such_table");
  const Installation::RunResult result = inst.Run(inst.LoadArgs("2", 10));
  EXPECT_EQ(result.status, kStepFailedExit) << result.output;
  EXPECT_EQ(inst.Status(),
            "status=3\r\nsdate=<T>\r\nedate=<T>\r\n"
            "dispmsg=バックアップの検証(データベース) 復元が終了しました。\r\n"
            "clean_dispmsg=復元を中断しました。\r\n"
            "clean_status=3\r\nclean_sdate=<T>\r\nclean_edate=<T>\r\n"
            "dispmsg=復元を中断しました。\r\n");
  const std::vector<std::string> lines = inst.MainLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "[INFO] サムネイル(キャビネット) 復元を開始します。");
  EXPECT_EQ(With(lines, "[ERR]").size(), lines.size() - 6) << lines[4];
  EXPECT_EQ(lines[lines.size() - 2], "[INFO] サムネイル(キャビネット) 復元に失敗しました。");
  EXPECT_EQ(lines.back(), "[INFO] 復元を中断しました。");
  // Neither the later entries nor the database block ran.
  for (const char* kept : {"user/1/5/uset/face_thum.gif", "chatter/240601/9/p_thum.png", "menu/top.xml"})
    EXPECT_TRUE(fs::exists(inst.Company(kept))) << kept;
  EXPECT_EQ(inst.ReadTool("conv/log/restore_dberr.log"), "");
}

TEST(ConvBatUpdRestoreTest, WholeBackupAndRestoreBringBackTheSavedState) {
  RestoreInstallation inst;
  // The state at the backup: besides the attachments, user 5's personal bookmarks, shared
  // bookmarks, an option menu and equipment images.
  inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (1, 5, 'saved')");
  for (const char* path : {"user/1/5/portal/bookmark/b.xml", "portal/bookmark/s.xml", "option_menu/m.xml",
                           "setubi/plant/p.png"})
    inst.dir.Write("files/1/" + std::string(path), std::string("saved ") + path);
  const std::string savedRows = DatabaseContent(inst);
  const Installation::RunResult save = inst.Run(inst.SaveArgs("3"));
  ASSERT_EQ(save.status, 0) << save.output;

  // The update: rows added and changed, files added and changed, thumbnails made for the new
  // rows, directories of the clean lists and "menu".
  inst.Exec("INSERT INTO TM_ATTACH_USER (ID, filename, Name) VALUES (7, 'pic.png', 'Ueda');"
            "INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (2, 7, 'new'), (3, 5, 'new');"
            "UPDATE TTPR_ATTACH_CAB SET name = 'changed';"
            "DELETE FROM TMPR_BOOKMARK WHERE id = 1");
  for (const char* path : {"user/1/5/uset/face.gif", "user/1/5/uset/new.gif", "user/1/5/portal/bookmark/added.xml",
                           "user/1/7/uset/pic.png", "user/1/7/uset/pic_thum.png", "user/1/7/portal/bookmark/x.xml",
                           "portal/bookmark/added.xml", "option_menu/m.xml", "option_menu/added.xml"})
    inst.dir.Write("files/1/" + std::string(path), std::string("now ") + path);
  ASSERT_NE(DatabaseContent(inst), savedRows);

  const Installation::RunResult load = inst.Run(inst.LoadArgs("3"));
  ASSERT_EQ(load.status, 0) << load.output;
  const std::string status = inst.Status();
  EXPECT_EQ(status.substr(0, 9), "status=0\r") << status;
  for (const char* key : {"img_status=0\r\n", "clean_status=0\r\n", "db_status=0\r\n"})
    EXPECT_NE(status.find(key), std::string::npos) << key << status;
  EXPECT_EQ(DatabaseContent(inst), savedRows);

  const std::map<std::string, std::string> expected = {
      // The saved groups are back; the thumbnails of the rows are gone again.
      {"user/1/5/uset/face.gif", "file"},
      {"user/1/6/uset/me.png", "file"},
      {"user/1/5/portal/bookmark/b.xml", "saved user/1/5/portal/bookmark/b.xml"},
      {"portal/bookmark/s.xml", "saved portal/bookmark/s.xml"},
      {"option_menu/m.xml", "saved option_menu/m.xml"},
      {"setubi/plant/p.png", "saved setubi/plant/p.png"},
      // Files added to the users' and option menu directories stay.
      {"user/1/5/uset/new.gif", "now user/1/5/uset/new.gif"},
      {"user/1/7/uset/pic.png", "now user/1/7/uset/pic.png"},
      {"option_menu/added.xml", "now option_menu/added.xml"},
      // Outside the saved groups and the clean lists nothing changes but the thumbnails.
      {"user/3/2500/cabinet/1/10/77/doc.pdf", "file"},
      {"chatter/240601/9/p.png", "file"},
      {"doc/keep/4.pdf", "file"},
  };
  EXPECT_EQ(Tree(inst.Company()), expected);
}

// Every part that the run will use is checked before the first block changes anything: a dump
// that lost its last byte stops the run before the images are copied back or a thumbnail is
// removed (the added-file block runs before the database block, with the image target or
// without it), and only the database item says "3".
TEST(ConvBatUpdRestoreTest, DamagedDumpStopsTheRunBeforeAnythingIsTouched) {
  for (const char* target : {"3", "2"}) {
    SCOPED_TRACE(target);
    RestoreInstallation inst;
    inst.dir.Write("files/1/option_menu/m.xml", "saved");
    const Installation::RunResult save = inst.Run(inst.SaveArgs("3"));
    ASSERT_EQ(save.status, 0) << save.output;
    // The update changes a row and a saved file.
    inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (9, 5, 'after the backup')");
    inst.dir.Write("files/1/option_menu/m.xml", "updated");
    const std::string dump = inst.Backup("trvnv1db_backup.dump");
    fs::resize_file(dump, fs::file_size(dump) - 1);
    const std::string rows = DatabaseContent(inst);
    const auto files = Tree(inst.Company());

    const Installation::RunResult run = inst.Run(inst.LoadArgs(target));
    EXPECT_EQ(run.status, kStepFailedExit) << run.output;
    EXPECT_EQ(DatabaseContent(inst), rows);
    EXPECT_EQ(Tree(inst.Company()), files);
    EXPECT_EQ(inst.Status(), "status=3\r\nsdate=<T>\r\nedate=<T>\r\n"
                             "db_status=3\r\ndb_sdate=<T>\r\ndb_edate=<T>\r\ndb_dispmsg=復元を中断しました。\r\n"
                             "dispmsg=復元を中断しました。\r\n");
    EXPECT_EQ(With(inst.MainLines(), "[ERR]"),
              std::vector<std::string>{"[ERR] バックアップが保存時の内容と異なるため復元を中断しました。[path=" + platform::ShownPath(dump) + "]"});
    EXPECT_EQ(inst.ReadTool("conv/log/restore_dberr.log"), "");
  }
}

// With the store not where the settings (or, without a settings file, the defaults) put it -
// unmounted, or the settings directory misspelled - the restore would fill the mount point or
// work on nothing: it stops before the database or any file is touched.
TEST(ConvBatUpdRestoreTest, MissingFileStoreStopsBeforeAnythingIsTouched) {
  for (const LostFileStore& c : LostFileStores()) {
    SCOPED_TRACE(c.name);
    RestoreInstallation inst;
    const Installation::RunResult save = inst.Run(inst.SaveArgs("3"));
    ASSERT_EQ(save.status, 0) << save.output;
    inst.Exec("INSERT INTO TMPR_BOOKMARK (id, SID_USER, name) VALUES (9, 5, 'after the backup')");
    const std::string rows = DatabaseContent(inst);
    const auto files = Tree(inst.Company());
    fs::create_directories(inst.dir.Path("unmounted"));
    std::vector<std::string> args = inst.LoadArgs("3");
    std::vector<std::string> lines = c.apply(inst, args);
    lines.push_back("[INFO] 復元を中断しました。");

    const Installation::RunResult run = inst.Run(args);
    EXPECT_EQ(run.status, kStepFailedExit) << run.output;
    EXPECT_EQ(DatabaseContent(inst), rows);
    EXPECT_EQ(Tree(inst.Company()), files);
    EXPECT_TRUE(fs::is_empty(inst.dir.Path("unmounted")));
    EXPECT_EQ(inst.Status(), "status=3\r\nsdate=<T>\r\nedate=<T>\r\ndispmsg=復元を中断しました。\r\n");
    EXPECT_EQ(inst.MainLines(), lines);
  }
}

// The batch's reports name the program's batch class, though the framework makes them: a run
// of either program stopped by its checks before the first block.
TEST(ConvBatUpdRestoreTest, BatchReportsNameTheProgramsBatchClass) {
  struct Case {
    const char* program;
    const char* batch;  // how the batch's trace lines begin
  };
  const Case cases[] = {{"backup", "[ConvBatUpdBackup:"}, {"restore", "[ConvBatUpdRestore:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RestoreInstallation inst;
    const bool save = std::string(c.program) == "backup";
    std::vector<std::string> args = save ? inst.SaveArgs("1") : inst.LoadArgs("1");
    if (save) {
      fs::rename(inst.dir.Path("files"), inst.dir.Path("unmounted"));
    } else {
      inst.dir.Write("backup/trvnv1backup.writing", "");
    }
    const Installation::RunResult run = inst.Run(args);
    EXPECT_EQ(run.status, kStepFailedExit) << run.output;
    const std::vector<std::string> batch =
        With(TraceLines(inst.ReadTool("conv/log/" + std::string(c.program) + "_trace.log")), "[ConvBatUpd");
    EXPECT_GE(batch.size(), 2u);
    for (const std::string& line : batch) EXPECT_EQ(line.rfind(c.batch, 0), 0u) << line;
  }
}

TEST(ConvBatUpdRestoreTest, BothProgramsWriteTheirLogsOnTheInstallationAsShipped) {
  // The tool base is install/ as it is: nothing is added for the programs.
  RestoreInstallation inst;
  const std::vector<std::string> shipped = {".gitkeep"};
  ASSERT_TRUE(fs::is_directory(inst.Tool("conv/log"))) << "install/ ships no conv/log/";
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(inst.Tool("conv/log"))) logs.push_back(entry.path().filename().string());
  ASSERT_EQ(logs, shipped);

  const Installation::RunResult save = inst.Run(inst.SaveArgs("2"));
  EXPECT_EQ(save.status, 0) << save.output;
  const Installation::RunResult load = inst.Run(inst.LoadArgs("2"));
  EXPECT_EQ(load.status, 0) << load.output;
  for (const char* log : {"backup.log", "backup_dbout.log", "backup_dberr.log", "restore.log", "restore_dbout.log",
                          "restore_dberr.log"})
    EXPECT_TRUE(fs::is_regular_file(inst.Tool("conv/log/") + log)) << log;
  EXPECT_FALSE(With(LogLines(inst.ReadTool("conv/log/backup.log")), "[INFO]").empty());
  EXPECT_FALSE(With(inst.MainLines(), "[INFO]").empty());
}

TEST(ConvBatUpdRestoreTest, ReplacedDatabaseThatCannotBeDroppedWarnsAndTheNextRunRemovesIt) {
  RestoreInstallation inst;
  const std::string savedRows = DatabaseContent(inst);
  const Installation::RunResult save = inst.Run(inst.SaveArgs("2"));
  ASSERT_EQ(save.status, 0) << save.output;
  inst.Exec("DELETE FROM TM_ATTACH_USER");
  // dropdb refuses the database that the restored one replaced.
  ToolHome home;
  home.Refuse("dropdb", "arcrestore_old_");
  std::vector<std::string> args = inst.LoadArgs("2");
  args[13] = home.path();

  const Installation::RunResult warned = inst.Run(args);
  EXPECT_EQ(warned.status, 0) << warned.output;
  std::string status = inst.Status();
  EXPECT_EQ(status.substr(0, 9), "status=2\r") << status;
  EXPECT_NE(status.find("db_status=2\r\n"), std::string::npos) << status;
  EXPECT_EQ(DatabaseContent(inst), savedRows);
  const std::string prefix =
      "[WARN] データベースを復元しましたが、置き換える前のデータベースを削除できなかったため残しています。[データベース=";
  const std::vector<std::string> warnings = With(inst.MainLines(), prefix);
  ASSERT_EQ(warnings.size(), 1u) << JoinLines(inst.MainLines());
  const std::string kept = warnings[0].substr(prefix.size(), warnings[0].size() - prefix.size() - 1);
  ASSERT_EQ(kept.rfind("arcrestore_old_", 0), 0u) << kept;
  const std::string keptExists = "SELECT count(*) FROM pg_database WHERE datname = '" + kept + "'";
  EXPECT_EQ(inst.Query(keptExists), "1");

  const Installation::RunResult cleaned = inst.Run(inst.LoadArgs("2"));
  EXPECT_EQ(cleaned.status, 0) << cleaned.output;
  status = inst.Status();
  EXPECT_EQ(status.substr(0, 9), "status=0\r") << status;
  EXPECT_EQ(inst.Query(keptExists), "0");
  EXPECT_EQ(With(inst.MainLines(), "[INFO] 以前に中断された処理の残りを削除しました。[database " + kept + "]").size(), 1u)
      << JoinLines(inst.MainLines());
  EXPECT_EQ(DatabaseContent(inst), savedRows);
}

}  // namespace
