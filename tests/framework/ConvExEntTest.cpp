// Tests of the record-driven entry against the real PostgreSQL server: the SQL and count
// files, the record loop with its checkpoints and progress texts, failed records, fetch
// errors, and the default writer with commits and rollback.
#include "framework/ConvExEnt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/ConvDBRead.h"
#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"
#include "platform/FileSystem.h"
#include "support/ContextRun.h"
#include "support/TestBatch.h"
#include "support/TestDatabase.h"

namespace {

// An entry whose record handler a test supplies (by default the writer's WriteRecord).
class RecordEntry : public ConvExEnt {
 public:
  using Handler = std::function<Result(const ConvDBRecord&)>;
  RecordEntry(ConvApp* app, const char* name, Handler handler = nullptr)
      : ConvExEnt(app, name), handler_(std::move(handler)) {}

  Result ProcessRecord(ConvDBEntry* writer, const ConvDBRecord& record) override {
    ++handled;
    return handler_ ? handler_(record) : ConvExEnt::ProcessRecord(writer, record);
  }
  Result AfterRecords(ConvDBEntry* writer) override {
    ++afterCalls;
    return ConvExEnt::AfterRecords(writer);
  }

  int handled = 0;
  int afterCalls = 0;

 private:
  Handler handler_;
};

// An entry whose records run as tasks on helper threads: the task of the record with id k
// sleeps the longer the smaller k, so that later records end first; it warns for odd ids
// (on the main log, naming the id) and fails with kBackupCopyFailed for the id failAt.
class TaskEntry : public ConvExEnt {
 public:
  TaskEntry(ConvApp* app, const char* name, int failAt) : ConvExEnt(app, name), failAt_(failAt) {
    recordHelpers = 4;
  }

  LxOrderedTasks::Task RecordTask(const ConvDBRecord& record) override {
    const int id = std::atoi(FindColumn(record, "id")->value.get());
    return [this, id] {
      const int now = ++running_;
      int seen = mostRunning.load();
      while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, 40 - 2 * id)));
      --running_;
      if (id == failAt_) {
        ARC_REPORT(app, rc::kBackupCopyFailed, nullptr, true, "record %d failed", id);
        return rc::kBackupCopyFailed;
      }
      if (id % 2 == 0) return rc::kOk;
      ARC_REPORT(app, rc::kWarning, nullptr, true, "record %d warned", id);
      return rc::kWarning;
    };
  }

  std::atomic<int> mostRunning{0};

 private:
  const int failAt_;
  std::atomic<int> running_{0};
};

// The caption under which the entries run.
const char kCaption[] = "E";

class ConvExEntTest : public TestDatabase {
 protected:
  void SetUp() override {
    TestDatabase::SetUp();
    app_ = std::make_unique<ConvAppUpdRestore>("restore", run_.argc(), run_.argv());
    // The update tools' texts: they hold the counted progress texts of kinds 4 and 6.
    ASSERT_EQ(app_->Open(nullptr), rc::kOk);
    app_->mainRunStarted = true;
    // Every progress text on disk at once, so that the tests see each record's.
    app_->progressWriteMillis = 0;
    batch_ = std::make_unique<TestBatch>(app_.get(), nullptr);
  }
  void TearDown() override {
    batch_.reset();
    if (app_ != nullptr) app_->Close();
    app_.reset();
    TestDatabase::TearDown();
  }

  // Writes the entry's SQL file sql/restore/<name>.sql; null text removes nothing.
  void WriteSql(const std::string& name, const std::string& text) {
    run_.dir.Write("tool/sql/restore/" + name + ".sql", text);
  }
  // The schema-qualified table name.
  std::string Table(const std::string& table) { return Schema() + "." + table; }
  // Runs entry through the batch as a sequence runs it.
  Result RunEntry(ConvExEnt& entry) { return batch_->RunEntry(entry, kCaption); }
  // The lines of the main log.
  std::vector<std::string> MainLines() { return LogLines(run_.ReadTool("conv/log/restore.log")); }
  // The value of the status file's last dispmsg line.
  std::string LastDispmsg() {
    const std::string text = run_.ReadTool("conv/restore.sts");
    size_t at = text.rfind("\r\ndispmsg=");
    if (at == std::string::npos) return "";
    at += 10;
    return text.substr(at, text.find("\r\n", at) - at);
  }

  ContextRun run_;
  std::unique_ptr<ConvAppUpdRestore> app_;
  std::unique_ptr<TestBatch> batch_;
};

