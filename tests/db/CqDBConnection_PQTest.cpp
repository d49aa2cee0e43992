// Tests of the libpq connection against the real PostgreSQL server of scripts/test.
#include "db/CqDBConnection_PQ.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LxUtil.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps, so a change of the system time during a test cannot distort the
// measured seconds.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Passes neither a parameter nor long texts, so the SQL must be complete in itself. The result is
// handed back unchecked, because many callers expect a failure.
Result RunSql(CqDBConnection& conn, const std::string& sql) {
  return conn.Execute(sql.c_str(), nullptr, 0, nullptr, 0);
}

// The value of field index of the current row, "<null>" for a null value.
std::string Value(CqDBConnection& conn, int index, int* kind = nullptr) {
  std::unique_ptr<char[]> value;
  const Result got = conn.GetValue(value, index, kind);
  // EXPECT and not ASSERT, since an ASSERT returns without a value and cannot stand in a function
  // that gives one back.
  EXPECT_EQ(got, rc::kOk) << "field " << index;
  return value ? value.get() : "<null>";
}

// Every row of the current result, each field as Value gives it.
std::vector<std::vector<std::string>> ReadAll(CqDBConnection& conn) {
  std::vector<std::vector<std::string>> rows;
  // The result can be read only once and forwards: the fields of a row must be taken before
  // MoveNext leaves it, and afterwards the result is at its end.
  while (!conn.IsEOF()) {
    std::vector<std::string> row;
    for (int i = 0; i < conn.GetFieldCount(); ++i) row.push_back(Value(conn, i));
    rows.push_back(row);
    EXPECT_EQ(conn.MoveNext(), rc::kOk);
  }
  return rows;
}

// Every file below dir, concatenated.
std::string AllFiles(const std::string& dir) {
  // The walk has no fixed order, so callers can only search the text for pieces that lie within
  // one file. It also finds files whose names the test does not know.
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode keeps the bytes exactly as written, so a search cannot miss text through a
    // conversion.
    std::ifstream file(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return all;
}

// Points the process-wide log target at a file of the test and back to nothing afterwards.
class LogTarget {
 public:
  // Declare it after the TempDir that holds the file. Locals are destroyed in reverse order, so
  // the log is then turned away before the directory goes.
  explicit LogTarget(const std::string& path) { LogSetTarget(path.c_str(), nullptr); }
  ~LogTarget() { LogSetTarget(nullptr, nullptr); }
};

TEST(CqDBConnectionPQNoServer, CallsWithoutAConnection) {
  CqDBConnection_PQ conn;
  std::unique_ptr<char[]> value;
  char name[CqDBConnection::kFieldNameSize];
  EXPECT_FALSE(conn.IsOpen());
  EXPECT_EQ(RunSql(conn, "select 1"), rc::kDbNotConnected);
  // The missing text is noticed before the missing connection, so this is not kDbNotConnected.
  EXPECT_EQ(conn.Execute(nullptr, nullptr, 0, nullptr, 0), rc::kMissingArgument);
  EXPECT_EQ(conn.ExecuteProcedure("f", nullptr, nullptr, nullptr), rc::kMissingArgument);
  EXPECT_EQ(conn.Commit(), rc::kDbNotConnected);
  // With nothing to undo, Rollback gives kOk, as CloseResult does below, while Commit reports the
  // missing connection.
  EXPECT_EQ(conn.Rollback(0), rc::kOk);
  // Without a result the end counts as reached, so a loop on IsEOF does not start.
  EXPECT_TRUE(conn.IsEOF());
  EXPECT_FALSE(conn.IsResultOpen());
  EXPECT_EQ(conn.GetFieldCount(), 0);
  EXPECT_EQ(conn.GetFieldName(name, 0), rc::kDbFieldFailed);
  EXPECT_EQ(conn.GetValue(value, 0, nullptr), rc::kDbFetchFailed);
  EXPECT_EQ(conn.GetValueByName(value, "id"), rc::kDbFetchFailed);
  EXPECT_EQ(conn.MoveNext(), rc::kDbFetchFailed);
  EXPECT_EQ(conn.CloseResult(), rc::kOk);
}

TEST(CqDBConnectionPQNoServer, OpenWithANullArgumentMakesNoAttempt) {
  TempDir dir;
  const char* given[4] = {"user", "password", "127.0.0.1", "db"};
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(missing);
    // A fresh copy in each round, so that exactly one argument is null at a time.
    const char* args[4] = {given[0], given[1], given[2], given[3]};
    args[missing] = nullptr;
    CqDBConnection_PQ conn;
    conn.SetTraceFile(dir.Path("trace.log").c_str());
    EXPECT_EQ(conn.Open(args[0], args[1], args[2], args[3], -1), rc::kMissingArgument);
    // The last error code tells of the server only; a refused argument leaves it at 0.
    EXPECT_EQ(conn.GetLastErrorCode(), 0);
  }
  // Open returns before it writes its first trace line, so the file is never created.
  EXPECT_FALSE(dir.Exists("trace.log"));
}

