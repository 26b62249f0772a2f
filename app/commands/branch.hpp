#pragma once
// The branch command family. Built so far: `get_branches` (the local branches with their
// upstreams, ahead/behind counts and git-flow kinds) and the git-flow settings commands
// `detect_gitflow` and `init_gitflow`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::app {
class Registry;
class RepoPool;
}  // namespace korvane::app

namespace korvane::app::commands {

// Registers the commands above over the process-wide repository pool.
void register_branch_commands(Registry& registry);
// The same over `pool` (tests), which must outlive the registry's use of it.
void register_branch_commands(Registry& registry, RepoPool& pool);

// git for-each-ref <kBranchListFormat> refs/heads/
// Fields end with 0x1F and records with NUL: git forbids both in ref names, so a branch
// called "a|b" stays whole.
inline constexpr std::string_view kBranchListFormat =
    "--format=%(refname:lstrip=2)%1f%(upstream:short)%1f%(upstream:track)%00";

struct BranchRow {
  std::string name;
  std::string tracking_remote;  // the upstream up to its first "/"; empty without one
  std::string remote_branch;    // the rest (the whole upstream when it has no "/")
  bool has_remote = false;
  bool current = false;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  friend bool operator==(const BranchRow&, const BranchRow&) = default;
};

// One row per record of the listing, in its order; `current_branch` empty when HEAD is
// detached. Malformed records never fail: missing fields are empty, unreadable counts 0.
std::vector<BranchRow> parse_branch_list(std::string_view text, std::string_view current_branch);

struct TrackCounts {
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  friend bool operator==(const TrackCounts&, const TrackCounts&) = default;
};
// git's %(upstream:track): "[ahead 2, behind 1]", "[behind 4]", "[gone]" or "".
TrackCounts parse_track(std::string_view track);

}  // namespace korvane::app::commands
