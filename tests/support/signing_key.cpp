/*
 * Wraps a freshly generated Ed25519 key in minisign's text format. raw_sign makes the bare 64-byte
 * signature; sign calls it twice, once for the data and once to bind the trusted comment, and
 * signature_setting encodes the finished text once more. The public key and the signatures carry
 * the same key id, which lets a reader match one to the other.
 */
#include "tests/support/signing_key.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/platform/minisign.hpp"
#include "core/platform/self_update.hpp"

namespace korvane::testing {

namespace {

EVP_PKEY* key(void* p) { return static_cast<EVP_PKEY*>(p); }

std::string bytes(const void* data, std::size_t n) {
  return std::string(static_cast<const char*>(data), n);
}

}  // namespace

SigningKey::SigningKey(std::uint64_t key_id) {
  pkey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (pkey_ == nullptr) throw std::runtime_error("cannot make an Ed25519 key");
  // Lowest byte first: the default 0x1122334455667788 is stored as 88 77 66 55 44 33 22 11.
  for (std::size_t i = 0; i < id_.size(); ++i) id_[i] = static_cast<std::uint8_t>(key_id >> (8 * i));
}

SigningKey::~SigningKey() { EVP_PKEY_free(key(pkey_)); }

std::string SigningKey::public_key_file() const {
  std::array<std::uint8_t, 32> pub{};
  std::size_t n = pub.size();
  EVP_PKEY_get_raw_public_key(key(pkey_), pub.data(), &n);
  // Two letters of algorithm, 8 bytes of id and 32 of key: 42 bytes, or 56 Base64 characters.
  const std::string raw = "Ed" + bytes(id_.data(), id_.size()) + bytes(pub.data(), pub.size());
  return "untrusted comment: minisign public key test\n" + minisign::encode_base64(raw) + "\n";
}

std::string SigningKey::public_key_setting() const {
  return minisign::encode_base64(public_key_file());
}

std::array<std::uint8_t, 64> SigningKey::raw_sign(std::string_view message) const {
  std::array<std::uint8_t, 64> sig{};
  std::size_t n = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named and the message goes in with one call. The
  // outcome is kept in a flag so that the context is freed before the throw.
  const bool ok = ctx != nullptr &&
                  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key(pkey_)) == 1 &&
                  EVP_DigestSign(ctx, sig.data(), &n,
                                 reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("cannot sign");
  return sig;
}

std::string SigningKey::sign(std::string_view data, bool prehashed,
                             std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> sig{};
  if (prehashed) {
    const auto digest = minisign::blake2b512(data);
    sig = raw_sign(bytes(digest.data(), digest.size()));
  } else {
    sig = raw_sign(data);
  }
  // The tag tells a verifier whether to hash the data first, so it must agree with the branch
  // taken above. The record is 2 + 8 + 64 = 74 bytes.
  const std::string raw =
      std::string(prehashed ? "ED" : "Ed") + bytes(id_.data(), id_.size()) + bytes(sig.data(), 64);
  // The second signature covers the first one's 64 bytes followed by the comment text, without its
  // "trusted comment: " label. Changing either of them invalidates it.
  const auto global = raw_sign(bytes(sig.data(), 64) + std::string(trusted_comment));
  return "untrusted comment: signature from a test key\n" + minisign::encode_base64(raw) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         minisign::encode_base64(bytes(global.data(), 64)) + "\n";
}

std::string SigningKey::release_comment(std::string_view version) {
  std::string comment = "timestamp:1700000000\tfile:korvane";
  if (!version.empty()) {
    comment += "\t" + std::string(self_update::kSignedVersionField) + std::string(version);
  }
  return comment;
}

std::string SigningKey::signature_setting(std::string_view data, std::string_view version,
                                          bool prehashed) const {
  // Base64 is applied twice: sign encodes the binary records inside the text, and here the whole
  // text, comments and line breaks included, becomes one line.
  return minisign::encode_base64(sign(data, prehashed, release_comment(version)));
}

}  // namespace korvane::testing
