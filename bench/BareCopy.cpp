// bare-copy: copies the tree SRC to DST on THREADS threads (default 8) and nothing more - no
// hashing, no manifest, no flush, no times or modes kept: the threads take the entries of SRC
// one at a time (for the store's user directory: one bucket each, as xargs -P would) and copy
// each whole. bench/scale.sh runs it as the limit of what a copy of the store can take.
//
//   bare-copy SRC DST [THREADS]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SRC DST [THREADS]\n", argv[0]);
    return 2;
  }
  const fs::path src = argv[1], dst = argv[2];
  const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
  std::vector<fs::path> entries;
  std::error_code error;
  fs::create_directories(dst, error);
  for (auto it = fs::directory_iterator(src, error); !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path().filename());
  if (error) {
    std::fprintf(stderr, "bare-copy: %s: %s\n", src.c_str(), error.message().c_str());
    return 1;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < (threads > 0 ? threads : 1); ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < entries.size(); i = next++) {
        std::error_code copyError;
        fs::copy(src / entries[i], dst / entries[i], fs::copy_options::recursive, copyError);
        if (copyError) {
          std::fprintf(stderr, "bare-copy: %s: %s\n", entries[i].c_str(), copyError.message().c_str());
          failed = true;
        }
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  return failed ? 1 : 0;
}
