// arcsave and arcload killed (SIGKILL; TerminateProcess on Windows) at chosen points of a run:
// the status file stays whole and says the run is going, the lock is free, nothing outside the
// run's trees is touched, and the next run completes, leaving no password file. Ended by
// SIGKILL, SIGTERM, SIGINT or SIGHUP while a database tool runs, a program takes the tool and
// everything it started with it; the handled signals also close the status file with "3". A
// run removes the password file that a killed run left.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/FaultInstallation.h"
#include "support/HeldToolScript.h"
#include "support/Immutable.h"
#include "support/LockHolder.h"
#include "support/TableLock.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;
using State = std::map<std::string, std::string>;

// Users of the installation: enough that each record-driven entry runs for a good while.
constexpr int kUsers = 200;
// Records an entry has done when the kill comes.
constexpr int kDoneAtKill = 20;

// True when text is a whole status file: lines ending in carriage return and line feed, each
// a name=value entry or a tab-led continuation, among them sdate with fourteen digits.
bool IsWholeStatus(const std::string& text) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  bool stamp = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    if (!line.empty() && line[0] == '\t') continue;
    const size_t equals = line.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    if (line.rfind("sdate=", 0) == 0)
      stamp = line.size() == 20 && line.find_first_not_of("0123456789", 6) == std::string::npos;
  }
  return stamp;
}

// The entries of a that b lacks or holds otherwise.
std::vector<std::string> Changed(const State& a, const State& b) {
  std::vector<std::string> changed;
  for (const auto& [path, what] : a) {
    auto found = b.find(path);
    if (found == b.end() || found->second != what) changed.push_back(path);
  }
  return changed;
}

int Count(const FaultInstallation& inst, const std::string& sql) { return std::stoi(inst.Query(sql)); }

// The sessions on the installation's database that wait on a lock (of pg_dump only with dump).
int WaitingSessions(const FaultInstallation& inst, bool dump) {
  return Count(inst, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = '" +
                         inst.Database() + "'" + (dump ? " AND application_name = 'pg_dump'" : ""));
}

// The sessions on the installation's database, other than the one asking, that are at work.
int ActiveSessions(const FaultInstallation& inst) {
  return Count(inst, "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid()"
                     " AND datname = '" + inst.Database() + "'");
}

// The number of users whose personal bookmark directory is gone.
int RemovedBookmarks(const FaultInstallation& inst) {
  int removed = 0;
  for (int id = 1; id <= inst.users; ++id)
    if (!fs::exists(inst.Company(FaultInstallation::UserDir(id) + "portal/bookmark"))) ++removed;
  return removed;
}

