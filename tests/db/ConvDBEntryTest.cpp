// Tests of ConvDBEntry against the real PostgreSQL server: records written and read back
// equal whatever their values hold, UPDATE building, the continue-or-stop decision and the
// limits checked before any statement runs.
#include "db/ConvDBEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ConvDBRead.h"
#include "framework/CMSioObjApp.h"
#include "support/ConvDBFixture.h"
#include "support/TraceText.h"

namespace {

// The kind decides how a value enters the statement: text and long text are bound as parameters, a
// number may be written out as a literal.
constexpr int kText = CqDBConnection::kKindText;
constexpr int kNumber = CqDBConnection::kKindNumber;
constexpr int kLong = CqDBConnection::kKindLongText;

// A writer whose hooks add a condition and refuse one column.
// A writer that shows the statement it built last ($1, $2, ... standing for the bound values).
class ShownEntry : public ConvDBEntry {
 public:
  using ConvDBEntry::ConvDBEntry;
  const std::string& Statement() const { return statement; }
};

class HookedEntry : public ShownEntry {
 public:
  using ShownEntry::ShownEntry;
  Result BeforeColumns() override {
    // Reads the condition at each write, so a test can change it between records. With an empty
    // one null is passed, and the statement then ends after the company condition.
    AddWhere(where.empty() ? nullptr : where.c_str());
    return rc::kOk;
  }
  Result FilterColumn(const ConvDBColumn& column) override {
    // A code of its own, so that a test can tell that the writer hands the hook's result on
    // unchanged.
    return column.name == "REFUSED" ? -5 : rc::kOk;
  }
  std::string where;
};

class ConvDBEntryTest : public ConvDBFixture {
 protected:
  // The values of the first row of sql, "<null>" for a null value; empty without a row.
  std::vector<std::string> Row(const std::string& sql) {
    // Reads over the same connection as the writer, so it also sees rows of a transaction that is
    // still open.
    ConvDBRead reader(&app, &conn);
    std::vector<std::string> values;
    // An EXPECT, because ASSERT macros return void and cannot be used in a function that returns a
    // value.
    EXPECT_EQ(reader.Query(sql.c_str()), rc::kOk) << sql;
    if (reader.Fetch() != 1) return values;
    for (const ConvDBColumn& column : reader.record)
      values.push_back(column.value ? column.value.get() : "<null>");
    return values;
  }
};

TEST_F(ConvDBEntryTest, AwkwardValuesReadBackEqual) {
  Exec("CREATE TABLE T (ID int PRIMARY KEY, TXT varchar(300), LONGTXT text, AMOUNT numeric,"
       " OPT varchar(10) DEFAULT 'left out')");
  const std::string values[] = {
      "it's",
      "''",
      "N'x'",
      "back\\slash",
      "\\'",
      "ends with \\",
      "line\r\nbreak\nand\rmore",
      "\\\r\nbackslash before a line break\\\n",
      "'); DROP TABLE T; --",
      "E'\\x41' $$ $1 ? /* -- */",
      "trailing blanks   ",
      "日本語 'ｶﾅ' \\ ①",
      "",
  };
  ShownEntry writer(&app, &conn, &app);
  int id = 0;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    ++id;
    const std::string idText = std::to_string(id);
    const std::string longValue = value + std::string(70000, '\'') + "\\\n" + value;
    const ConvDBRecord record = MakeRecord({{"ID", idText.c_str(), kNumber},
                                            {"TXT", value.c_str(), kText},
                                            {"LONGTXT", longValue.c_str(), kLong},
                                            {"AMOUNT", "", kNumber},
                                            {"OPT", nullptr, kText}});
    ASSERT_EQ(writer.WriteRecord("T", record), rc::kOk);
    EXPECT_EQ(writer.Statement(),
              "INSERT INTO T (ID,TXT,LONGTXT,AMOUNT) VALUES (" + idText + ",$1,$2,NULL)");
    const std::vector<std::string> row =
        Row("select TXT, LONGTXT, AMOUNT, OPT from T where ID = " + idText);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], value);
    EXPECT_TRUE(row[1] == longValue);
    EXPECT_EQ(row[2], "<null>");
    EXPECT_EQ(row[3], "left out");
  }
  EXPECT_EQ(Query("select count(*) from T"), std::to_string(id));
  EXPECT_TRUE(NewTraceLines().empty());
}

