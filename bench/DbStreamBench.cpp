// Streams a 1,000,000-row, 3-column SELECT through CqDBConnection_PQ (Execute, GetValue,
// MoveNext) and through a bare libpq single-row-mode loop over the same query, on the server
// that the ARC_TEST_PG* variables name (bench/db-stream.sh starts one).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "db/CqDBConnection_PQ.h"

namespace {

constexpr int64_t kRows = 1000000;
const char kQuery[] =
    "SELECT g, g * 0.25::numeric(12, 2), 'row number ' || g FROM generate_series(1, 1000000) g";

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

void BareLibpq(benchmark::State& state) {
  const std::string host = Env("ARC_TEST_PGHOST"), port = Env("ARC_TEST_PGPORT"),
                    user = Env("ARC_TEST_PGUSER"), password = Env("ARC_TEST_PGPASSWORD"),
                    database = Env("ARC_TEST_PGDATABASE");
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                database.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  for (auto _ : state) {
    int64_t rows = 0;
    size_t bytes = 0;
    if (!PQsendQuery(conn, kQuery) || !PQsetSingleRowMode(conn)) {
      state.SkipWithError(PQerrorMessage(conn));
      break;
    }
    while (PGresult* result = PQgetResult(conn)) {
      if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
        ++rows;
        for (int i = 0; i < 3; ++i) bytes += strlen(PQgetvalue(result, 0, i));
      }
      PQclear(result);
    }
    benchmark::DoNotOptimize(bytes);
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  PQfinish(conn);
}

void Connection(benchmark::State& state) {
  CqDBConnection_PQ conn;
  conn.SetPort(Env("ARC_TEST_PGPORT").c_str());
  if (conn.Open(Env("ARC_TEST_PGUSER").c_str(), Env("ARC_TEST_PGPASSWORD").c_str(),
                Env("ARC_TEST_PGHOST").c_str(), Env("ARC_TEST_PGDATABASE").c_str(), -1) != rc::kOk) {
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
    while (!conn.IsEOF()) {
      ++rows;
      for (int i = 0; i < 3; ++i) {
        if (conn.GetValue(value, i, &kind) == rc::kOk && value) bytes += strlen(value.get());
      }
      (void)conn.MoveNext();
    }
    benchmark::DoNotOptimize(bytes);
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  (void)conn.Close();
}

BENCHMARK(BareLibpq)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Connection)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
