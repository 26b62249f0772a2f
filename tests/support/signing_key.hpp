#pragma once
// A fresh Ed25519 key pair made with the crypto library, for tests of update packages: it
// writes the public key and signatures in the minisign file format the updater reads.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::testing {

class SigningKey {
 public:
  // A new key pair; `key_id` tells keys apart (minisign's 8-byte id, little-endian).
  explicit SigningKey(std::uint64_t key_id = 0x1122334455667788ULL);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The public-key file, and its one-line Base64 form (as the configuration holds it).
  std::string public_key_file() const;
  std::string public_key_setting() const;

  // A signature file over `data`: over its BLAKE2b-512 digest when `prehashed` ("ED"),
  // else over the bytes ("Ed").
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:korvane") const;
  // The trusted comment a release's signature carries: the signing tool's own fields and the
  // version the package is built as (`version` empty: none, as a signature of older days).
  static std::string release_comment(std::string_view version);
  // A signature file of a release of `version` in Base64, as the update service sends it.
  std::string signature_setting(std::string_view data, std::string_view version,
                                bool prehashed = true) const;

  // A raw Ed25519 signature of `message` with this key.
  std::array<std::uint8_t, 64> raw_sign(std::string_view message) const;

 private:
  void* pkey_ = nullptr;  // EVP_PKEY*
  std::array<std::uint8_t, 8> id_{};
};

}  // namespace korvane::testing
