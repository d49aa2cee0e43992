// Tests of ConvDB against the real PostgreSQL server: statements, the continue-or-stop
// decision, the error classes in the logs and the keyed messages.
#include "db/ConvDB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LxTexts.h"
#include "support/ConvDBFixture.h"
#include "support/TraceText.h"

namespace {

// The tests make their ConvDB objects on the fixture's app and conn. NewMainLines and
// NewTraceLines give the lines written since their last call, which is why the checks can count
// exactly.
class ConvDBTest : public ConvDBFixture {};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST_F(ConvDBTest, MissingConnectionOrStatementIsReported) {
  ConvDB noConnection(&app, nullptr);
  EXPECT_EQ(noConnection.Execute("select 1", nullptr, 0), rc::kMissingArgument);
  ConvDB db(&app, &conn);
  EXPECT_EQ(db.Execute(nullptr, nullptr, 0), rc::kMissingArgument);
  const std::vector<std::string> trace = NewTraceLines();
  ASSERT_EQ(trace.size(), 2u);
  for (const std::string& line : trace)
    EXPECT_TRUE(MatchesWithNumbers(line, "[ConvDB:#] [ret=-1099] ")) << line;
  // A missing argument is told to the trace alone and leaves the main log empty.
  EXPECT_TRUE(NewMainLines().empty());
}

// Each failing statement gives its result, the trace report of the server's error with the
// statement as detail, and one main-log line with the class and the decision.
TEST_F(ConvDBTest, FailedStatementsAreClassedAndContinuedOrStopped) {
  // Each rule of the table serves one case below: the primary key a duplicate, NOT NULL a missing
  // value, CHECK an integrity error, varchar(3) a text too long and numeric(3,0) the four digits
  // of 1234. 'bad' fits the width, so only the CHECK stops it.
  Exec("CREATE TABLE T (ID int PRIMARY KEY, NAME varchar(3) NOT NULL CHECK (NAME <> 'bad'),"
       " N numeric(3,0))");
  Exec("INSERT INTO T VALUES (5, 'a', 1)");
  struct Case {
    const char* sql;
    // -1 sets no limit. The sleep of three seconds gets 1, so it is broken off as busy.
    int commandTimeout;
    Result result;
    std::string mainLine;  // after "T [ID=5] "
  };
  // The two endings state the decision: goOn says that an error occurred but the work went on,
  // stop that the work was broken off.
  const std::string goOn = "が発生しましたが処理を続行しました。";
  const std::string stop = "が発生したため処理を中断しました。";
  const Case cases[] = {
      {"INSERT INTO T VALUES (5, 'b', 1)", -1, 1, "[WARN] T [ID=5] 重複エラー" + goOn},
      {"INSERT INTO T VALUES (6, NULL, 1)", -1, 1, "[WARN] T [ID=5] 必須エラー" + goOn},
      {"INSERT INTO T VALUES (6, 'bad', 1)", -1, 1, "[WARN] T [ID=5] 整合性制約エラー" + goOn},
      {"INSERT INTO T VALUES (6, 'long', 1)", -1, 1,
       "[WARN] T [ID=5] バッファサイズオーバーエラー" + goOn},
      {"INSERT INTO T VALUES (6, 'a', 1234)", -1, 1, "[WARN] T [ID=5] 桁数オーバーエラー" + goOn},
      {"UPDATE T SET NAME = 'c' WHERE ID = 99", -1, 1,
       "[WARN] T [ID=5] 該当レコードなしエラー" + goOn},
      {"INSERT INTO T VALUES ('x', 'a', 1)", -1, 1,
       "[WARN] T [ID=5] データベースエラー" + goOn + "(err[-1006] status[8114] msg[[22P02] #"},
      {"INSERT INTO T VALUES (6 'a')", -1, rc::kDbSyntax,
       "[ERR] T [ID=5] データベースエラー" + stop + "(err[-1016] status[170] msg[[42601] #"},
      {"select pg_sleep(3)", 1, rc::kDbBusy, "[ERR] T [ID=5] ビジーエラー" + stop},
  };
  ConvDB db(&app, &conn);
  db.prefix = "T";
  // The key in the log comes from keyMap and not from the failing statement, so it reads ID=5 even
  // where a row with ID 6 is refused.
  db.keyMap["ID"] = "5";
  // Drops the lines written so far, so that each case counts only its own.
  NewMainLines();
  NewTraceLines();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    conn.SetCommandTimeout(c.commandTimeout);
    // Cleared so that a stop in one case cannot pass for the result of the next.
    app.resultCode = 0;
    EXPECT_EQ(db.Execute(c.sql, nullptr, 0), c.result);
    // app.resultCode holds only the decision: a syntax error returns kDbSyntax yet leaves kDbStop
    // here.
    EXPECT_EQ(app.resultCode, c.result == 1 ? 1 : rc::kDbStop);
    const std::vector<std::string> main = NewMainLines();
    ASSERT_EQ(main.size(), 1u);
    // A '#' marks where the server's own text begins; the line is compared only up to it.
    const size_t open = c.mainLine.find('#');
    if (open == std::string::npos)
      EXPECT_EQ(main[0], c.mainLine);
    else
      EXPECT_EQ(main[0].substr(0, open), c.mainLine.substr(0, open));
    const std::vector<std::string> trace = NewTraceLines();
    ASSERT_EQ(trace.size(), 2u) << Joined(trace);
    EXPECT_TRUE(MatchesWithNumbers(trace[0].substr(0, trace[0].find("[msg=")),
                                   "[ConvDB:#] [ret=-1000006]  "))
        << trace[0];
    EXPECT_NE(trace[0].find(" [detail=" + std::string(c.sql) + "]"), std::string::npos)
        << trace[0];
    // Skips the level tag up to the first space, for instance "[WARN] ", and looks for the rest in
    // the second trace line.
    EXPECT_NE(trace[1].find(main[0].substr(main[0].find(' ') + 1)), std::string::npos);
  }
  conn.SetCommandTimeout(-1);
  EXPECT_EQ(Query("SELECT count(*) FROM T"), "1");
}

