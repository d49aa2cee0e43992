// Tests of the backup seal on real trees: the manifest that sha256sum checks, names that need
// escapes, links, parts taken over from an earlier manifest, and what the check finds.
#include "framework/ConvBackupSeal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LxDir.h"
#include "foundation/LxSha256.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace {

namespace fs = std::filesystem;

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Builds small trees in temporary directories, seals them, and compares the verdict of CheckBackup
// with what was done to the tree. Each seal is made in two calls, MarkBackupUnfinished first and
// SealBackup after it, and Check then judges one part at a time. SumsCheck gives a second opinion
// that does not depend on the code under test, because the shell's sha256sum reads the same
// manifest. The last test also feeds the seal with digests collected by CopyTree.
bool SumsCheck(const TempDir& dir) {
  // The cd comes first because sha256sum resolves the manifest's relative names against the
  // current directory; it exits with 0 only if every listed file matches.
  return std::system(("cd '" + dir.path() + "' && sha256sum --quiet -c trvnv1backup.sha256 >/dev/null").c_str()) == 0;
}

// The backup directory dir, open.
BackupDir Opened(const TempDir& dir) {
  BackupDir backup;
  EXPECT_EQ(backup.Open(dir.path() + "/", false), 0);
  return backup;
}

std::string LxSha256Hex(const std::string& text) {
  LxSha256 sha;
  sha.Update(text.data(), text.size());
  return sha.HexDigest();
}

BackupCheck Check(const TempDir& dir, const std::string& part, std::string* difference = nullptr) {
  std::string found;
  const BackupCheck check = CheckBackup(Opened(dir), part, found);
  if (difference != nullptr) *difference = found;
  return check;
}

// The difference that the check of part "images" names in a copy of dir (made as `cp -a`
// makes it, keeping the attributes) after change, which must damage it.
std::string DifferenceAfter(const TempDir& dir, const std::function<void(const TempDir&)>& change, TempDir& copy) {
  Shell("cp -a '" + dir.path() + "/.' '" + copy.path() + "/'");
  change(copy);
  std::string difference;
  EXPECT_EQ(Check(copy, "images", &difference), BackupCheck::kDamaged);
  return difference;
}