std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST_F(ConvExEntTest, CountFileDecidesTheProgressTexts) {
  struct Case {
    const char* name;
    int rows;                             // rows of the table
    const char* countSql;                 // null = no count file
    int32_t total;                        // afterwards
    std::vector<std::string> whileRunning;  // the last dispmsg when each record is handled
    std::vector<std::string> counted;     // main-log lines of kind 6
  };
  const std::string done3 = "[INFO] E 3件更新が終了しました。(成功：3 失敗：0)";
  const Case cases[] = {
      {"no count file", 3, nullptr, -1,
       {"E 更新を開始します。", "E 更新を開始します。", "E 更新を開始します。"}, {}},
      {"count query without rows", 3, "select 1 where false", -1,
       {"E 更新を開始します。", "E 更新を開始します。", "E 更新を開始します。"}, {}},
      {"count matches", 3, "select count(*) from @", 3,
       {"E 更新を開始します。", "E 3件中1件が更新済みです。", "E 3件中2件が更新済みです。"},
       {done3, done3}},
      {"count differs", 3, "select 5", 5,
       {"E 更新を開始します。", "E 5件中1件が更新済みです。", "E 5件中2件が更新済みです。"},
       {}},
      {"no rows", 0, "select count(*) from @", 0, {},
       {"[INFO] E 0件更新が終了しました。(成功：0 失敗：0)"}},
  };
  int tableNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "t" + std::to_string(++tableNumber);
    const std::string table = Table(name);
    Exec("CREATE TABLE " + name + " (id int)");
    if (c.rows > 0) Exec("INSERT INTO " + name + " SELECT generate_series(1, " + std::to_string(c.rows) + ")");
    WriteSql(table, "select id from " + table + " order by id");
    if (c.countSql != nullptr) {
      std::string countSql = c.countSql;
      size_t at = countSql.find('@');
      if (at != std::string::npos) countSql.replace(at, 1, table);
      WriteSql(table + "_count", countSql);
    }
    const size_t linesBefore = MainLines().size();
    std::vector<std::string> seen;
    RecordEntry entry(app_.get(), table.c_str(), [&](const ConvDBRecord&) {
      seen.push_back(LastDispmsg());
      return rc::kOk;
    });
    EXPECT_EQ(RunEntry(entry), rc::kOk);
    EXPECT_EQ(entry.total, c.total);
    EXPECT_EQ(entry.failed, 0);
    EXPECT_EQ(entry.handled, c.rows);
    EXPECT_EQ(entry.afterCalls, 1);
    EXPECT_EQ(seen, c.whileRunning);
    const std::vector<std::string> lines = MainLines();
    EXPECT_EQ(With({lines.begin() + linesBefore, lines.end()}, "件更新が終了"), c.counted);
    EXPECT_EQ(LastDispmsg(), "E 更新が終了しました。");
    EXPECT_EQ(app_->resultCode, rc::kOk);
  }
}

TEST_F(ConvExEntTest, FailedRecordsAreCountedAndEndTheBlockWithAWarning) {
  Exec("CREATE TABLE t (id int); INSERT INTO t VALUES (1), (2), (3), (4)");
  const std::string table = Table("t");
  WriteSql(table, "select id from " + table);
  WriteSql(table + "_count", "select count(*) from " + table);
  batch_->BeginBlock(kItemAddedFiles, true);
  RecordEntry entry(app_.get(), table.c_str(), [](const ConvDBRecord&) { return rc::kWarning; });
  EXPECT_EQ(batch_->RunStep(entry, kCaption), rc::kOk);
  batch_->EndBlock();
  EXPECT_EQ(entry.failed, 4);
  EXPECT_EQ(entry.handled, 4);
  EXPECT_EQ(app_->resultCode, rc::kWarning);
  EXPECT_NE(run_.ReadTool("conv/restore.sts").find("\r\nclean_status=2\r\n"), std::string::npos);
  EXPECT_EQ(With(MainLines(), "件更新が終了"),
            std::vector<std::string>(2, "[INFO] E 4件更新が終了しました。(成功：0 失敗：4)"));
}

TEST_F(ConvExEntTest, FailuresBeforeTheRecordsStopTheEntry) {
  Exec("CREATE TABLE t (id int)");
  const std::string table = Table("t");
  struct Case {
    const char* name;
    const char* sql;       // null = no SQL file
    const char* countSql;  // null = no count file
    std::string error;     // the main log's ERR line
  };
  const Case cases[] = {
      {"SQL file missing", nullptr, nullptr, "[ERR] SQLファイルの読み込みに失敗しました。[path=#](errno=2)"},
      {"count query fails", "select id from @", "select nothing from @",
       "[ERR] データ件数の取得に失敗しました。"},
      {"query fails", "selec id from @", nullptr, "[ERR] データの読み込みに失敗しました。"},
  };
  int entryNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case its own file names, so that no file of an earlier case is found.
    const std::string name = table + std::to_string(++entryNumber);
    auto fill = [&](std::string text) {
      size_t at = text.find('@');
      if (at != std::string::npos) text.replace(at, 1, table);
      return text;
    };
    if (c.sql != nullptr) WriteSql(name, fill(c.sql));
    if (c.countSql != nullptr) WriteSql(name + "_count", fill(c.countSql));
    const size_t linesBefore = MainLines().size();
    RecordEntry entry(app_.get(), name.c_str());
    EXPECT_EQ(RunEntry(entry), rc::kStepFailed);
    EXPECT_EQ(entry.handled, 0);
    const std::vector<std::string> lines = MainLines();
    const std::vector<std::string> errors = With({lines.begin() + linesBefore, lines.end()}, "[ERR] ");
    // The reader's own line about the failed statement comes first; # stands for the SQL file.
    std::string error = c.error;
    if (error.find('#') != std::string::npos) error.replace(error.find('#'), 1, platform::ShownPath(app_->GetSqlPath(name.c_str())));
    EXPECT_EQ(errors.empty() ? "" : errors.back(), error);
    EXPECT_EQ(LastDispmsg(), "E 更新に失敗しました。");
  }
}

