#pragma once
// Which of the commits that going back takes off a branch a remote already holds: the time
// machine's test of whether a restore or an undo rewrites pushed history. A commit counts as
// pushed when any remote-tracking branch holds it (a `git push origin main` without -u, a
// push to a second remote or under another name), or the branch's configured upstream,
// whatever remote and name it tracks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::upstream {

struct Upstream {
  std::string ref;   // "refs/remotes/origin/main" ("refs/heads/main" for a local upstream)
  std::string name;  // "origin/main"
};

// The upstream of the checked-out branch; none when HEAD is detached, when the branch tracks
// nothing, or when the branch it tracks is not there (never fetched, or deleted).
std::optional<Upstream> of_head(std::string_view repo);

// How many commits are reachable from `tip` but not from `base`: the ones that leave a
// branch moved from `tip` to `base`. `tip` and `base` are commit ids.
GitResult<std::uint64_t> count_leaving(std::string_view repo, const std::string& tip,
                                       const std::string& base);

// How many of those leaving commits no remote-tracking branch (refs/remotes/*) holds, nor
// `up`. One walk, which stops where the leaving commits end.
GitResult<std::uint64_t> count_unpushed(std::string_view repo, const std::string& tip,
                                        const std::string& base,
                                        const std::optional<Upstream>& up);

// The remote-tracking branches (and `up`) that hold some of the leaving commits, by their
// short names ("origin/main"), sorted; symbolic ones (origin/HEAD) left out. Empty when none
// does.
GitResult<std::vector<std::string>> pushed_to(std::string_view repo, const std::string& tip,
                                              const std::string& base,
                                              const std::optional<Upstream>& up);

}  // namespace korvane::upstream
