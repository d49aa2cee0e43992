// The backup directory belongs to one run and one installation at a time: a second run on it
// is refused by its lock, a backup of another installation is never restored, an old backup
// file that cannot be removed is never sealed as part of a new backup, links that the
// directory's owner puts in place of the backup's names lead no run outside it, and nothing
// of that owner's own (a manifest, a tree, a dump) reaches the product.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "framework/ConvBackupSeal.h"
#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/FaultInstallation.h"
#include "support/Immutable.h"
#include "support/TableLock.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

const int kStepFailedExit = ExitStatusOf(rc::kStepFailed);

// The lines of lines that hold part.
std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

int WaitingSessions(const Installation& inst) {
  return std::stoi(inst.Query("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + inst.Database() +
                              "' AND wait_event_type = 'Lock'"));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool SumsCheck(const std::string& dir) {
  return std::system(("cd '" + dir + "' && sha256sum --quiet -c trvnv1backup.sha256 >/dev/null").c_str()) == 0;
}

TEST(BackupDirectoryTest, TwoInstallationsShareOneBackupDirectory) {
  FaultInstallation a(20);
  FaultInstallation b(20);
  // What tells the two stores apart in a backup.
  a.dir.Write("files/1/option_menu/only-a.xml", "a");
  b.dir.Write("files/1/option_menu/only-b.xml", "b");
  std::vector<std::string> bSave = b.SaveArgs("3");
  std::vector<std::string> bLoad = b.LoadArgs("1", 10);
  bSave[9] = bLoad[9] = a.Backup("");
  const std::string image = a.Backup("trvnv1image_backup/file/1/option_menu/");

  // A is held in its dump while B starts on the same backup directory: B is refused.
  {
    TableLock lock(TestServerValue("PGHOST"), TestServerValue("PGPORT"), TestServerValue("PGUSER"),
                   TestServerValue("PGPASSWORD"), a.Database(), "TT_ATTACH_CHAT_CONT");
    ASSERT_EQ(lock.error(), "");
    auto first = a.Start(a.SaveArgs("3"), "first");
    ASSERT_TRUE(WaitUntil([&] { return WaitingSessions(a) > 0; }, 60000)) << a.Output("first");
    const Installation::RunResult refused = b.Run(bSave);
    EXPECT_EQ(refused.status, kStepFailedExit) << refused.output;
    EXPECT_EQ(b.Status("backup").substr(0, 10), "status=3\r\n");
    EXPECT_EQ(With(b.MainLines("backup"), "[ERR]"),
              std::vector<std::string>{"[ERR] 別の処理がバックアップ先を使用中のため処理を中断しました。[path=" +
                                       platform::ShownPath(a.Backup("trvnv1backup.lk")) + "]"});
    lock.Release();
    EXPECT_EQ(first->Wait(120000), 0) << a.Output("first");
  }
  // What is sealed is A's backup alone, and says so.
  EXPECT_TRUE(fs::exists(image + "only-a.xml"));
  EXPECT_FALSE(fs::exists(image + "only-b.xml"));
  EXPECT_FALSE(fs::exists(a.Backup("trvnv1backup.writing")));
  // The dump was written in a directory of the run's own, which is gone.
  EXPECT_TRUE(fs::is_regular_file(a.Backup("trvnv1db_backup.dump")));
  EXPECT_FALSE(fs::exists(a.Backup("trvnv1db_backup.dump.work")));
  // (sha256sum runs through a POSIX shell.)
  if (HasPosixShell()) EXPECT_TRUE(SumsCheck(a.Backup("")));
  const std::string manifest = ReadAll(a.Backup("trvnv1backup.sha256"));
  // (The manifest writes a backslash, which a Windows path holds, as two.)
  std::string company = a.Company();
  for (size_t at = company.find('\\'); at != std::string::npos; at = company.find('\\', at + 2)) company.insert(at, "\\");
  EXPECT_NE(manifest.find("# installation\ttrvnv1image_backup\t" + company + "\n"), std::string::npos) << manifest;
  const std::string aDatabase = "host=" + TestServerValue("PGHOST") + " port=" + TestServerValue("PGPORT") +
                                " dbname=" + a.Database();
  EXPECT_NE(manifest.find("# installation\ttrvnv1db_backup.dump\t" + aDatabase + "\n"), std::string::npos);

  // B's backup, taken one after the other into the same directory, is not restored into A.
  const Installation::RunResult bSaved = b.Run(bSave);
  ASSERT_EQ(bSaved.status, 0) << bSaved.output;
  EXPECT_EQ(b.Run(bLoad).status, 0);
  a.Exec("DELETE FROM TMPR_BOOKMARK WHERE SID_USER > 10");
  const std::string fewer = a.Query("SELECT count(*) FROM TMPR_BOOKMARK");
  struct Case {
    const char* target;
    std::string part;
    std::string recorded;
    std::string own;
  };
  const std::string bDatabase = "host=" + TestServerValue("PGHOST") + " port=" + TestServerValue("PGPORT") +
                                " dbname=" + b.Database();
  const Case cases[] = {
      {"1", "trvnv1image_backup", b.Company(), a.Company()},
      {"2", "trvnv1db_backup.dump", bDatabase, aDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Installation::RunResult load = a.Run(a.LoadArgs(c.target));
    EXPECT_EQ(load.status, kStepFailedExit) << load.output;
    EXPECT_EQ(a.Status("restore").substr(0, 10), "status=3\r\n");
    EXPECT_EQ(With(a.MainLines("restore"), "[ERR]"),
              std::vector<std::string>{"[ERR] バックアップが別の環境で作成されたため復元を中断しました。[path=" +
                                       platform::ShownPath(a.Backup(c.part)) + "][backup=" + c.recorded + "][this=" +
                                       c.own + "]"});
    EXPECT_EQ(a.Query("SELECT count(*) FROM TMPR_BOOKMARK"), fewer);
  }
  EXPECT_FALSE(fs::exists(a.Company("option_menu/only-b.xml")));

  // A backup sealed by an older build names no installation: it is used, with a line saying so.
  ASSERT_EQ(a.Run(a.SaveArgs("3")).status, 0);
  std::string older;
  std::istringstream lines(ReadAll(a.Backup("trvnv1backup.sha256")));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("# installation\t", 0) != 0) older += line + "\n";
  a.dir.Write("backup/trvnv1backup.sha256", older);
  const Installation::RunResult load = a.Run(a.LoadArgs("3"));
  EXPECT_EQ(load.status, 0) << load.output;
  EXPECT_EQ(With(a.MainLines("restore"), "作成元の記録がない").size(), 2u);
  EXPECT_EQ(a.Query("SELECT count(*) FROM TMPR_BOOKMARK"), fewer);
}

TEST(BackupDirectoryTest, AnOldBackupFileThatCannotGoIsNeverSealed) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to set the immutable attribute";
  FaultInstallation inst(5);
  ASSERT_EQ(inst.Run(inst.SaveArgs("1")).status, 0);
  const std::string face = FaultInstallation::UserDir(5) + "uset/face.png";
  const std::string saved = inst.Backup("trvnv1image_backup/file/1/" + face);
  Immutable stuck(saved);
  if (!stuck.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  // The user deletes the file; the next backup must not keep it. The copy of the user's
  // directory, which would remove it, fails and names the directory.
  fs::remove(inst.Company(face));
  const Installation::RunResult run = inst.Run(inst.SaveArgs("1"));
  EXPECT_EQ(run.status, kStepFailedExit) << run.output;
  EXPECT_EQ(inst.Status("backup").substr(0, 10), "status=3\r\n");
  const std::vector<std::string> errors = With(inst.MainLines("backup"), "[ERR]");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("[コピー先=" + inst.Backup("trvnv1image_backup/file/1/" + FaultInstallation::UserDir(5) + "uset]")),
            std::string::npos) << errors[0];
  EXPECT_TRUE(fs::exists(inst.Backup("trvnv1backup.writing")));
  // Nothing brings the deleted file back.
  EXPECT_EQ(inst.Run(inst.LoadArgs("1", 10)).status, kStepFailedExit);
  EXPECT_FALSE(fs::exists(inst.Company(face)));
}

