// The database benchmarks' shared pieces (see BenchDb.h).
#include "bench/support/BenchDb.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

BenchDb::BenchDb()
    : host(Env("ARC_TEST_PGHOST")),
      port(Env("ARC_TEST_PGPORT")),
      user(Env("ARC_TEST_PGUSER")),
      password(Env("ARC_TEST_PGPASSWORD")),
      database(Env("ARC_TEST_PGDATABASE")) {}

PGconn* BenchDb::Connect(benchmark::State& state) const {
  const char* const keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* const values[] = {host.c_str(), port.c_str(), user.c_str(), password.c_str(),
                                database.c_str(), nullptr};
  // The two arrays are read in parallel up to the null entry. The final 0 makes libpq take the
  // database name literally instead of expanding it as a connection string.
  PGconn* conn = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message text belongs to the connection, so it is handed on before PQfinish, which a
    // failed connection needs too.
    state.SkipWithError(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

bool BenchRewriteStatus(const std::string& path, const std::string& bk, const char* format, ...) {
  FILE* file = fopen(bk.c_str(), "wb");
  if (file == nullptr) return false;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  // fclose writes out what is still buffered, so a full disk may show up only here; path is
  // replaced only after it succeeds.
  if (fclose(file) != 0) return false;
  return rename(bk.c_str(), path.c_str()) == 0;
}

void BenchRowSizes(benchmark::internal::Benchmark* b, bool withItem) {
  for (int64_t rows : {10000, 100000}) {
    b->Args({rows, 0});
    if (withItem) b->Args({rows, 1});
  }
}
