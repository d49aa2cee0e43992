// gen-filestore: builds a file store for the directory benchmarks, laid out as the product's:
// <root>/<company>/user/<bucket>/<id>/uset/... with 1-5 files of 2-64 KiB per user (user ids from
// 1, buckets of 100 ids numbered as the product numbers them: id / 100 + 1), plus a few
// equipment images of several MiB. The same arguments always give the same tree. LARGEST
// (KiB, at least 2) makes the users' files 2-LARGEST KiB, for stores of many files on a
// small disk.
//
//   gen-filestore ROOT [FILES] [BIG_FILES] [LARGEST]   (defaults: 20000 files, 6 big files, 64)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBucketSize = 100;  // user ids per bucket directory
const char* const kUserFileNames[] = {"profile.jpg", "bookmark.xml", "option.menu", "thumb/s.jpg",
                                      "thumb/m.jpg"};

bool WriteFile(const fs::path& path, const std::vector<char>& data, size_t offset, size_t size,
               fs::perms mode) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data() + offset, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  fs::permissions(path, mode);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [FILES] [BIG_FILES] [LARGEST]\n", argv[0]);
    return 2;
  }
  const fs::path root = fs::path(argv[1]) / "100";
  const long files = argc > 2 ? std::atol(argv[2]) : 20000;
  const long bigFiles = argc > 3 ? std::atol(argv[3]) : 6;
  const long largest = argc > 4 ? std::max(2L, std::atol(argv[4])) : 64;
  std::mt19937 random(20240601);
  std::vector<char> data(16 << 20);
  for (char& c : data) c = static_cast<char>(random());

  long written = 0;
  for (long id = 1; written < files; ++id) {
    fs::path user = root / "user" / std::to_string(id / kBucketSize + 1) / std::to_string(id) / "uset";
    int count = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < count && written < files; ++i, ++written) {
      size_t size = 2048 + random() % ((largest - 2) * 1024 + 1);
      fs::perms mode = i == 1 ? fs::perms(0600) : fs::perms(0644);
      if (!WriteFile(user / kUserFileNames[i], data, random() % (1 << 20), size, mode)) {
        std::perror("gen-filestore");
        return 1;
      }
    }
  }
  for (long i = 0; i < bigFiles; ++i) {
    size_t size = (2 + random() % 7) << 20;
    fs::path path = root / "equip" / ("image" + std::to_string(i) + ".png");
    if (!WriteFile(path, data, random() % (1 << 20), size, fs::perms(0644))) {
      std::perror("gen-filestore");
      return 1;
    }
  }
  std::printf("%ld files and %ld big files below %s\n", written, bigFiles, root.c_str());
  return 0;
}
