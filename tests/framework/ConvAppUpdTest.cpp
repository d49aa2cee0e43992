// Tests of the update contexts: a whole run of arcload's context step by step, the progress
// texts of every set, the per-item status keys, the update argument layout and the result file.
#include "framework/ConvAppUpd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/LxProgressTicker.h"
#include "foundation/LxTexts.h"
#include "foundation/LxUtil.h"
#include "framework/ConvAppUpdBackup.h"
#include "framework/ConvAppUpdRestore.h"
#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/Immutable.h"
#include "support/LockHolder.h"
#include "support/TestDatabase.h"

namespace {

// The status file as lines "name=value", time stamps masked.
std::string StatusOf(const ContextRun& run, const std::string& program = "restore") {
  std::string text = MaskStamps(run.ReadTool("conv/" + program + ".sts"));
  std::string lines;
  // Each entry has to end in CR LF. A file that breaks off without one gives a marker that no
  // expected text contains: "a=1\r\nb=2" comes back as "a=1\n!no line end: b=2", so the comparison
  // fails and shows the rest of the text.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return lines + "!no line end: " + text.substr(at);
    lines += text.substr(at, end - at) + "\n";
    at = end + 2;
  }
  return lines;
}

// Takes the arguments and the logs and opens the status file, without the database.
void OpenStatusOnly(ConvApp& app) {
  // The tests of plain ConvAppUpdTest use these three calls in place of Open, so they need no
  // database.
  app.SetupArgs();
  app.SetupLogs();
  // A failed ASSERT leaves this function only. The calling test is marked as failed but goes on
  // with its next statement.
  ASSERT_EQ(app.OpenStatus(), rc::kOk);
}

// The value of the last entry of the status list.
std::string LastLine(const ConvApp& app) {
  const char* name = nullptr;
  const char* value = nullptr;
  // The marker has no "name=" form, so an empty list cannot pass for an entry. The return value is
  // a copy, so it stays good when the list changes afterwards.
  if (app.statusFile.list.Last(&name, &value) != rc::kOk) return "!empty";
  return std::string(name) + "=" + value;
}

}  // namespace

// Tests on this fixture call the full Open, which also connects productDb and entDb. The TEST
// cases further down do without it.
class ConvAppUpdRunTest : public TestDatabase {};

