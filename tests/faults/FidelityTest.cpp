// The copies arcsave and arcload make are what `cp -a` makes: ACLs, default ACLs and user
// attributes kept, names of one file kept as names of one file, in both directions; a file that
// changes while it is copied is copied again, and one that keeps changing is named in a warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FaultInstallation.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

// Whether command, run through sh, exited with 0.
bool Shell(const std::string& command) {
  bool ok = false;
  (void)RunHostShell(command, ok);
  return ok;
}

// The ACLs and user attributes of every entry below root/relative, as getfacl and getfattr show
// them with paths relative to root.
std::string Attributes(const std::string& root, const std::string& relative) {
  bool ok = false;
  return RunHostShell("cd '" + root + "' && getfacl -R -p '" + relative + "' 2>&1 && getfattr -R -h -d -m '^user\\.' '" +
                          relative + "' 2>&1",
                      ok);
}

// Why the ACL and attribute tests cannot run where the tools or the file system lack them:
// "" when they can.
std::string WhyNoAttributes(const std::string& dir) {
  if (!Shell("command -v setfacl getfacl setfattr getfattr >/dev/null 2>&1")) {
    return "setfacl/setfattr are missing (Debian packages acl and attr)";
  }
  const std::string probe = dir + "/xattr-probe";
  std::ofstream(probe) << "x";
  const bool ok = Shell("setfattr -n user.probe -v 1 '" + probe + "' 2>/dev/null") &&
                  Shell("setfacl -m u:nobody:r '" + probe + "' 2>/dev/null");
  fs::remove(probe);
  return ok ? "" : "the temporary file system keeps no user attributes or ACLs";
}

// The main-log lines of program that hold part, sorted.
std::vector<std::string> MainLinesWith(const FaultInstallation& inst, const std::string& program,
                                       const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : inst.MainLines(program))
    if (line.find(part) != std::string::npos) found.push_back(line);
  std::sort(found.begin(), found.end());
  return found;
}

constexpr int kNames = 301;

TEST(FidelityTest, AclsAttributesAndHardLinksSurviveBackupAndRestore) {
  if (!CopiesKeepAttributesAndLinks()) GTEST_SKIP() << kNoCopyFidelity;
  FaultInstallation inst(3);
  const std::string why = WhyNoAttributes(inst.Company());
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string face = FaultInstallation::UserDir(2) + "uset/face.png";
  // An ACL entry on a file, a default ACL on a directory, user attributes on a file and a
  // directory, and one file under 301 names.
  ASSERT_TRUE(Shell("cd '" + inst.Company() + "' && setfacl -m u:nobody:rw option_menu/menu1.xml && "
                    "setfacl -d -m u:nobody:rx,g::r option_menu && setfacl -m u:nobody:rwx option_menu && "
                    "setfattr -n user.origin -v scanner '" + face + "' && "
                    "setfattr -n user.kind -v plant setubi/plant"));
  fs::create_directories(inst.Company("option_menu/linked"));
  std::ofstream(inst.Company("option_menu/linked/n0")) << "one file, many names";
  for (int i = 1; i < kNames; ++i) {
    fs::create_hard_link(inst.Company("option_menu/linked/n0"), inst.Company("option_menu/linked/n" + std::to_string(i)));
  }
  const std::vector<std::string> parts = {"option_menu", face, "setubi"};
  std::vector<std::string> before;
  for (const std::string& part : parts) before.push_back(Attributes(inst.Company(), part));
  ASSERT_NE(before[0].find("default:user:nobody:r-x"), std::string::npos) << before[0];

  const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
  ASSERT_EQ(saved.status, 0) << saved.output;
  const std::string image = inst.Backup("trvnv1image_backup/file/1");
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i]);
    EXPECT_EQ(Attributes(image, parts[i]), before[i]);
  }
  struct stat st;
  ASSERT_EQ(stat((image + "/option_menu/linked/n0").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, static_cast<decltype(st.st_nlink)>(kNames));

  // The store loses them all: ACLs and attributes stripped, the linked names gone.
  ASSERT_TRUE(Shell("cd '" + inst.Company() + "' && setfacl -R -b option_menu && setfacl -k option_menu && "
                    "setfattr -x user.origin '" + face + "' && setfattr -x user.kind setubi/plant"));
  fs::remove_all(inst.Company("option_menu/linked"));
  const Installation::RunResult loaded = inst.Run(inst.LoadArgs("1", 10));
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i]);
    EXPECT_EQ(Attributes(inst.Company(), parts[i]), before[i]);
  }
  ASSERT_EQ(stat(inst.Company("option_menu/linked/n0").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, static_cast<decltype(st.st_nlink)>(kNames));
  ASSERT_EQ(stat(inst.Company("option_menu/linked/n300").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, static_cast<decltype(st.st_nlink)>(kNames));
}

TEST(FidelityTest, AFileThatKeepsChangingWhileCopiedIsNamedInOneWarning) {
  if (!CopiesKeepAttributesAndLinks()) GTEST_SKIP() << kNoCopyFidelity;
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  FaultInstallation inst(3);
  // Large enough that each copy takes a while; one file grows all the time, the other is
  // replaced by rename all the time, and a third stays as it is.
  const std::string block(160 << 20, 'b');
  for (const char* name : {"option_menu/growing.bin", "option_menu/renamed.bin", "option_menu/quiet.bin"}) {
    std::ofstream(inst.Company(name), std::ios::binary) << block;
  }
  // Two files of the same content take turns at the name, each put there by a rename.
  fs::copy_file(inst.Company("option_menu/renamed.bin"), inst.dir.Path("renamed.a"));
  fs::copy_file(inst.Company("option_menu/renamed.bin"), inst.dir.Path("renamed.b"));
  ChildProcess writer({"/bin/sh", "-c", "while :; do echo more >> '" + inst.Company("option_menu/growing.bin") + "'; done"},
                      inst.dir.Path("writer.out"), true);
  const std::string target = inst.Company("option_menu/renamed.bin");
  ChildProcess renamer({"/bin/sh", "-c", "cd '" + inst.dir.path() + "' && while :; do for f in renamed.a renamed.b; do "
                                         "ln -f $f renamed.new && mv -f renamed.new '" + target + "'; done; done"},
                       inst.dir.Path("renamer.out"), true);

  const Installation::RunResult saved = inst.Run(inst.SaveArgs("1"));
  writer.Kill(kKillSignal);
  renamer.Kill(kKillSignal);
  EXPECT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(inst.Status("backup").substr(0, 10), "status=2\r\n");
  const std::string text =
      "[WARN] コピー中にファイルが変更され、再度のコピー中にも変更されたため、最後にコピーした内容で処理を続行しました。";
  EXPECT_EQ(MainLinesWith(inst, "backup", "コピー中"),
            (std::vector<std::string>{text + "[path=" + inst.Company("option_menu/growing.bin") + "]",
                                      text + "[path=" + inst.Company("option_menu/renamed.bin") + "]"}));
  // What was saved is whole: the quiet file as it is, the growing one as a full early state,
  // and the seal holds for all of it.
  const std::string image = inst.Backup("trvnv1image_backup/file/1/option_menu/");
  EXPECT_EQ(fs::file_size(image + "quiet.bin"), block.size());
  EXPECT_GE(fs::file_size(image + "growing.bin"), block.size());
  EXPECT_EQ(fs::file_size(image + "renamed.bin"), block.size());
  EXPECT_TRUE(Shell("cd '" + inst.Backup("") + "' && sha256sum --quiet -c trvnv1backup.sha256"));
}

}  // namespace
