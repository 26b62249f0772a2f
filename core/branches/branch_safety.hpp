#pragma once
// What deleting a local branch would lose: facts gathered with read-only git runs and a
// verdict derived from them. Also owns the process-wide cache of remote head listings
// (one listing per repository path and remote, reused for 60 seconds).
//
// Nothing here fails: a git run that fails makes the fact that depends on it false, zero or
// empty. The remote is content of the repository's own settings file, so it is used only
// when it is one of the names `git remote` lists; any other text counts as an unreachable
// remote and never reaches git.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// Full ref name ("refs/heads/main") to object id text.
using RemoteHeads = std::map<std::string, std::string>;

// The remote's head listing, from the cache while it is younger than 60 seconds. A failed
// listing is cached as an empty map. A remote that is not a configured remote name gives an
// empty map without running ls-remote.
RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote);

// What one walk of the history of all local branches tells about a branch.
struct WalkFacts {
  // The other local branches whose history contains its tip, in the order
  // `git branch --contains` lists them.
  std::vector<std::string> containing;
  // Commits reachable from it and from no other local branch.
  std::uint32_t own_commits = 0;
};

// The facts above for each of `branches` that exists. One walk of the history of all
// branches answers the whole batch, where asking per branch walks the history once or twice
// per branch. None when git fails, and when the repository has fewer than `min_branches`
// local branches (asking per branch is then cheaper than one whole walk).
std::optional<std::map<std::string, WalkFacts>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches = 0);

// Whether a protected branch's remote copy already holds one of a branch's commits as a
// patch-equivalent commit: the "-" marks of `git cherry <base> <branch>`, without asking
// cherry once per branch. The commits the base lacks of all the batch's branches are walked
// and hashed once per base tip; of the base's commits since the common ancestor of the base
// and every branch of the batch, only those changing a path one of those branch commits
// changes are hashed (equal patches change the same paths), also once per base tip and kept
// across requests. Patches stream through patch-id a slice at a time, so memory does not
// grow with the history. Safe to use from several threads at once.
class SquashFinder {
 public:
  SquashFinder(std::string repo_path, std::vector<std::string> branches);
  ~SquashFinder();
  SquashFinder(const SquashFinder&) = delete;
  SquashFinder& operator=(const SquashFinder&) = delete;

  // False when either side does not resolve, as for a cherry run that fails.
  bool has_equivalent(const std::string& base_ref, std::string_view branch);

  struct BaseIndex;
  struct BranchSide;

 private:
  // Fills tips_ once, from one listing; mutex_ held.
  void list_tips();
  std::shared_ptr<const BaseIndex> index_for(const std::string& base_tip, const BranchSide& side);
  std::shared_ptr<const BranchSide> side_for(const std::string& base_tip);

  std::string repo_;
  std::vector<std::string> branches_;
  std::mutex mutex_;
  bool listed_ = false;
  std::map<std::string, std::string, std::less<>> tips_;         // batch branch -> tip
  std::map<std::string, std::optional<std::string>> base_tips_;  // base ref -> tip
  std::map<std::string, std::shared_ptr<const BaseIndex>> indexes_;  // by base tip
  std::map<std::string, std::shared_ptr<const BranchSide>> sides_;   // by base tip
};

// The branch settings and ref tips of the repository, each read once for a whole batch (a
// settings listing and a ref listing) instead of with a few git runs per branch.
struct RefFacts {
  struct Tip {
    std::string object;                 // what the ref names
    std::optional<std::string> commit;  // the commit it peels to, when it peels to one
  };
  struct Tracking {
    std::string upstream_ref;  // %(upstream): the full ref of the configured upstream
    bool counted = false;      // git answered ahead and behind counts
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
  };
  // branch -> the last values of branch.<name>.remote and branch.<name>.merge.
  std::map<std::string, std::string, std::less<>> upstream_remote;
  std::map<std::string, std::string, std::less<>> upstream_merge;
  std::map<std::string, Tip, std::less<>> tips;  // every full ref name listed
  std::map<std::string, Tracking, std::less<>> tracking;  // by local branch name

  // What `rev-parse --verify <name>` names, for a plain ref name git would look up by its
  // usual rules (as is, refs/, refs/tags/, refs/heads/, refs/remotes/, refs/remotes/../HEAD).
  // None when nothing matches; `known` false when the text is more than a ref name and git
  // must be asked.
  std::optional<std::string> resolve(std::string_view name, bool& known) const;
};

// Reads the RefFacts of a repository; none when either listing fails.
std::optional<RefFacts> read_ref_facts(std::string_view repo_path);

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
// remote first).
SafetyBatch prepare_safety_batch(std::string_view repo_path,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& protected_branches,
                                 std::string_view remote);

// One branch of a prepared batch. Its git runs only read, so the branches of one batch may
// be assessed at the same time from several threads.
BranchSafetyReport assess_in_batch(std::string_view repo_path, const SafetyBatch& batch,
                                   std::string_view branch);

// One branch on its own; `remote` is checked as for a batch.
BranchSafetyReport assess_branch_safety(std::string_view repo_path, std::string_view branch,
                                        const std::vector<std::string>& protected_branches,
                                        std::string_view remote);

// Removes every cached listing whose key ("{repo path}:{remote}") begins with `repo_path`
// (a plain text prefix, so other repositories whose path starts the same go too).
void invalidate_ls_remote_cache(std::string_view repo_path);

// How many ls-remote runs this process has started (diagnostics and tests).
std::uint64_t ls_remote_run_count();

// How many base-branch commits the squash-merge search has hashed so far (diagnostics and
// tests).
std::uint64_t squash_base_commits_hashed();

// How long a listing is reused (60 seconds); tests shorten it instead of waiting.
void set_remote_heads_lifetime(std::chrono::milliseconds lifetime);

}  // namespace korvane::branch_safety
