// A record-driven entry whose handler does nothing, over N streamed rows with a commit
// interval of 1 (a status-file rewrite per row), side by side with a bare loop that streams the
// same rows through libpq in single-row mode and rewrites a status file of the same lines per
// row (".bk" file, then rename). Runs on the server that the ARC_TEST_PG* variables name
// (bench/compare-entry.sh starts one). Arguments: rows, and for the entry whether it runs
// inside an item (the item's own dispmsg entry is kept as well). The status files lie below
// TMPDIR (default /tmp).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"
#include "framework/ConvExEnt.h"

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

std::string Query(int64_t rows) {
  return "select g as id, 'row number ' || g as name from generate_series(1, " +
         std::to_string(rows) + ") g";
}

// A fresh tool base directory below the system's temporary directory, removed at the end.
class ToolDir {
 public:
  ToolDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("arc-bench-entry-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_ / "conv" / "log");
    std::filesystem::create_directories(path_ / "product");
  }
  ~ToolDir() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& rel) const { return (path_ / rel).string(); }
  void Write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

// The entry: every record is handled by doing nothing.
class NullEntry : public ConvExEnt {
 public:
  using ConvExEnt::ConvExEnt;
  Result ProcessRecord(ConvDBEntry*, const ConvDBRecord&) override { return rc::kOk; }
};

void Entry(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool inItem = state.range(1) != 0;
  ToolDir dir;
  dir.Write("sql/restore/bench_rows.sql", Query(rows));
  dir.Write("sql/restore/bench_rows_count.sql", "select " + std::to_string(rows));
  const std::string tool = dir.Path(""), product = dir.Path("product"), host = Env("ARC_TEST_PGHOST"),
                    port = Env("ARC_TEST_PGPORT"), user = Env("ARC_TEST_PGUSER"),
                    password = Env("ARC_TEST_PGPASSWORD"), database = Env("ARC_TEST_PGDATABASE");
  const char* argv[] = {"arcload",        tool.c_str(), product.c_str(), host.c_str(),
                        port.c_str(),     user.c_str(), password.c_str(), database.c_str(),
                        "",               tool.c_str()};
  ConvAppUpdRestore app("restore", 10, argv);
  if (app.Open(nullptr) != rc::kOk) {
    state.SkipWithError("the context cannot be opened (see the trace log)");
    app.Close();
    return;
  }
  app.mainRunStarted = true;
  if (inItem) app.BeginItem(kTextItemAddedFiles, true);
  (void)app.ShowProgress("E", ConvApp::kWorkStart, 0, 0);
  for (auto _ : state) {
    NullEntry entry(&app, "bench_rows");
    if (entry.Run() != rc::kOk || entry.total != rows) state.SkipWithError("the entry failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
  app.Close();
}

// Writes the status lines to path + ".bk" and renames that over path.
bool RewriteStatus(const std::string& path, const std::string& bk, const char* stamp,
                   const char* message) {
  FILE* file = fopen(bk.c_str(), "wb");
  if (file == nullptr) return false;
  fprintf(file, "status=1\r\nsdate=%s\r\nedate=\r\ndispmsg=%s\r\n", stamp, message);
  if (fclose(file) != 0) return false;
  return rename(bk.c_str(), path.c_str()) == 0;
}

void BareLoop(benchmark::State& state) {
  const int64_t rows = state.range(0);
  ToolDir dir;
  const std::string path = dir.Path("conv/restore.sts"), bk = path + ".bk";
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
  const std::string sql = Query(rows);
  for (auto _ : state) {
    int64_t n = 0;
    size_t bytes = 0;
    if (!PQsendQuery(conn, sql.c_str()) || !PQsetSingleRowMode(conn)) {
      state.SkipWithError(PQerrorMessage(conn));
      break;
    }
    char message[128];
    while (PGresult* result = PQgetResult(conn)) {
      if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
        ++n;
        for (int i = 0; i < PQnfields(result); ++i) bytes += strlen(PQgetvalue(result, 0, i));
        snprintf(message, sizeof message, "E %lld件中%lld件が更新済みです。",
                 static_cast<long long>(rows), static_cast<long long>(n));
        if (!RewriteStatus(path, bk, "20240101000000", message)) state.SkipWithError("write failed");
      }
      PQclear(result);
    }
    benchmark::DoNotOptimize(bytes);
    if (n != rows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * rows);
  PQfinish(conn);
}

void Sizes(benchmark::internal::Benchmark* b, bool withItem) {
  for (int64_t rows : {10000, 100000}) {
    b->Args({rows, 0});
    if (withItem) b->Args({rows, 1});
  }
}

// One iteration each: bench/compare-entry.sh repeats the runs and takes medians.
BENCHMARK(BareLoop)->Apply([](auto* b) { Sizes(b, false); })->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Entry)->Apply([](auto* b) { Sizes(b, true); })->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
