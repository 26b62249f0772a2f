#pragma once
// The branch settings and ref tips of a repository, read once for a whole batch of branches.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git.hpp"

namespace korvane::branch_safety {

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

// Reads the RefFacts of a repository; the GitError of either listing that fails.
GitResult<RefFacts> read_ref_facts(std::string_view repo_path);

}  // namespace korvane::branch_safety
