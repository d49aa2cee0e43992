// A record-driven entry whose handler does nothing, over N streamed rows with a commit
// interval of 1 (a status-file rewrite per row), side by side with a bare loop that streams the
// same rows through libpq in single-row mode and rewrites a status file of the same lines per
// row (".bk" file, then rename). Runs on the server that the ARC_TEST_PG* variables name
// (bench/compare-entry.sh starts one). Arguments: rows, and for the entry whether it runs
// inside an item (the item's own dispmsg entry is kept as well). The status files lie below
// TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/BenchDb.h"
#include "foundation/LxTexts.h"
#include "framework/ConvAppUpdRestore.h"
#include "framework/ConvExEnt.h"

namespace {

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
  const std::string tool = dir.Path(""), product = dir.Path("product");
  const BenchDb db;
  const char* argv[] = {"arcload",        tool.c_str(),    product.c_str(),    db.host.c_str(),
                        db.port.c_str(),  db.user.c_str(), db.password.c_str(), db.database.c_str(),
                        "",               tool.c_str()};
  ConvAppUpdRestore app("restore", 10, argv);
  if (app.Open(nullptr) != rc::kOk) {
    state.SkipWithError("the context cannot be opened (see the trace log)");
    app.Close();
    return;
  }
  app.mainRunStarted = true;
  if (inItem) app.BeginItem(kItemAddedFiles, true);
  (void)app.ShowProgress("E", ConvApp::kWorkStart, 0, 0);
  for (auto _ : state) {
    NullEntry entry(&app, "bench_rows");
    if (entry.Run() != rc::kOk || entry.total != rows) state.SkipWithError("the entry failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
  app.Close();
}

void BareLoop(benchmark::State& state) {
  const int64_t rows = state.range(0);
  ToolDir dir;
  const std::string path = dir.Path("conv/restore.sts"), bk = path + ".bk";
  PGconn* conn = BenchDb().Connect(state);
  if (conn == nullptr) return;
  const std::string sql = Query(rows);
  for (auto _ : state) {
    size_t bytes = 0;
    char message[128];
    const bool sent = BenchDb::StreamRows(state, conn, sql.c_str(), rows, [&](PGresult* result, int64_t row) {
      for (int i = 0; i < PQnfields(result); ++i) bytes += strlen(PQgetvalue(result, 0, i));
      snprintf(message, sizeof message, "E %lld件中%lld件が更新済みです。", static_cast<long long>(rows),
               static_cast<long long>(row));
      if (!BenchRewriteStatus(path, bk, "status=1\r\nsdate=%s\r\nedate=\r\ndispmsg=%s\r\n",
                              "20240101000000", message)) {
        state.SkipWithError("write failed");
      }
    });
    if (!sent) break;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  PQfinish(conn);
}

// One iteration each: bench/compare-entry.sh repeats the runs and takes medians.
BENCHMARK(BareLoop)->Apply([](auto* b) { BenchRowSizes(b, false); })->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Entry)->Apply([](auto* b) { BenchRowSizes(b, true); })->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
