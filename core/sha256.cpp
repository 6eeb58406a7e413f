/*
 * Runs an OpenSSL digest context in which one failed step clears ok_ for good, so callers check
 * for errors once, at hex().
 */
#include "core/sha256.h"

#include <openssl/evp.h>

#include "core/hex_text.h"

namespace sonivera {

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* bytes, size_t size) {
  ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes, size);
}

std::optional<std::string> Sha256::hex() {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!ok_ || !EVP_DigestFinal_ex(context_.get(), digest, &size)) return std::nullopt;
  // From here update() skips OpenSSL and a second hex() gives none.
  ok_ = false;
  std::string text;
  push_hex_bytes(text, std::span(digest, size));
  return text;
}

}  // namespace sonivera
