#pragma once
// What deleting a local branch would lose: facts gathered with read-only git runs and a
// verdict derived from them. Also owns the process-wide cache of remote head listings
// (one listing per repository path and remote, reused for 60 seconds).
//
// Nothing here fails: a git run that fails makes the fact that depends on it false, zero or
// empty. The remote is content of the repository's own settings file, so it is used only
// when it is one of the names `git remote` lists; any other text counts as an unreachable
// remote and never reaches git.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvane::branch_safety {

enum class RiskLevel { Safe = 0, Caution = 1, Unsafe = 2, Protected = 3 };

// "safe", "caution", "unsafe", "protected".
std::string_view to_string(RiskLevel level);

struct BranchSafetyReport {
  std::string branch;
  bool has_upstream = false;
  std::optional<std::string> upstream_name;
  bool exists_on_remote = false;
  bool remote_tip_matches = false;
  bool local_tip_reachable_from_remote = false;
  bool merged_into_head = false;
  std::vector<std::string> merged_into;
  std::vector<std::string> squash_merged_into;
  std::uint32_t ahead_of_upstream = 0;
  std::uint32_t behind_upstream = 0;
  std::uint32_t local_only_commits = 0;
  std::uint32_t unpushed_commits = 0;
  RiskLevel risk_level = RiskLevel::Unsafe;
  std::vector<std::string> risks;
  std::vector<std::string> safe_reasons;
};

// The report as a JSON object with its 16 camelCase keys in a fixed order.
void to_json(nlohmann::json& out, const BranchSafetyReport& report);

// Full ref name ("refs/heads/main") to object id text.
using RemoteHeads = std::map<std::string, std::string>;

// The remote's head listing, from the cache while it is younger than 60 seconds. A failed
// listing is cached as an empty map. A remote that is not a configured remote name gives an
// empty map without running ls-remote.
RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote);

// Local branches merged into HEAD (the current branch included); empty when git fails.
std::set<std::string> get_merged_into_head_set(std::string_view repo_path);

// The remote when `git remote` in the repository lists it (and it cannot be read as an
// option); otherwise none.
std::optional<std::string> configured_remote(std::string_view repo_path,
                                             std::string_view remote);

// What one walk of the history of all local branches tells about a branch.
struct WalkFacts {
  // The other local branches whose history contains its tip, in the order
  // `git branch --contains` lists them.
  std::vector<std::string> containing;
  // Commits reachable from it and from no other local branch.
  std::uint32_t own_commits = 0;
};

// One branch against a prepared merged set and head map. `remote` is used as given except
// that an empty text or one starting with "-" counts as no remote; callers pass a remote
// checked with configured_remote. `walked`, when given, holds the branch's facts from
// walk_branches; otherwise git is asked for them for this branch alone.
BranchSafetyReport assess_branch_inner(std::string_view repo_path, std::string_view branch,
                                       const std::vector<std::string>& protected_branches,
                                       std::string_view remote,
                                       const std::set<std::string>& merged_into_head,
                                       const RemoteHeads& remote_heads,
                                       const WalkFacts* walked = nullptr);

// The facts above for each of `branches` that exists. One walk of the history of all
// branches answers the whole batch, where asking per branch walks the history once or twice
// per branch. None when git fails, and when the repository has fewer than `min_branches`
// local branches (asking per branch is then cheaper than one whole walk).
std::optional<std::map<std::string, WalkFacts>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches = 0);

// One branch; `remote` is checked with configured_remote first.
BranchSafetyReport assess_branch_safety(std::string_view repo_path, std::string_view branch,
                                        const std::vector<std::string>& protected_branches,
                                        std::string_view remote);

// Every branch in the given order, against one merged set, one head listing of the
// configured default remote and one containment walk; the branches are assessed a few at a
// time (their git runs only read).
std::vector<BranchSafetyReport> assess_branches_safety(
    std::string_view repo_path, const std::vector<std::string>& branches,
    const std::vector<std::string>& protected_branches);

// Removes every cached listing whose key ("{repo path}:{remote}") begins with `repo_path`
// (a plain text prefix, so other repositories whose path starts the same go too).
void invalidate_ls_remote_cache(std::string_view repo_path);

// How many ls-remote runs this process has started (diagnostics and tests).
std::uint64_t ls_remote_run_count();

}  // namespace korvane::branch_safety
