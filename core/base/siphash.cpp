/*
 * Computes a keyed 64-bit hash over a byte stream, and on top of it a hash of a path's components.
 * Bytes collect in a tail until eight make a block, which is mixed into four state words; finish
 * mixes in the leftover bytes and the length.
 */
#include "core/base/siphash.hpp"

#include <bit>

namespace korvane::siphash {

namespace {

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

Hasher::Hasher(std::uint64_t k0, std::uint64_t k1, int compression_rounds,
               int finalization_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      c_rounds_(compression_rounds),
      d_rounds_(finalization_rounds) {}

void Hasher::compress(std::uint64_t block) {
  v3_ ^= block;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void Hasher::write(std::string_view bytes) {
  total_len_ += bytes.size();
  for (const char c : bytes) {
    // The first byte lands in the lowest bits: bytes 01 02 give a tail of 0x0201. The shift stays
    // at 56 or below because the tail is emptied at eight bytes.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
}

void Hasher::write_u64_le(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 8));
}

std::uint64_t Hasher::finish() const {
  // Working on copies leaves the hasher unchanged, so more can be written afterwards.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail holds at most seven bytes, so the top byte is free for the length modulo 256.
  const std::uint64_t last = (static_cast<std::uint64_t>(total_len_) << 56) | tail_;
  v3 ^= last;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t hash_path(std::string_view path) {
  Hasher h(0, 0, 1, 3);
  std::uint64_t counter = 0;
  std::size_t start = 0;
  bool after_separator = false;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    // "a/./b" and "a//b" hash like "a/b", while the leading dot of "./a" is kept.
    const bool skip = component.empty() || (after_separator && component == ".");
    if (!skip) {
      h.write(component);
      // Separators are not hashed, so "ab/c" and "a/bc" both feed "abc"; the counter tells them
      // apart, ending at 0x6000000000000000 and 0x9000000000000000.
      counter = std::rotr(counter + component.size(), 2);
    }
    if (end == path.size()) break;
    after_separator = true;
    start = end + 1;
  }
  h.write_u64_le(counter);
  return h.finish();
}

}  // namespace korvane::siphash