// A number is written into the statement only as a plain numeric literal; anything else is
// bound, so the server takes it as a value of the column's type or refuses it.
TEST_F(ConvDBEntryTest, NumbersCannotChangeTheStatement) {
  Exec("CREATE TABLE N (ID int, V numeric)");
  const struct {
    const char* value;
    Result result;
    const char* valueExpression;  // in the statement
    const char* stored;           // nullptr: no row
  } cases[] = {
      {"12.50", rc::kOk, "12.50", "12.50"},
      {"-3", rc::kOk, "-3", "-3"},
      {"+7", rc::kOk, "+7", "7"},
      {"1e3", rc::kOk, "1e3", "1000"},
      {".5", rc::kOk, ".5", "0.5"},
      {"NaN", rc::kOk, "$1", "NaN"},
      {"-Infinity", rc::kOk, "$1", "-Infinity"},
      {" 4", rc::kOk, "$1", "4"},
      {"5); DROP TABLE N; --", rc::kWarning, "$1", nullptr},
      {"1 OR 1=1", rc::kWarning, "$1", nullptr},
      {"1e", rc::kWarning, "$1", nullptr},
      {"--1", rc::kWarning, "$1", nullptr},
  };
  ShownEntry writer(&app, &conn, &app);
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string idText = std::to_string(++id);
    EXPECT_EQ(writer.WriteRecord("N", MakeRecord({{"ID", idText.c_str(), kNumber},
                                                  {"V", c.value, kNumber}})),
              c.result);
    EXPECT_EQ(writer.Statement(),
              "INSERT INTO N (ID,V) VALUES (" + idText + "," + c.valueExpression + ")");
    const std::vector<std::string> row = Row("select V from N where ID = " + idText);
    if (c.stored)
      EXPECT_EQ(row, std::vector<std::string>{c.stored});
    else
      EXPECT_TRUE(row.empty());
  }
  EXPECT_EQ(Query("select count(*) from N"), "8");
}

// Text reaches the server as UTF-8 only: a value that is not is refused before it is sent.
TEST_F(ConvDBEntryTest, TextThatIsNotUtf8IsRefused) {
  Exec("CREATE TABLE T (ID int, TXT varchar(20))");
  ConvDBEntry writer(&app, &conn, &app);
  EXPECT_EQ(writer.WriteRecord("T", MakeRecord({{"ID", "1", kNumber}, {"TXT", "caf\xe9", kText}})),
            rc::kDbTextConversion);
  EXPECT_EQ(Query("select count(*) from T"), "0");
  const std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].rfind("[ERR] T データベースエラーが発生したため処理を中断しました。(err[-1040] ", 0),
            0u)
      << main[0];
  EXPECT_EQ(writer.WriteRecord("T", MakeRecord({{"ID", "2", kNumber}, {"TXT", "café", kText}})),
            rc::kOk);
  EXPECT_EQ(Query("select TXT from T where ID = 2"), "café");
}

TEST_F(ConvDBEntryTest, UpdateAssignsUnderTheCompanyCondition) {
  Exec("CREATE TABLE U (ID int, SID_CORPORATE int, NAME varchar(20), N numeric)");
  Exec("INSERT INTO U VALUES (1, 7, 'a', 1), (1, 8, 'a', 1), (2, 7, 'b', 2)");
  LoadSettingsWithCid(7);
  HookedEntry writer(&app, &conn, &app);
  writer.SetUpdateMode(true);
  writer.where = "ID=1";
  const ConvDBRecord record =
      MakeRecord({{"NAME", "it's \\", kText}, {"N", "-2", kNumber}, {"GONE", nullptr, kText}});
  EXPECT_EQ(writer.WriteRecord("U", record), rc::kOk);
  EXPECT_EQ(writer.Statement(), "UPDATE U SET NAME=$1,N=-2 WHERE SID_CORPORATE=7 AND ID=1");
  EXPECT_EQ(Row("select string_agg(ID || '/' || SID_CORPORATE || '/' || NAME || '/' || N, ' '"
                " order by ID, SID_CORPORATE) from U"),
            std::vector<std::string>{"1/7/it's \\/-2 1/8/a/1 2/7/b/2"});

  // No row hit: continuable, so the record counts as failed and the run goes on.
  writer.where = "ID=99";
  EXPECT_EQ(writer.WriteRecord("U", record), rc::kWarning);
  DeleteSettings();
  writer.where.clear();
  EXPECT_EQ(writer.WriteRecord("U", record), rc::kWarning);
  EXPECT_EQ(writer.Statement(), "UPDATE U SET NAME=$1,N=-2 WHERE SID_CORPORATE=0");
  const std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 2u);
  for (const std::string& line : main)
    EXPECT_EQ(line, "[WARN] U 該当レコードなしエラーが発生しましたが処理を続行しました。");
  EXPECT_EQ(app.resultCode, rc::kWarning);
}

