#pragma once
// The progress line git redraws on standard error while it works, which git-lfs prints in the
// same shape: "Receiving objects:  45% (450/1000), 1.20 MiB | 2.00 MiB/s", or a bare running
// count while no total is known yet ("Enumerating objects: 1234", "…: 1234, done."). Which
// labels mean what is each reader's own business.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::progress_line {

struct ProgressLine {
  std::string label;                     // before the first colon, trimmed, lower-cased
  std::optional<std::uint32_t> percent;  // none for a bare count
  std::uint64_t current = 0;
  std::uint64_t total = 0;  // 0 for a bare count

  friend bool operator==(const ProgressLine&, const ProgressLine&) = default;
};

// The label and numbers of one line (trimmed here); none when it has no colon or what follows
// reads as neither shape. With a "%" the "(current/total)" after it must be there too.
std::optional<ProgressLine> parse(std::string_view line);

}  // namespace korvane::progress_line
