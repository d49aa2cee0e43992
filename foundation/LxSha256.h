// LxSha256: the SHA-256 digest of a stream of bytes, as sha256sum prints it.
#pragma once

#include <cstddef>
#include <string>

class LxSha256 {
 public:
  LxSha256();
  ~LxSha256();
  LxSha256(const LxSha256&) = delete;
  LxSha256& operator=(const LxSha256&) = delete;

  // Adds size bytes of data to the digest.
  void Update(const void* data, size_t size);
  // The digest of everything added since the start, in 64 lower-case hexadecimal digits;
  // the object starts anew afterwards.
  std::string HexDigest();

 private:
  void* context_;  // the digest context of the crypto library, which uses the processor's SHA instructions
};