TEST_F(ConvAppUpdRunTest, TwoItemRestoreRunStepByStep) {
  ContextRun run;
  // A lock file of the other mode that nobody holds does not stop the run.
  run.dir.Write("tool/conv/restore_clean.sts.lk", "");
  // The name "restore" picks the files of the run: conv/restore.sts with its lock file, and
  // restore.log and restore_trace.log under conv/log.
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsRestore);
  // Record progress waits for the next write (or the flush at the loop's end).
  app.progressWriteMillis = 60 * 1000;

  // The run's own three keys come first and stay like this until Close: status 1 while the run is
  // going, and an end date that is present but empty.
  const std::string head = "status=1\nsdate=<T>\nedate=\n";
  struct Step {
    const char* name;
    std::function<void()> action;
    std::string status;
  };
  // The steps act on one context and one file, so their order matters: each expected text is the
  // whole file after that step and those before it. An item adds a block of keys with its own
  // prefix, followed by a plain dispmsg. When the second item begins, the first block and its
  // dispmsg stay, so dispmsg then occurs twice and only the last one still changes.
  const Step steps[] = {
      {"open", [&] { ASSERT_EQ(app.Open(nullptr), rc::kOk); }, head},
      {"images item", [&] { app.BeginItem(kItemImages, true); },
       head + "img_dispmsg=画像の復元を開始します。\ndispmsg=画像の復元を開始します。\n"},
      {"images going", [&] { app.SetTargetStatus("1", true, false); },
       head + "img_dispmsg=画像の復元を開始します。\nimg_status=1\nimg_sdate=<T>\n"
              "dispmsg=画像の復元を開始します。\n"},
      {"entry starts",
       [&] { ASSERT_EQ(app.ShowProgress(kTextCaptionPersonalBookmarkFiles, 3, 0, 0), rc::kOk); },
       head + "img_dispmsg=個人ブックマーク追加ファイル 復元を開始します。\nimg_status=1\n"
              "img_sdate=<T>\ndispmsg=個人ブックマーク追加ファイル 復元を開始します。\n"},
      {"entry ends",
       [&] { ASSERT_EQ(app.ShowProgress(kTextCaptionPersonalBookmarkFiles, 5, 0, 0), rc::kOk); },
       head + "img_dispmsg=個人ブックマーク追加ファイル 復元が終了しました。\nimg_status=1\n"
              "img_sdate=<T>\ndispmsg=個人ブックマーク追加ファイル 復元が終了しました。\n"},
      {"images done", [&] { app.SetTargetStatus("0", false, true); },
       head + "img_dispmsg=個人ブックマーク追加ファイル 復元が終了しました。\nimg_status=0\n"
              "img_sdate=<T>\nimg_edate=<T>\n"
              "dispmsg=個人ブックマーク追加ファイル 復元が終了しました。\n"},
      {"added files item", [&] { app.BeginItem(kItemAddedFiles, true); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=追加ファイルの復元を開始します。\n"
              "dispmsg=追加ファイルの復元を開始します。\n"},
      {"added files going", [&] { app.SetTargetStatus("1", true, false); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=追加ファイルの復元を開始します。\nclean_status=1\nclean_sdate=<T>\n"
              "dispmsg=追加ファイルの復元を開始します。\n"},
      {"thumbnails start", [&] { ASSERT_EQ(app.ShowProgress(kTextCaptionThumbCabinet, 3, 0, 0), 0); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=サムネイル(キャビネット) 復元を開始します。\nclean_status=1\n"
              "clean_sdate=<T>\ndispmsg=サムネイル(キャビネット) 復元を開始します。\n"},
      {"thumbnails progress: not on disk yet",
       [&] { ASSERT_EQ(app.ShowProgress(nullptr, 4, 10, 4), 0); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=サムネイル(キャビネット) 復元を開始します。\nclean_status=1\n"
              "clean_sdate=<T>\ndispmsg=サムネイル(キャビネット) 復元を開始します。\n"},
      {"last progress of the loop written (no count text in this set)",
       [&] { app.FlushProgress(); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=サムネイル(キャビネット) \nclean_status=1\n"
              "clean_sdate=<T>\ndispmsg=サムネイル(キャビネット) \n"},
      {"thumbnails end", [&] { ASSERT_EQ(app.ShowProgress(nullptr, 5, 0, 0), 0); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=サムネイル(キャビネット) 復元が終了しました。\nclean_status=1\n"
              "clean_sdate=<T>\ndispmsg=サムネイル(キャビネット) 復元が終了しました。\n"},
      {"added files done", [&] { app.SetTargetStatus("0", false, true); },
       head + "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
              "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
              "clean_dispmsg=サムネイル(キャビネット) 復元が終了しました。\nclean_status=0\n"
              "clean_sdate=<T>\nclean_edate=<T>\n"
              "dispmsg=サムネイル(キャビネット) 復元が終了しました。\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    // The whole file is compared, not just the changed key, so a step that drops, moves or repeats
    // an earlier entry fails here too.
    EXPECT_EQ(StatusOf(run), step.status);
    // Readers could share a lock, so a refused read request from another process shows that the
    // run holds the lock file exclusively. This is checked after each step because the lock must
    // last from Open until Close and not just for single writes.
    EXPECT_NE(TryLockInOtherProcess(run.Tool("conv/restore.sts.lk"), platform::LockMode::Read),
              platform::LockOutcome::Locked);
  }

  ASSERT_NE(app.productDb, nullptr);
  EXPECT_TRUE(app.productDb->IsOpen());
  EXPECT_TRUE(app.entDb->IsOpen());
  // Close ends whatever is still open. The end text of an item is normally written when the next
  // item begins, as for the images above; the last item has no successor, so its end text comes
  // from Close, along with the run's status 0 and end date.
  app.Close();
  EXPECT_EQ(app.productDb, nullptr);
  EXPECT_EQ(app.entDb, nullptr);
  EXPECT_EQ(StatusOf(run),
            "status=0\nsdate=<T>\nedate=<T>\n"
            "img_dispmsg=画像の復元を終了しました。\nimg_status=0\nimg_sdate=<T>\n"
            "img_edate=<T>\ndispmsg=画像の復元を終了しました。\n"
            "clean_dispmsg=追加ファイルの復元を終了しました。\nclean_status=0\n"
            "clean_sdate=<T>\nclean_edate=<T>\n"
            "dispmsg=追加ファイルの復元を終了しました。\n");
  // An exclusive lock is granted only when nobody else holds one, so this proves that Close has
  // let go of the file.
  EXPECT_EQ(TryLockInOtherProcess(run.Tool("conv/restore.sts.lk"), platform::LockMode::Exclusive),
            platform::LockOutcome::Locked);

  // These are the texts that reach the logs, in order. The record progress and the flushed text
  // changed the status file at most and are absent here.
  const std::string texts =
      "画像の復元を開始します。\n"
      "個人ブックマーク追加ファイル 復元を開始します。\n"
      "個人ブックマーク追加ファイル 復元が終了しました。\n"
      "画像の復元を終了しました。\n"
      "追加ファイルの復元を開始します。\n"
      "サムネイル(キャビネット) 復元を開始します。\n"
      "サムネイル(キャビネット) 復元が終了しました。\n"
      "追加ファイルの復元を終了しました。\n";
  std::string mainExpected;
  // Puts the main log's level tag before each line. The length end + 1 - at keeps the line feed:
  // for "ab\n" at 0, end is 2 and three characters are copied. The search cannot miss, since the
  // last text ends in a line feed as well.
  for (size_t at = 0; at < texts.size();) {
    size_t end = texts.find('\n', at);
    mainExpected += "[INFO] " + texts.substr(at, end + 1 - at);
    at = end + 1;
  }
  EXPECT_EQ(JoinLines(LogLines(run.ReadTool("conv/log/restore.log"))), mainExpected);
  // The trace log holds the same texts in the same order, compared here without a level tag.
  EXPECT_EQ(JoinLines(TraceLines(run.ReadTool("conv/log/restore_trace.log"))), texts);
}

TEST_F(ConvAppUpdRunTest, ReleaseDatabasesClosesBothConnections) {
  ContextRun run;
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  ASSERT_EQ(app.Open(nullptr), rc::kOk);
  EXPECT_EQ(app.ReleaseDatabases(), rc::kOk);
  EXPECT_EQ(app.productDb, nullptr);
  EXPECT_EQ(app.entDb, nullptr);
  // Close has to cope with connections that are already gone: both pointers are null here, and the
  // run must still end with status 0.
  app.Close();
  // Nine characters are exactly "status=0\n", the run's own status, which is the first entry of
  // the file.
  EXPECT_EQ(StatusOf(run).substr(0, 9), "status=0\n");
}

// Record progress that is not due yet is held back whole: the file and the list keep the
// earlier text until the next write of any kind, which then shows the newest progress.
TEST(ConvAppUpdTest, HeldProgressShowsWithTheNextWrite) {
  ContextRun run;
  ConvAppUpd app("restore", run.argc(), run.argv());
  // One minute is far longer than the test takes, so record progress cannot fall due on its own
  // and only another write can bring it out.
  app.progressWriteMillis = 60 * 1000;
  OpenStatusOnly(app);
  app.BeginItem(kItemImages, true);
  ASSERT_EQ(app.ShowProgress("P", ConvApp::kWorkStart, 0, 0), rc::kOk);
  const std::string started = StatusOf(run);
  ASSERT_EQ(app.ShowProgress(nullptr, ConvApp::kWorkProgress, 10, 3), rc::kOk);
  // The second held progress replaces the first. Only "10件中4件" may turn up later; the count of 3
  // is never shown.
  ASSERT_EQ(app.ShowProgress(nullptr, ConvApp::kWorkProgress, 10, 4), rc::kOk);
  EXPECT_EQ(StatusOf(run), started);
  EXPECT_EQ(LastLine(app), "dispmsg=P 更新を開始します。");

  // A status change writes at once and takes the held progress along.
  app.SetTargetStatus("1", true, false);
  const std::string shown = StatusOf(run);
  EXPECT_NE(shown.find("status=1\n"), std::string::npos) << shown;
  // Cuts out the last line. Starting at size - 2 skips the final line feed, so rfind stops at the
  // one before the last line: in "a\nb\n" the search starts at 2, finds 1, and the rest is "b\n".
  EXPECT_EQ(shown.substr(shown.rfind('\n', shown.size() - 2) + 1), "dispmsg=P 10件中4件が更新済みです。\n");
}

// The clock of the progress lines in the test below.
LxProgressTicker::Clock::time_point gProgressNow;

// An entry that goes on for longer than the interval writes one main-log line each interval
// with what it has done of what it knows: its records and the files it copied; on a thread
// that holds its output a copy is only counted. Every other line is the same as in a short run.
TEST(ConvAppUpdTest, LongEntriesWriteOneProgressLineEachInterval) {
  using std::chrono::seconds;
  ContextRun run;
  ConvAppUpd app("restore", run.argc(), run.argv());
  // The clock is a global and would keep its value if the test ran again in the same process, so
  // it is set back first.
  gProgressNow = {};
  // The clock function captures nothing, which is why the time it returns lives outside the test.
  // Time moves only when the test sets it, so the ten-second limits are hit exactly.
  app.progressLines = LxProgressTicker(seconds(10), [] { return gProgressNow; });
  OpenStatusOnly(app);
  // Each step: seconds since the entry started, then records (a of them, b done; a < 0: none)
  // or, with files set, that many copies.
  struct Step {
    int at;
    int a, b;
    int files;
    bool held;  // the copies are made on a thread that holds its output
  };
  // For P the line at 10 is followed by one due at 20. The two copies at 20 are held, so the line
  // waits for the third copy at 21 and then shows 3 files with the 30 records last reported at 19.
  // The next one is due at 31, not 30. Q has no copies, so its lines come at 10 and 30 and show 20
  // and 40 records.
  const Step steps[] = {
      {9, 100, 10, 0, false},  // not yet due
      {10, 100, 20, 0, false}, // due: records
      {19, 100, 30, 0, false},
      {20, -1, 0, 2, true},    // due, but only counted where the output is held
      {21, -1, 0, 1, false},   // the line comes with the next copy on the logging thread
      {30, 100, 40, 0, false}, // not due: the last line was at 21
      {31, 100, 50, 0, false},
  };
  for (const char* entry : {"P", "Q"}) {
    ASSERT_EQ(app.ShowProgress(entry, ConvApp::kWorkStart, 0, 0), rc::kOk);
    // Step times count from the start of the entry, whatever the clock showed before.
    const LxProgressTicker::Clock::time_point start = gProgressNow;
    for (const Step& step : steps) {
      if (std::string(entry) == "Q" && step.files > 0) continue;  // an entry without copies
      gProgressNow = start + seconds(step.at);
      if (step.files == 0) {
        ASSERT_EQ(app.ShowProgress(nullptr, ConvApp::kWorkProgress, step.a, step.b), rc::kOk);
      }
      LxHeldOutput held;
      // From here until the call with null, output of this thread goes to held, as on a worker
      // thread.
      if (step.held) LxHoldOutputIn(&held);
      for (int i = 0; i < step.files; ++i) app.Copied();
      LxHoldOutputIn(nullptr);
      // Counting a copy must not leave a line in the held output either; otherwise the line would
      // come out later, out of step with the interval.
      EXPECT_TRUE(held.empty());
    }
    ASSERT_EQ(app.ShowProgress(nullptr, ConvApp::kWorkEnd, 0, 0), rc::kOk);
    // A long gap between entries. The interval starts afresh with each entry, so Q still writes
    // nothing at its second 9, although more than 100 seconds have passed since P's last line.
    gProgressNow += seconds(100);
  }
  // A copying entry without records.
  ASSERT_EQ(app.ShowProgress("R", ConvApp::kWorkStart, 0, 0), rc::kOk);
  // With no records known, the line names files only. It says 1 and not 4, because P's three
  // copies do not carry over into a new entry.
  gProgressNow += seconds(10);
  app.Copied();
  EXPECT_EQ(LogLines(run.ReadTool("conv/log/restore.log")),
            (std::vector<std::string>{
                "[INFO] P 更新を開始します。",
                "[INFO] P 100件中20件を処理しました。",
                "[INFO] P 100件中30件を処理しました。(3個のファイルをコピーしました)",
                "[INFO] P 100件中50件を処理しました。(3個のファイルをコピーしました)",
                "[INFO] P 更新が終了しました。",
                "[INFO] Q 更新を開始します。",
                "[INFO] Q 100件中20件を処理しました。",
                "[INFO] Q 100件中40件を処理しました。",
                "[INFO] Q 更新が終了しました。",
                "[INFO] R 更新を開始します。",
                "[INFO] R 1個のファイルをコピーしました。",
            }));
}

TEST(ConvAppUpdTest, ProgressTextsOfEverySet) {
  ContextRun run;
  ConvAppUpd app("restore", run.argc(), run.argv());
  OpenStatusOnly(app);
  // Sets the caption directly, without beginning an item. The texts of kinds 10 to 13 are built
  // from it, while the other kinds use the prefix.
  ASSERT_EQ(app.caption.Set(kTextItemImages), rc::kOk);
  // Every record progress is due at once, so that its text is made.
  app.progressWriteMillis = 0;

  struct Case {
    const ProgressTexts* set;
    // Null repeats the last prefix. An empty string shows none for this one call and leaves the
    // remembered one alone: after the "" of the third case, the next null shows "P" again.
    const char* prefix;
    int kind;
    // The total, and then a second count whose meaning depends on the kind: records done for kind
    // 4, failures for kind 6. So 10 and 3 with kind 6 read as 7 successes and 3 failures.
    int a, b;
    const char* dispmsg;
  };
  const ProgressTexts* def = &kProgressTextsDefault;
  const ProgressTexts* upd = &kProgressTextsUpdate;
  const ProgressTexts* res = &kProgressTextsRestore;
  const ProgressTexts* bak = &kProgressTextsBackup;
  // The order matters, since prefix and counts carry over from case to case. Kind 13 appears twice
  // for the default set: before any kind 6 it is the plain end text, and after one it also repeats
  // the counts with the prefix. An empty expected text means that the set has nothing to say for
  // that kind.
  const Case cases[] = {
      {def, "P", 1, 0, 0, "P 移行の前準備を開始します。"},
      {def, nullptr, 2, 0, 0, "P 移行の前準備が終了しました。"},
      {def, "", 3, 0, 0, "移行を開始します。"},
      {def, nullptr, 4, 10, 4, "P 10件中4件が移行済みです。"},
      {def, nullptr, 5, 0, 0, "P 移行が終了しました。"},
      {def, nullptr, 7, 0, 0, "P 準備に失敗しました。"},
      {def, nullptr, 8, 0, 0, "P 移行に失敗しました。"},
      {def, nullptr, 9, 0, 0, "P 移行を中断しました。"},
      {def, nullptr, 10, 0, 0, "画像機能の移行の前準備を開始します。"},
      {def, nullptr, 11, 0, 0, "画像機能の移行の前準備が終了しました。"},
      {def, nullptr, 12, 0, 0, "画像機能の移行を開始します。"},
      {def, nullptr, 13, 0, 0, "画像機能の移行を終了しました。"},
      {def, nullptr, 6, 10, 3, "P 10件移行が終了しました。(成功：7 失敗：3)"},
      {def, nullptr, 13, 0, 0, "画像機能の移行を終了しました。Pは10件移行しました。(成功：7 失敗：3)"},
      {upd, "Q", 3, 0, 0, "Q 更新を開始します。"},
      {upd, nullptr, 4, 10, 4, "Q 10件中4件が更新済みです。"},
      {upd, nullptr, 5, 0, 0, "Q 更新が終了しました。"},
      {upd, nullptr, 8, 0, 0, "Q 更新に失敗しました。"},
      {upd, nullptr, 9, 0, 0, "Q 更新を中断しました。"},
      {upd, nullptr, 12, 0, 0, "画像の更新を開始します。"},
      {upd, nullptr, 6, 10, 3, "Q 10件更新が終了しました。(成功：7 失敗：3)"},
      {upd, nullptr, 13, 0, 0, "画像の更新を終了しました。Qは10件更新しました。(成功：7 失敗：3)"},
      {upd, "", 1, 0, 0, ""},
      {res, "R", 3, 0, 0, "R 復元を開始します。"},
      {res, nullptr, 5, 0, 0, "R 復元が終了しました。"},
      {res, nullptr, 8, 0, 0, "R 復元に失敗しました。"},
      {res, nullptr, 9, 0, 0, "R 復元を中断しました。"},
      {res, nullptr, 12, 0, 0, "画像の復元を開始します。"},
      {res, nullptr, 6, 10, 3, "R "},  // no count text, and no summary: the end template follows
      {res, nullptr, 13, 0, 0, "画像の復元を終了しました。"},
      {bak, "B", 3, 0, 0, "B バックアップを開始します。"},
      {bak, nullptr, 5, 0, 0, "B バックアップが終了しました。"},
      {bak, nullptr, 8, 0, 0, "B バックアップに失敗しました。"},
      {bak, nullptr, 9, 0, 0, "B バックアップを中断しました。"},
      {bak, nullptr, 12, 0, 0, "画像のバックアップを開始します。"},
      {bak, nullptr, 13, 0, 0, "画像のバックアップを終了しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.dispmsg);
    app.SetTextSet(*c.set);
    // The log is read before and after the call, so the check covers just what this one case
    // added.
    const std::vector<std::string> before = LogLines(run.ReadTool("conv/log/restore.log"));
    ASSERT_EQ(app.ShowProgress(c.prefix, c.kind, c.a, c.b), rc::kOk);
    EXPECT_EQ(LastLine(app), std::string("dispmsg=") + c.dispmsg);
    std::vector<std::string> after = LogLines(run.ReadTool("conv/log/restore.log"));
    // Record progress and empty texts change only the status entry and leave the main log as it
    // was. Any other kind must add exactly one line, equal to the status text.
    if (c.kind == 4 || c.dispmsg[0] == '\0') {
      EXPECT_EQ(after, before);
    } else {
      ASSERT_EQ(after.size(), before.size() + 1);
      EXPECT_EQ(after.back(), std::string("[INFO] ") + c.dispmsg);
    }
  }
  app.Close();
}

TEST(ConvAppUpdTest, DisplayPrefixIsKeptTo255Bytes) {
  ContextRun run;
  ConvAppUpdBackup app("backup", run.argc(), run.argv());
  OpenStatusOnly(app);
  const std::string exact(255, 'p');
  ASSERT_EQ(app.ShowProgress(exact.c_str(), 3, 0, 0), rc::kOk);
  EXPECT_EQ(std::string(app.lastPrefix), exact);
  // 259 bytes, four over the limit; just the 255 letters q may remain.
  const std::string longer = std::string(255, 'q') + "rest";
  ASSERT_EQ(app.ShowProgress(longer.c_str(), 3, 0, 0), rc::kOk);
  EXPECT_EQ(std::string(app.lastPrefix), std::string(255, 'q'));
  // Beginning an item sets the prefix as well, under the same limit, but the caption itself keeps
  // all 259 bytes.
  app.BeginItem(longer.c_str(), false);
  EXPECT_EQ(std::string(app.lastPrefix), std::string(255, 'q'));
  EXPECT_EQ(std::string(app.caption.Text()), longer);
  app.Close();
}

TEST(ConvAppUpdTest, TargetPrefixesAndTheRunsOwnKeys) {
  const char* argv[] = {"arcsave"};
  // These two contexts are never opened. The table only asks which prefix an item leaves behind,
  // and that needs neither files nor further arguments.
  ConvAppUpdBackup backup("backup", 1, argv);
  ConvAppUpdRestore restore("restore", 1, argv);
  struct Case {
    const char* name;
    ConvItem item;
    const char* prefix;
  };
  // The keys come from the item, whatever its caption says.
  const ConvItem reworded = {"画像ファイル", "img_"};
  // The last two cases separate caption and prefix: a reworded caption with "img_" still gives
  // "img_", and the usual images caption with an empty prefix gives none.
  const Case cases[] = {
      {"images", kItemImages, "img_"},
      {"database", kItemDatabase, "db_"},
      {"added files", kItemAddedFiles, "clean_"},
      {"no target", kItemImagesAndDatabase, ""},
      {"reworded caption", reworded, "img_"},
      {"a caption of no item", {kTextItemImages, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A braced list needs one element type, so the restore context is cast to its base class. Both
    // contexts must give the same answers.
    for (ConvAppUpdBackup* app : {&backup, static_cast<ConvAppUpdBackup*>(&restore)}) {
      app->BeginItem(c.item, false);
      EXPECT_STREQ(app->GetTargetPrefix(), c.prefix);
      EXPECT_STREQ(app->caption.Text(), c.item.caption);
    }
  }

  // arcsave's added-files item has no prefix: its status goes to the run's own keys.
  ContextRun run("arcsave");
  ConvAppUpdBackup app("backup", run.argc(), run.argv());
  app.SetTextSet(kProgressTextsBackup);
  OpenStatusOnly(app);
  // A null caption begins no visible item: no message is added and the file keeps the run's three
  // keys.
  app.BeginItem(nullptr, true);
  EXPECT_EQ(StatusOf(run, "backup"), "status=1\nsdate=<T>\nedate=\n");
  // This overload takes a caption alone, so the item has no prefix and its start text appears only
  // as the plain dispmsg.
  app.BeginItem(kTextItemAddedFiles, true);
  app.SetTargetStatus("1", true, false);
  // Without a prefix the item's status replaces the run's own: status is 0 and the end date is
  // filled in before Close is called.
  app.SetTargetStatus("0", false, true);
  EXPECT_EQ(StatusOf(run, "backup"),
            "status=0\nsdate=<T>\nedate=<T>\ndispmsg=追加ファイルのバックアップを開始します。\n");
  app.Close();
}

// The context with its passwords in view.
class PasswordsShown : public ConvAppUpdRestore {
 public:
  using ConvAppUpdRestore::ConvAppUpdRestore;
  using ConvAppUpdRestore::dbPassword;
  using ConvAppUpdRestore::entPassword;
};

// Positions in the argument list: 1 base directory, 2 product and settings directory, 3 to 7 host,
// port, user, password and name of the database, 8 SQL trace directory, 9 result file.
TEST(ConvAppUpdTest, UpdateArgumentLayout) {
  ContextRun run;
  run.SetArg(1, "c:\\tool\\");
  // Given without a final slash on purpose: the settings and product directories get one added,
  // whereas the base directory is taken over as it stands.
  run.SetArg(2, "/prod");
  run.SetArg(8, "/trace");
  PasswordsShown app("restore", run.argc(), run.argv());
  // A leftover code from before; SetupArgs has to reset it to 0.
  app.resultCode = -5;
  app.SetupArgs();
  EXPECT_EQ(app.resultCode, 0);
  EXPECT_EQ(app.commitInterval, 1);
  EXPECT_STREQ(app.baseDir.Text(), "c:\\tool\\");
  EXPECT_STREQ(app.settingsDir.Text(), "/prod/");
  EXPECT_STREQ(app.productDir.Text(), "/prod/");
  // Both connections are filled from the same five arguments, so each pair must match one
  // argument: pair 0 is argument 3, pair 4 is argument 7.
  const LxString* pairs[][2] = {{&app.dbHost, &app.entHost},
                                {&app.dbPort, &app.entPort},
                                {&app.dbUser, &app.entUser},
                                {&app.dbPassword, &app.entPassword},
                                {&app.dbName, &app.entName}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 3);
    EXPECT_STREQ(pairs[i][0]->Text(), run.argv()[i + 3]);
    EXPECT_STREQ(pairs[i][1]->Text(), run.argv()[i + 3]);
  }
  EXPECT_STREQ(app.sqlTraceDir.Text(), "/trace");
  EXPECT_STREQ(app.resultPath.Text(), run.argv()[9]);

  // Only three arguments, so nothing beyond index 2 may be read. The fields of the absent ones
  // stay empty strings, and "/p/" does not get a second slash.
  const char* shortArgs[] = {"arcload", "", "/p/"};
  ConvAppUpdRestore few("restore", 3, shortArgs);
  few.SetupArgs();
  EXPECT_STREQ(few.baseDir.Text(), "");
  EXPECT_STREQ(few.settingsDir.Text(), "/p/");
  EXPECT_STREQ(few.dbHost.Text(), "");
  EXPECT_STREQ(few.resultPath.Text(), "");
  EXPECT_TRUE(few.IsCreateMode());
}

TEST(ConvAppUpdTest, FindResultGivesSuccessiveEntriesOfOneName) {
  ContextRun run;
  ConvAppUpdRestore app("restore", run.argc(), run.argv());
  OpenStatusOnly(app);
  // The search needs a lock file beside the list, hence the empty .lk files. "nolock" goes without
  // one, and "dir" is a directory that has one.
  run.dir.Write("list", "a=1\r\nb=2\r\na=3\r\n");
  run.dir.Write("list.lk", "");
  run.dir.Write("other", "a=x\r\n");
  run.dir.Write("other.lk", "");
  run.dir.Write("nolock", "a=1\r\n");
  std::filesystem::create_directories(run.dir.Path("dir"));
  run.dir.Write("dir.lk", "");
  const std::string list = run.dir.Path("list");
  const char* value = nullptr;

  // 0 means that an entry was found and 1 that there is none. Each call goes on behind the entry
  // found last, so the second call skips b=2 and finds a=3.
  EXPECT_EQ(app.FindResult(list.c_str(), &value, "a"), 0);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(app.FindResult(list.c_str(), &value, "a"), 0);
  EXPECT_STREQ(value, "3");
  EXPECT_EQ(app.FindResult(list.c_str(), &value, "a"), 1);
  // The position belongs to the file and not to the name. The calls before have reached the end,
  // so b is not found even though the file contains it.
  EXPECT_EQ(app.FindResult(list.c_str(), &value, "b"), 1);
  EXPECT_EQ(app.FindResult(run.dir.Path("other").c_str(), &value, "a"), 0);
  EXPECT_STREQ(value, "x");
  // Searching another file in between makes the search of this one start again from the top, and
  // now b is found.
  EXPECT_EQ(app.FindResult(list.c_str(), &value, "b"), 0);
  EXPECT_STREQ(value, "2");

  EXPECT_EQ(app.FindResult(run.dir.Path("missing").c_str(), &value, "a"), 1);
  // Without its lock file a list counts as having no entries, the same answer as for a missing
  // file and not an error.
  EXPECT_EQ(app.FindResult(run.dir.Path("nolock").c_str(), &value, "a"), 1);
  EXPECT_EQ(app.FindResult("", &value, "a"), rc::kMissingArgument);
  EXPECT_EQ(app.FindResult(list.c_str(), nullptr, "a"), rc::kMissingArgument);
  // The directory has a lock file, so the search gets as far as opening it, and only then fails.
  // Unlike the misses above, this is a real error and is logged with path and errno.
  EXPECT_EQ(app.FindResult(run.dir.Path("dir").c_str(), &value, "a"), rc::kFileIoOpenFailed);
  EXPECT_EQ(LogLines(run.ReadTool("conv/log/restore.log")).back(),
            "[ERR] ファイルの読み込みに失敗しました。[path=" + platform::ShownPath(run.dir.Path("dir")) + "] errno[" + std::to_string(EISDIR) + "]");
  app.Close();
}

TEST(ConvAppUpdTest, ResultFileWrittenOnlyByTheUpdateLayer) {
  ContextRun run;
  const std::string results = run.dir.Path("results");
  // Each block below takes its result path from this argument and destroys its context before the
  // next block starts on the same run.
  run.SetArg(9, results);
  {
    ConvAppUpd app("restore", run.argc(), run.argv());
    OpenStatusOnly(app);
    EXPECT_EQ(app.RecordResult("v", "n"), rc::kOk);
    // An empty value is accepted with kOk but leaves no line, so the file holds n=v alone.
    EXPECT_EQ(app.RecordResult("", "skipped"), rc::kOk);
    app.Close();
    EXPECT_EQ(run.dir.Read("results"), "n=v\r\n");
  }
  // Takes away the first block's file, so that its absence after the next block means something.
  std::filesystem::remove(results);
  {
    ConvAppUpdBackup app("backup", run.argc(), run.argv());
    OpenStatusOnly(app);
    // The backup context reports success too, yet no file appears.
    EXPECT_EQ(app.RecordResult("v", "n"), rc::kOk);
    app.Close();
    EXPECT_FALSE(run.dir.Exists("results"));
  }
  // A directory at the result path makes the write fail for any user, root included.
  std::filesystem::create_directories(results);
  {
    ConvAppUpd app("restore", run.argc(), run.argv());
    OpenStatusOnly(app);
    // Recording still succeeds, because the path is not touched until the results are written; the
    // failure shows up in WriteResults.
    EXPECT_EQ(app.RecordResult("v", "n"), rc::kOk);
    EXPECT_EQ(app.WriteResults(), rc::kFileIoIsDirectory);
    app.Close();
    // rfind with position 0 and result 0 tests how the line begins, so the errno value after the
    // bracket is left open.
    EXPECT_EQ(LogLines(run.ReadTool("conv/log/restore.log"))[0].rfind(
                  "[ERR] ファイルの書き込みに失敗しました。[path=" + platform::ShownPath(results) + "] errno[", 0),
              0u);
  }
}

// Each status write whose result the run ignores fails once (the conv folder immutable around
// that one step): the failure is in the trace log, and the run's result code, its warning and
// its final status file are those of the same run without the failure, because every later
// write carries the whole list. One run ends with a warning, the other with a failed entry.
TEST(ConvAppUpdStatusTest, IgnoredStatusWriteFailuresNeverDecideTheResult) {
  {
    ContextRun probe;
    // Tries out whether the flag can be set at all. The block ends before the real runs, and
    // frozen is destroyed before probe, so the flag is gone when the run's folder goes.
    Immutable frozen(probe.Tool("conv"));
    if (!frozen.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has it";
  }
  struct Step {
    const char* name;
    bool writes;  // the step writes the status file
    std::function<void(ConvAppUpdRestore&)> action;
  };
  using Steps = std::vector<Step>;
  // The warning in the middle sets the result code to 1, and a later step picks the item status
  // from that code. A write failure that leaked into the code would therefore also change the
  // status that is written.
  const Steps warned = {
      {"item start", true, [](ConvAppUpdRestore& app) { app.BeginItem(kItemImages, true); }},
      {"item status going", true, [](ConvAppUpdRestore& app) { app.SetTargetStatus("1", true, false); }},
      {"record progress", true,
       [](ConvAppUpdRestore& app) { (void)app.ShowProgress(kTextCaptionThumbCabinet, 4, 10, 4); }},
      {"warning", false, [](ConvAppUpdRestore& app) { ARC_REPORT(&app, rc::kWarning, nullptr, true, "%s", "w"); }},
      {"record count at the end", true,
       [](ConvAppUpdRestore& app) { (void)app.ShowProgress(nullptr, 6, 10, 1); }},
      {"item status ended", true,
       [](ConvAppUpdRestore& app) { app.SetTargetStatus(app.resultCode == 1 ? "2" : "0", false, true); }},
      {"next item (end text of the warned item)", true,
       [](ConvAppUpdRestore& app) { app.BeginItem(kItemAddedFiles, true); }},
      {"next item ended", true, [](ConvAppUpdRestore& app) { app.SetTargetStatus("0", false, true); }},
  };
  // A negative code makes this run a failed one, ending with status 3 instead of 2.
  const Steps failed = {
      {"item start", false, [](ConvAppUpdRestore& app) { app.BeginItem(kItemAddedFiles, true); }},
      {"entry failure", false, [](ConvAppUpdRestore& app) { ARC_REPORT(&app, -5, nullptr, true, "%s", "e"); }},
      {"entry failed text", true,
       [](ConvAppUpdRestore& app) { (void)app.ShowProgress(kTextCaptionThumbProfile, 8, 0, 0); }},
      {"item status failed", true, [](ConvAppUpdRestore& app) { app.SetTargetStatus("3", false, true); }},
  };
  struct Outcome {
    std::string status;
    int32_t resultCode = 0;
    int32_t firstWarning = 0;
    bool failureTraced = false;
  };
  // The run of steps with steps[failing] failing (none for -1), and its closing write too when
  // failClose is set.
  auto runWith = [](const Steps& steps, int failing, bool failClose) {
    // Each call starts with a new run and a new context, so nothing from an earlier failure can
    // reach the next outcome.
    ContextRun run;
    ConvAppUpdRestore app("restore", run.argc(), run.argv());
    app.SetTextSet(kProgressTextsRestore);
    // With no waiting time the record progress is written within its own step. Otherwise the write
    // would slip to a later step and miss the frozen folder.
    app.progressWriteMillis = 0;
    OpenStatusOnly(app);
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
      // A path that does not exist leaves the object without effect, which lets every turn have
      // one. The flag lasts for this turn only, so the next step can write again. It does not
      // extend to the folders below conv, so the trace log in conv/log can still record the
      // failure.
      Immutable frozen(i == failing ? run.Tool("conv") : run.Tool("missing"));
      EXPECT_EQ(frozen.set(), i == failing);
      steps[i].action(app);
    }
    {
      Immutable frozen(failClose ? run.Tool("conv") : run.Tool("missing"));
      app.Close();
    }
    // Read after the flag is gone. If Close was the failing write, the file still shows the state
    // of the last step before it.
    Outcome outcome{StatusOf(run), app.resultCode, app.firstWarning, false};
    // The status file's full path as the trace shows it, so failures about other files are not
    // counted.
    const std::string detail = "[detail=" + run.Tool("conv/restore.sts") + "]";
    for (const std::string& line : TraceLines(run.ReadTool("conv/log/restore_trace.log")))
      if (line.find(detail) != std::string::npos) outcome.failureTraced = true;
    return outcome;
  };

  for (const Steps* steps : {&warned, &failed}) {
    // The same steps without a failure give the outcome that the others are measured against.
    const Outcome expected = runWith(*steps, -1, false);
    ASSERT_EQ(expected.status.substr(0, 9), steps == &warned ? "status=2\n" : "status=3\n");
    // If the undisturbed run already traced a status failure, finding one in the runs below would
    // prove nothing.
    ASSERT_FALSE(expected.failureTraced);
    for (int i = 0; i < static_cast<int>(steps->size()); ++i) {
      // Steps marked as not writing still run every time, but there is no point in freezing the
      // folder around them.
      if (!(*steps)[i].writes) continue;
      SCOPED_TRACE((*steps)[i].name);
      const Outcome got = runWith(*steps, i, false);
      EXPECT_TRUE(got.failureTraced);
      EXPECT_EQ(got.resultCode, expected.resultCode);
      EXPECT_EQ(got.firstWarning, expected.firstWarning);
      EXPECT_EQ(got.status, expected.status);
    }
    SCOPED_TRACE("closing");
    // After the closing write there is no later one to make up for it, so the status file is not
    // compared here, only the trace and the result code.
    const Outcome closed = runWith(*steps, -1, true);
    EXPECT_TRUE(closed.failureTraced);
    EXPECT_EQ(closed.resultCode, expected.resultCode);
  }
}
