#pragma once
// Which of the commits that going back takes off a branch its upstream already holds: the
// time machine's test of whether a restore or an undo rewrites pushed history. It asks the
// branch's configured upstream, whatever remote and name it tracks, never a remote-tracking
// branch that only happens to share the branch's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::upstream {

struct Upstream {
  std::string ref;   // "refs/remotes/origin/main" ("refs/heads/main" for a local upstream)
  std::string name;  // "origin/main"
};

// The upstream of the checked-out branch; none when HEAD is detached, when the branch tracks
// nothing, or when the branch it tracks is not there (never fetched, or deleted).
std::optional<Upstream> of_head(std::string_view repo);

// How many of the commits reachable from `tip` but not from `base` (the ones that leave a
// branch moved from `tip` to `base`) `up` does not hold; without an upstream, all of them.
// `tip` and `base` are commit ids.
GitResult<std::uint64_t> count_leaving(std::string_view repo, const std::string& tip,
                                       const std::string& base,
                                       const std::optional<Upstream>& up);

}  // namespace korvane::upstream
