// A backup that arcload trusts is complete and unchanged: arcsave killed while it writes the
// backup, or a backup file changed afterwards, stops arcload's blocks before they touch the
// product; a backup without a manifest is used with a line saying it cannot be verified.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "platform/FileSystem.h"
#include "support/FaultInstallation.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 200;

// The lines of lines that hold part.
std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

std::string Value(const std::string& status, const std::string& name) {
  const size_t at = status.find("\r\n" + name + "=");
  return at == std::string::npos ? "" : status.substr(at + name.size() + 3, status.find("\r\n", at + 2) - at - name.size() - 3);
}

TEST(SealTest, AKilledBackupIsNeverRestored) {
  FaultInstallation inst(kUsers);
  const Installation::RunResult first = inst.Run(inst.SaveArgs("3"));
  ASSERT_EQ(first.status, 0) << first.output;
  // The manifest is one that sha256sum checks (where a POSIX shell runs it).
  if (HasPosixShell()) {
    EXPECT_EQ(std::system(("cd '" + inst.Backup("") + "' && sha256sum --quiet -c trvnv1backup.sha256").c_str()), 0);
  }
  // Work done after that backup, which a restore of an unfinished backup would throw away.
  inst.Exec("DELETE FROM TMPR_BOOKMARK WHERE SID_USER > 100");
  const std::string rows = inst.Query("SELECT count(*) FROM TMPR_BOOKMARK");

  // The kill comes once the image backup is partly written (anew: nothing of the earlier
  // one is there to keep).
  fs::remove_all(inst.Backup("trvnv1image_backup"));
  auto run = inst.Start(inst.SaveArgs("3"), "killed");
  ASSERT_TRUE(WaitUntil([&] {
    const int saved = inst.BackedUpProfiles();
    return (fs::exists(inst.Backup("trvnv1backup.writing")) && saved >= 20 && saved < kUsers) || !run->Running();
  }, 120000));
  run->Kill(kKillSignal);
  ASSERT_EQ(run->Wait(10000), 128 + kKillSignal) << inst.Output("killed");
  ASSERT_LT(inst.BackedUpProfiles(), kUsers) << "the run ended before the kill";

  const std::map<std::string, std::string> store = TreeState(inst.Company());
  const Installation::RunResult load = inst.Run(inst.LoadArgs("3"));
  EXPECT_EQ(load.status, ExitStatusOf(rc::kStepFailed)) << load.output;
  const std::string status = inst.Status("restore");
  EXPECT_EQ(status.substr(0, 10), "status=3\r\n") << status;
  EXPECT_EQ(Value(status, "img_status"), "3") << status;
  EXPECT_EQ(With(inst.MainLines("restore"), "[ERR]"),
            std::vector<std::string>{"[ERR] バックアップが完了していないため復元を中断しました。[path=" + platform::ShownPath(inst.Backup("")) + "]"});
  EXPECT_EQ(TreeState(inst.Company()), store);
  EXPECT_EQ(inst.Query("SELECT count(*) FROM TMPR_BOOKMARK"), rows);

  // The next whole backup is sealed again and restores.
  const Installation::RunResult again = inst.Run(inst.SaveArgs("3"));
  ASSERT_EQ(again.status, 0) << again.output;
  const Installation::RunResult restored = inst.Run(inst.LoadArgs("3"));
  EXPECT_EQ(restored.status, 0) << restored.output;
  EXPECT_EQ(inst.Query("SELECT count(*) FROM TMPR_BOOKMARK"), rows);
}

TEST(SealTest, AChangedBackupFileStopsTheRestoreAndNamesIt) {
  FaultInstallation inst(20);
  const Installation::RunResult saved = inst.Run(inst.SaveArgs("3"));
  ASSERT_EQ(saved.status, 0) << saved.output;
  const std::string changed =
      inst.Backup("trvnv1image_backup/file/1/" + FaultInstallation::UserDir(7) + "uset/face.png");
  ASSERT_TRUE(fs::exists(changed));
  const std::map<std::string, std::string> store = TreeState(inst.Company());
  // What the file was, to undo each change.
  std::ifstream original(changed, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(original), std::istreambuf_iterator<char>()};
  const auto modified = fs::last_write_time(changed);
  const int mode = static_cast<int>(fs::status(changed).permissions());
  long uid = -1;
  long gid = -1;
  const bool modeBits = OwnerOf(changed, uid, gid);

  // Its content, or its mode or owner (where files have them), changed after the seal.
  struct Case {
    const char* name;
    bool (*change)(const std::string& path, int mode, long gid);
  };
  const Case cases[] = {
      {"content", [](const std::string& path, int, long) { return static_cast<bool>(std::ofstream(path, std::ios::app) << "x"); }},
      {"set-user-id bit", [](const std::string& path, int mode, long) { return SetModeAndOwner(path, mode | 04100); }},
      {"mode", [](const std::string& path, int, long) { return SetModeAndOwner(path, 0666); }},
      {"owner", [](const std::string& path, int mode, long gid) { return RunningAsRoot() && SetModeAndOwner(path, mode, 65534, gid); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.change(changed, mode, gid)) {
      std::printf("case %s skipped: %s\n", c.name, modeBits ? "only root gives a file away" : kNoModeBits);
      continue;
    }
    const Installation::RunResult load = inst.Run(inst.LoadArgs("1", 10));
    EXPECT_EQ(load.status, ExitStatusOf(rc::kStepFailed)) << load.output;
    EXPECT_EQ(With(inst.MainLines("restore"), "[ERR]"),
              std::vector<std::string>{"[ERR] バックアップが保存時の内容と異なるため復元を中断しました。[path=" + platform::ShownPath(changed) + "]"});
    EXPECT_EQ(TreeState(inst.Company()), store);
    std::ofstream(changed, std::ios::binary | std::ios::trunc) << content;
    if (modeBits) {
      ASSERT_TRUE(SetModeAndOwner(changed, mode, uid, gid));
    }
    fs::last_write_time(changed, modified);
  }
  const Installation::RunResult whole = inst.Run(inst.LoadArgs("1", 10));
  EXPECT_EQ(whole.status, 0) << whole.output;

  // The database part is whole: its block runs.
  const Installation::RunResult database = inst.Run(inst.LoadArgs("2"));
  EXPECT_EQ(database.status, 0) << database.output;
  EXPECT_EQ(With(inst.MainLines("restore"), "[ERR]"), std::vector<std::string>{});

  // A dump that lost its tail is found before the database is touched.
  fs::resize_file(inst.Backup("trvnv1db_backup.dump"), fs::file_size(inst.Backup("trvnv1db_backup.dump")) - 1);
  const Installation::RunResult cut = inst.Run(inst.LoadArgs("2"));
  EXPECT_EQ(cut.status, ExitStatusOf(rc::kStepFailed)) << cut.output;
  EXPECT_EQ(Value(inst.Status("restore"), "db_status"), "3");
}

TEST(SealTest, ABackupWithoutManifestIsUsedWithALineSayingSo) {
  FaultInstallation inst(20);
  const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(saved.status, 0) << saved.output;
  fs::remove(inst.Backup("trvnv1backup.sha256"));
  const Installation::RunResult load = inst.Run(inst.LoadArgs("1", 10));
  EXPECT_EQ(load.status, 0) << load.output;
  EXPECT_EQ(inst.Status("restore").substr(0, 10), "status=0\r\n");
  EXPECT_EQ(With(inst.MainLines("restore"), "内容一覧がない").size(), 1u);
}

}  // namespace
