#pragma once
// SipHash with a configurable number of rounds, and the path hash that names the
// per-repository data directories. Directory names already on users' disks depend on the
// exact byte stream below, so neither may change.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::siphash {

// Streaming SipHash-c-d: bytes fed in several writes hash like one concatenated write.
class Hasher {
 public:
  Hasher(std::uint64_t k0, std::uint64_t k1, int compression_rounds, int finalization_rounds);

  void write(std::string_view bytes);
  void write_u64_le(std::uint64_t value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;     // pending bytes, least significant first
  std::size_t tail_len_ = 0;   // 0..7
  std::size_t total_len_ = 0;
  int c_rounds_;
  int d_rounds_;
};

// SipHash-1-3 with two zero keys over a path's components: each component's bytes
// (empty components and a "." after a separator skipped), then a running length counter
// (add the component length, rotate right by 2) as 8 little-endian bytes.
std::uint64_t hash_path(std::string_view path);

}  // namespace korvane::siphash