TEST(CqDBConnectionPQNoServer, OpenWhereNothingListensTriesFiveTimes) {
  TempDir dir;
  CqDBConnection_PQ conn;
  conn.SetTraceFile(dir.Path("trace.log").c_str());
  conn.SetPort("1");  // nothing listens on port 1 of the loopback interface
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(conn.Open("arc", "secret", "127.0.0.1", "arc", -1), rc::kDbOpenBusy);
  // Five refused attempts cost nothing; the four one-second pauses between them make the time.
  const double seconds = SecondsSince(start);
  // Four pauses make about 4 seconds. The lower bound allows for small timing errors, and the
  // upper one lies below the 5 seconds that a fifth pause would take.
  EXPECT_GE(seconds, 3.95);
  EXPECT_LT(seconds, 4.9);
  EXPECT_EQ(conn.GetLastErrorCode(), CqDBConnection::kErrNoAnswer);
  EXPECT_FALSE(conn.IsOpen());
  EXPECT_NE(dir.Read("trace.log").find("\"DB open error\""), std::string::npos);
  // The failed attempts are traced, but the password given to Open must not be among the text.
  EXPECT_EQ(dir.Read("trace.log").find("secret"), std::string::npos);
}

// Exec and Query prepare and check the data from a session other than the connections under test.
// Query therefore sees only what those have committed, and several tests rest on that.
class CqDBConnectionPQTest : public TestDatabase {};

TEST_F(CqDBConnectionPQTest, WrongPasswordIsTriedOnceAndNeverWritten) {
  TempDir dir;
  LogTarget log(dir.Path("error.log"));
  // The wrong password contains the right one, so a search for Password() would find a leak of
  // either.
  const std::string wrong = "wrong-" + Password();
  CqDBConnection_PQ conn;
  conn.SetTraceFile(dir.Path("trace.log").c_str());
  conn.SetPort(Port().c_str());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(conn.Open(User().c_str(), wrong.c_str(), Host().c_str(), Database().c_str(), -1),
            rc::kDbOpenFailed);
  EXPECT_LT(SecondsSince(start), 0.9);  // no pause: one attempt
  // The refused login has no code of its own; only the SQLSTATE 28P01 in the message names the
  // cause.
  EXPECT_EQ(conn.GetLastErrorCode(), CqDBConnection::kErrOther);
  EXPECT_NE(std::string(conn.GetLastErrorMessage()).find("28P01"), std::string::npos);

  // A run that goes on and fails in other ways writes its dumps and traces, without a password.
  LogSetTarget(dir.Path("error.log").c_str(), nullptr);
  // Uses the same object again: a failed Open must leave it fit for another one.
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  EXPECT_EQ(RunSql(conn, "SELECT * FROM no_such_table"), rc::kDbError);
  EXPECT_EQ(conn.Close(), rc::kOk);
  const std::string written = AllFiles(dir.path());
  // Shows that the dump of the refused login was really among the searched files, without which
  // the two checks for absence below would prove little.
  EXPECT_NE(written.find("SQL State  [28P01]"), std::string::npos) << written;
  EXPECT_NE(written.find("DB access:sql[SELECT * FROM no_such_table]"), std::string::npos);
  EXPECT_EQ(written.find(Password()), std::string::npos);
  EXPECT_EQ(written.find(wrong), std::string::npos);
}

TEST_F(CqDBConnectionPQTest, SqlFailuresMapToTheirCodes) {
  // One rule for each case: parent holds only id 1, so 99 breaks the foreign key, -1 breaks the
  // CHECK, and item 1 is there to be duplicated. refuse() stands for an error raised by the
  // database's own code.
  Exec(R"(CREATE TABLE parent (id int PRIMARY KEY);
          CREATE TABLE item (id int PRIMARY KEY, parent_id int REFERENCES parent (id),
                             name varchar(5) NOT NULL DEFAULT 'x', amount numeric(5, 2),
                             qty int CHECK (qty >= 0));
          INSERT INTO parent VALUES (1);
          INSERT INTO item (id) VALUES (1);
          CREATE FUNCTION refuse() RETURNS int LANGUAGE plpgsql
            AS $$ BEGIN RAISE EXCEPTION 'refused by rule'; END $$;)");
  struct Case {
    const char* label;
    const char* sql;
    const char* sqlstate;
    // The number that GetLastErrorCode must give. It does not follow from the result: 8114, 207
    // and -1 all come with kDbError, so a caller who needs to tell them apart has to ask for it.
    // -1 means that the SQLSTATE has no number of its own.
    int32_t native;
    Result result;
  };
  const Case cases[] = {
      {"syntax error", "SELEC 1", "42601", 170, rc::kDbSyntax},
      {"duplicate key", "INSERT INTO item (id) VALUES (1)", "23505", 2627, rc::kDbDuplicateKey},
      {"null into non-null", "INSERT INTO item (id, name) VALUES (2, NULL)", "23502", 515,
       rc::kDbRequiredValue},
      {"foreign key", "INSERT INTO item (id, parent_id) VALUES (3, 99)", "23503", 547,
       rc::kDbIntegrity},
      {"check", "INSERT INTO item (id, qty) VALUES (4, -1)", "23514", 547, rc::kDbIntegrity},
      {"value too long", "INSERT INTO item (id, name) VALUES (5, 'abcdefgh')", "22001", 8152,
       rc::kDbValueTooLong},
      {"numeric overflow", "INSERT INTO item (id, amount) VALUES (6, 12345.6)", "22003", 8115,
       rc::kDbNumericOverflow},
      {"invalid number text", "INSERT INTO item (id, qty) VALUES (7, 'many')", "22P02", 8114,
       rc::kDbError},
      {"no such column", "UPDATE item SET nosuch = 1", "42703", 207, rc::kDbError},
      {"raised by a function", "SELECT refuse()", "P0001", 50000, rc::kDbIntegrity},
      {"unmapped", "SELECT * FROM no_such_table", "42P01", -1, rc::kDbError},
  };
  TempDir dir;
  LogTarget log(dir.Path("error.log"));
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RunSql(conn, c.sql), c.result);
    EXPECT_EQ(conn.GetLastErrorCode(), c.native);
    EXPECT_NE(std::string(conn.GetLastErrorMessage()).find(c.sqlstate), std::string::npos)
        << conn.GetLastErrorMessage();
    // Ends the transaction that the failed statement may have begun, so that each case starts
    // alike.
    EXPECT_EQ(conn.Rollback(0), rc::kOk);
    // The log grows from case to case. Searching all of it still works, because no SQLSTATE and no
    // statement appears in two cases.
    const std::string logged = dir.Read("error.log");
    EXPECT_NE(logged.find(std::string("SQL State  [") + c.sqlstate + "]"), std::string::npos);
    const std::string access = std::string("DB access:sql[") + c.sql + "]sts[" +
                               std::to_string(c.native) + "]err[";
    // Tests both directions: the access line with the SQL must be there for kDbError and must be
    // absent for the results with a code of their own, such as a duplicate key.
    EXPECT_EQ(logged.find(access) != std::string::npos, c.result == rc::kDbError) << logged;
  }
  EXPECT_EQ(Query("SELECT count(*) FROM item"), "1");
}

