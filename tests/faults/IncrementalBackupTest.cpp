// IncrementalBackupTest: a backup built on the previous one keeps only the copies it can prove
// to be the store's files, and ends as a backup made from nothing would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "support/ChildProcess.h"
#include "support/FaultInstallation.h"
#include "support/TableLock.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUsers = 30;

// The manifest without what two backups of one store must differ in: the start line, the
// change and save times of the copies, and the times of the directories that the run makes
// above the company's (no store directory gives them theirs).
std::string Comparable(const std::string& manifest) {
  const std::string text = std::regex_replace(std::regex_replace(manifest, std::regex("# started [^\n]*\n"), ""),
                                              std::regex(" (ctime|saved)=[0-9.]+"), "");
  return std::regex_replace(text, std::regex(" mtime=[0-9.]+(\n# dir\ttrvnv1image_backup(/file(/1)?)?\n)"), "$1");
}

// Expects the image backup and the manifest to be those of a backup made from nothing, which
// then takes their place.
void ExpectAsFromNothing(FaultInstallation& inst) {
  const auto tree = TreeState(inst.Backup("trvnv1image_backup"));
  const std::string manifest = Comparable(FileContents(inst.Backup("trvnv1backup.sha256")));
  fs::remove_all(inst.Backup(""));
  const Installation::RunResult full = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(full.status, 0) << full.output;
  EXPECT_EQ(inst.KeptFiles("backup"), 0);
  EXPECT_EQ(tree, TreeState(inst.Backup("trvnv1image_backup")));
  EXPECT_EQ(manifest, Comparable(FileContents(inst.Backup("trvnv1backup.sha256"))));
}

// Gives path the modification time it had before change ran.
void WithOldTime(const std::string& path, const std::function<void()>& change) {
  const fs::file_time_type time = fs::last_write_time(path);
  change();
  fs::last_write_time(path, time);
}

void Rewrite(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

}  // namespace

TEST(IncrementalBackupTest, KeepsOnlyWhatItCanProve) {
  if (!FilesHaveChangeTimes()) GTEST_SKIP() << kNoChangeTimes;
  struct Case {
    const char* name;
    // Changes the store or the backup after the first backup, and says which saved file must
    // be copied again (below the company directory).
    std::function<std::string(FaultInstallation&)> change;
  };
  const Case cases[] = {
      {"nothing changed", [](FaultInstallation&) { return std::string(); }},
      {"a store file rewritten with its old modification time",
       [](FaultInstallation& inst) {
         const std::string face = FaultInstallation::UserDir(3) + "uset/face.png";
         const std::string path = inst.Company(face);
         const std::string text = FileContents(path);
         WithOldTime(path, [&] { Rewrite(path, std::string(text.size(), 'S')); });
         return face;
       }},
      {"a saved copy rewritten after the seal with its old modification time",
       [](FaultInstallation& inst) {
         const std::string face = FaultInstallation::UserDir(4) + "uset/face.png";
         const std::string path = inst.Backup("trvnv1image_backup/file/1/" + face);
         const std::string text = FileContents(path);
         WithOldTime(path, [&] { Rewrite(path, std::string(text.size(), 'B')); });
         return face;
       }},
      {"a saved directory's mode changed after the seal, and the store's alike",
       [](FaultInstallation& inst) {
         for (const std::string& dir : {inst.Company("option_menu/sub"), inst.Backup("trvnv1image_backup/file/1/option_menu/sub")}) {
           fs::permissions(dir, fs::perms::owner_all);
         }
         return std::string();
       }},
      {"a user gone from the store, a file added", [](FaultInstallation& inst) {
         fs::remove_all(inst.Company(FaultInstallation::UserDir(6)));
         std::ofstream(inst.Company(FaultInstallation::UserDir(7) + "uset/new.png")) << "new";
         return FaultInstallation::UserDir(7) + "uset/new.png";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(kUsers);
    // A directory below a saved tree's top, whose line the manifest keeps too.
    fs::create_directories(inst.Company("option_menu/sub"));
    std::ofstream(inst.Company("option_menu/sub/menu9.xml")) << "<menu/>";
    ASSERT_EQ(inst.Run(inst.SaveArgs("1")).status, 0);
    const std::string changed = c.change(inst);
    const Installation::RunResult again = inst.Run(inst.SaveArgs("1"));
    ASSERT_EQ(again.status, 0) << again.output;
    // Most of the backup was kept, and what changed is the store's.
    EXPECT_GT(inst.KeptFiles("backup"), kUsers);
    if (!changed.empty()) {
      EXPECT_EQ(FileContents(inst.Backup("trvnv1image_backup/file/1/" + changed)), FileContents(inst.Company(changed)));
    }
    // The backup verifies.
    EXPECT_EQ(std::system(("cd '" + inst.Backup("") + "' && sha256sum --quiet -c trvnv1backup.sha256").c_str()), 0);
    ExpectAsFromNothing(inst);
  }
}

TEST(IncrementalBackupTest, AKilledRunLeavesWhatTheNextRunCanStillProve) {
  if (!FilesHaveChangeTimes()) GTEST_SKIP() << kNoChangeTimes;
  FaultInstallation inst(kUsers);
  ASSERT_EQ(inst.Run(inst.SaveArgs("1")).status, 0);
  // Changes the killed run writes, and one it never reaches, to the same length and time.
  const std::string face = inst.Company(FaultInstallation::UserDir(2) + "uset/face.png");
  const std::string faceText = FileContents(face);
  WithOldTime(face, [&] { Rewrite(face, std::string(faceText.size(), 'K')); });
  const std::string mark = inst.Company(FaultInstallation::UserDir(5) + "portal/bookmark");
  std::string bookmark;
  for (const auto& entry : fs::directory_iterator(mark))
    if (entry.is_regular_file()) bookmark = entry.path().string();
  ASSERT_FALSE(bookmark.empty());
  const std::string bookmarkText = FileContents(bookmark);
  WithOldTime(bookmark, [&] { Rewrite(bookmark, std::string(bookmarkText.size(), 'L')); });

  {
    // The kill comes while the personal bookmarks' entry waits on its table, once the profiles
    // are saved.
    TableLock lock(TestServerValue("PGHOST"), TestServerValue("PGPORT"), TestServerValue("PGUSER"),
                   TestServerValue("PGPASSWORD"), inst.Database(), "TMPR_BOOKMARK");
    ASSERT_EQ(lock.error(), "");
    auto run = inst.Start(inst.SaveArgs("1"), "killed");
    ASSERT_TRUE(WaitUntil([&] {
      return std::stoi(inst.Query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = '" +
                                  inst.Database() + "'")) > 0 || !run->Running();
    }, 120000));
    run->Kill(kKillSignal);
    ASSERT_EQ(run->Wait(10000), 128 + kKillSignal) << inst.Output("killed");
  }
  ASSERT_TRUE(fs::exists(inst.Backup("trvnv1backup.writing")));
  EXPECT_EQ(FileContents(inst.Backup("trvnv1image_backup/file/1/" + FaultInstallation::UserDir(2) + "uset/face.png")),
            FileContents(face));
  // The unfinished backup is refused.
  EXPECT_NE(inst.Run(inst.LoadArgs("1", 10)).status, 0);

  const Installation::RunResult next = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_GT(inst.KeptFiles("backup"), kUsers);
  EXPECT_EQ(FileContents(inst.Backup("trvnv1image_backup/file/1/" + FaultInstallation::UserDir(5) + "portal/bookmark/" +
                                 fs::path(bookmark).filename().string())),
            FileContents(bookmark));
  ExpectAsFromNothing(inst);
}
