#pragma once
// Publishing a stack on GitHub: going up from the bottom, every branch without an open pull
// request is pushed and gets one, based on the branch below it (the bottom one on the
// stack's base), its description the stack section. Existing pull requests are not edited.
//
// Safety:
// - The remote comes from configuration, which a cloned repository can set: it is used only
//   when `git remote` lists it. Branch and base names are checked as branch names before
//   anything runs.
// - The pull requests are listed before anything is pushed; when GitHub cannot be asked,
//   nothing is pushed and the reason is the answer (pushing every branch only to fail at
//   every pull request helps nobody).
// - Each push is leased on the remote-tracking tip only when the branch contains it or
//   once did (push_lease): a fetch, this run's or an earlier one, moves that tip to a
//   colleague's new commits, and a forced push over them would drop them.
//
// Blocking (git runs and GitHub requests): call from the blocking pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::stack {

struct SubmitResult {
  struct Created {
    std::string branch;
    std::uint64_t pr_number = 0;
    std::string pr_url;
  };
  struct Failure {
    std::string branch;
    std::string error;
  };
  std::vector<Created> created;
  std::vector<Failure> errors;
  std::vector<std::string> skipped;
};

// Fails with "Invalid stacks file", "Stack '{}' not found", "Invalid branch name: {}",
// "Invalid remote name: {}" (kind Git, read by git's rules as before), or the repository,
// token or listing failure of GitHub with its own kind and status; every failure after the
// first push is per branch, in `errors`. Records a "stack_submit_prs" event.
Expected<SubmitResult, ServiceError> submit_stack_prs(std::string_view repo_path,
                                                      const std::string& name, bool draft);

}  // namespace korvane::stack
