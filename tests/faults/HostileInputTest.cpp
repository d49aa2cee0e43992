// Hostile input through the real programs: settings files that are huge or have overlong
// lines, control files that are directories, SQL files that are empty, missing or fail, clean
// lists whose entries climb out, rows with awkward values, and paths with blanks, quotes and
// non-ASCII characters in every position. Each gets a clear error or warning; nothing is lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/LxUtil.h"
#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/FaultInstallation.h"
#include "support/TestSystem.h"
#include "support/ThrowawayCluster.h"

namespace {

namespace fs = std::filesystem;
using State = std::map<std::string, std::string>;

const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// One hostile input to arcsave or arcload and what the run must show.
struct Case {
  const char* name;
  std::function<void(FaultInstallation&)> setup;
  int exitStatus;
  const char* status;    // the status file's first line
  std::string mainPart;  // "" or a part of a main-log line
  std::string tracePart; // "" or a part of a decoded trace-log line
  std::function<void(const FaultInstallation&)> after = nullptr;  // further checks, or none
};

// Runs each case on a new installation of three users with args(inst) and checks the exit
// status, the status file, the logs, that the file store is unchanged (keep) and check.
void RunCases(const std::vector<Case>& cases, const char* program,
              const std::function<std::vector<std::string>(const FaultInstallation&)>& args,
              const std::function<void(const FaultInstallation&)>& check) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(3);
    c.setup(inst);
    const State store = TreeState(inst.Company());
    const Installation::RunResult result = inst.Run(args(inst));
    EXPECT_EQ(result.status, c.exitStatus) << result.output;
    const std::string status = inst.Status(program);
    EXPECT_EQ(status.substr(0, status.find('\r')), c.status) << status;
    if (!c.mainPart.empty()) {
      EXPECT_TRUE(Contains(inst.MainLines(program), c.mainPart))
          << inst.ReadTool("conv/log/" + std::string(program) + ".log");
    }
    if (!c.tracePart.empty()) {
      EXPECT_TRUE(Contains(inst.TraceLog(program), c.tracePart)) << JoinLines(inst.TraceLog(program));
    }
    if (c.exitStatus == 0) check(inst);
    if (c.after) c.after(inst);
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
  }
}