TEST(ConvBackupSealTest, TheManifestListsEveryFileAndLinkAndSha256sumChecksIt) {
  // Its names hold a line feed and a backslash, and sha256sum runs through a POSIX shell.
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  for (const char* name : {"images/a.png", "images/sub/b.png", "images/odd\nname", "images/back\\slash",
                           "images/tab\tname", "images/empty", "dump"})
    dir.Write(name, std::string("content of ") + name);
  dir.Write("images/empty", "");
  fs::create_symlink("../elsewhere", dir.Path("images/sub/link"));
  bool sealed = true;
  int64_t started = 0;
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  EXPECT_FALSE(sealed);
  EXPECT_EQ(Check(dir, "images"), BackupCheck::kUnfinished);
  ASSERT_EQ(SealBackup(Opened(dir), {"images", "dump", "missing"}, {}, {}), 0);
  EXPECT_FALSE(dir.Exists("trvnv1backup.writing"));
  EXPECT_TRUE(SumsCheck(dir));
  for (const char* part : {"images", "dump", "missing"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(Check(dir, part), BackupCheck::kVerified);
  }

  struct Case {
    const char* name;
    void (*change)(const TempDir&);
    const char* difference;
    bool asRoot = false;
  };
  const Case cases[] = {
      {"content", [](const TempDir& d) { d.Write("images/sub/b.png", "content of images/sub/b.pnG"); }, "images/sub/b.png"},
      {"size", [](const TempDir& d) { d.Write("images/odd\nname", "x"); }, "images/odd\nname"},
      {"missing", [](const TempDir& d) { fs::remove(d.Path("images/a.png")); }, "images/a.png"},
      {"last one missing", [](const TempDir& d) { fs::remove(d.Path("images/tab\tname")); }, "images/tab\tname"},
      {"extra", [](const TempDir& d) { d.Write("images/sub/new", "x"); }, "images/sub/new"},
      {"link target",
       [](const TempDir& d) {
         fs::remove(d.Path("images/sub/link"));
         fs::create_symlink("/etc", d.Path("images/sub/link"));
       },
       "images/sub/link"},
      {"set-user-id bit", [](const TempDir& d) { Shell("chmod u+s '" + d.Path("images/a.png") + "'"); }, "images/a.png"},
      {"modification time", [](const TempDir& d) { Shell("touch -d 2001-01-01 '" + d.Path("images/empty") + "'"); },
       "images/empty"},
      {"directory mode", [](const TempDir& d) { Shell("chmod 777 '" + d.Path("images/sub") + "'"); }, "images/sub"},
      {"extra directory", [](const TempDir& d) { fs::create_directory(d.Path("images/new")); }, "images/new"},
      // Only root gives a file away.
      {"owner", [](const TempDir& d) { Shell("chown -h nobody '" + d.Path("images/sub/link") + "'"); }, "images/sub/link",
       true},
  };
  for (const Case& c : cases) {
    if (c.asRoot && !RunningAsRoot()) continue;
    SCOPED_TRACE(c.name);
    TempDir copy;
    EXPECT_EQ(DifferenceAfter(dir, c.change, copy), c.difference);
    EXPECT_EQ(Check(copy, "dump"), BackupCheck::kVerified);
  }

  // A manifest of an older build, without attribute and directory lines, holds the content
  // only.
  TempDir old;
  Shell("cp -a '" + dir.path() + "/.' '" + old.path() + "/' && cd '" + old.path() +
      "' && sed -i -e '/^# attr /d' -e '/^# dir\t/d' trvnv1backup.sha256 && chmod 4777 images/a.png images/sub");
  EXPECT_EQ(Check(old, "images"), BackupCheck::kVerified);
  old.Write("images/a.png", "changed");
  EXPECT_EQ(Check(old, "images"), BackupCheck::kDamaged);
}

// Changes the last byte of each of the files names below d, keeping its size and modification
// time, so that only its content tells.
void DamageLastBytes(const TempDir& d, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const std::string path = "'" + d.Path(name) + "'";
    Shell("t=$(stat -c %y " + path + ") && printf x | dd of=" + path + " bs=1 seek=$(($(stat -c %s " + path +
          ") - 1)) conv=notrunc status=none && touch -d \"$t\" " + path);
  }
}

