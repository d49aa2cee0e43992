// SmallTmpfs: a small mounted tmpfs for the lifetime of the object.
#include "support/SmallTmpfs.h"

#include <cstdlib>
#include <filesystem>

SmallTmpfs::SmallTmpfs(const std::string& path) : path_(path) {
  std::error_code error;
  std::filesystem::create_directory(path_, error);
  mounted_ = !error &&
             std::system(("mount -t tmpfs -o size=256k tmpfs '" + path_ + "' 2>/dev/null").c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) (void)std::system(("umount '" + path_ + "'").c_str());
}