// The first line of the file at path, without its line end; "" when there is none.
std::string FirstLine(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The settings file with text put before its lines.
void PrependSettings(const FaultInstallation& inst, const std::string& text) {
  inst.dir.Write("product/data/app", text + inst.dir.Read("product/data/app"));
}

TEST(HostileInputTest, SettingsAndControlFiles) {
  std::string manyLines;
  for (int i = 0; i < 100000; ++i) manyLines += "key" + std::to_string(i) + "=value\r\n";
  const std::vector<Case> cases = {
      {"a settings file of 100,000 lines", [&](FaultInstallation& inst) { PrependSettings(inst, manyLines); },
       0, "status=0", "", ""},
      {"settings lines longer than 2047 bytes",
       [](FaultInstallation& inst) {
         PrependSettings(inst, "# " + std::string(5000, 'c') + "\r\nlong=" + std::string(3000, 'v') +
                                   "\r\n\t" + std::string(3000, 'w') + "\r\n" + std::string(4100, 'x') + "\r\n");
       },
       0, "status=0", "", ""},
      {"a status file that is a directory", [](FaultInstallation& inst) { fs::create_directories(inst.Tool("conv/backup.sts/keep")); },
       kStepFailedExit, "", "[ERR] バッチプログラムを開始することができませんでした。",
       "[ret=-11]  [msg=errno[",
       [](const FaultInstallation& inst) { EXPECT_TRUE(fs::is_directory(inst.Tool("conv/backup.sts/keep"))); }},
      {"a step file that is a directory", [](FaultInstallation& inst) { fs::create_directories(inst.Tool("conv/main.step/keep")); },
       0, "status=0", "", "[ConvBatUpd:",
       [](const FaultInstallation& inst) { EXPECT_TRUE(fs::is_directory(inst.Tool("conv/main.step/keep"))); }},
  };
  RunCases(cases, "backup", [](const FaultInstallation& inst) { return inst.SaveArgs("1"); },
           [](const FaultInstallation& inst) {
             EXPECT_EQ(TreeState(inst.Backup("trvnv1image_backup/file/1/user")), TreeState(inst.Company("user")));
           });
}

TEST(HostileInputTest, SqlFiles) {
  const std::string sql = "tool/sql/backup/TM_ATTACH_USER";
  const std::vector<Case> cases = {
      {"an empty SQL file", [&](FaultInstallation& inst) { inst.dir.Write(sql + ".sql", ""); },
       kStepFailedExit, "status=3", "[ERR] データの読み込みに失敗しました。", "the SQL text holds no statement"},
      {"an SQL file of comments only", [&](FaultInstallation& inst) { inst.dir.Write(sql + ".sql", "-- nothing\n"); },
       kStepFailedExit, "status=3", "[ERR] データの読み込みに失敗しました。", "the SQL text holds no statement"},
      {"a missing SQL file", [&](FaultInstallation& inst) { fs::remove(inst.dir.Path(sql + ".sql")); },
       kStepFailedExit, "status=3", platform::ShownPath("/tool/sql/backup/TM_ATTACH_USER.sql](errno=2)"), ""},
      {"an SQL file that fails", [&](FaultInstallation& inst) { inst.dir.Write(sql + ".sql", "SELECT ID FROM no_such_table"); },
       kStepFailedExit, "status=3", "[ERR] データの読み込みに失敗しました。", "relation \"no_such_table\" does not exist"},
      {"a count file that fails", [&](FaultInstallation& inst) { inst.dir.Write(sql + "_count.sql", "SELECT count(*) FROM no_such_table"); },
       kStepFailedExit, "status=3", "[ERR] データ件数の取得に失敗しました。", "relation \"no_such_table\" does not exist"},
  };
  RunCases(cases, "backup", [](const FaultInstallation& inst) { return inst.SaveArgs("1"); },
           [](const FaultInstallation&) {});
}

TEST(HostileInputTest, CleanLists) {
  const std::vector<Case> cases = {
      {"entries that climb out of the company file directory",
       [](FaultInstallation& inst) {
         inst.dir.Write("outside/keep.txt", "outside");
         inst.dir.Write("files/1/doc/preview/p.png", "p");
         inst.dir.Write("tool/conv/doc_clean", "dir=../../outside\r\ndir=" + inst.dir.Path("outside") +
                                                    "\r\ndir=doc/../../../outside\r\ndir=\r\ndir=doc/preview\r\n");
       },
       0, "status=2", "[WARN] パスに使用できない値のため処理を行わずに処理を続行しました。[dir=../../outside]", "",
       [](const FaultInstallation& inst) {
         EXPECT_EQ(inst.dir.Read("outside/keep.txt"), "outside");
         EXPECT_FALSE(fs::exists(inst.Company("doc/preview")));
       }},
      {"a list file that is a directory", [](FaultInstallation& inst) {
         fs::remove(inst.Tool("conv/doc_clean"));
         fs::create_directories(inst.Tool("conv/doc_clean/keep"));
       },
       kStepFailedExit, "status=3", platform::ShownPath("/tool/conv/doc_clean] errno[21]"), ""},
  };
  RunCases(cases, "restore", [](const FaultInstallation& inst) { return inst.LoadArgs("", 9); },
           [](const FaultInstallation&) {});
}

TEST(HostileInputTest, RowsWithAwkwardValues) {
  FaultInstallation inst(4);
  // Values that are not UTF-8 come only from a database that keeps bytes as they are.
  const std::string database = inst.Database() + "_ascii";
  inst.Exec("CREATE DATABASE " + database + " ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  struct Drop {
    const FaultInstallation& inst;
    std::string name;
    ~Drop() { inst.Exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)"); }
  } drop{inst, database};
  auto exec = [&](const std::string& sql) {
    return QueryDatabase(TestServerValue("PGHOST"), TestServerValue("PGPORT"), TestServerValue("PGUSER"),
                         TestServerValue("PGPASSWORD"), database, sql);
  };
  std::ifstream schema(std::string(ARC_SOURCE_DIR) + "/install/schema.sql");
  std::stringstream sql;
  sql << schema.rdbuf();
  ASSERT_EQ(exec(sql.str()), "");
  const std::string longText(4000, 'n');
  ASSERT_EQ(exec("ALTER TABLE TM_ATTACH_USER ALTER filename TYPE text, ALTER Name TYPE text, ALTER dispname TYPE text;"
                 "INSERT INTO TM_ATTACH_USER (ID, filename, Name, dispname) VALUES "
                 "(1, '', '', ''), (2, 'face.png', NULL, NULL), (3, '" + longText + ".png', '" + longText + "', 'long');"
                 "INSERT INTO TT_ATTACH_CHAT_CONT (id, cretime, filename, Name) VALUES (9, '', 'p.png', NULL)"),
            "");
  std::vector<std::string> args = inst.LoadArgs("", 9);
  args[7] = database;
  const std::string thumb2 = "files/1/" + FaultInstallation::UserDir(2) + "uset/face_thum.png";
  const std::string user4 = "files/1/" + FaultInstallation::UserDir(4) + "uset/";
  // Files under the names of the row that is not UTF-8, where names can be such bytes.
  if (NamesHoldAnyBytes()) {
    inst.dir.Write(user4 + "\xff\xfe.png", "face");
    inst.dir.Write(user4 + "\xff\xfe_thum.png", "thumb");
  }
  inst.dir.Write("files/1/chatter/9/p_thum.png", "thumb");
  const State before = TreeState(inst.Company());
  const auto removed = [&] {
    std::vector<std::string> gone;
    const State now = TreeState(inst.Company());
    for (const auto& [path, what] : before)
      if (now.count(path) == 0) gone.push_back(path);
    return gone;
  };

  {
    SCOPED_TRACE("empty, null and 4,000-byte values");
    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(inst.Status("restore").substr(0, 10), "status=2\r\n");
    // The overlong name cannot be a path: a warning, and the next rows are done.
    EXPECT_TRUE(Contains(inst.MainLines("restore"), std::string("サムネイルの削除に失敗しましたが処理を続行しました。エラー詳細[") +
                                                         strerror(ENAMETOOLONG) + "]"));
    EXPECT_EQ(removed(), (std::vector<std::string>{"chatter/9/p_thum.png", "menu", "menu/top.xml",
                                                   FaultInstallation::UserDir(2) + "uset/face_thum.png"}));
  }
  {
    SCOPED_TRACE("a value that is not UTF-8");
    // The texts of the programs are UTF-8: a row that cannot be read as UTF-8 stops the
    // removal there, before anything of that row or after it is touched.
    ASSERT_EQ(exec("INSERT INTO TM_ATTACH_USER (ID, filename, Name, dispname) VALUES (4, E'\\xff\\xfe.png', E'\\x82\\xa0', NULL)"), "");
    inst.dir.Write(thumb2, "thumb");
    inst.dir.Write("files/1/chatter/9/p_thum.png", "thumb");
    inst.dir.Write("files/1/menu/top.xml", "menu/top.xml");
    const Installation::RunResult result = inst.Run(args);
    EXPECT_EQ(result.status, kStepFailedExit) << result.output;
    EXPECT_EQ(inst.Status("restore").substr(0, 10), "status=3\r\n");
    EXPECT_TRUE(Contains(inst.MainLines("restore"), "[INFO] サムネイル(プロフィール) 復元に失敗しました。"));
    EXPECT_TRUE(Contains(inst.TraceLog("restore"), "[ret=-1008]"));
    // The server's reason is in the main log and on the console, with the step it stopped.
    bool reason = false;
    for (const std::string& line : inst.MainLines("restore"))
      reason = reason || (line.rfind("[ERR] データの読み込みに失敗しました。[-1:[22021] invalid byte sequence for encoding \"UTF8\"", 0) == 0);
    EXPECT_TRUE(reason) << inst.ReadTool("conv/log/restore.log");
    EXPECT_NE(result.output.find("arcload: サムネイル(プロフィール) failed: データの読み込みに失敗しました。[-1:[22021] invalid byte"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(removed(), std::vector<std::string>{FaultInstallation::UserDir(2) + "uset/face_thum.png"});
  }
}

TEST(HostileInputTest, BlanksQuotesAndNonAsciiInEveryPathArgument) {
  FaultInstallation inst(3);
  // Every directory of the command line and the file store lie below this name.
  const std::string odd = inst.dir.Path(AwkwardName());
  char today[9] = {};
  GetZoneDate(today);
  const std::string tool = odd + "/tool", product = odd + "/product", backup = odd + "/back up",
                    trace = odd + "/trace " + today, pgHome = odd + "/pg home";
  fs::create_directories(fs::u8path(odd));
  fs::copy(inst.dir.Path("tool"), fs::u8path(tool), fs::copy_options::recursive);
  fs::create_directories(fs::u8path(product + "/data"));
  fs::rename(inst.dir.Path("files"), fs::u8path(odd + "/files"));
  std::string settings = inst.dir.Read("product/data/app");
  settings.replace(settings.find("dbdirfile=") + 10, inst.dir.Path("files/").size(), odd + "/files/");
  std::ofstream(fs::u8path(product + "/data/app"), std::ios::binary) << settings;
  fs::create_directories(fs::u8path(backup));
  fs::create_directories(fs::u8path(trace));
  PlaceServerPrograms(pgHome);
  auto place = [&](std::vector<std::string> args) {
    args[1] = tool;
    args[2] = product;
    args[8] = trace;
    args[9] = backup;
    args[13] = pgHome;
    return args;
  };
  const std::string company = odd + "/files/1/";
  const State saved = TreeState(company);

  const Installation::RunResult save = inst.Run(place(inst.SaveArgs("3")));
  EXPECT_EQ(save.status, 0) << save.output;
  EXPECT_EQ(FirstLine(tool + "/conv/backup.sts"), "status=0");
  EXPECT_EQ(TreeState(backup + "/trvnv1image_backup/file/1/user"), TreeState(company + "user"));
  EXPECT_GT(fs::file_size(fs::u8path(backup + "/trvnv1db_backup.dump")), 0u);
  int traces = 0;
  for (const auto& entry : fs::directory_iterator(fs::u8path(trace)))
    traces += entry.path().filename().u8string().rfind("trvDB_backup_", 0) == 0;
  EXPECT_EQ(traces, 1);

  // The update: a profile image and a bookmark go, a row comes.
  fs::remove(fs::u8path(company + FaultInstallation::UserDir(1) + "uset/face.png"));
  fs::remove_all(fs::u8path(company + FaultInstallation::UserDir(2) + "portal"));
  inst.Exec("INSERT INTO TM_ATTACH_USER (ID, filename) VALUES (99, 'new.png')");
  const Installation::RunResult load = inst.Run(place(inst.LoadArgs("3")));
  EXPECT_EQ(load.status, 0) << load.output;
  EXPECT_EQ(FirstLine(tool + "/conv/restore.sts"), "status=0");
  State expected = saved;
  for (auto it = expected.begin(); it != expected.end();) {
    const bool gone = it->first.find("_thum.") != std::string::npos || it->first.rfind("menu", 0) == 0;
    it = gone ? expected.erase(it) : std::next(it);
  }
  EXPECT_EQ(TreeState(company), expected);
  EXPECT_EQ(inst.Query("SELECT count(*) FROM TM_ATTACH_USER WHERE ID = 99"), "0");
  EXPECT_FALSE(fs::exists(fs::u8path(tool + "/conv/pgpass.conf")));
}

}  // namespace