TEST(ConvBackupSealTest, TheCheckNamesTheFirstDifferenceInManifestOrderWhereverItIsRead) {
  // A large file first, whose reading takes longest, then many small ones: the files are read
  // side by side, and those after a damaged one may be found damaged sooner.
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  dir.Write("images/0/first", std::string(8 << 20, 'f'));
  for (int d = 1; d < 10; ++d) {
    for (int f = 0; f < 40; ++f) dir.Write("images/" + std::to_string(d) + "/f" + std::to_string(f), std::string(16 << 10, 'a' + d));
  }
  bool sealed = true;
  int64_t started = 0;
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  ASSERT_EQ(SealBackup(Opened(dir), {"images"}, {}, {}), 0);
  EXPECT_EQ(Check(dir, "images"), BackupCheck::kVerified);
  struct Case {
    const char* name;
    void (*change)(const TempDir&);
    const char* difference;
  };
  const Case cases[] = {
      {"the large file and later ones", [](const TempDir& d) { DamageLastBytes(d, {"images/9/f3", "images/5/f10", "images/0/first"}); },
       "images/0/first"},
      {"small ones far apart", [](const TempDir& d) { DamageLastBytes(d, {"images/8/f1", "images/3/f7", "images/3/f9"}); },
       "images/3/f7"},
      {"content before a missing file",
       [](const TempDir& d) {
         fs::remove(d.Path("images/7/f0"));
         DamageLastBytes(d, {"images/2/f5"});
       },
       "images/2/f5"},
      {"a missing file before content",
       [](const TempDir& d) {
         fs::remove(d.Path("images/1/f30"));
         DamageLastBytes(d, {"images/6/f2", "images/0/first"});
       },
       "images/0/first"},
      {"an extra file before content",
       [](const TempDir& d) {
         d.Write("images/4/extra", "x");
         DamageLastBytes(d, {"images/4/f9", "images/9/f39"});
       },
       "images/4/extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir copy;
    EXPECT_EQ(DifferenceAfter(dir, c.change, copy), c.difference);
  }
}

TEST(ConvBackupSealTest, APartLeftAloneKeepsItsLinesAndNoManifestIsUnverifiable) {
  TempDir dir;
  dir.Write("images/a", "a");
  dir.Write("dump", "first dump");
  EXPECT_EQ(Check(dir, "images"), BackupCheck::kUnverifiable);
  EXPECT_EQ(Check(dir, "nothing"), BackupCheck::kVerified);
  bool sealed = false;
  int64_t started = 0;
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  ASSERT_EQ(SealBackup(Opened(dir), {"images", "dump"}, {}, {}), 0);
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  EXPECT_TRUE(sealed);
  // The dump changes after the seal and is taken over, not hashed again: the check finds it.
  dir.Write("dump", "changed dump");
  dir.Write("images/a", "new a");
  ASSERT_EQ(SealBackup(Opened(dir), {"images", "dump"}, {"dump"}, {}), 0);
  EXPECT_EQ(Check(dir, "images"), BackupCheck::kVerified);
  EXPECT_EQ(Check(dir, "dump"), BackupCheck::kDamaged);
  // A manifest that cannot be read is named.
  dir.Write("trvnv1backup.sha256", "# size 1\nnot a line of sums\n");
  std::string difference;
  EXPECT_EQ(Check(dir, "images", &difference), BackupCheck::kDamaged);
  EXPECT_EQ(difference, "trvnv1backup.sha256");
}

TEST(ConvBackupSealTest, EachPartNamesItsInstallationAndALinkIsNoPart) {
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir dir;
  dir.Write("images/a", "a");
  dir.Write("dump", "dump");
  dir.Write("outside/a", "a");
  bool sealed = false;
  int64_t started = 0;
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  ASSERT_EQ(SealBackup(Opened(dir), {"images", "dump", "missing"}, {},
                       {{"images", "/store/odd\tname\n/1/"}, {"dump", "host=h port=1 dbname=d"}, {"missing", "m"}}),
            0);
  EXPECT_TRUE(SumsCheck(dir));
  struct Case {
    const char* part;
    int found;
    const char* installation;
  };
  const auto expect = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.part);
      std::string installation;
      EXPECT_EQ(ReadBackupOrigin(Opened(dir), c.part, installation), c.found);
      if (c.found == 1) EXPECT_EQ(installation, c.installation);
    }
  };
  expect({{"images", 1, "/store/odd\tname\n/1/"}, {"dump", 1, "host=h port=1 dbname=d"}, {"missing", 0, ""}});
  // A part left alone keeps the installation it was taken from.
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  ASSERT_EQ(SealBackup(Opened(dir), {"images", "dump"}, {"dump"}, {{"images", "/other/"}, {"dump", "not this"}}), 0);
  expect({{"images", 1, "/other/"}, {"dump", 1, "host=h port=1 dbname=d"}});

  // A part swapped for a link is never sealed, and a sealed one that is a link never checks.
  fs::rename(dir.Path("images"), dir.Path("moved"));
  fs::create_symlink(dir.Path("outside"), dir.Path("images"));
  std::string difference;
  EXPECT_EQ(Check(dir, "images", &difference), BackupCheck::kDamaged);
  EXPECT_EQ(difference, "images");
  ASSERT_EQ(MarkBackupUnfinished(Opened(dir), sealed, started), 0);
  EXPECT_EQ(SealBackup(Opened(dir), {"images", "dump"}, {}, {}), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(dir.Exists("trvnv1backup.writing"));
  // A manifest written before installations were recorded names none.
  dir.Write("trvnv1backup.sha256", "# size 4\n" + LxSha256Hex("dump") + "  dump\n");
  expect({{"dump", 0, ""}});
}

