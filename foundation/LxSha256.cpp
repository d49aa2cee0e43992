// LxSha256 on the platform layer's SHA-256.
#include "foundation/LxSha256.h"

void LxSha256::Update(const void* data, size_t size) { digest_.Update(data, size); }

std::string LxSha256::HexDigest() {
  unsigned char digest[platform::Sha256::kDigestSize];
  digest_.Finish(digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    // The high four bits go first: byte 0xA7 becomes "a7", and 0x05 keeps its zero as "05", so
    // each byte gives two digits.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}
