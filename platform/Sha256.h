// The platform layer's SHA-256 digest: the system's own, with the processor's SHA instructions where it has them.
#pragma once

#include <cstddef>

namespace platform {

class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds size bytes of data to the digest.
  void Update(const void* data, size_t size);
  // The digest of everything added since the start into digest; the object starts anew
  // afterwards.
  void Finish(unsigned char (&digest)[kDigestSize]);

 private:
  void* context_;  // the digest state of the system's implementation
};

}  // namespace platform