TEST(ConvBackupSealTest, DigestsTakenBesideCopiesServeOnlyTheFileAsItWasHashed) {
  // Enough files with long names that the manifest is written in several pieces and the
  // digests go to their file in several, and a file that takes several reads.
  if (!HasPosixShell()) GTEST_SKIP() << kNoPosixShell;
  TempDir source;
  const std::string longName(230, 'n');
  for (int i = 0; i < 16000; ++i) {
    source.Write("images/" + std::to_string(i % 60) + "/" + longName + std::to_string(i), std::to_string(i));
  }
  const std::string big(3 << 20, 'b');
  source.Write("images/big", big);
  source.Write("images/changed", "as copied");
  fs::create_symlink("big", source.Path("images/link"));
  LxSha256 sha;
  sha.Update(big.data(), big.size());
  const std::string bigDigest = sha.HexDigest();
  // The copies run on one thread and on eight side by side, each hashing what it copies:
  // either way the manifest is the one that the seal writes when it hashes every file itself.
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    TempDir backup;
    const BackupDir opened = Opened(backup);
    std::string withDigests;
    {
      BackupDigests digests(opened);
      std::vector<std::thread> copies;
      std::atomic<int> failures{0};
      for (int t = 0; t < threads; ++t) {
        copies.emplace_back([&, t] {
          for (int k = t; k < 60; k += threads) {
            const std::string part = "images/" + std::to_string(k);
            if (CopyTree(source.path().c_str(), backup.path().c_str(), part.c_str(), nullptr, true, nullptr, nullptr,
                         &digests) != rc::kOk)
              ++failures;
          }
        });
      }
      for (const char* part : {"images/big", "images/changed", "images/link"}) {
        EXPECT_EQ(CopyTree(source.path().c_str(), backup.path().c_str(), part, nullptr, true, nullptr, nullptr, &digests),
                  rc::kOk);
      }
      for (std::thread& copy : copies) copy.join();
      EXPECT_EQ(failures.load(), 0);
      // A file changed after the copy (same size, so only its identity tells) is hashed anew.
      backup.Write("images/changed", "later one");
      digests.Finish();
      EXPECT_TRUE(backup.Exists("trvnv1backup.digests"));

      platform::FileStatus big;
      platform::FileStatus changed;
      ASSERT_EQ(platform::GetStatus(backup.Path("images/big").c_str(), big), 0);
      ASSERT_EQ(platform::GetStatus(backup.Path("images/changed").c_str(), changed), 0);
      BackupDigests::Cursor cursor(digests);
      std::string digest;
      int64_t saved = 0;
      ASSERT_TRUE(cursor.Find("images/big", big.identity, digest, saved));
      EXPECT_EQ(digest, bigDigest);
      EXPECT_FALSE(cursor.Find("images/changed", changed.identity, digest, saved));

      bool sealed = true;
      int64_t started = 0;
      ASSERT_EQ(MarkBackupUnfinished(opened, sealed, started), 0);
      ASSERT_EQ(SealBackup(opened, {"images"}, {}, {}, &digests), 0);
      withDigests = backup.Read("trvnv1backup.sha256");
    }
    EXPECT_FALSE(backup.Exists("trvnv1backup.digests"));
    EXPECT_GT(withDigests.size(), 1u << 20);
    EXPECT_TRUE(SumsCheck(backup));
    EXPECT_EQ(Check(backup, "images"), BackupCheck::kVerified);
    ASSERT_EQ(SealBackup(opened, {"images"}, {}, {}), 0);
    EXPECT_EQ(backup.Read("trvnv1backup.sha256"), withDigests);
  }
}

}  // namespace
