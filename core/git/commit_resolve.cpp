#include "core/git/commit_resolve.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"

namespace korvane::commit_resolve {

GitResult<std::string> resolve_commit(const GitBackend& backend, const std::string& rev) {
  if (auto bad = git::check_revision(rev)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  git::RunOptions options;
  options.name = "rev-parse (resolve commit)";
  // "--quiet": an unknown revision is an answer (exit 1, nothing printed), not a failure.
  options.accept = {0, 1};
  auto out = git::run(backend.repo_path().native(),
                      git::Command{"rev-parse"}
                          .flags({"--verify", "--quiet"})
                          .end_of_options()
                          .arg(rev + "^{commit}"),
                      options);
  if (!out) return unexpected(std::move(out).error());
  const std::string id(text::trim(out->out));
  if (out->exit_code != 0 || id.empty()) {
    return unexpected(
        GitError::described(GitErrorKind::BranchNotFound, "Unknown revision: " + rev));
  }
  return id;
}

}  // namespace korvane::commit_resolve