TEST_F(ConvDBTest, StopOnErrorMakesNoFailureContinuable) {
  Exec("CREATE TABLE T (ID int PRIMARY KEY)");
  Exec("INSERT INTO T VALUES (5)");
  ConvDB db(&app, &conn);
  db.stopOnError = true;
  // Both kinds of failure are continued with result 1 in the test above; here each returns its own
  // code.
  EXPECT_EQ(db.Execute("INSERT INTO T VALUES (5)", nullptr, 0), rc::kDbDuplicateKey);
  EXPECT_EQ(db.Execute("UPDATE T SET ID = 1 WHERE ID = 2", nullptr, 0), rc::kDbNoRow);
  const std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 2u);
  // With neither prefix nor keys set, two spaces follow the level.
  EXPECT_EQ(main[0], "[ERR]  重複エラーが発生したため処理を中断しました。");
  EXPECT_EQ(main[1], "[ERR]  該当レコードなしエラーが発生したため処理を中断しました。");
  EXPECT_EQ(app.resultCode, rc::kDbStop);
}

TEST_F(ConvDBTest, UnknownColumnIsContinuableOnlyBeforeTheMainRun) {
  Exec("CREATE TABLE T (ID int)");
  ConvDB db(&app, &conn);
  EXPECT_EQ(db.Execute("select NOCOLUMN from T", nullptr, 0), rc::kWarning);
  EXPECT_EQ(conn.GetLastErrorCode(), CqDBConnection::kErrNoColumn);
  // kDbError alone does not settle the answer; the connection's last error counts too, here still
  // the unknown column. A statement run in between could change it.
  EXPECT_TRUE(db.IsContinuable(rc::kDbError));
  db.stopOnError = true;
  EXPECT_FALSE(db.IsContinuable(rc::kDbError));
  db.stopOnError = false;
  app.mainRunStarted = true;
  EXPECT_EQ(db.Execute("select NOCOLUMN from T", nullptr, 0), rc::kDbError);
  const std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].rfind("[WARN]  データベースエラーが発生しましたが処理を続行しました。(err[-1006] "
                          "status[207] msg[[42703] ",
                          0),
            0u)
      << main[0];
  EXPECT_EQ(main[1].rfind("[ERR]  データベースエラーが発生したため処理を中断しました。", 0), 0u)
      << main[1];
}