TEST_F(CqDBConnectionPQTest, TextWithoutAStatementFails) {
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  // PostgreSQL itself raises no error for empty text or mere comments, so the failure and its
  // message have to come from the connection class.
  for (const char* sql : {"", "  \n", "-- only a comment\n", "/* nothing */"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(RunSql(conn, sql), rc::kDbError);
    EXPECT_NE(std::string(conn.GetLastErrorMessage()).find("the SQL text holds no statement"),
              std::string::npos)
        << conn.GetLastErrorMessage();
  }
  // The refused texts leave the connection usable.
  EXPECT_EQ(RunSql(conn, "SELECT 1"), rc::kOk);
}

TEST_F(CqDBConnectionPQTest, DeadlockChoosesOneVictim) {
  Exec("CREATE TABLE d (id int PRIMARY KEY, v int); INSERT INTO d VALUES (1, 0), (2, 0)");
  CqDBConnection_PQ a, b;
  ASSERT_EQ(OpenConnection(a), rc::kOk);
  ASSERT_EQ(OpenConnection(b), rc::kOk);
  // Now a holds row 1 and b row 2. Each then asks for the other's row, which closes the circle.
  ASSERT_EQ(RunSql(a, "UPDATE d SET v = 1 WHERE id = 1"), rc::kOk);
  ASSERT_EQ(RunSql(b, "UPDATE d SET v = 2 WHERE id = 2"), rc::kOk);
  // Each side rolls back at once when it fails, so that the other can finish.
  Result first = rc::kOk;
  // Needs its own thread, since this update blocks until b ends or the server breaks the deadlock.
  std::thread waiting([&] {
    first = RunSql(a, "UPDATE d SET v = 1 WHERE id = 2");
    if (first != rc::kOk) (void)a.Rollback(0);
  });
  // Gives the thread time to be waiting for row 2 before b asks for row 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Result second = RunSql(b, "UPDATE d SET v = 2 WHERE id = 1");
  if (second != rc::kOk) (void)b.Rollback(0);
  // Must come before first is read, because the thread writes it.
  waiting.join();
  // Comparing the two answers with != demands exactly one victim. Which side it is remains the
  // server's choice, so the test accepts either.
  EXPECT_TRUE((first == rc::kDbDeadlock) != (second == rc::kDbDeadlock))
      << first << " " << second;
  EXPECT_EQ(first == rc::kDbDeadlock ? second : first, rc::kOk);
  CqDBConnection_PQ& victim = first == rc::kDbDeadlock ? a : b;
  EXPECT_EQ(victim.GetLastErrorCode(), CqDBConnection::kErrDeadlock);
}

TEST_F(CqDBConnectionPQTest, LockAndStatementTimeOutsAreBusy) {
  Exec("CREATE TABLE d (id int PRIMARY KEY, v int); INSERT INTO d VALUES (1, 0)");
  CqDBConnection_PQ holder, waiter;
  ASSERT_EQ(OpenConnection(holder), rc::kOk);
  ASSERT_EQ(OpenConnection(waiter), rc::kOk);
  ASSERT_EQ(RunSql(holder, "UPDATE d SET v = 1 WHERE id = 1"), rc::kOk);
  // A SET inside a transaction is undone by its rollback. Run outside one, the lock timeout lasts
  // for the session.
  waiter.noTransaction = true;
  ASSERT_EQ(RunSql(waiter, "SET lock_timeout = '200ms'"), rc::kOk);
  waiter.noTransaction = false;
  // The row is locked by holder's open transaction, so the update gives up after 200 ms.
  EXPECT_EQ(RunSql(waiter, "UPDATE d SET v = 2 WHERE id = 1"), rc::kDbBusy);
  EXPECT_EQ(waiter.GetLastErrorCode(), CqDBConnection::kErrTimeout);
  EXPECT_NE(std::string(waiter.GetLastErrorMessage()).find("55P03"), std::string::npos);
  EXPECT_EQ(waiter.Rollback(0), rc::kOk);

  // The limit is in seconds: the sleep of five is cut off after one. The bound of 3.0 below leaves
  // room for a slow machine and still lies well under five.
  waiter.SetCommandTimeout(1);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(RunSql(waiter, "SELECT pg_sleep(5)"), rc::kDbBusy);
  EXPECT_LT(SecondsSince(start), 3.0);
  EXPECT_EQ(waiter.GetLastErrorCode(), CqDBConnection::kErrTimeout);
  // A lock timeout and a cancelled statement share the result and the error code; only the
  // SQLSTATE, 55P03 or 57014, tells them apart.
  EXPECT_NE(std::string(waiter.GetLastErrorMessage()).find("57014"), std::string::npos);
  waiter.ResetCommandTimeout();
  EXPECT_EQ(waiter.GetCommandTimeout(), -1);
  // Asks the session itself: 0 is PostgreSQL's value for no limit, so the reset has reached the
  // server and not just the object.
  ASSERT_EQ(RunSql(waiter, "SELECT current_setting('statement_timeout')"), rc::kOk);
  EXPECT_EQ(Value(waiter, 0), "0");
}

TEST_F(CqDBConnectionPQTest, StatementsBeginATransactionByTheirPrefix) {
  Exec("CREATE TABLE d (id int PRIMARY KEY, v int); INSERT INTO d VALUES (1, 0)");
  struct Case {
    const char* sql;
    bool noTransaction;
    bool begins;
  };
  // Only select and SELECT in exactly these spellings count as plain reads; "Select" begins a
  // transaction. So does a locking select, whose locks would otherwise end with the statement.
  // noTransaction overrules the prefix, as the last case shows.
  const Case cases[] = {
      {"select id from d", false, false},
      {"SELECT id FROM d", false, false},
      {"Select id from d", false, true},
      {"select id from d with(updlock) where id = 1", false, true},
      {"INSERT INTO d VALUES (2, 0)", false, true},
      {"INSERT INTO d VALUES (3, 0)", true, false},
  };
  TempDir dir;
  CqDBConnection_PQ conn;
  conn.SetTraceFile(dir.Path("trace.log").c_str());
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  ASSERT_EQ(RunSql(conn, "SELECT pg_backend_pid()"), rc::kOk);
  // Built once from conn's process id and then asked through Query, so that looking at the session
  // does not change its state.
  const std::string state = "SELECT state FROM pg_stat_activity WHERE pid = " + Value(conn, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    conn.noTransaction = c.noTransaction;
    ASSERT_EQ(RunSql(conn, c.sql), rc::kOk);
    EXPECT_EQ(conn.inTransaction, c.begins);
    // Finishes the result first, so that the server is done with the statement when its state is
    // read.
    EXPECT_EQ(conn.CloseResult(), rc::kOk);
    // The server's view must agree with the inTransaction flag.
    EXPECT_EQ(Query(state), c.begins ? "idle in transaction" : "idle");
    EXPECT_EQ(conn.Rollback(0), rc::kOk);
    conn.noTransaction = false;
  }
  // The uncommitted insert was rolled back; the one without a transaction stays.
  EXPECT_EQ(Query("SELECT string_agg(id::text, ',' ORDER BY id) FROM d"), "1,3");
  const std::string trace = dir.Read("trace.log");
  // Counts the traced begins: three of the six cases start a transaction.
  size_t begins = 0;
  for (size_t at = trace.find("TranBegin"); at != std::string::npos; at = trace.find("TranBegin", at + 1))
    ++begins;
  EXPECT_EQ(begins, 3u);
}

TEST_F(CqDBConnectionPQTest, LockingSelectHoldsItsRowsUntilTheTransactionEnds) {
  Exec("CREATE TABLE d (id int PRIMARY KEY, v int); INSERT INTO d VALUES (1, 0), (2, 0)");
  CqDBConnection_PQ reader, other;
  ASSERT_EQ(OpenConnection(reader), rc::kOk);
  ASSERT_EQ(OpenConnection(other), rc::kOk);
  // PostgreSQL does not know with(updlock), so the connection has to turn it into a row lock. The
  // closing comment must not swallow that lock, nor its semicolon be taken for the end of the
  // statement.
  ASSERT_EQ(RunSql(reader, "select v from d with(updlock) where id = 1 -- first row;"), rc::kOk);
  EXPECT_EQ(ReadAll(reader), (std::vector<std::vector<std::string>>{{"0"}}));
  // nowait fails at once on a locked row instead of waiting. The lock is still held although
  // reader has read its result to the end.
  EXPECT_EQ(RunSql(other, "select id from d where id = 1 for update nowait"), rc::kDbBusy);
  // Row 2 is free, so the lock covers the selected row and not the table.
  EXPECT_EQ(RunSql(other, "select id from d where id = 2 for update nowait"), rc::kOk);
  EXPECT_EQ(reader.Commit(), rc::kOk);
  EXPECT_EQ(RunSql(other, "select id from d where id = 1 for update nowait"), rc::kOk);
}

TEST_F(CqDBConnectionPQTest, TransactionEndsByCommitRollbackOrClose) {
  Exec("CREATE TABLE d (id int PRIMARY KEY)");
  TempDir dir;
  CqDBConnection_PQ conn;
  conn.SetTraceFile(dir.Path("trace.log").c_str());
  ASSERT_EQ(OpenConnection(conn), rc::kOk);

  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (1)"), rc::kOk);
  EXPECT_EQ(conn.Commit(), rc::kOk);
  EXPECT_FALSE(conn.inTransaction);
  // A failed statement undoes only itself; the transaction goes on and commits the rest.
  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (2)"), rc::kOk);
  EXPECT_EQ(RunSql(conn, "INSERT INTO d VALUES (1)"), rc::kDbDuplicateKey);
  EXPECT_TRUE(conn.inTransaction);
  // PostgreSQL refuses further statements in a transaction after a failure until something is
  // rolled back. That this insert works shows that the connection undid the failed one alone.
  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (3)"), rc::kOk);
  EXPECT_EQ(conn.Commit(), rc::kOk);
  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (4)"), rc::kOk);
  EXPECT_EQ(conn.Rollback(0), rc::kOk);
  // With noTransaction each statement stands alone and Commit and Rollback do nothing.
  conn.noTransaction = true;
  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (5)"), rc::kOk);
  EXPECT_FALSE(conn.inTransaction);
  EXPECT_EQ(conn.Rollback(0), rc::kOk);
  EXPECT_EQ(conn.Commit(), rc::kOk);
  conn.noTransaction = false;
  // Left uncommitted on purpose: Close has to roll it back.
  ASSERT_EQ(RunSql(conn, "INSERT INTO d VALUES (6)"), rc::kOk);
  EXPECT_EQ(conn.Close(), rc::kOk);
  EXPECT_FALSE(conn.inTransaction);
  // 4 went with the rollback and 6 with Close, while 5 was stored at once without a transaction.
  EXPECT_EQ(Query("SELECT string_agg(id::text, ',' ORDER BY id) FROM d"), "1,2,3,5");

  const std::string trace = dir.Read("trace.log");
  // The insert of 5 adds no entry of its own, so there are four begins: two end in a commit and
  // two in a rollback, the last of them by Close.
  const char* const order[] = {"\"DB open\"", "TranBegin", "commit", "TranBegin", "commit",
                               "TranBegin",   "rollback",  "TranBegin", "rollback", "\"DB close\""};
  // Each search starts behind the previous hit, so the texts must come in this order, with other
  // lines allowed between them.
  size_t at = 0;
  for (const char* line : order) {
    SCOPED_TRACE(line);
    at = trace.find(line, at);
    ASSERT_NE(at, std::string::npos) << trace;
    // Steps past the hit, so that a repeated text such as TranBegin needs a second occurrence.
    ++at;
  }
}

TEST_F(CqDBConnectionPQTest, UpdateAndDeleteCountTheirRows) {
  Exec("CREATE TABLE u (id int PRIMARY KEY, v int); INSERT INTO u VALUES (1, 0), (2, 0), (3, 0)");
  struct Case {
    const char* sql;
    Result result;
    int affected;
  };
  // The cases share one transaction and build on each other: all three rows are updated before id
  // 3 is deleted. The insert writes two rows yet reports 0, so a count of 0 with kOk does not mean
  // that nothing changed.
  const Case cases[] = {
      {"UPDATE u SET v = 1", rc::kOk, 3},
      {"update u set v = 2 where id = 1", rc::kOk, 1},
      {"UPDATE u SET v = 1 WHERE id = 99", rc::kDbNoRow, 0},
      {"DELETE FROM u WHERE id = 99", rc::kDbNoRow, 0},
      {"delete from u where id = 3", rc::kOk, 1},
      {"Update u SET v = 1 WHERE id = 99", rc::kOk, 0},  // not one of the counted prefixes
      {"INSERT INTO u VALUES (4, 0), (5, 0)", rc::kOk, 0},
  };
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(RunSql(conn, c.sql), c.result);
    EXPECT_EQ(conn.GetAffectedRows(), c.affected);
    EXPECT_TRUE(conn.inTransaction);  // a statement that hit no row leaves it open
  }
  // Undoes the whole series.
  EXPECT_EQ(conn.Rollback(0), rc::kOk);
}

