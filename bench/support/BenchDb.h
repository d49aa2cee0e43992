// The database benchmarks' shared pieces: the server that the ARC_TEST_PG* variables name, a
// bare libpq connection to it with its single-row-mode loop, and the status file rewrite.
#pragma once

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdint>
#include <string>

// The server and database that the ARC_TEST_PG{HOST,PORT,USER,PASSWORD,DATABASE} variables
// name ("" for a variable that is not set), and bare libpq access to it.
struct BenchDb {
  // Reads the variables.
  BenchDb();

  // Connects with libpq. On failure marks the benchmark skipped with libpq's message, frees the
  // connection and returns null; otherwise the caller frees it with PQfinish.
  PGconn* Connect(benchmark::State& state) const;

  // Sends sql on conn in single-row mode and calls onRow(result, n) for the n-th row (from 1).
  // Marks the benchmark skipped when the query yields other than expectedRows rows, and when it
  // cannot be sent: returns false then (end the benchmark loop), else true. Inline, so that the
  // bare loops measure libpq and the row's own work only.
  template <class OnRow>
  static bool StreamRows(benchmark::State& state, PGconn* conn, const char* sql, int64_t expectedRows,
                         OnRow&& onRow) {
    if (!PQsendQuery(conn, sql) || !PQsetSingleRowMode(conn)) {
      state.SkipWithError(PQerrorMessage(conn));
      return false;
    }
    int64_t rows = 0;
    while (PGresult* result = PQgetResult(conn)) {
      if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) onRow(result, ++rows);
      PQclear(result);
    }
    if (rows != expectedRows) state.SkipWithError("wrong row count");
    return true;
  }

  std::string host, port, user, password, database;
};

// Writes the status lines that format makes to bk and renames bk over path, as the status file
// is rewritten per record; false when either step fails (bk may be left then).
bool BenchRewriteStatus(const std::string& path, const std::string& bk, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The row counts of the streaming benchmarks, 10,000 and 100,000, each with a second argument
// of 0 and, with withItem, also of 1 (the entry runs inside an item).
void BenchRowSizes(benchmark::internal::Benchmark* b, bool withItem);
