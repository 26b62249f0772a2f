#pragma once
// Whether a branch's commits already sit on a base branch as patch-equivalent commits (a
// squash or a rebase merge), answered for a whole batch of branches at once.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git.hpp"

namespace korvane::branch_safety {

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

  // False when either side does not resolve. A git run that fails while the two are
  // compared is its GitError.
  GitResult<bool> has_equivalent(const std::string& base_ref, std::string_view branch);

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

// How many base-branch commits the squash-merge search has hashed so far (diagnostics and
// tests).
std::uint64_t squash_base_commits_hashed();

}  // namespace korvane::branch_safety
