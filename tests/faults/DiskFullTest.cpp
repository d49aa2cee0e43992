// A backup directory that fills up during arcsave's image copy: the run stops with status "3"
// and the failed copy's message, every file in the backup is whole, and the product's files
// are untouched. A backup whose disk cannot take it when it is flushed: the item flushed ends
// with status "3", as the run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ResultCodes.h"
#include "support/FaultInstallation.h"
#include "support/SmallTmpfs.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

TEST(DiskFullTest, BackupCopyStopsWithStatus3AndTheStoreIsUntouched) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  FaultInstallation inst(20);
  // 20 profile images of 32 KiB: more than the 256 KiB the backup directory holds.
  for (int id = 1; id <= inst.users; ++id)
    inst.dir.Write("files/1/" + FaultInstallation::UserDir(id) + "uset/face.png", std::string(32 * 1024, 'a' + id % 26));
  const auto store = TreeState(inst.Company());
  SmallTmpfs full(inst.Backup());
  if (!full.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";

  const Installation::RunResult result = inst.Run(inst.SaveArgs("1"));
  EXPECT_EQ(result.status, ExitStatusOf(rc::kStepFailed)) << result.output;
  const std::string status = inst.Status("backup");
  EXPECT_EQ(status.substr(0, 10), "status=3\r\n") << status;
  EXPECT_NE(status.find("img_status=3\r\n"), std::string::npos) << status;

  bool copyMessage = false;
  for (const std::string& line : inst.MainLines("backup")) {
    if (line.rfind("[ERR] ディレクトリのコピーに失敗したため処理を中断しました。[ID=", 0) == 0 &&
        line.find("[コピー元=" + inst.Company("user/1/")) != std::string::npos)
      copyMessage = true;
  }
  EXPECT_TRUE(copyMessage) << inst.ReadTool("conv/log/backup.log");
  bool errnoDetail = false;
  for (const std::string& line : inst.TraceLog("backup"))
    if (line.find("[detail=errno[" + std::to_string(ENOSPC) + "]]") != std::string::npos) errnoDetail = true;
  EXPECT_TRUE(errnoDetail);

  EXPECT_EQ(TreeState(inst.Company()), store);
  // What reached the backup before the disk was full is whole; the failed file is not there.
  const std::string saved = inst.Backup("trvnv1image_backup/file/1/");
  int files = 0;
  for (const auto& [path, what] : TreeState(saved)) {
    if (what == "dir") continue;
    ++files;
    EXPECT_EQ(what, store.at(path)) << path;
  }
  EXPECT_LT(files, 2 * inst.users);
  EXPECT_FALSE(inst.dir.Exists("tool/conv/pgpass.conf"));
}

TEST(DiskFullTest, FlushThatFailsEndsItsItemWithStatus3) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a file system on a loop device";
  struct Case {
    const char* target;
    const char* failed;  // the status key of the item whose flush fails
    const char* path;    // what it flushes, relative to the backup directory
  };
  const Case cases[] = {
      {"1", "img_status", "trvnv1image_backup"},
      {"2", "db_status", "trvnv1db_backup.dump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("target ") + c.target);
    FaultInstallation inst(2);
    UnflushableDisk disk(inst.Backup());
    if (!disk.mounted()) GTEST_SKIP() << "needs root and a loop device to mount a file system that cannot be flushed";
    // Written but not yet on disk: more than the disk holds, so the run's flush fails.
    inst.dir.Write("backup/filler", std::string(8 << 20, 'f'));

    const Installation::RunResult result = inst.Run(inst.SaveArgs(c.target));
    EXPECT_EQ(result.status, ExitStatusOf(rc::kStepFailed)) << result.output;
    const std::string status = inst.Status("backup");
    EXPECT_EQ(status.substr(0, 10), "status=3\r\n") << status;
    EXPECT_NE(status.find(std::string(c.failed) + "=3\r\n"), std::string::npos) << status;
    EXPECT_EQ(status.find("_status=0\r\n"), std::string::npos) << status;
    const std::vector<std::string> lines = inst.MainLines("backup");
    // A machine busy writing elsewhere may write the filler back before the run: the disk is
    // then full before pg_dump flushes the dump, and the dump step fails first.
    if (std::string(c.target) == "2" &&
        std::find(lines.begin(), lines.end(), "[ERR] データベース操作に失敗しました。") != lines.end()) {
      std::printf("the disk filled before the dump was flushed: the dump step failed first\n");
      continue;
    }
    const std::string message =
        "[ERR] バックアップのディスクへの書き出しに失敗しました。[path=" + inst.Backup(c.path) + "]";
    EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << inst.ReadTool("conv/log/backup.log");
  }
}

}  // namespace