TEST_F(CqDBConnectionPQTest, ParametersAreBoundNeverSpliced) {
  Exec("CREATE TABLE p (id int PRIMARY KEY, a text, b text, c text)");
  // Long enough to show that a value is not cut short on its way.
  const std::string big(200000, 'x');
  struct Case {
    const char* label;
    const char* sql;
    // Takes $1 when it is given, and the long texts follow. A null entry among those gets no
    // number: in the first case $2 is the first long text and $3 the third. With param null, $1 is
    // the first long text.
    const char* param;
    std::vector<const char*> longTexts;
    const char* expected;  // a, b and c joined by '|'
  };
  // In the third case only the last $1 is a parameter. $$$1$$ is a quoted constant with the text
  // $1, the next $1 stands in a nested comment, and $t$ ? $t$ is the constant " ? ".
  const Case cases[] = {
      {"text and long texts, a null entry left out", "INSERT INTO p VALUES (1, $1, $2, $3)",
       "it's ? $1 \\", {"long 'quoted' ?", nullptr, "'); DROP TABLE p; --"},
       "it's ? $1 \\|long 'quoted' ?|'); DROP TABLE p; --"},
      {"a question mark is no parameter: the jsonb operators beside a bound value",
       "INSERT INTO p (id, a, b) SELECT 2, $1, 'has k' WHERE '{\"k\": 1}'::jsonb ? 'k'"
       " AND '{\"k\": 1}'::jsonb ?| array['k'] AND '{\"k\": 1}'::jsonb ?& array['k']",
       nullptr, {"v"}, "v|has k"},
      {"dollar quotes and a block comment",
       "INSERT INTO p (\"id\", a, b, c) /* $1 /* $2 */ */ VALUES (3, $$$1$$, $t$ ? $t$, $1)",
       "w", {}, "$1| ? |w"},
      {"a long value", "INSERT INTO p (id, a) VALUES (4, $1)", nullptr, {big.c_str()},
       nullptr},
  };
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  conn.noTransaction = true;  // each row visible at once
  // Runs along with the cases and must match the id written in each statement.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    ASSERT_EQ(conn.Execute(c.sql, c.param, 0, c.longTexts.data(),
                           static_cast<int>(c.longTexts.size())),
              rc::kOk)
        << conn.GetLastErrorMessage();
    // The long value has no expected text here; its length is checked after the loop.
    if (c.expected) {
      // concat_ws leaves out nulls, so the second row, which has no c, gives "v|has k" without a
      // closing bar.
      EXPECT_EQ(Query("SELECT concat_ws('|', a, b, c) FROM p WHERE id = " + std::to_string(id)),
                c.expected);
    }
  }
  EXPECT_EQ(Query("SELECT length(a) FROM p WHERE id = 4"), "200000");
}