// Runs the Python program loop as nobody with args, in a group of its own, so that killing it
// ends the loop below runuser too.
std::unique_ptr<ChildProcess> AsNobody(const FaultInstallation& inst, const std::string& loop,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> command = {"/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/python3", "-c", loop};
  command.insert(command.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(command, inst.dir.Path("swap.out"), true);
}

// Runs, as nobody, a loop that keeps putting a link to target in place of name below dir.
std::unique_ptr<ChildProcess> SwapLinks(const FaultInstallation& inst, const std::string& dir, const std::string& name,
                                        const std::string& target) {
  // A directory (a run's own) is moved aside, anything else removed, so that the loop leaves
  // a few entries behind; it ends by itself once its parent is gone, or after two minutes.
  const std::string loop =
      "import os, sys, time\n"
      "d, name, target = sys.argv[1:4]\n"
      "path = os.path.join(d, name)\n"
      "parent, end, i = os.getppid(), time.time() + 120, 0\n"
      "while os.getppid() == parent and time.time() < end:\n"
      "    i += 1\n"
      "    try:\n"
      "        if os.path.isdir(path) and not os.path.islink(path): os.rename(path, os.path.join(d, 'moved.%d' % i))\n"
      "        else: os.unlink(path)\n"
      "    except OSError: pass\n"
      "    try: os.symlink(target, path)\n"
      "    except OSError: pass\n";
  return AsNobody(inst, loop, {dir, name, target});
}

TEST(BackupDirectoryTest, LinksSwappedIntoTheBackupDirectoryLeadNowhereOutsideIt) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the programs beside another user";
  if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/sbin/runuser")) GTEST_SKIP() << "needs python3 and runuser";
  FaultInstallation inst(20);
  // Position 9 belongs to an ordinary user; the decoys outside it to root.
  fs::permissions(inst.dir.path(), fs::perms(0755));
  ASSERT_EQ(inst.Run({"/bin/chown", "nobody", inst.Backup("")}).status, 0);
  inst.dir.Write("decoy/file/1/option_menu/evil.xml", "decoy");
  inst.dir.Write("decoy-file", "decoy");
  const std::map<std::string, std::string> decoy = TreeState(inst.dir.Path("decoy"));
  const char* names[] = {"trvnv1image_backup", "trvnv1backup.writing", "trvnv1backup.writing.new",
                         "trvnv1backup.sha256", "trvnv1backup.sha256.new", "trvnv1backup.lk",
                         "trvnv1db_backup.dump", "trvnv1db_backup.dump.work"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // A whole backup first, so that the restore has one to take.
    const Installation::RunResult whole = inst.Run(inst.SaveArgs("3"));
    ASSERT_EQ(whole.status, 0) << whole.output << JoinLines(inst.MainLines("backup"));
    const std::string target = std::string(name) == "trvnv1image_backup" ? inst.dir.Path("decoy")
                                                                         : inst.dir.Path("decoy-file");
    auto swap = SwapLinks(inst, inst.Backup(""), name, target);
    for (int round = 0; round < 2; ++round) {
      const Installation::RunResult saved = inst.Run(inst.SaveArgs("3"));
      EXPECT_TRUE(saved.status == 0 || saved.status == kStepFailedExit) << saved.output;
      const Installation::RunResult loaded = inst.Run(inst.LoadArgs("1", 10));
      EXPECT_TRUE(loaded.status == 0 || loaded.status == kStepFailedExit) << loaded.output;
      EXPECT_EQ(TreeState(inst.dir.Path("decoy")), decoy);
      EXPECT_EQ(inst.dir.Read("decoy-file"), "decoy");
      EXPECT_FALSE(fs::exists(inst.Company("option_menu/evil.xml")));
    }
    swap->Kill(kKillSignal);
    swap->Wait(10000);
    std::error_code ignored;
    fs::remove(inst.Backup(name), ignored);
  }
}