TEST_F(ConvDBEntryTest, DuplicateKeyIsContinuableUnlessStopOnError) {
  Exec("CREATE TABLE D (ID int PRIMARY KEY, NAME varchar(10))");
  Exec("INSERT INTO D VALUES (5, 'x')");
  ConvDBEntry writer(&app, &conn, &app);
  writer.keyMap["id"] = "";
  const ConvDBRecord duplicate = MakeRecord({{"ID", "5", kNumber}, {"NAME", "y", kText}});
  EXPECT_EQ(writer.WriteRecord("D", duplicate), rc::kWarning);
  EXPECT_EQ(app.resultCode, rc::kWarning);
  std::vector<std::string> main = NewMainLines();
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], "[WARN] D [id=5] 重複エラーが発生しましたが処理を続行しました。");
  const std::vector<std::string> trace = NewTraceLines();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_TRUE(MatchesWithNumbers(trace[0].substr(0, trace[0].find(" [msg=")),
                                 "[ConvDB:#] [ret=-1000006] "));
  EXPECT_TRUE(MatchesWithNumbers(trace[2], "[ConvDBEntry:#] [ret=1] ")) << trace[2];

  writer.stopOnError = true;
  EXPECT_EQ(writer.WriteRecord("D", duplicate), rc::kDbDuplicateKey);
  EXPECT_EQ(app.resultCode, rc::kDbDuplicateKey);
  main = NewMainLines();
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], "[ERR] D [id=5] 重複エラーが発生したため処理を中断しました。");

  // The connection goes on after the failed statements.
  EXPECT_EQ(writer.WriteRecord("D", MakeRecord({{"ID", "6", kNumber}, {"NAME", "z", kText}})),
            rc::kOk);
  EXPECT_EQ(Query("select string_agg(NAME, ',' order by ID) from D"), "x,z");
}

TEST_F(ConvDBEntryTest, NinthLongTextFailsBeforeAnyStatement) {
  Exec("CREATE TABLE L (A text, B text, C text, D text, E text, F text, G text, H text, I text)");
  conn.noTransaction = false;  // a statement would begin a transaction
  ShownEntry writer(&app, &conn, &app);
  const ConvDBRecord eight = MakeRecord({{"A", "a", kLong}, {"B", "b", kLong}, {"C", "c", kLong},
                                         {"D", "d", kLong}, {"E", "e", kLong}, {"F", "f", kLong},
                                         {"G", "g", kLong}, {"H", "h", kLong}, {"I", "i", kText}});
  EXPECT_EQ(writer.WriteRecord("L", eight), rc::kOk);
  ASSERT_EQ(conn.Rollback(0), rc::kOk);
  NewTraceLines();

  const ConvDBRecord nine = MakeRecord({{"A", "a", kLong}, {"B", "b", kLong}, {"C", "c", kLong},
                                        {"D", "d", kLong}, {"E", "e", kLong}, {"F", "f", kLong},
                                        {"G", "g", kLong}, {"H", "h", kLong}, {"I", "i", kLong}});
  EXPECT_EQ(writer.WriteRecord("L", nine), rc::kMissingArgument);
  EXPECT_FALSE(conn.inTransaction);
  EXPECT_EQ(writer.Statement(), "");
  EXPECT_EQ(Query("select count(*) from L"), "0");
  const std::vector<std::string> trace = NewTraceLines();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_TRUE(MatchesWithNumbers(trace[0], "[ConvDBEntry:#] [ret=-1099]  [msg=[text count=8]]"))
      << trace[0];
  for (size_t i = 1; i < trace.size(); ++i)
    EXPECT_TRUE(MatchesWithNumbers(trace[i], "[ConvDBEntry:#] [ret=-1099] ")) << trace[i];
}

TEST_F(ConvDBEntryTest, ColumnPassFillsKeysAndStopsAtAHook) {
  HookedEntry writer(&app, &conn, &app);
  writer.keyMap = {{"id", "old"}, {"Name", "old"}, {"other", "kept"}};
  EXPECT_EQ(writer.AddColumns("dmy", MakeRecord({{"ID", "3", kNumber}, {"NAME", nullptr, kText}})),
            rc::kOk);
  EXPECT_EQ(writer.keyMap, (std::map<std::string, std::string>{
                               {"id", "3"}, {"Name", ""}, {"other", "kept"}}));
  EXPECT_EQ(writer.AddColumns("dmy", MakeRecord({{"id", "4", kText}, {"REFUSED", "x", kText},
                                                 {"name", "late", kText}})),
            -5);
  EXPECT_EQ(writer.keyMap.at("id"), "4");
  EXPECT_EQ(writer.keyMap.at("Name"), "");
  EXPECT_EQ(writer.AddColumns(nullptr, ConvDBRecord()), rc::kMissingArgument);
  ConvDBEntry noConnection(&app, nullptr, &app);
  EXPECT_EQ(noConnection.WriteRecord("T", ConvDBRecord()), rc::kMissingArgument);
  EXPECT_EQ(Query("select count(*) from pg_tables where tablename = 'dmy'"), "0");
}

}  // namespace
