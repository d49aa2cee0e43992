// TempDir: a fresh directory under /tmp for one test, removed with everything in it when the
// object goes out of scope. Built on std::filesystem, not on the code under test.
#pragma once

#include <string>

class TempDir {
 public:
  // Creates a new, uniquely named directory /tmp/arc-test-XXXXXXXX, or arc-test-XXXXXXXX in
  // parent (throws when it cannot). Under Wine "/tmp" lies on drive Z:, the system's temporary
  // folder (std::filesystem::temp_directory_path) on drive C:.
  explicit TempDir(const std::string& parent = "/tmp");
  // Removes the directory and its contents (links are removed, never followed).
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + relPath.
  std::string Path(const std::string& relPath) const;
  // Writes contents to relPath (replacing it), creating the parent directories (throws on failure).
  void Write(const std::string& relPath, const std::string& contents) const;
  // The whole contents of relPath (throws when it cannot be read).
  std::string Read(const std::string& relPath) const;
  // True when relPath exists (a dangling link counts).
  bool Exists(const std::string& relPath) const;

 private:
  std::string path_;
};