// A loop that keeps exchanging, each pair at once, the entries named by the pairs of names
// after the directory on its command line (renameat2 with RENAME_EXCHANGE), a few
// milliseconds apart; it ends by itself once its parent is gone, or after two minutes.
const char kExchangeLoop[] =
    "import ctypes, os, random, sys, time\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "d, pairs = sys.argv[1], [(sys.argv[i], sys.argv[i + 1]) for i in range(2, len(sys.argv), 2)]\n"
    "parent, end = os.getppid(), time.time() + 120\n"
    "while os.getppid() == parent and time.time() < end:\n"
    "    for a, b in pairs:\n"
    "        libc.renameat2(-100, os.path.join(d, a).encode(), -100, os.path.join(d, b).encode(), 2)\n"
    "    time.sleep(random.random() * 0.004)\n";

// Position 9 belongs to an ordinary user, nobody, who has a backup of his own beside root's:
// an image tree with a file of his and a dump with a table of his, each a real directory or
// file, his. Whether he seals them with a manifest of his own that agrees with them, or keeps
// exchanging them with the parts that root's run checks while it runs, none of it reaches the
// product: the run refuses what is not its user's, or restores what it checked. Nor does a
// backup that root once saved there of another installation, which he kept and keeps
// exchanging with this one's manifest and tree: each run checks the one manifest it holds.
TEST(BackupDirectoryTest, NothingOfTheBackupDirectorysOwnerReachesTheProduct) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the programs beside another user";
  if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/sbin/runuser")) GTEST_SKIP() << "needs python3 and runuser";
  FaultInstallation inst(20);
  fs::permissions(inst.dir.path(), fs::perms(0755));
  // His dump: one of the installation's database while it held his table.
  inst.Exec("CREATE TABLE planted (x int)");
  ASSERT_EQ(inst.Run(inst.SaveArgs("2")).status, 0);
  fs::copy_file(inst.Backup("trvnv1db_backup.dump"), inst.dir.Path("planted.dump"));
  inst.Exec("DROP TABLE planted");
  // Root's own backup, and his tree: root's with a file of his.
  const Installation::RunResult whole = inst.Run(inst.SaveArgs("3"));
  ASSERT_EQ(whole.status, 0) << whole.output << JoinLines(inst.MainLines("backup"));
  fs::copy(inst.Backup("trvnv1image_backup"), inst.Backup("planted.tree"),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  inst.dir.Write("backup/planted.tree/file/1/option_menu/evil.xml", "planted");
  fs::rename(inst.dir.Path("planted.dump"), inst.Backup("planted.dump"));
  ASSERT_EQ(inst.Run({"/bin/chown", "nobody", inst.Backup("")}).status, 0);
  ASSERT_EQ(inst.Run({"/bin/chown", "-R", "nobody", inst.Backup("planted.tree"), inst.Backup("planted.dump")}).status, 0);
  // Nothing of his reached the product (what did goes again, so that each case tells its own).
  const auto untouched = [&](const std::string& how) {
    EXPECT_FALSE(fs::remove(inst.Company("option_menu/evil.xml"))) << how;
    EXPECT_EQ(inst.Query("SELECT count(*) FROM pg_tables WHERE tablename = 'planted'"), "0") << how;
    inst.Exec("DROP TABLE IF EXISTS planted");
  };
  // Exchanges root's parts and his in place of each other (with whereHis only where his stands
  // at the part's name).
  const auto exchange = [&](bool whereHis) {
    for (const char* pair : {"trvnv1image_backup planted.tree", "trvnv1db_backup.dump planted.dump"}) {
      const std::string names(pair);
      const size_t blank = names.find(' ');
      const std::string a = inst.Backup(names.substr(0, blank)), b = inst.Backup(names.substr(blank + 1));
      long uid = -1, gid = -1;
      if (whereHis && (!OwnerOf(a, uid, gid) || uid == 0)) continue;
      fs::rename(a, a + ".x");
      fs::rename(b, a);
      fs::rename(a + ".x", b);
    }
  };

  // His parts in place of root's, under a manifest of his that agrees with them, or under
  // none at all (as a backup of an older build would be): refused, naming what is his.
  struct Planted {
    const char* name;
    bool sealed;  // under a manifest of his
  };
  for (const Planted& c : {Planted{"a backup of his own, sealed by a manifest of his", true},
                           Planted{"his parts without a manifest", false}}) {
    SCOPED_TRACE(c.name);
    exchange(false);
    fs::rename(inst.Backup("trvnv1backup.sha256"), inst.Backup("root.sha256"));
    if (c.sealed) {
      BackupDir backup;
      ASSERT_EQ(backup.Open(inst.Backup(""), false), 0);
      std::vector<BackupOrigin> origins;
      std::ifstream root(inst.Backup("root.sha256"));
      for (std::string line; std::getline(root, line);) {
        const size_t tab = line.find('\t', 15);
        if (line.rfind("# installation\t", 0) == 0) origins.push_back({line.substr(15, tab - 15), line.substr(tab + 1)});
      }
      ASSERT_EQ(origins.size(), 2u);
      ASSERT_EQ(SealBackup(backup, {"trvnv1image_backup", "trvnv1db_backup.dump"}, {}, origins), 0);
      ASSERT_EQ(inst.Run({"/bin/chown", "nobody", inst.Backup("trvnv1backup.sha256")}).status, 0);
      ASSERT_TRUE(SumsCheck(inst.Backup("")));
    }
    for (const char* target : {"1", "2", "3"}) {
      SCOPED_TRACE(target);
      const Installation::RunResult loaded = inst.Run(inst.LoadArgs(target));
      EXPECT_EQ(loaded.status, kStepFailedExit) << loaded.output;
      EXPECT_EQ(inst.Status("restore").substr(0, 10), "status=3\r\n");
      const std::string his = c.sealed                        ? "trvnv1backup.sha256"
                              : std::string(target) == "2" ? "trvnv1db_backup.dump"
                                                           : "trvnv1image_backup";
      const std::vector<std::string> refused = With(inst.MainLines("restore"), "所有ではない");
      EXPECT_EQ(refused.size(), 1u) << JoinLines(inst.MainLines("restore"));
      for (const std::string& line : refused) {
        EXPECT_NE(line.find("[path=" + inst.Backup(his) + "]"), std::string::npos) << line;
      }
      untouched(target);
    }
    std::error_code ignored;
    fs::remove(inst.Backup("trvnv1backup.sha256"), ignored);
    fs::rename(inst.Backup("root.sha256"), inst.Backup("trvnv1backup.sha256"));
    exchange(false);
  }

  {
    SCOPED_TRACE("his parts exchanged with the checked ones while root's run goes on");
    auto swap = AsNobody(inst, kExchangeLoop,
                         {inst.Backup(""), "trvnv1image_backup", "planted.tree", "trvnv1db_backup.dump", "planted.dump"});
    for (const char* target : {"1", "2", "3"}) {
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(std::string(target) + " round " + std::to_string(round));
        const Installation::RunResult loaded = inst.Run(inst.LoadArgs(target));
        EXPECT_TRUE(loaded.status == 0 || loaded.status == kStepFailedExit) << loaded.output;
        untouched(target);
      }
    }
    swap->Kill(kKillSignal);
    swap->Wait(10000);
    exchange(true);
  }

  {
    SCOPED_TRACE("root's backup of another installation, kept by him, exchanged with this one's while root's run goes on");
    FaultInstallation other(5);
    other.dir.Write("files/1/option_menu/other.xml", "other");
    std::vector<std::string> save = other.SaveArgs("1");
    save[9] = inst.Backup("");
    for (const char* name : {"trvnv1backup.sha256", "trvnv1image_backup"}) fs::rename(inst.Backup(name), inst.Backup(std::string("own.") + name));
    const Installation::RunResult saved = other.Run(save);
    ASSERT_EQ(saved.status, 0) << saved.output;
    for (const char* name : {"trvnv1backup.sha256", "trvnv1image_backup"}) {
      fs::rename(inst.Backup(name), inst.Backup(std::string("other.") + name));
      fs::rename(inst.Backup(std::string("own.") + name), inst.Backup(name));
    }
    auto swap = AsNobody(inst, kExchangeLoop,
                         {inst.Backup(""), "trvnv1backup.sha256", "other.trvnv1backup.sha256", "trvnv1image_backup",
                          "other.trvnv1image_backup"});
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(round);
      const Installation::RunResult loaded = inst.Run(inst.LoadArgs("1", 10));
      EXPECT_TRUE(loaded.status == 0 || loaded.status == kStepFailedExit) << loaded.output;
      EXPECT_FALSE(fs::remove(inst.Company("option_menu/other.xml")));
    }
    swap->Kill(kKillSignal);
    swap->Wait(10000);
  }
}

// The same rule leaves each user's own backup to it: an ordinary user saves its installation
// and restores it, then root saves into the same backup directory (the ordinary user's image
// tree gives way to one of root's own) and restores it.
TEST(BackupDirectoryTest, EachUserRestoresTheBackupItSavedItself) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the programs as another user";
  FaultInstallation inst(5);
  fs::permissions(inst.dir.path(), fs::perms(0755));
  ASSERT_EQ(inst.Run({"/bin/chown", "-R", "nobody", inst.dir.path()}).status, 0);
  const std::string menu = inst.Company("option_menu");
  const std::map<std::string, std::string> before = TreeState(menu);
  for (const char* user : {"nobody", ""}) {
    SCOPED_TRACE(*user != '\0' ? user : "root");
    const Installation::RunResult saved = inst.Run(inst.SaveArgs("3"), user);
    ASSERT_EQ(saved.status, 0) << saved.output << JoinLines(inst.MainLines("backup"));
    fs::remove_all(menu);
    const Installation::RunResult loaded = inst.Run(inst.LoadArgs("3"), user);
    EXPECT_EQ(loaded.status, 0) << loaded.output << JoinLines(inst.MainLines("restore"));
    EXPECT_EQ(TreeState(menu), before);
  }
}

}  // namespace
