// SHA-256 on POSIX: the crypto library's digest functions.
#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace platform {

// Hashes data in one digest context that lives as long as the object: Update feeds it piece by
// piece, and Finish writes the result.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::Update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

void Sha256::Finish(unsigned char (&digest)[kDigestSize]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
  // Starts afresh, so the same object can hash another message.
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

}  // namespace platform
