// TempDir: a per-test directory under /tmp, removed on destruction.
#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

// Draws 32 random bits for eight hex digits and lets create_directory decide whether the name is
// free, so two processes cannot both take one directory. False without an error means that the
// directory exists, and another name is tried, up to 100 times; a real error, such as a missing
// parent, throws at once.
TempDir::TempDir(const std::string& parent) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, "arc-test-%08x", static_cast<unsigned>(random()));
    fs::path candidate = fs::path(parent) / name;
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
    if (error) throw std::runtime_error("TempDir: cannot create " + candidate.string() + ": " + error.message());
  }
  throw std::runtime_error("TempDir: no free name under " + parent);
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing; what cannot be removed stays
  // behind silently.
  fs::remove_all(path_, error);
}

std::string TempDir::Path(const std::string& relPath) const { return path_ + "/" + relPath; }

void TempDir::Write(const std::string& relPath, const std::string& contents) const {
  // Paths are UTF-8, as the code under test takes them (also where the system's code page is not).
  const fs::path file = fs::u8path(Path(relPath));
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw std::runtime_error("TempDir: cannot create the parents of " + Path(relPath) + ": " + error.message());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing before the check flushes the buffer, so a write that fails only then, as on a full
  // disk, still throws.
  out.close();
  if (!out) throw std::runtime_error("TempDir: cannot write " + Path(relPath));
}

std::string TempDir::Read(const std::string& relPath) const {
  std::ifstream in(fs::u8path(Path(relPath)), std::ios::binary);
  if (!in) throw std::runtime_error("TempDir: cannot read " + Path(relPath));
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TempDir::Exists(const std::string& relPath) const {
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts.
  return fs::exists(fs::symlink_status(fs::u8path(Path(relPath)), error));
}
