// SmallTmpfs: a 256 KiB tmpfs (or one of the size given) mounted on a new directory for the lifetime of the object, for
// tests of a full disk; unmounted on destruction.
#pragma once

#include <string>

class SmallTmpfs {
 public:
  // Creates the directory path and mounts the tmpfs on it; mounted() tells whether that worked
  // (root is needed).
  explicit SmallTmpfs(const std::string& path, const char* size = "256k");
  // Unmounts it (the directory stays).
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// UnflushableDisk: an ext4 file system mounted on a new directory whose disk (a 64 MiB file
// with holes on a 4 MiB tmpfs) cannot hold what is written on it: writes are taken into
// memory, and the flush to disk (syncfs, fsync) fails once more than about 3 MiB wait for it.
// Unmounted on destruction.
class UnflushableDisk {
 public:
  // Creates the directory path and mounts the file system on it (path + ".disk" holds the
  // tmpfs); mounted() tells whether that worked (root and a loop device are needed).
  explicit UnflushableDisk(const std::string& path);
  ~UnflushableDisk();
  UnflushableDisk(const UnflushableDisk&) = delete;
  UnflushableDisk& operator=(const UnflushableDisk&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  SmallTmpfs backing_;
  bool mounted_ = false;
};
