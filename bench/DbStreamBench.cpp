// Streams a 1,000,000-row, 3-column SELECT through CqDBConnection_PQ (Execute, GetValue,
// MoveNext) and through a bare libpq single-row-mode loop over the same query, on the server
// that the ARC_TEST_PG* variables name (bench/db-stream.sh starts one).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/support/BenchDb.h"
#include "db/CqDBConnection_PQ.h"

namespace {

// Measures what the connection class costs over plain libpq: both benchmarks run the same query,
// fetch every column as text and add up the lengths, so that they differ only in the access layer.
// Connecting happens before the timed loop, and a run that fails or yields the wrong number of
// rows is marked as an error.
constexpr int64_t kRows = 1000000;
const char kQuery[] =
    "SELECT g, g * 0.25::numeric(12, 2), 'row number ' || g FROM generate_series(1, 1000000) g";

void BareLibpq(benchmark::State& state) {
  PGconn* conn = BenchDb().Connect(state);
  if (conn == nullptr) return;
  for (auto _ : state) {
    size_t bytes = 0;
    const bool sent = BenchDb::StreamRows(state, conn, kQuery, kRows, [&](PGresult* result, int64_t) {
      // For g = 4 the texts are "4", "1.00" and "row number 4", which adds 1 + 4 + 12 = 17 bytes.
      for (int i = 0; i < 3; ++i) bytes += strlen(PQgetvalue(result, 0, i));
    });
    if (!sent) break;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  PQfinish(conn);
}

void Connection(benchmark::State& state) {
  const BenchDb db;
  CqDBConnection_PQ conn;
  conn.SetPort(db.port.c_str());
  if (conn.Open(db.user.c_str(), db.password.c_str(), db.host.c_str(), db.database.c_str(), -1) != rc::kOk) {
    state.SkipWithError(conn.GetLastErrorMessage());
    return;
  }
  for (auto _ : state) {
    int64_t rows = 0;
    size_t bytes = 0;
    if (conn.Execute(kQuery, nullptr, 0, nullptr, 0) != rc::kOk) {
      state.SkipWithError(conn.GetLastErrorMessage());
      break;
    }
    std::unique_ptr<char[]> value;
    int kind = 0;
    // Execute leaves the first row current, so it is read before MoveNext.
    while (!conn.IsEOF()) {
      ++rows;
      for (int i = 0; i < 3; ++i) {
        if (conn.GetValue(value, i, &kind) == rc::kOk && value) bytes += strlen(value.get());
      }
      (void)conn.MoveNext();
    }
    benchmark::DoNotOptimize(bytes);
    // MoveNext's result is dropped, so a stream that ends early shows up only in this count.
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  (void)conn.Close();
}

// Wall-clock time includes the waiting for the server, which CPU time would leave out.
BENCHMARK(BareLibpq)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Connection)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
