// Thumbnail removal of N cabinet rows whose thumbnails exist, as arcload runs it (inside the
// added-file item, with its progress lines in the status file) and outside an item, side by
// side with a bare loop that streams the same rows through libpq in single-row mode and
// unlinks the same files by path, writing no status file at all, and with the same bare loop
// removing each file confined beneath the company directory as the program does. The thumbnails are made
// again before each pass, outside the timing. Runs on the server that the ARC_TEST_PG*
// variables name (bench/compare-thumbs.sh starts one); the tool base and the file store lie
// below TMPDIR. Arguments: rows, and for the entry whether it runs inside the item. Sparse is
// the entry inside its item where, as in bench/scale.sh's store, only one row in ten has a
// thumbnail (and its directories): most deletions find no directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/BenchDb.h"
#include "foundation/LxTexts.h"
#include "framework/CMSioObjApp.h"
#include "framework/ConvAppUpdRestore.h"
#include "foundation/LxPathPart.h"
#include "platform/FileSystem.h"
#include "restore/ConvExEntRestoreThumbCab.h"

namespace {

namespace fs = std::filesystem;

// The rows: attachment g of user g % 1000 + 1 in folder g % 100 + 1.
std::string Query(int64_t rows) {
  return "select g as id, g % 1000 + 1 as sid_user, g % 100 + 1 as savefolder, 'doc' || g || '.pdf' as "
         "filename, 'title ' || g as name, 'Doc ' || g as dispname, 'User' as username "
         "from generate_series(1, " + std::to_string(rows) + ") g";
}

// A tool base with the cabinet SQL files, a product settings file and a file store below the
// system's temporary directory, removed at the end.
class BenchInstall {
 public:
  explicit BenchInstall(int64_t rows) : rows_(rows) {
    root_ = fs::temp_directory_path() / ("arc-bench-thumbs-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "tool/conv/log");
    Write("tool/sql/restore/TTPR_ATTACH_CAB.sql", Query(rows));
    Write("tool/sql/restore/TTPR_ATTACH_CAB_count.sql", "select " + std::to_string(rows));
    Write("product/data/app", "dbdirfile=" + (root_ / "files").string() + "/\r\ncid=1\r\nmaxdir=1000\r\n");
  }
  ~BenchInstall() { fs::remove_all(root_); }

  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  // The thumbnail of row g, as the handler builds it.
  std::string Thumb(int64_t g) const {
    char rel[160];
    const int64_t user = g % 1000 + 1, folder = g % 100 + 1;
    snprintf(rel, sizeof rel, "files/1/user/%lld/%lld/cabinet/%lld/%lld/%lld/doc%lld_thum.pdf",
             static_cast<long long>(user / 1000 + 1), static_cast<long long>(user),
             static_cast<long long>(folder / 1000 + 1), static_cast<long long>(folder),
             static_cast<long long>(g), static_cast<long long>(g));
    return Path(rel);
  }
  // Makes the thumbnail (and its directories) of every row, or of every every-th one, again.
  bool MakeThumbs(int64_t every = 1) const {
    for (int64_t g = every; g <= rows_; g += every) {
      const std::string thumb = Thumb(g);
      std::error_code error;
      fs::create_directories(fs::path(thumb).parent_path(), error);
      FILE* file = fopen(thumb.c_str(), "wb");
      if (file == nullptr || fclose(file) != 0) return false;
    }
    return true;
  }

 private:
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }

  fs::path root_;
  int64_t rows_;
};

// The entry over rows rows inside the item or not, the thumbnails of every every-th row made
// before each pass.
void RunEntry(benchmark::State& state, int64_t rows, bool inItem, int64_t every) {
  BenchInstall install(rows);
  const std::string tool = install.Path("tool"), product = install.Path("product"),
                    backup = install.Path("backup");
  const BenchDb db;
  const char* argv[] = {"arcload",          tool.c_str(),        product.c_str(),        db.host.c_str(),
                        db.port.c_str(),    db.user.c_str(),     db.password.c_str(),    db.database.c_str(),
                        "",                 backup.c_str()};
  ConvAppUpdRestore app("restore", 10, argv);
  app.SetTextSet(kProgressTextsRestore);
  if (app.Open(nullptr) != rc::kOk) {
    state.SkipWithError("the context cannot be opened (see the trace log)");
    app.Close();
    return;
  }
  app.mainRunStarted = true;
  if (inItem) app.BeginItem(kItemAddedFiles, true);
  for (auto _ : state) {
    state.PauseTiming();
    if (!install.MakeThumbs(every)) state.SkipWithError("the thumbnails cannot be made");
    state.ResumeTiming();
    (void)app.ShowProgress(kTextCaptionThumbCabinet, ConvApp::kWorkStart, 0, 0);
    ConvExEntRestoreThumbCab entry(&app);
    if (entry.Run() != rc::kOk || entry.failed != 0 || app.resultCode != rc::kOk) state.SkipWithError("the entry failed");
  }
  if (fs::exists(install.Thumb(rows / every * every))) state.SkipWithError("a thumbnail was left");
  state.SetItemsProcessed(state.iterations() * rows);
  app.Close();
}

void Entry(benchmark::State& state) { RunEntry(state, state.range(0), state.range(1) != 0, 1); }

void Sparse(benchmark::State& state) { RunEntry(state, state.range(0), true, 10); }

// The bare loop; confined = removes each file as the program must, beneath the company
// directory opened once without following links (RemoveBelow), instead of by path: what the
// confinement itself costs, apart from the program's own work.
void BareLoop(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool confined = state.range(1) != 0;
  BenchInstall install(rows);
  PGconn* conn = BenchDb().Connect(state);
  if (conn == nullptr) return;
  const std::string sql = Query(rows);
  const std::string files = install.Path("files/1/");
  platform::Directory company;
  for (auto _ : state) {
    state.PauseTiming();
    if (!install.MakeThumbs()) state.SkipWithError("the thumbnails cannot be made");
    if (confined && company.Open(files.c_str()) != 0) state.SkipWithError("the company directory cannot be opened");
    state.ResumeTiming();
    char thumb[512];
    const size_t base = confined ? 0 : files.size();
    if (!confined) memcpy(thumb, files.c_str(), base);
    const bool sent = BenchDb::StreamRows(state, conn, sql.c_str(), rows, [&](PGresult* result, int64_t) {
      const long long id = atoll(PQgetvalue(result, 0, 0)), owner = atoll(PQgetvalue(result, 0, 1)),
                      folder = atoll(PQgetvalue(result, 0, 2));
      const std::string name = PQgetvalue(result, 0, 3);
      const size_t dot = name.rfind('.');
      snprintf(thumb + base, sizeof thumb - base, "user/%lld/%lld/cabinet/%lld/%lld/%lld/%s_thum%s", owner / 1000 + 1,
               owner, folder / 1000 + 1, folder, id, name.substr(0, dot).c_str(), name.substr(dot).c_str());
      if ((confined ? RemoveBelow(company, thumb) : remove(thumb)) != 0) state.SkipWithError("a thumbnail cannot be removed");
    });
    if (!sent) break;
  }
  state.SetItemsProcessed(state.iterations() * rows);
  PQfinish(conn);
}

BENCHMARK(BareLoop)->Apply([](auto* b) { BenchRowSizes(b, true); })->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Entry)->Apply([](auto* b) { BenchRowSizes(b, true); })->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sparse)->Arg(1000000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
