/*
 * Parses minisign public keys and signatures from text and checks Ed25519 signatures over data in
 * memory or over a file, with OpenSSL doing the cryptography. A caller parses a key and a
 * signature first; each check then compares the key ids before any signature. The main signature
 * covers the data or its digest, and the second covers the main one plus the trusted comment. The
 * file route accepts the prehashed form alone and settles what the signature text can settle
 * before opening the file.
 */
#include "core/platform/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace korvane::minisign {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUntrusted = "untrusted comment:";
// Unlike kUntrusted this ends in a space, because parse_signature cuts off exactly this many
// characters and the rest must match the signed text byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The views point into `text`, which must outlive them. Blank lines at the end are dropped, but
// one in the middle still counts and makes the callers' line counts fail.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only the line end goes; other trailing blanks stay, as they may belong to the signed trusted
    // comment.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

// `sig` must point at 64 bytes. False covers both a signature that does not match and an OpenSSL
// failure, so a caller cannot mistake an error for success.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig,
                    const void* data, std::size_t size) {
  PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing; the whole message is handed over in
  // one call, which is why files go through a digest first.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, static_cast<const unsigned char*>(data), size) == 1;
}

// The signed bytes' part of the check; the trusted comment's part is the same for both forms.
Expected<void, ServiceError> verify_comment(const PublicKey& key, const Signature& s) {
  // The message is the 64 raw signature bytes, not their Base64, followed directly by the comment
  // text: a 10-byte comment gives 74 bytes.
  std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  global += s.trusted_comment;
  if (!ed25519_verify(key.key, s.global_signature.data(), global.data(), global.size())) {
    return unexpected(ServiceError("The signature's trusted comment does not verify"));
  }
  return {};
}

Expected<void, ServiceError> same_key(const PublicKey& key, const Signature& s) {
  // The id only allows a clearer error; the signature checks still decide.
  if (key.key_id != s.key_id) {
    return unexpected(ServiceError("The package was signed with another key"));
  }
  return {};
}

}  // namespace

Expected<std::string, ServiceError> decode_base64(std::string_view text) {
  text = trim(text);
  // Empty text passes this test and decodes to an empty string, so the callers check the decoded
  // size.
  if (text.size() % 4 != 0) return unexpected(ServiceError::parse("Not Base64: bad length"));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t acc = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != text.size() || j < 2) return unexpected(ServiceError::parse("Not Base64: bad padding"));
        ++pad;
        // Padding still shifts, so the real bits stay at the top of the 24: "TQ==" gives 0x4D0000,
        // and only its first byte, "M", is written.
        acc <<= 6;
        continue;
      }
      if (pad > 0) return unexpected(ServiceError::parse("Not Base64: bad padding"));
      const auto v = kAlphabet.find(c);
      if (v == std::string_view::npos) return unexpected(ServiceError::parse("Not Base64: bad character"));
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<char>((acc >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((acc >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(acc & 0xff));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the other
    // bits where char is signed.
    std::uint32_t acc = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) acc |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) acc |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(acc >> 18) & 63]);
    out.push_back(kAlphabet[(acc >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(acc >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[acc & 63] : '=');
  }
  return out;
}

Expected<PublicKey, ServiceError> parse_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  std::string_view key_line;
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else if (lines.size() == 1) {
    key_line = lines[0];
  } else {
    return unexpected(ServiceError::parse("Not a minisign public key"));
  }
  auto raw = decode_base64(key_line);
  // 2 algorithm bytes, 8 of key id and 32 of key make 42; the size is tested first, so the
  // fixed-offset copies below stay in range.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return unexpected(ServiceError::parse("Not a minisign Ed25519 public key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Expected<Signature, ServiceError> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return unexpected(ServiceError::parse("Not a minisign signature"));
  }
  auto raw = decode_base64(lines[1]);
  // The same layout with a 64-byte signature: 2 + 8 + 64.
  if (!raw || raw->size() != 74) return unexpected(ServiceError::parse("Not a minisign signature"));
  Signature s;
  if (raw->compare(0, 2, "ED") == 0) {
    s.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return unexpected(ServiceError::parse("Unknown minisign signature algorithm"));
  }
  std::memcpy(s.key_id.data(), raw->data() + 2, 8);
  std::memcpy(s.signature.data(), raw->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return unexpected(ServiceError::parse("Not a minisign signature"));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

std::array<std::uint8_t, 64> blake2b512(std::string_view data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_blake2b512(), nullptr);
  return out;
}

Expected<void, ServiceError> verify(const PublicKey& key, const Signature& s,
                                    std::string_view data) {
  if (auto k = same_key(key, s); !k) return k;
  bool ok = false;
  if (s.prehashed) {
    const auto digest = blake2b512(data);
    ok = ed25519_verify(key.key, s.signature.data(), digest.data(), digest.size());
  } else {
    ok = ed25519_verify(key.key, s.signature.data(), data.data(), data.size());
  }
  if (!ok) return unexpected(ServiceError("The package's signature does not verify"));
  return verify_comment(key, s);
}

Expected<void, ServiceError> verify_before_reading(const PublicKey& key, const Signature& s) {
  if (auto k = same_key(key, s); !k) return k;
  if (!s.prehashed) {
    return unexpected(ServiceError(
        "The package is signed in the legacy form, over its whole content instead of its "
        "digest, which is not accepted"));
  }
  // This signature covers the bytes of the main signature too, so passing ties both to the key,
  // yet says nothing about the file's content.
  return verify_comment(key, s);
}

Expected<void, ServiceError> verify_file(const PublicKey& key, const Signature& s,
                                         const std::filesystem::path& file) {
  if (auto before = verify_before_reading(key, s); !before) return before;
  std::ifstream in(file, std::ios::binary);
  if (!in) return unexpected(ServiceError::file(errno, "Cannot read " + file.string()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
    return unexpected(ServiceError("Cannot hash the package"));
  }
  std::vector<char> buffer(1 << 16);
  // The last read usually comes up short and sets the end-of-file state, so its bytes are hashed
  // before the loop tests the stream again: 100,000 bytes arrive as 65,536 and then 34,464.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  // Reaching the end sets only eof and fail; bad marks a real read error, which must not pass as a
  // shorter file.
  if (in.bad()) return unexpected(ServiceError::file(errno, "Cannot read " + file.string()));
  std::array<std::uint8_t, 64> digest{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &n) != 1 || n != digest.size()) {
    return unexpected(ServiceError("Cannot hash the package"));
  }
  if (!ed25519_verify(key.key, s.signature.data(), digest.data(), digest.size())) {
    return unexpected(ServiceError("The package's signature does not verify"));
  }
  return {};
}

}  // namespace korvane::minisign
