// SmallTmpfs: a small mounted tmpfs for the lifetime of the object.
#include "support/SmallTmpfs.h"

#include <cstdlib>
#include <filesystem>

// Mounts small file systems by running shell commands, with mounted_ recording success, so that a
// destructor unmounts only what its constructor mounted. A directory that already exists is no
// error here and is mounted over.
SmallTmpfs::SmallTmpfs(const std::string& path, const char* size) : path_(path) {
  std::error_code error;
  std::filesystem::create_directory(path_, error);
  mounted_ = !error &&
             std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + path_ + "' 2>/dev/null").c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) (void)std::system(("umount '" + path_ + "'").c_str());
}

UnflushableDisk::UnflushableDisk(const std::string& path) : path_(path), backing_(path + ".disk", "4m") {
  std::error_code error;
  std::filesystem::create_directory(path_, error);
  const std::string image = "'" + path_ + ".disk/image'";
  // The lazy options leave most of the inode tables and journal unwritten, so the 64 MiB image
  // fits on the 4 MiB tmpfs.
  mounted_ = !error && backing_.mounted() &&
             std::system(("truncate -s 64M " + image + " && mkfs.ext4 -q -E lazy_itable_init=1,lazy_journal_init=1 " +
                          image + " && mount -o loop " + image + " '" + path_ + "' 2>/dev/null")
                             .c_str()) == 0;
}

UnflushableDisk::~UnflushableDisk() {
  // Runs before backing_ is destroyed: the tmpfs cannot be unmounted while the image on it is in
  // use.
  if (mounted_) (void)std::system(("umount '" + path_ + "'").c_str());
}