TEST_F(ConvExEntTest, FetchErrorEndsTheLoop) {
  const std::string name = Table("broken");
  // The third row fails on the server after two rows have been sent.
  WriteSql(name, "select 1 / (3 - g) as v from generate_series(1, 5) g");
  RecordEntry entry(app_.get(), name.c_str(), [](const ConvDBRecord&) { return rc::kOk; });
  const Result r = RunEntry(entry);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, rc::kStepFailed);
  EXPECT_EQ(entry.handled, 2);
  EXPECT_EQ(entry.afterCalls, 0);
  EXPECT_EQ(LastDispmsg(), "E 更新に失敗しました。");
}

TEST_F(ConvExEntTest, RecordTasksRunSideBySideAndReportInRecordOrder) {
  struct Case {
    const char* name;
    std::string sql;
    int failAt;  // the id whose task fails, 0 for none
    Result result;
    int failed;
    std::vector<std::string> mainLines;  // the "record" and "[ERR]" lines
  };
  const std::string rowError = "[ERR] データの読み込みに失敗しました。";
  const Case cases[] = {
      {"all records", "select g as id from generate_series(1, 12) g", 0, rc::kOk, 6,
       {"[WARN] record 1 warned", "[WARN] record 3 warned", "[WARN] record 5 warned", "[WARN] record 7 warned",
        "[WARN] record 9 warned", "[WARN] record 11 warned"}},
      // The tasks of records 6 to 12 may have run, but nothing of theirs counts.
      {"a failing record ends the loop", "select g as id from generate_series(1, 12) g", 5, rc::kBackupCopyFailed, 2,
       {"[WARN] record 1 warned", "[WARN] record 3 warned", "[ERR] record 5 failed"}},
      // The server fails the row after the eighth: its report follows those of the eight.
      {"a fetch error after running tasks", "select g / (9 - g) * 0 + g as id from generate_series(1, 12) g", 0,
       rc::kDbFieldFailed, 4,
       {"[WARN] record 1 warned", "[WARN] record 3 warned", "[WARN] record 5 warned", "[WARN] record 7 warned",
        rowError}},
  };
  int entryNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Table("tasks") + std::to_string(++entryNumber);
    WriteSql(name, c.sql);
    const size_t linesBefore = MainLines().size();
    TaskEntry entry(app_.get(), name.c_str(), c.failAt);
    const Result r = RunEntry(entry);
    if (c.result == rc::kDbFieldFailed) {
      EXPECT_LT(r, 0);
    } else {
      EXPECT_EQ(r, c.result);
    }
    EXPECT_EQ(entry.failed, c.failed);
    EXPECT_GT(entry.mostRunning.load(), 1);
    const std::vector<std::string> lines = MainLines();
    std::vector<std::string> reports;
    for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(linesBefore); line != lines.end(); ++line) {
      // The reader's line goes on with the server's error.
      if (line->rfind(rowError, 0) == 0) {
        reports.push_back(rowError);
      } else if (line->find("record ") != std::string::npos) {
        reports.push_back(*line);
      }
    }
    EXPECT_EQ(reports, c.mainLines);
  }
}

TEST_F(ConvExEntTest, WriterCopiesRecordsCommitsAndRollsBack) {
  Exec("CREATE TABLE src (id int, name varchar(20));"
       "INSERT INTO src VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four');"
       "CREATE TABLE dst (id int PRIMARY KEY, name varchar(20));"
       "INSERT INTO dst VALUES (3, 'old')");
  const std::string dst = Table("dst");
  WriteSql(dst, "select id, name from " + Table("src") + " order by id");
  struct Case {
    const char* name;
    int32_t interval;   // the context's commit interval
    bool writerStop;
    Result result;
    int32_t failed;
    const char* rows;   // of dst afterwards
  };
  const Case cases[] = {
      // The duplicate is a warning: the other rows are written.
      {"duplicate continued", 1, false, rc::kOk, 1, "1:one,2:two,3:old,4:four"},
      // The duplicate stops the loop: the rows since the last commit are rolled back.
      {"duplicate stops, two records committed", 2, true, rc::kDbDuplicateKey, 0, "1:one,2:two,3:old"},
      {"duplicate stops, nothing committed", 0, true, rc::kDbDuplicateKey, 0, "3:old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM dst WHERE id <> 3");
    app_->commitInterval = c.interval;
    RecordEntry entry(app_.get(), dst.c_str());
    entry.useTransaction = true;
    entry.writerStop = c.writerStop;
    EXPECT_EQ(RunEntry(entry), c.result);
    EXPECT_EQ(entry.failed, c.failed);
    EXPECT_FALSE(app_->productDb->inTransaction);
    EXPECT_EQ(Query("SELECT string_agg(id || ':' || name, ',' ORDER BY id) FROM dst"), c.rows);
  }
}

}  // namespace