TEST_F(CqDBConnectionPQTest, ValuesKindsAndFields) {
  Exec(R"(CREATE TABLE k (seq int, n numeric(10, 2), nn numeric, i int, t text, vc varchar(10),
                          vu varchar, "MixedCase" int);
          INSERT INTO k VALUES (1, 12.50, NULL, 7, 'long', 'short', 'unbounded', 3),
                               (2, NULL, 1.5, NULL, NULL, NULL, NULL, NULL))");
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  // ORDER BY fixes which row comes first, as the table of expected fields depends on it.
  ASSERT_EQ(RunSql(conn, "SELECT n, nn, i, t, vc, vu, \"MixedCase\" FROM k ORDER BY seq"), rc::kOk);
  EXPECT_TRUE(conn.IsResultOpen());
  ASSERT_EQ(conn.GetFieldCount(), 7);
  struct Field {
    const char* name;
    const char* first;
    // The kind depends on the type and partly on the value. A numeric is 1 even when null, while
    // text and varchar without a length are 2 with a value and 0 when null. A varchar with a
    // length and an int are 0.
    int firstKind;
    const char* second;
    int secondKind;
  };
  const Field fields[] = {
      {"n", "12.50", 1, "<null>", 1},     {"nn", "<null>", 1, "1.5", 1},
      {"i", "7", 0, "<null>", 0},         {"t", "long", 2, "<null>", 0},
      {"vc", "short", 0, "<null>", 0},    {"vu", "unbounded", 2, "<null>", 0},
      {"MixedCase", "3", 0, "<null>", 0},
  };
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 7; ++i) {
      const Field& f = fields[i];
      SCOPED_TRACE(std::string(f.name) + " row " + std::to_string(row));
      char name[CqDBConnection::kFieldNameSize];
      ASSERT_EQ(conn.GetFieldName(name, i), rc::kOk);
      EXPECT_STREQ(name, f.name);
      // Starts at a value that is no kind, so a call that left it unset would be noticed.
      int kind = -1;
      EXPECT_EQ(Value(conn, i, &kind), row == 0 ? f.first : f.second);
      EXPECT_EQ(kind, row == 0 ? f.firstKind : f.secondKind);
    }
    EXPECT_FALSE(conn.IsEOF());
    // Leaving the last row still succeeds; only then does IsEOF turn true.
    EXPECT_EQ(conn.MoveNext(), rc::kOk);
  }
  std::unique_ptr<char[]> value;
  char name[CqDBConnection::kFieldNameSize];
  EXPECT_TRUE(conn.IsEOF());
  // Behind the last row a valid index gives kDbNoRow, but index 7, one past the last field, gives
  // kDbNoSuchField: the index is judged before the row.
  EXPECT_EQ(conn.GetValue(value, 0, nullptr), rc::kDbNoRow);
  EXPECT_EQ(conn.GetValue(value, 7, nullptr), rc::kDbNoSuchField);
  EXPECT_EQ(conn.GetFieldName(name, 7), rc::kDbFieldFailed);
  // A second step past the end is a failure, so a loop has to ask IsEOF before it moves.
  EXPECT_EQ(conn.MoveNext(), rc::kDbFetchFailed);

  ASSERT_EQ(RunSql(conn, "SELECT n, \"MixedCase\" FROM k WHERE seq = 1"), rc::kOk);
  // Names are matched without regard to case, so "N" finds n and "mixedcase" finds MixedCase.
  EXPECT_EQ(conn.GetValueByName(value, "N"), rc::kOk);
  EXPECT_STREQ(value.get(), "12.50");
  EXPECT_EQ(conn.GetValueByName(value, "mixedcase"), rc::kOk);
  EXPECT_STREQ(value.get(), "3");
  EXPECT_EQ(conn.GetValueByName(value, "missing"), rc::kDbNoSuchField);
  EXPECT_EQ(conn.GetValueByName(value, nullptr), rc::kDbNoSuchField);
  EXPECT_EQ(conn.CloseResult(), rc::kOk);
  EXPECT_TRUE(conn.IsEOF());
  EXPECT_EQ(conn.GetFieldCount(), 0);
  // After CloseResult the answer is the same as without any result, and no longer kDbNoRow.
  EXPECT_EQ(conn.GetValue(value, 0, nullptr), rc::kDbFetchFailed);

  // No rows: at the end at once, the fields still described.
  ASSERT_EQ(RunSql(conn, "SELECT n, i FROM k WHERE seq = 99"), rc::kOk);
  EXPECT_TRUE(conn.IsResultOpen());
  EXPECT_TRUE(conn.IsEOF());
  EXPECT_EQ(conn.GetFieldCount(), 2);
  // A statement without rows leaves no open result.
  conn.noTransaction = true;
  ASSERT_EQ(RunSql(conn, "CREATE TABLE other (id int)"), rc::kOk);
  EXPECT_FALSE(conn.IsResultOpen());
  EXPECT_TRUE(conn.IsEOF());
  EXPECT_EQ(conn.GetFieldCount(), 0);
  EXPECT_EQ(conn.GetValue(value, 0, nullptr), rc::kDbFetchFailed);
}

