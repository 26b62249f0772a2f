#pragma once
// Ed25519 signatures in the minisign file format, as update packages carry them.
//
// A public-key file is two lines: "untrusted comment: ..." and the Base64 of "Ed", an 8-byte
// key id and the 32-byte key. A signature file is four: an untrusted comment, the Base64 of
// the algorithm ("Ed": the signature covers the data; "ED": it covers the data's BLAKE2b-512
// digest), the key id and the 64-byte signature; "trusted comment: ..."; and the Base64 of a
// second signature over the first one followed by the trusted comment's text. Both
// signatures must verify, so neither the data nor the trusted comment can be swapped.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Failures: a text that is not the format it should be is Parse; a signature that does not
// verify, or a form that is refused, is Other; a file that cannot be read is a file failure.

// Strict Base64 (RFC 4648, padded); surrounding blanks and line ends are ignored.
Expected<std::string, ServiceError> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The text of a public-key file, or its key line alone.
Expected<PublicKey, ServiceError> parse_public_key(std::string_view text);
// The text of a signature file.
Expected<Signature, ServiceError> parse_signature(std::string_view text);

// Whether `signature` is `key`'s over `data`. The error says why not.
Expected<void, ServiceError> verify(const PublicKey& key, const Signature& signature,
                                    std::string_view data);

// What the signature file alone settles, before the signed file is read or even fetched: the
// key, the form, and that the trusted comment is the key's (so a caller may act on its text).
// Only a signature over the digest ("ED") passes: one over the bytes themselves cannot be
// checked without the whole file in memory, so a file is only ever verified in pieces.
Expected<void, ServiceError> verify_before_reading(const PublicKey& key,
                                                   const Signature& signature);
// `verify_before_reading`, then the file's content, read in pieces of a fixed size. A refusal
// of the signature's form comes before the file is opened.
Expected<void, ServiceError> verify_file(const PublicKey& key, const Signature& signature,
                                         const std::filesystem::path& file);

// BLAKE2b-512 of `data` (what an "ED" signature covers).
std::array<std::uint8_t, 64> blake2b512(std::string_view data);

}  // namespace korvane::minisign