// The classes of the codes that a statement of the test server cannot produce, and the
// decision for each, from the code alone (the connection's last error code is 0).
TEST_F(ConvDBTest, EveryCodeHasItsClass) {
  // The named classes print only their name, while the general database error adds err, status and
  // msg. Status is 0 and msg empty because no statement has failed on conn. The last case passes a
  // plain positive code, which is shown as given and continued.
  const struct {
    Result code;
    const char* line;
  } cases[] = {
      {rc::kDbBusy, "[ERR] P ビジーエラーが発生したため処理を中断しました。"},
      {rc::kDbIntegrity, "[WARN] P 整合性制約エラーが発生しましたが処理を続行しました。"},
      {rc::kDbDuplicateKey, "[WARN] P 重複エラーが発生しましたが処理を続行しました。"},
      {rc::kDbNoSuchField, "[ERR] P 該当フィールドなしエラーが発生したため処理を中断しました。"},
      {rc::kDbValueTooLong,
       "[WARN] P バッファサイズオーバーエラーが発生しましたが処理を続行しました。"},
      {rc::kDbBadValue, "[ERR] P 値不正エラーが発生したため処理を中断しました。"},
      {rc::kDbRequiredValue, "[WARN] P 必須エラーが発生しましたが処理を続行しました。"},
      {rc::kDbNumericOverflow, "[WARN] P 桁数オーバーエラーが発生しましたが処理を続行しました。"},
      {rc::kDbNoRow, "[WARN] P 該当レコードなしエラーが発生しましたが処理を続行しました。"},
      {rc::kDbBadCharacter, "[WARN] P 文字コード不正エラーが発生しましたが処理を続行しました。"},
      {rc::kDbDeadlock,
       "[ERR] P データベースエラーが発生したため処理を中断しました。(err[-1015] status[0] msg[])"},
      {8114, "[WARN] P データベースエラーが発生しましたが処理を続行しました。(err[8114] status[0] msg[])"},
  };
  ConvDB db(&app, &conn);
  db.prefix = "P";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The 7 and "S" return in the trace as place and detail; the ret there is -1000006 whatever
    // the code.
    db.ReportDbError(c.code, "ConvDBTest", 7, "S");
    const std::vector<std::string> main = NewMainLines();
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0], c.line);
    const std::vector<std::string> trace = NewTraceLines();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "[ConvDBTest:7] [ret=-1000006]  [msg=0:] [detail=S]");
  }
  // Without a connection ReportDbError adds nothing to the trace.
  ConvDB noConnection(&app, nullptr);
  noConnection.ReportDbError(rc::kDbDuplicateKey, "ConvDBTest", 7, "S");
  EXPECT_TRUE(NewTraceLines().empty());
}

TEST_F(ConvDBTest, MessagesCarryPrefixAndKeys) {
  ConvDB db(&app, &conn);
  db.prefix = "TBL";
  // The keys come out in byte order, capitals before small letters, and not in the order given
  // here.
  db.keyMap = {{"id", "7"}, {"UserName", "kept"}, {"dispname", ""}};
  std::string keys = "<";
  db.AppendKeys(keys);
  EXPECT_EQ(keys, "< [UserName=kept] [dispname=] [id=7]");

  // Column names match without regard to ASCII case; the last of two wins; a null value or
  // a missing column shows nothing.
  const ConvDBRecord record = MakeRecord({{"USERNAME", "first", 0},
                                          {"ID", nullptr, 1},
                                          {"username", "ユーザー", 2}});
  keys.clear();
  db.AppendRecordKeys(record, keys);
  // The 7 from keyMap does not stand in for the null id of the record.
  EXPECT_EQ(keys, " [UserName=ユーザー] [dispname=] [id=]");

  // Still prints kept and 7, so AppendRecordKeys has left keyMap as it was.
  db.ReportMsg(1, "Src", 12, true, kTextDeleteContinued, "a/b");
  // The false flag keeps this message out of the main log; it reaches the trace only.
  db.ReportRecordMsg(record, -5, "Src", 13, false, "%s=%d", "n", 3);
  const std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0],
            "[WARN] TBL [UserName=kept] [dispname=] [id=7] "
            "ディレクトリの削除に失敗しましたが処理を続行しました。[path=a/b]");
  const std::vector<std::string> trace = NewTraceLines();
  ASSERT_EQ(trace.size(), 2u);
  // substr(7) cuts off "[WARN] ", which the trace line does not carry.
  EXPECT_EQ(trace[0], "[Src:12] [ret=1]  [msg=" + main[0].substr(7) + "]");
  EXPECT_EQ(trace[1], "[Src:13] [ret=-5]  [msg=TBL [UserName=ユーザー] [dispname=] [id=] n=3]");
}

}  // namespace