TEST_F(CqDBConnectionPQTest, RowsAreStreamedAndAFailureWhileSendingIsNoEnd) {
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  ASSERT_EQ(RunSql(conn, "SELECT g, 'row ' || g FROM generate_series(1, 20000) g"), rc::kOk);
  int rows = 0;
  std::string last;
  while (!conn.IsEOF()) {
    ++rows;
    last = Value(conn, 1);
    // ASSERT is needed here: IsEOF stays false after a failed MoveNext, so the loop would not end
    // by itself.
    ASSERT_EQ(conn.MoveNext(), rc::kOk);
  }
  EXPECT_EQ(rows, 20000);
  EXPECT_EQ(last, "row 20000");

  // g = 1 gives 10 / 2 = 5, g = 2 gives 10, and g = 3 divides by zero after two rows have been
  // delivered.
  ASSERT_EQ(RunSql(conn, "SELECT 10 / (3 - g) FROM generate_series(1, 5) g"), rc::kOk);
  EXPECT_EQ(Value(conn, 0), "5");
  EXPECT_EQ(conn.MoveNext(), rc::kOk);
  EXPECT_EQ(Value(conn, 0), "10");
  EXPECT_EQ(conn.MoveNext(), rc::kDbFetchFailed);
  EXPECT_NE(std::string(conn.GetLastErrorMessage()).find("22012"), std::string::npos);
  // A failure must not look like the end of the rows. Callers therefore have to check what
  // MoveNext returns, as IsEOF does not tell them.
  EXPECT_FALSE(conn.IsEOF());
  std::unique_ptr<char[]> value;
  EXPECT_EQ(conn.GetValue(value, 0, nullptr), rc::kDbFetchFailed);
  EXPECT_EQ(conn.CloseResult(), rc::kOk);

  // A result closed before its end leaves the connection ready for the next statement.
  ASSERT_EQ(RunSql(conn, "SELECT g FROM generate_series(1, 1000) g"), rc::kOk);
  // Sent while the rows of the previous result are still unread; Execute has to clear them away
  // first.
  ASSERT_EQ(RunSql(conn, "SELECT 'next'"), rc::kOk);
  EXPECT_EQ(Value(conn, 0), "next");
}

