// Tests of the batch of the update tools: a whole run of target blocks, the entry runner's
// progress and failures, the step file and the target checks.
#include "framework/ConvBatUpd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/LxTexts.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpdRestore.h"
#include "support/ContextRun.h"
#include "support/TestBatch.h"
#include "support/TestSystem.h"
#include "support/TraceText.h"

namespace {

// Ends each entry with a line feed, the last one too, so that a whole log compares as one text and
// a missing, extra or moved line shows in a single failure. No lines give an empty string.
std::string Join(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

}  // namespace

TEST(ConvBatUpdRunTest, BlocksEndWithWarningThenFailureAndStopTheRun) {
  ContextRun run;
  bool laterBlockRan = false;
  // The lambda is the body of the run. It hands on the first result other than kOk at once, so the
  // code after a failed step is not reached.
  TestMain main([&](TestBatch& batch) {
    ConvAppUpd& app = batch.App();
    batch.BeginBlock(kItemImages, false);
    TestEntry warns(&app, [&] {
      // The warning is only reported on the context, while the entry itself returns kOk. So
      // RunStep succeeds and the block goes on to its EndBlock, yet its status below is 2.
      ARC_REPORT(&app, rc::kWarning, nullptr, true, "%s", "one record skipped");
      return rc::kOk;
    });
    Result r = batch.RunStep(warns, kTextCaptionPersonalBookmarkFiles);
    if (r != rc::kOk) return r;
    batch.EndBlock();

    batch.BeginBlock(kItemAddedFiles, true);
    TestEntry works(&app, [] { return rc::kOk; });
    TestEntry fails(&app, [&] {
      ARC_REPORT(&app, -5, nullptr, true, "%s", "entry failed");
      return -5;
    });
    for (auto [entry, caption] : {std::pair<ConvExEnt*, const char*>{&works, kTextCaptionThumbCabinet},
                                  {&fails, kTextCaptionThumbProfile}}) {
      r = batch.RunStep(*entry, caption);
      // Leaving here skips EndBlock. The second block still gets status 3, an end time and its
      // closing message, so a failed block must be closed without the body's help.
      if (r != rc::kOk) return r;
    }
    batch.EndBlock();

    laterBlockRan = true;
    return rc::kOk;
  });
  // The -5 of the entry does not come out of the run: the caller sees kStepFailed.
  EXPECT_EQ(main.Main(run.argc(), run.argv()), rc::kStepFailed);
  EXPECT_FALSE(laterBlockRan);

  // Times differ from run to run, so they are masked as <T>. The first block keeps its 2 although
  // the run as a whole ends with 3, and each block adds its own dispmsg line.
  EXPECT_EQ(MaskStamps(run.ReadTool("conv/restore.sts")),
            "status=3\r\n"
            "sdate=<T>\r\n"
            "edate=<T>\r\n"
            "img_dispmsg=画像の復元を終了しました。\r\n"
            "img_status=2\r\n"
            "img_sdate=<T>\r\n"
            "img_edate=<T>\r\n"
            "dispmsg=画像の復元を終了しました。\r\n"
            "clean_dispmsg=復元を中断しました。\r\n"
            "clean_status=3\r\n"
            "clean_sdate=<T>\r\n"
            "clean_edate=<T>\r\n"
            "dispmsg=復元を中断しました。\r\n");
  EXPECT_EQ(Join(LogLines(run.ReadTool("conv/log/restore.log"))),
            "[INFO] 画像の復元を開始します。\n"
            "[INFO] 個人ブックマーク追加ファイル 復元を開始します。\n"
            "[WARN] one record skipped\n"
            "[INFO] 個人ブックマーク追加ファイル 復元が終了しました。\n"
            "[INFO] 画像の復元を終了しました。\n"
            "[INFO] 追加ファイルの復元を開始します。\n"
            "[INFO] サムネイル(キャビネット) 復元を開始します。\n"
            "[INFO] サムネイル(キャビネット) 復元が終了しました。\n"
            "[INFO] サムネイル(プロフィール) 復元を開始します。\n"
            "[ERR] entry failed\n"
            "[INFO] サムネイル(プロフィール) 復元に失敗しました。\n"
            "[INFO] 復元を中断しました。\n");
  EXPECT_EQ(run.ReadTool("conv/main.step"), "");
}

TEST(ConvBatUpdStepTest, SetsTheStepAndKeepsTheOtherEntries) {
  struct Case {
    const char* name;
    const char* before;  // the step file before; null = no file (and no conv folder)
    const char* after;
  };
  // In the last case both step entries take the new value and x=y stays between them. An entry is
  // added at the end only where the file has none.
  const Case cases[] = {
      {"missing file and folder", nullptr, "step=restorecomp\r\n"},
      {"empty file", "", "step=restorecomp\r\n"},
      {"other entries kept, step added last", "a=1\r\nb=2\r\n", "a=1\r\nb=2\r\nstep=restorecomp\r\n"},
      {"every step entry set in place", "step=old\r\nx=y\r\nstep=older\r\n",
       "step=restorecomp\r\nx=y\r\nstep=restorecomp\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextRun run;
    if (c.before == nullptr) {
      // The folder goes before the context is set up, so the calls below have to make it again.
      std::filesystem::remove_all(run.Tool("conv"));
    } else {
      // Written by someone else: no lock file beside it.
      run.dir.Write("tool/conv/main.step", c.before);
    }
    ConvAppUpdRestore app("restore", run.argc(), run.argv());
    app.SetupArgs();
    TestBatch batch(&app, nullptr);
    EXPECT_EQ(batch.WriteStep("restorecomp"), rc::kOk);
    EXPECT_EQ(run.ReadTool("conv/main.step"), c.after);
  }
}

TEST(ConvBatUpdStepTest, UnreadableFileLeavesATraceLine) {
  ContextRun run;
  // A directory under the file's name makes the open fail with errno 21 (EISDIR), for root too,
  // whom file permissions would not stop.
  std::filesystem::create_directories(run.Tool("conv/main.step"));
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetupArgs();
  app.SetupLogs();
  ASSERT_EQ(CreateSettings(), rc::kOk);
  TestBatch batch(&app, nullptr);
  EXPECT_EQ(batch.WriteStep("restorecomp"), rc::kFileIoOpenFailed);
  ARC_REPORT(&app, -7, nullptr, false, nullptr);
  DeleteSettings();
  const std::vector<std::string> lines = TraceLines(run.ReadTool("conv/log/restore_trace.log"));
  ASSERT_EQ(lines.size(), 2u);
  // The # stands for any number, so moving lines in the source does not break the test.
  EXPECT_TRUE(MatchesWithNumbers(lines[0], "[ConvBatUpd:#] ret[-10] errno[21]")) << lines[0];
}

TEST(ConvBatUpdTargetTest, ImageAndDatabaseTargets) {
  struct Case {
    const char* target;  // argument 10; null = only 9 arguments
    bool image;
    bool database;
  };
  // The argument has to match as a whole: "13" and "1 " begin with a valid target and still select
  // nothing, while "3" selects both.
  const Case cases[] = {
      {nullptr, false, false}, {"", false, false},   {"1", true, false}, {"2", false, true},
      {"3", true, true},       {"13", false, false}, {"0", false, false}, {"1 ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target == nullptr ? "(none)" : c.target);
    ContextRun run;
    if (c.target != nullptr) run.SetArg(10, c.target);
    ConvAppUpdRestore app("restore", run.argc(), run.argv());
    TestBatch batch(&app, nullptr);
    EXPECT_EQ(batch.IsImageTarget(), c.image);
    EXPECT_EQ(batch.IsDatabaseTarget(), c.database);
  }
}

TEST(ConvBatUpdEntryTest, StatusFileThatCannotBeWrittenStopsTheEntry) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to make the conv folder immutable";
  ContextRun run;
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsRestore);
  app.SetupArgs();
  app.SetupLogs();
  // The status has to open while the folder is still writable, so that the failure falls into
  // RunEntry.
  ASSERT_EQ(app.OpenStatus(), rc::kOk);
  TestBatch batch(&app, nullptr);
  bool ran = false;
  TestEntry entry(&app, [&] {
    ran = true;
    return rc::kOk;
  });
  const std::string conv = run.Tool("conv");
  // The flag keeps names in conv from being created, renamed or removed, even by root. It is not
  // set on conv/log below, so the failure can still be logged.
  if (std::system(("chattr +i '" + conv + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system of " << conv << " cannot make a folder immutable";
  const Result r = batch.RunEntry(entry, kTextCaptionThumbCabinet);
  // Cleared before any check that could end the test, since an immutable folder cannot be emptied
  // or deleted.
  EXPECT_EQ(std::system(("chattr -i '" + conv + "'").c_str()), 0);
  EXPECT_EQ(r, rc::kFileIoOpenFailed);
  // The status is written before the entry starts, so a failed write means that no work was done.
  EXPECT_FALSE(ran);
  app.Close();
  const std::vector<std::string> lines = LogLines(run.ReadTool("conv/log/restore.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[ERR] ステータスファイルの書き込みに失敗しました。[path=" + run.Tool("conv/restore.sts") + "]");
}
