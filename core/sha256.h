// SHA-256 digests as lower-case hexadecimal text, fed piece by piece: the
// tool downloads and the self-update check what they fetched against the
// digest their publisher gave.
//
//   sonivera::Sha256 hash;
//   hash.update(piece.data(), piece.size());   // as often as needed
//   std::optional<std::string> hex = hash.hex();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace sonivera {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, size_t size);
  // The 64 digits of what was fed, or none when OpenSSL failed. Ends the hash.
  std::optional<std::string> hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
  bool ok_ = false;
};

}  // namespace sonivera