TEST_F(CqDBConnectionPQTest, TraceTimesStatementsAndSinglesOutSlowOnes) {
  Exec("CREATE TABLE d (a text)");
  TempDir dir;
  CqDBConnection_PQ conn;
  conn.SetTraceFile(dir.Path("sql.log").c_str());
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  // Sleeps 150 ms, long enough to count as slow, while SELECT 1 does not.
  ASSERT_EQ(RunSql(conn, "SELECT pg_sleep(0.15)"), rc::kOk);
  ASSERT_EQ(RunSql(conn, "SELECT 1"), rc::kOk);
  ASSERT_EQ(conn.Execute("INSERT INTO d VALUES ($1)", "pv", 0, nullptr, 0), rc::kOk);
  EXPECT_EQ(RunSql(conn, "SELEC 2"), rc::kDbSyntax);
  EXPECT_EQ(conn.Close(), rc::kOk);
  const std::string trace = dir.Read("sql.log");
  // Slow statements are written a second time, to a file named after the trace with .warn added.
  const std::string warn = dir.Read("sql.log.warn");
  const char* const traced[] = {"\"SELECT pg_sleep(0.15)\"\n", "\"SELECT 1\"\n",
                                "\"INSERT INTO d VALUES ($1)\"\n", " param=[pv]\n",
                                "\"SELEC 2\"\n",
                                "SQL State  [42601]", "\"DB close\"\n"};
  // Each text may stand anywhere in the trace; their order is not tested.
  for (const char* line : traced) EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
  EXPECT_NE(warn.find("\"SELECT pg_sleep(0.15)\""), std::string::npos) << warn;
  EXPECT_EQ(warn.find("SELECT 1"), std::string::npos) << warn;
  // Lines carry the time stamp, then the milliseconds: 150 or more for the slow one.
  const size_t slow = trace.find(" \"SELECT pg_sleep(0.15)\"");
  // slow is the space before the quoted SQL, so the space found before it opens the number. From
  // "... 152 "SELECT" the part 152 is cut out.
  const size_t lineStart = trace.rfind(' ', slow - 1) + 1;
  EXPECT_GE(std::stoi(trace.substr(lineStart, slow - lineStart)), 150);
}

