// Tests of ConvDBRead against the real PostgreSQL server: queries, records with their kinds,
// streaming, and fetch errors that must never pass for rows.
#include "db/ConvDBRead.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/ConvDBFixture.h"
#include "support/TraceText.h"

namespace {

// The tests put their readers on the fixture's app and conn, and check the returned codes, the
// record and the lines that NewTraceLines and NewMainLines collect.
class ConvDBReadTest : public ConvDBFixture {};

// The record as "name=value/kind" items, "name=<null>/kind" for a null value.
std::string Describe(const ConvDBRecord& record) {
  std::string text;
  // Each item ends with a space, the last one too, so one column gives "v=6/0 ". The null check
  // must stay, as a null char pointer may not be appended to a std::string.
  for (const ConvDBColumn& column : record)
    text += column.name + "=" + (column.value ? column.value.get() : "<null>") + "/" +
            std::to_string(column.kind) + " ";
  return text;
}

TEST_F(ConvDBReadTest, QueryTableReadsColumnsInOrderWithTheirKinds) {
  // PostgreSQL folds unquoted names to lower case, so ID comes back as id. The columns cover the
  // kinds: int and varchar(5) give 0, numeric 1, text 2, and EMPTY keeps 1 though its value is
  // null.
  Exec("CREATE TABLE T (ID int, AMOUNT numeric(10,2), NOTE text, CODE varchar(5), EMPTY numeric)");
  Exec("INSERT INTO T VALUES (1, 12.50, 'long ''note''', 'ab', NULL)");
  ConvDBRead reader(&app, &conn);
  ASSERT_EQ(reader.QueryTable("T"), rc::kOk);
  ASSERT_EQ(reader.Fetch(), 1);
  EXPECT_EQ(Describe(reader.record),
            "id=1/0 amount=12.50/1 note=long 'note'/2 code=ab/0 empty=<null>/1 ");
  // Past the last row Fetch gives 0 and empties the record, and a further call gives 0 again.
  EXPECT_EQ(reader.Fetch(), 0);
  EXPECT_TRUE(reader.record.empty());
  EXPECT_EQ(reader.Fetch(), 0);
}

TEST_F(ConvDBReadTest, QueryWithoutRowsGivesNoRecord) {
  ConvDBRead reader(&app, &conn);
  ASSERT_EQ(reader.Query("select 1 as a"), rc::kOk);
  // Leaves a filled record, so that the empty one after the second query shows that it was
  // cleared.
  ASSERT_EQ(reader.Fetch(), 1);
  ASSERT_EQ(reader.record.size(), 1u);
  ASSERT_EQ(reader.Query("select 1 as a where false"), rc::kOk);
  EXPECT_EQ(reader.Fetch(), 0);
  EXPECT_TRUE(reader.record.empty());
  EXPECT_TRUE(NewTraceLines().empty());
}

TEST_F(ConvDBReadTest, StreamsManyRows) {
  constexpr int kRows = 200000;
  ConvDBRead reader(&app, &conn);
  // Row i carries i, its name and q: i = 3 gives 0.75, i = 4 gives null.
  ASSERT_EQ(reader.Query(("select i, 'row ' || i as name, case when i % 2 = 0 then null "
                          "else i::numeric / 4 end as q from generate_series(1, " +
                          std::to_string(kRows) + ") i")
                             .c_str()),
            rc::kOk);
  int rows = 0;
  // Kept outside the loop because its last value tells a plain end (0) from a failure (negative).
  Result fetched;
  while ((fetched = reader.Fetch()) == 1) {
    ++rows;
    ASSERT_EQ(reader.record.size(), 3u);
    ASSERT_EQ(std::string(reader.record[0].value.get()), std::to_string(rows));
    ASSERT_EQ(std::string(reader.record[1].value.get()), "row " + std::to_string(rows));
    ASSERT_EQ(reader.record[2].value == nullptr, rows % 2 == 0);
  }
  EXPECT_EQ(fetched, 0);
  EXPECT_EQ(rows, kRows);
}

TEST_F(ConvDBReadTest, ServerErrorWhileSendingEndsWithANegativeCode) {
  ConvDBRead reader(&app, &conn);
  // Integer division: i = 1 gives 12 / 2 = 6, i = 2 gives 12, and i = 3 divides by zero. Query
  // still succeeds, since the error comes only while rows are being sent.
  ASSERT_EQ(reader.Query("select 12 / (3 - i) as v from generate_series(1, 5) i"), rc::kOk);
  ASSERT_EQ(reader.Fetch(), 1);
  EXPECT_EQ(Describe(reader.record), "v=6/0 ");
  ASSERT_EQ(reader.Fetch(), 1);
  EXPECT_EQ(Describe(reader.record), "v=12/0 ");
  EXPECT_EQ(reader.Fetch(), rc::kDbFetchFailed);
  EXPECT_TRUE(reader.record.empty());
  const std::vector<std::string> trace = NewTraceLines();
  ASSERT_EQ(trace.size(), 1u);
  // The server's reason is in both logs: the row ends the work.
  EXPECT_TRUE(MatchesWithNumbers(
      trace[0], "[ConvDBRead:#] [ret=-1008]  [msg=データの読み込みに失敗しました。[-1:[22012] division by zero]]"))
      << trace[0];
  EXPECT_EQ(NewMainLines(),
            std::vector<std::string>{"[ERR] データの読み込みに失敗しました。[-1:[22012] division by zero]"});
}

TEST_F(ConvDBReadTest, LostConnectionWhileFetchingIsAMissingConnection) {
  ConvDBRead reader(&app, &conn);
  // The id of the session behind conn, needed to end that session while its rows are on their way.
  ASSERT_EQ(reader.Query("select pg_backend_pid()"), rc::kOk);
  ASSERT_EQ(reader.Fetch(), 1);
  const std::string pid = reader.record[0].value.get();
  // A million rows keep the result unfinished when the session ends; a small one could already
  // have arrived whole.
  ASSERT_EQ(reader.Query("select i from generate_series(1, 1000000) i"), rc::kOk);
  ASSERT_EQ(reader.Fetch(), 1);
  EXPECT_EQ(Query("select pg_terminate_backend(" + pid + ")"), "t");
  Result fetched;
  // Starts at 1 for the row fetched above. Rows already received may still come, so only an upper
  // bound can be checked.
  int rows = 1;
  while ((fetched = reader.Fetch()) == 1) ++rows;
  EXPECT_EQ(fetched, rc::kMissingArgument);
  EXPECT_LT(rows, 1000000);
  EXPECT_TRUE(reader.record.empty());
  EXPECT_EQ(reader.Fetch(), rc::kMissingArgument);
}

TEST_F(ConvDBReadTest, FailuresAreReportedAndReturned) {
  ConvDBRead noConnection(&app, nullptr);
  EXPECT_EQ(noConnection.QueryTable("T"), rc::kMissingArgument);
  EXPECT_EQ(noConnection.Query("select 1"), rc::kMissingArgument);
  EXPECT_EQ(noConnection.Fetch(), rc::kMissingArgument);
  ConvDBRead reader(&app, &conn);
  EXPECT_EQ(reader.QueryTable(nullptr), rc::kMissingArgument);
  EXPECT_EQ(reader.QueryTable("MISSING_TABLE"), rc::kDbError);
  EXPECT_EQ(reader.Query("select NOCOLUMN"), rc::kWarning);  // unknown column, main run not started
  const std::vector<std::string> trace = NewTraceLines();
  // Ten lines: one for each of the four missing arguments, then three for each failed statement,
  // namely the server's error with its SQL, the class line and the reader's own result.
  const char* const expected[] = {
      "[ConvDBRead:#] [ret=-1099] ", "[ConvDBRead:#] [ret=-1099] ",
      "[ConvDBRead:#] [ret=-1099] ", "[ConvDBRead:#] [ret=-1099] ",
      "[ConvDB:#] [ret=-1000006]  [msg=-1:[42P01] relation \"missing_table\" does not exist] "
      "[detail=select * from MISSING_TABLE]",
      "", "[ConvDBRead:#] [ret=-1006] ",
      "[ConvDB:#] [ret=-1000006]  [msg=207:[42703] column \"nocolumn\" does not exist] "
      "[detail=select NOCOLUMN]",
      "", "[ConvDBRead:#] [ret=1] ",
  };
  // Must end the test on a mismatch, as the loop uses the trace's index on expected.
  ASSERT_EQ(trace.size(), std::size(expected));
  for (size_t i = 0; i < trace.size(); ++i) {
    if (!*expected[i]) continue;  // the class line, checked by the ConvDB tests
    EXPECT_TRUE(MatchesWithNumbers(trace[i], expected[i])) << trace[i];
  }
}

}  // namespace
