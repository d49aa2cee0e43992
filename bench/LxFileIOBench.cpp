// Reading name-value files with long values through LxFileIO: one line of N bytes, and one
// value made of N continuation lines (the total bytes read are reported). The files lie below
// TMPDIR (default /tmp).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/LxFileIO.h"
#include "foundation/LxioObjList.h"

namespace {

// A file of the given text below the system's temporary directory, removed at the end.
class BenchFile {
 public:
  explicit BenchFile(const std::string& text) {
    path_ = std::filesystem::temp_directory_path() /
            ("arc-bench-fileio-" + std::to_string(std::random_device{}()));
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~BenchFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Reads the file of text once per iteration and checks the length of the value it holds.
void ReadFile(benchmark::State& state, const std::string& text, size_t valueLength) {
  const BenchFile file(text);
  for (auto _ : state) {
    LxioObjList list;
    LxFileIO io;
    io.noLock = true;
    const char* name = nullptr;
    const char* value = nullptr;
    if (list.SetFileName(file.path().c_str(), nullptr) != 0 || io.Read(&list, false) != 0 ||
        list.GetAt(0, &name, &value, nullptr) != 0 || std::string(value).size() != valueLength) {
      state.SkipWithError("the file was not read back whole");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// One name-value line whose value is state.range(0) bytes long.
void LongLine(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  ReadFile(state, "k=" + std::string(length, 'v') + "\r\n", length);
}
BENCHMARK(LongLine)->Arg(2 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// One value followed by state.range(0) continuation lines of 16 bytes.
void ContinuationLines(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  std::string text = "k=v\r\n";
  for (int i = 0; i < lines; ++i) text += "\tcontinuation-16\r\n";
  ReadFile(state, text, 1 + static_cast<size_t>(lines) * 16);
}
BENCHMARK(ContinuationLines)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