TEST_F(CqDBConnectionPQTest, ProceduresAndFunctions) {
  Exec(R"(CREATE TABLE pr (n int, label text);
          CREATE FUNCTION add_label(n int, label text) RETURNS TABLE (total int, text text)
            LANGUAGE sql AS $$ SELECT n + 1, label || '!' $$;
          CREATE PROCEDURE put_row(n int, label text)
            LANGUAGE sql AS $$ INSERT INTO pr VALUES (n, label) $$;)");
  TempDir dir;
  LogTarget log(dir.Path("error.log"));
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  conn.SetTraceFile(dir.Path("sql.log").c_str());
  // No count is passed, so the null entry ends the list. values and flags run parallel to it, and
  // the names carry an @ that the routines' own parameters n and label lack.
  const char* const names[] = {"@n", "@label", nullptr};
  const char* const values[] = {"41", "it's"};
  const int flags[] = {1, 0};
  ASSERT_EQ(conn.ExecuteProcedure("add_label", names, values, flags), rc::kOk)
      << conn.GetLastErrorMessage();
  // 41 + 1 gives 42, and the quote in the label arrives unharmed.
  EXPECT_EQ(ReadAll(conn), (std::vector<std::vector<std::string>>{{"42", "it's!"}}));
  ASSERT_EQ(conn.ExecuteProcedure("put_row", names, values, flags), rc::kOk)
      << conn.GetLastErrorMessage();
  // The procedure leaves no transaction open, and the next line sees its row from another session,
  // so it is already committed.
  EXPECT_FALSE(conn.inTransaction);
  EXPECT_EQ(Query("SELECT label FROM pr WHERE n = 41"), "it's");
  EXPECT_NE(dir.Read("sql.log").find("\"put_row\"\n"), std::string::npos);
  // The trace shows the flag of a parameter and not its value: 1 for @n, although 41 was passed.
  EXPECT_NE(dir.Read("sql.log").find("[@n]=[1]\n"), std::string::npos);
  EXPECT_NE(dir.Read("sql.log").find("[@label]=[0]\n"), std::string::npos);

  EXPECT_EQ(conn.ExecuteProcedure("no_such_routine", nullptr, nullptr, nullptr), rc::kDbError);
  EXPECT_NE(AllFiles(dir.path()).find("DB access:sql[no_such_routine]"), std::string::npos);
  // The name has to be a plain routine name; text with further SQL in it is turned down as a
  // missing argument.
  EXPECT_EQ(conn.ExecuteProcedure("put_row(1, 'x'); DROP TABLE pr; --", nullptr, nullptr, nullptr),
            rc::kMissingArgument);
  EXPECT_EQ(conn.ExecuteProcedure(nullptr, nullptr, nullptr, nullptr), rc::kMissingArgument);
}

TEST_F(CqDBConnectionPQTest, TextThatIsNotUtf8IsRefused) {
  CqDBConnection_PQ conn;
  ASSERT_EQ(OpenConnection(conn), rc::kOk);
  // The first text is valid, so the call fails only if every entry is examined. The bytes ff and
  // fe occur nowhere in UTF-8.
  const char* const bad[] = {"ok", "\xff\xfe"};
  // c3 opens a character of two bytes, but 28 is a bracket and cannot continue it.
  EXPECT_EQ(RunSql(conn, "SELECT '\xc3\x28'"), rc::kDbTextConversion);
  EXPECT_EQ(conn.Execute("SELECT $1, $2", nullptr, 0, bad, 2), rc::kDbTextConversion);
  EXPECT_EQ(RunSql(conn, "SELECT '\xe3\x81\x82'"), rc::kOk);  // a whole character passes
  EXPECT_EQ(Value(conn, 0), "\xe3\x81\x82");
}

}  // namespace