TEST(KillTest, KilledRunLeavesAWholeStatusAFreeLockAndTheNextRunCompletes) {
  struct Case {
    const char* name;
    bool save;           // arcsave (else arcload)
    const char* target;  // "" for arcload's nine arguments
    const char* table;   // held locked so that the run waits in its database work, or null
    std::function<bool(const FaultInstallation&)> reached;  // the point of the kill
    // Checks what the killed run left in the file store (before: the store when it started).
    std::function<void(const FaultInstallation&, const State& before)> afterKill;
    // Checks what the next run left in the file store.
    std::function<void(const FaultInstallation&, const State& before)> afterNext;
  };
  const auto storeUnchanged = [](const FaultInstallation& inst, const State& before) {
    EXPECT_EQ(TreeState(inst.Company()), before);
  };
  const Case cases[] = {
      // The profiles are copied side by side, too fast to catch: the kill comes when they are
      // saved and the personal bookmarks' entry waits on its table, inside the image block.
      {"arcsave during the image copy", true, "3", "TMPR_BOOKMARK",
       [](const FaultInstallation& inst) {
         return WaitingSessions(inst, false) > 0 && inst.BackedUpProfiles() == kUsers;
       },
       [&](const FaultInstallation& inst, const State& before) {
         storeUnchanged(inst, before);
         EXPECT_FALSE(fs::exists(inst.Backup("trvnv1image_backup/file/1/" + FaultInstallation::UserDir(1) +
                                             "portal/bookmark")))
             << "the run ended before the kill";
         EXPECT_FALSE(fs::exists(inst.Backup("trvnv1db_backup.dump")));
       },
       [&](const FaultInstallation& inst, const State& before) {
         storeUnchanged(inst, before);
         EXPECT_EQ(TreeState(inst.Backup("trvnv1image_backup/file/1/user")), TreeState(inst.Company("user")));
         EXPECT_GT(fs::file_size(inst.Backup("trvnv1db_backup.dump")), 0u);
       }},
      {"arcsave during the dump", true, "3", "TT_ATTACH_CHAT_CONT",
       [](const FaultInstallation& inst) {
         return WaitingSessions(inst, true) > 0 && inst.dir.Exists("tool/conv/pgpass.conf");
       },
       storeUnchanged,
       [&](const FaultInstallation& inst, const State& before) {
         storeUnchanged(inst, before);
         EXPECT_GT(fs::file_size(inst.Backup("trvnv1db_backup.dump")), 0u);
       }},
      // The thumbnails go side by side, too fast to catch inside a table: the kill comes
      // when the profile thumbnails are gone and the short-message ones wait on their table.
      {"arcload during the thumbnail removal", false, "", "TT_ATTACH_CHAT_CONT",
       [](const FaultInstallation& inst) {
         return WaitingSessions(inst, false) > 0 && inst.RemovedThumbnails() == kUsers;
       },
       [](const FaultInstallation& inst, const State& before) {
         EXPECT_EQ(inst.RemovedThumbnails(), kUsers);
         for (const std::string& path : Changed(before, TreeState(inst.Company())))
           EXPECT_NE(path.find("/uset/face_thum.png"), std::string::npos) << path;
         EXPECT_TRUE(Changed(TreeState(inst.Company()), before).empty());
       },
       [](const FaultInstallation& inst, const State& before) {
         EXPECT_EQ(inst.RemovedThumbnails(), kUsers);
         for (const std::string& path : Changed(before, TreeState(inst.Company())))
           EXPECT_TRUE(path.find("/uset/face_thum.png") != std::string::npos || path.rfind("menu", 0) == 0) << path;
       }},
      {"arcload during the personal bookmark clean-up", false, "1", nullptr,
       [](const FaultInstallation& inst) { return RemovedBookmarks(inst) >= kDoneAtKill; },
       [](const FaultInstallation& inst, const State&) {
         EXPECT_LT(RemovedBookmarks(inst), kUsers) << "the run ended before the kill";
       },
       [](const FaultInstallation& inst, const State& before) {
         // Every bookmark the clean-up took is back from the backup.
         EXPECT_EQ(RemovedBookmarks(inst), 0);
         for (const std::string& path : Changed(before, TreeState(inst.Company())))
           EXPECT_TRUE(path.find("/uset/face_thum.png") != std::string::npos || path.rfind("menu", 0) == 0) << path;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(kUsers);
    const std::string program = c.save ? "backup" : "restore";
    const std::vector<std::string> args =
        c.save ? inst.SaveArgs(c.target) : inst.LoadArgs(c.target, c.target[0] == '\0' ? 9 : 10);
    if (!c.save) {
      // arcload puts back what an earlier arcsave saved.
      const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
      ASSERT_EQ(saved.status, 0) << saved.output;
    }
    const State store = TreeState(inst.Company());
    const State product = TreeState(inst.dir.Path("product"));

    std::unique_ptr<TableLock> lock;
    if (c.table != nullptr) {
      lock = std::make_unique<TableLock>(TestServerValue("PGHOST"), TestServerValue("PGPORT"),
                                         TestServerValue("PGUSER"), TestServerValue("PGPASSWORD"),
                                         inst.Database(), c.table);
      ASSERT_EQ(lock->error(), "");
    }
    auto run = inst.Start(args, "killed");
    ASSERT_TRUE(WaitUntil([&] { return c.reached(inst) || !run->Running(); }, 120000));
    run->Kill(kKillSignal);
    ASSERT_EQ(run->Wait(10000), 128 + kKillSignal) << inst.Output("killed");

    const std::string status = inst.Status(program);
    EXPECT_TRUE(IsWholeStatus(status)) << status;
    EXPECT_EQ(status.substr(0, 10), "status=1\r\n") << status;
    EXPECT_NE(status.find("\r\nedate=\r\n"), std::string::npos) << status;
    EXPECT_EQ(TryLockInOtherProcess(inst.Tool("conv/" + program + ".sts.lk"), platform::LockMode::Exclusive),
              platform::LockOutcome::Locked);
    c.afterKill(inst, store);
    EXPECT_EQ(TreeState(inst.dir.Path("product")), product);

    if (lock != nullptr) {
      // The session of the killed run goes on without it until it finds its client gone; the
      // next run starts after it.
      lock->Release();
      ASSERT_TRUE(WaitUntil([&] { return ActiveSessions(inst) == 0; }, 60000));
    }
    const Installation::RunResult next = inst.Run(args);
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(inst.Status(program).substr(0, 10), "status=0\r\n") << inst.Status(program);
    EXPECT_EQ(TryLockInOtherProcess(inst.Tool("conv/" + program + ".sts.lk"), platform::LockMode::Exclusive),
              platform::LockOutcome::Locked);
    EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
    c.afterNext(inst, store);
    EXPECT_EQ(TreeState(inst.dir.Path("product")), product);
  }
}

TEST(KillTest, EndedProgramTakesItsToolAlongAndHandledSignalsCloseTheStatus) {
  struct Case {
    const char* name;
    bool save;           // arcsave (else arcload)
    const char* target;
    int signal;
    bool held;           // the signal comes while the held tool script runs (else during the
                         // image copy, with no tool running)
  };
  const Case cases[] = {
      {"arcload killed during the database restore", false, "2", kKillSignal, true},
      {"arcsave terminated during the dump", true, "2", SIGTERM, true},
      {"arcsave interrupted during the dump", true, "2", SIGINT, true},
      {"arcload hung up during the database restore", false, "2", platform::kTerminationSignals[2], true},
      {"arcsave terminated during the image copy", true, "1", SIGTERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signal != kKillSignal && !SendsTerminationSignals()) {
      std::printf("case %s skipped: %s\n", c.name, kNoTerminationSignals);
      continue;
    }
    FaultInstallation inst(c.held ? 1 : kUsers);
    const std::string program = c.save ? "backup" : "restore";
    // The restore starts its script only when there is a dump to restore.
    if (!c.save) inst.dir.Write("backup/trvnv1db_backup.dump", "dump");
    HeldToolScript script(inst.Tool(c.save ? "arcpgdump.bat" : "arcpgrestore.bat"));
    auto run = inst.Start(c.save ? inst.SaveArgs(c.target) : inst.LoadArgs(c.target), "run");
    if (c.held) {
      ASSERT_TRUE(WaitUntil([&] { return script.Started() || !run->Running(); }, 60000)) << inst.Output("run");
      ASSERT_TRUE(script.Started()) << inst.Output("run");
      ASSERT_TRUE(inst.dir.Exists("tool/conv/pgpass.conf"));
      // The tool runs apart from the program's own process group (where there are groups).
      if (CurrentProcessGroup() >= 0) {
        EXPECT_NE(script.Group(), CurrentProcessGroup());
      }
    } else {
      ASSERT_TRUE(WaitUntil([&] { return inst.BackedUpProfiles() >= kDoneAtKill || !run->Running(); }, 60000));
    }
    run->Kill(c.signal);
    EXPECT_EQ(run->Wait(10000), 128 + c.signal) << inst.Output("run");
    if (c.held) {
      EXPECT_TRUE(WaitUntil([&] { return script.AllGone(); }, 10000))
          << "pid " << script.Pid() << ", child " << script.ChildPid() << ", group " << script.Group();
    }
    // A program killed outright on Windows leaves its password file to the next run.
    if (c.signal != kKillSignal || PrivateFileGoesWithKilledProgram()) {
      EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
    }
    const std::string status = MaskStamps(inst.Status(program));
    if (c.signal == kKillSignal) {
      EXPECT_EQ(status.substr(0, 10), "status=1\r\n") << status;
      continue;
    }
    // Closed as a failed run is: the run and its item "3" with their end times, and the
    // aborted text.
    const std::string aborted = c.save ? "バックアップを中断しました。" : "復元を中断しました。";
    const std::string item = c.held ? "db_" : "img_";
    EXPECT_EQ(status.rfind("status=3\r\nsdate=<T>\r\nedate=<T>\r\n", 0), 0u) << status;
    const std::string tail = item + "dispmsg=" + aborted + "\r\n" + item + "status=3\r\n" + item +
                             "sdate=<T>\r\n" + item + "edate=<T>\r\ndispmsg=" + aborted + "\r\n";
    ASSERT_GE(status.size(), tail.size()) << status;
    EXPECT_EQ(status.substr(status.size() - tail.size()), tail) << status;
    const std::vector<std::string> lines = inst.MainLines(program);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ERR] 終了シグナル(" + std::to_string(c.signal) + ")を受けたため処理を中断しました。");
    EXPECT_EQ(TryLockInOtherProcess(inst.Tool("conv/" + program + ".sts.lk"), platform::LockMode::Exclusive),
              platform::LockOutcome::Locked);
  }
}

TEST(KillTest, RunRemovesThePasswordFileThatAKilledRunLeft) {
  for (const bool removable : {true, false}) {
    SCOPED_TRACE(removable ? "removable" : "immutable");
    FaultInstallation inst(1);
    inst.dir.Write("tool/conv/pgpass.conf", "127.0.0.1:5432:*:arcadmin:secret");
    const std::string path = inst.Tool("conv/pgpass.conf");
    std::unique_ptr<Immutable> immutable;
    if (!removable) {
      if (!RunningAsRoot()) GTEST_SKIP() << "needs root to set the immutable attribute";
      immutable = std::make_unique<Immutable>(path);
      if (!immutable->set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
    }
    const Installation::RunResult run = inst.Run(inst.SaveArgs("1"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(inst.dir.Exists("tool/conv/pgpass.conf"), !removable);
    const std::vector<std::string> lines = inst.MainLines("backup");
    ASSERT_FALSE(lines.empty());
    // The run goes on; a file that stays is a warning, which the status shows.
    const std::string shown = platform::ShownPath(path);
    EXPECT_EQ(lines.front(), removable ? "[INFO] 前回中断された実行のパスワードファイルを削除しました。[path=" + shown + "]"
                                       : "[WARN] 前回中断された実行のパスワードファイルを削除できませんでした。[path=" +
                                             shown + "] errno=[13]");
    EXPECT_EQ(inst.Status("backup").substr(0, 10), removable ? "status=0\r\n" : "status=2\r\n");
  }
}

}  // namespace
