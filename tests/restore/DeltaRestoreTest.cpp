// DeltaRestoreTest: arcload leaves a store file as it is only where the backup's seal proves
// that it holds what its saved copy holds, and the store ends as a restore that copies every
// file leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/FaultInstallation.h"
#include "support/TestSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUsers = 30;

void Rewrite(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

// The store below root as a restore leaves it: each entry's contents (TreeState), type, mode,
// owner and group, and for files and links the modification time. Directories' times are left
// out: the removal of the added files after the image restore stamps them with its own.
std::string StoreState(const std::string& root) {
  std::ostringstream out;
  for (const auto& [path, state] : TreeState(root)) out << path << " " << state << "\n";
  bool ok = false;
  out << RunHostShell("cd '" + root + "' && find . \\( -type d -printf '%y %P %m %U %G\\n' \\) -o -printf '%y %P %m %U %G %T@\\n' | sort",
                      ok);
  EXPECT_TRUE(ok);
  return out.str();
}

}  // namespace

TEST(DeltaRestoreTest, LeavesOnlyWhatTheSealProvesAndEndsAsAFullRestore) {
  if (!FilesHaveChangeTimes()) GTEST_SKIP() << kNoChangeTimes;
  const std::string face = FaultInstallation::UserDir(3) + "uset/face.png";
  struct Case {
    const char* name;
    // The update: changes the store after the backup.
    std::function<void(FaultInstallation&)> update;
  };
  const Case cases[] = {
      {"nothing changed", [](FaultInstallation&) {}},
      {"a store file rewritten with its old modification time",
       [&](FaultInstallation& inst) {
         const std::string path = inst.Company(face);
         const fs::file_time_type time = fs::last_write_time(path);
         Rewrite(path, std::string(FileContents(path).size(), 'U'));
         fs::last_write_time(path, time);
       }},
      {"a store file's mode and a directory's mode changed",
       [](FaultInstallation& inst) {
         fs::permissions(inst.Company("option_menu/menu1.xml"), fs::perms::owner_read);
         fs::permissions(inst.Company(FaultInstallation::UserDir(4) + "uset"), fs::perms::owner_all);
       }},
      {"a file the update added, one it removed, a user it removed",
       [&](FaultInstallation& inst) {
         std::ofstream(inst.Company(FaultInstallation::UserDir(5) + "uset/added.png")) << "added";
         fs::remove(inst.Company(face));
         fs::remove_all(inst.Company(FaultInstallation::UserDir(6)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInstallation inst(kUsers);
    const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
    ASSERT_EQ(saved.status, 0) << saved.output;
    const std::string savedFace = FileContents(inst.Company(face));
    c.update(inst);
    // The store as the update left it, for the restore that copies everything.
    const std::string company = fs::path(inst.Company()).parent_path().string();
    const std::string updated = company + ".updated";
    bool ok = false;
    (void)RunHostShell("cp -a '" + company + "' '" + updated + "'", ok);
    ASSERT_TRUE(ok);

    const Installation::RunResult delta = inst.Run(inst.LoadArgs("1"));
    ASSERT_EQ(delta.status, 0) << delta.output;
    EXPECT_GT(inst.KeptFiles("restore"), kUsers);
    EXPECT_EQ(FileContents(inst.Company(face)), savedFace);
    const std::string afterDelta = StoreState(inst.Company());

    // The same store with every file's change time new: nothing is provable, all is copied.
    fs::remove_all(company);
    (void)RunHostShell("cp -a '" + updated + "' '" + company + "'", ok);
    ASSERT_TRUE(ok);
    const Installation::RunResult full = inst.Run(inst.LoadArgs("1"));
    ASSERT_EQ(full.status, 0) << full.output;
    EXPECT_EQ(inst.KeptFiles("restore"), 0);
    EXPECT_EQ(afterDelta, StoreState(inst.Company()));
  }
}
