#pragma once
// Recording commits for the commit panel: a new commit or an amended HEAD, made by git
// itself whenever a commit hook would run, and what an amend starts from.

#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"

namespace korvane::commit_ops {

// The name of the first hook git would run around a commit (pre-commit,
// prepare-commit-msg, commit-msg, post-commit) that is present and executable in the
// repository's hooks directory (core.hooksPath honoured); none when there is none.
std::optional<std::string> first_commit_hook(std::string_view repo_path);

// Records the index as a new commit, or as a replacement of HEAD (`amend`). Without
// `amend`, an index equal to HEAD is refused ("nothing to commit") unless a merge,
// cherry-pick or revert is being concluded. With a commit hook the commit is made by the
// git executable, since the in-process commit runs no hooks.
GitResult<void> make_commit(const GitBackend& backend, const std::string& repo_path,
                            const std::string& message, bool amend);

struct AmendContext {
  std::string short_hash;
  std::string subject;
  std::string full_message;
  // HEAD is no longer ahead of its upstream; false without an upstream.
  bool pushed = false;
};

// HEAD's message and whether it was pushed. Fails without a HEAD commit.
GitResult<AmendContext> amend_context(const GitBackend& backend);

}  // namespace korvane::commit_ops
