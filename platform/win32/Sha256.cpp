// SHA-256 on Windows: the system's cryptography provider (BCrypt).
#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace platform {

namespace {

// The provider of the algorithm, opened once for the whole process.
BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return handle;
  }();
  return algorithm;
}

BCRYPT_HASH_HANDLE NewHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptCreateHash(Algorithm(), &hash, nullptr, 0, nullptr, 0, 0);
  return hash;
}

}  // namespace

Sha256::Sha256() : context_(NewHash()) {}

Sha256::~Sha256() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(context_)); }

void Sha256::Update(const void* data, size_t size) {
  // BCryptHashData takes at most 4 GiB at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(context_), const_cast<PUCHAR>(bytes), piece, 0);
    bytes += piece;
    size -= piece;
  }
}

void Sha256::Finish(unsigned char (&digest)[kDigestSize]) {
  BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(context_), digest, kDigestSize, 0);
  BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(context_));
  context_ = NewHash();
}

}  // namespace platform
