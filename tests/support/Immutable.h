// Immutable: sets the immutable attribute (chattr +i) on a path for the lifetime of the object,
// so that even root can neither remove nor change it; cleared again on destruction.
#pragma once

#include <string>

class Immutable {
 public:
  // Sets the attribute on path; set() tells whether that worked (root and a file system that
  // supports it are needed).
  explicit Immutable(const std::string& path);
  // Clears the attribute.
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};
