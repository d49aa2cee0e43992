// LxSha256: the SHA-256 digest of a stream of bytes, as sha256sum prints it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Sha256.h"

class LxSha256 {
 public:
  // Adds size bytes of data to the digest.
  void Update(const void* data, size_t size);
  // The digest of everything added since the start, in 64 lower-case hexadecimal digits;
  // the object starts anew afterwards.
  std::string HexDigest();

 private:
  platform::Sha256 digest_;
};
