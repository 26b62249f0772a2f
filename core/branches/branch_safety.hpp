#pragma once
// What deleting a local branch would lose: facts gathered with read-only git runs and a
// verdict derived from them.
//
// An assessment always answers: a fact whose git run fails stays false, zero or empty, and
// the verdict is drawn from the facts that are known. What a whole batch shares is read
// once (remote_heads.hpp, branch_walk.hpp, ref_facts.hpp, squash_finder.hpp); when one of
// those readings fails, each branch asks git for its own facts instead.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/branches/branch_walk.hpp"
#include "core/branches/ref_facts.hpp"
#include "core/branches/remote_heads.hpp"
#include "core/branches/squash_finder.hpp"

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
  // The remote head is an ancestor of the local tip (tested only when the two differ and the
  // local tip is not behind): the local branch is ahead of its remote copy.
  bool remote_tip_reachable_from_local = false;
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
  friend bool operator==(const BranchSafetyReport&, const BranchSafetyReport&) = default;
};

// What the assessments of one request share, read once: the branches merged into HEAD, the
// head listing of the remote, the settings and tips of the refs, and the containment walk
// when it pays for the batch.
struct SafetyBatch {
  std::vector<std::string> protected_branches;
  // The remote when it is a configured remote name; empty otherwise.
  std::string remote;
  std::set<std::string> merged_into_head;
  RemoteHeads remote_heads;
  std::optional<std::map<std::string, WalkFacts>> walked;
  std::shared_ptr<SquashFinder> squash;
  std::optional<RefFacts> refs;
};

// The shared facts for assessing `branches` against `remote` (checked to be a configured
// remote first), its head listing taken from `heads`.
SafetyBatch prepare_safety_batch(std::string_view repo_path,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& protected_branches,
                                 std::string_view remote,
                                 RemoteHeadsCache& heads = remote_heads_cache());

// One branch of a prepared batch. Its git runs only read, so the branches of one batch may
// be assessed at the same time from several threads.
BranchSafetyReport assess_in_batch(std::string_view repo_path, const SafetyBatch& batch,
                                   std::string_view branch);

// One branch on its own; `remote` is checked as for a batch.
BranchSafetyReport assess_branch_safety(std::string_view repo_path, std::string_view branch,
                                        const std::vector<std::string>& protected_branches,
                                        std::string_view remote);

}  // namespace korvane::branch_safety
