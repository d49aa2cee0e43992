// SmallTmpfs: a 256 KiB tmpfs mounted on a new directory for the lifetime of the object, for
// tests of a full disk; unmounted on destruction.
#pragma once

#include <string>

class SmallTmpfs {
 public:
  // Creates the directory path and mounts the tmpfs on it; mounted() tells whether that worked
  // (root is needed).
  explicit SmallTmpfs(const std::string& path);
  // Unmounts it (the directory stays).
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};
