// Symbolic links in the file store that point outside it: the backup holds a link as a link,
// never what it points at, and neither the restore nor the removals delete or write anything
// outside the file store; a path that leads out through a link is skipped with a warning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/FaultInstallation.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;
using State = std::map<std::string, std::string>;

// What state holds at path, "none" when nothing.
std::string At(const State& state, const std::string& path) {
  auto found = state.find(path);
  return found != state.end() ? found->second : "none";
}

// The main-log warnings about a link out of the file store, by the path they name.
std::vector<std::string> LinkWarnings(const std::vector<std::string>& lines) {
  const std::string text = "リンクを経由するパスのため処理を行わずに処理を続行しました。[path=";
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    const size_t at = line.find(text);
    if (line.rfind("[WARN] ", 0) == 0 && at != std::string::npos)
      paths.push_back(line.substr(at + text.size(), line.size() - at - text.size() - 1));
  }
  return paths;
}

// An installation whose store holds links to the directory outside/ beside it: user 1 has a
// link to a file and one to a directory among its profile images; user 2's profile directory,
// user 3's portal directory, the "doc" directory that the clean list reaches into and "menu"
// are links. outside/ holds what each of them points at. linked tells whether the system made
// the links.
class LinkedInstallation : public FaultInstallation {
 public:
  LinkedInstallation() : FaultInstallation(3) {
    for (const char* path : {"secret.txt", "dir/a.txt", "uset/face.png", "uset/face_thum.png",
                             "portal/bookmark/b3.xml", "doc/preview/p.png", "menu/m.xml",
                             "option_menu/o.xml"})
      dir.Write("outside/" + std::string(path), "outside " + std::string(path));
    linked = MakeLink(Outside("secret.txt"), Company(UserDir(1) + "uset/evil")) &&
             MakeLink(Outside("dir"), Company(UserDir(1) + "uset/evildir"), true) &&
             Relink(UserDir(2) + "uset", "uset") && Relink(UserDir(3) + "portal", "portal") &&
             Relink("doc", "doc") && Relink("menu", "menu");
  }
  std::string Outside(const std::string& relPath) const { return dir.Path("outside/" + relPath); }
  // Replaces relPath of the company file directory by a link to outside/target: whether the
  // link was made.
  bool Relink(const std::string& relPath, const std::string& target) const {
    fs::remove_all(Company(relPath));
    return MakeLink(Outside(target), Company(relPath), true);
  }

  bool linked = false;
};

TEST(SymlinkTest, BackupHoldsLinksAndNothingOutsideTheStoreIsTouched) {
  LinkedInstallation inst;
  if (!inst.linked) GTEST_SKIP() << kNoLinks;
  const State outside = TreeState(inst.dir.Path("outside"));
  const std::string user1 = FaultInstallation::UserDir(1), user2 = FaultInstallation::UserDir(2),
                    user3 = FaultInstallation::UserDir(3);

  const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
  EXPECT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(inst.Status("backup").substr(0, 10), "status=2\r\n");
  // User 3's bookmarks lie outside: not saved, and said so.
  EXPECT_EQ(LinkWarnings(inst.MainLines("backup")),
            std::vector<std::string>{inst.Company(user3 + "portal/bookmark")});
  const State backup = TreeState(inst.Backup("trvnv1image_backup/file/1/"));
  EXPECT_EQ(At(backup, user1 + "uset/evil"), "link:" + inst.Outside("secret.txt"));
  EXPECT_EQ(At(backup, user1 + "uset/evildir"), "link:" + inst.Outside("dir"));
  EXPECT_EQ(At(backup, user2 + "uset"), "link:" + inst.Outside("uset"));
  for (const auto& [path, what] : backup) EXPECT_EQ(what.find("outside "), std::string::npos) << path;
  EXPECT_EQ(TreeState(inst.dir.Path("outside")), outside);

  // After the backup the option menu became a link out of the store.
  ASSERT_TRUE(inst.Relink("option_menu", "option_menu"));
  const Installation::RunResult loaded = inst.Run(inst.LoadArgs("1", 10));
  EXPECT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_EQ(inst.Status("restore").substr(0, 10), "status=2\r\n");
  EXPECT_EQ(LinkWarnings(inst.MainLines("restore")),
            (std::vector<std::string>{inst.Company(user3 + "portal/bookmark"), inst.Company("option_menu"),
                                      inst.Company(user2 + "uset/face_thum.png"), inst.Company("doc/preview"),
                                      inst.Company("doc/convert")}));
  EXPECT_EQ(TreeState(inst.dir.Path("outside")), outside);
  // Links themselves are removed or put back as links.
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst.Company("menu"))));
  const State store = TreeState(inst.Company());
  EXPECT_EQ(At(store, user1 + "uset/evil"), "link:" + inst.Outside("secret.txt"));
  EXPECT_EQ(At(store, user2 + "uset"), "link:" + inst.Outside("uset"));
  EXPECT_EQ(At(store, user1 + "uset/face_thum.png"), "none");
  EXPECT_EQ(At(store, user1 + "portal/bookmark/b1.xml"), "file:bookmark of 1");
}

// Owner, group, mode and modification time of every entry below root, by path.
std::map<std::string, std::string> OwnersOf(const std::string& root) {
  std::map<std::string, std::string> owners;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    owners[entry.path().string()] = KeptAttributes(entry.path().string());
  return owners;
}

// The owner of the file store swaps its directories for links to a root-only directory, again
// and again, while root runs backups and restores: nothing there may be written, chowned or
// deleted.
TEST(SymlinkTest, DirectoriesSwappedForLinksDuringRunsLeadNowhereOutside) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the attack is on runs as root";
  const int users = 60;
  FaultInstallation inst(users);
  const Installation::RunResult first = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string decoy = inst.dir.Path("decoy");
  for (const char* name : {"face.png", "face_thum.png", "bookmark/b1.xml", "b1.xml"})
    inst.dir.Write("decoy/" + std::string(name), "root only");
  ASSERT_EQ(inst.Run({"chmod", "-R", "go-rwx", decoy}).status, 0);
  const State before = TreeState(decoy);
  const std::map<std::string, std::string> owners = OwnersOf(decoy);

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread attacker([&] {
    while (!stop) {
      for (int id = 1; id <= users && !stop; ++id) {
        const std::pair<const char*, std::string> swapped[] = {
            {"uset", decoy}, {"portal", decoy}, {"portal/bookmark", decoy + "/bookmark"}};
        for (const auto& [sub, target] : swapped) {
          const std::string path = inst.Company(FaultInstallation::UserDir(id) + sub);
          std::error_code error;
          fs::rename(path, path + ".away", error);
          if (error) continue;
          fs::create_directory_symlink(target, path, error);
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          if (fs::is_symlink(fs::symlink_status(path))) fs::remove(path, error);
          fs::rename(path + ".away", path, error);
          ++swaps;
        }
      }
    }
  });
  for (int round = 0; round < 6; ++round) {
    (void)inst.Run(inst.LoadArgs("1", 10));
    (void)inst.Run(inst.SaveArgs("1"));
  }
  stop = true;
  attacker.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(TreeState(decoy), before);
  EXPECT_EQ(OwnersOf(decoy), owners);
}

}  // namespace
