#include "core/git/commit_resolve.hpp"

#include <optional>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"

namespace korvane::commit_resolve {

namespace {

// The commit `rev` names, or none when git knows no such commit.
GitResult<std::optional<std::string>> verify_commit(const GitBackend& backend, const std::string& rev) {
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
  std::string id(text::trim(out->out));
  if (out->exit_code != 0 || id.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(id));
}

}  // namespace

GitResult<std::string> resolve_commit(const GitBackend& backend, const std::string& rev) {
  if (auto bad = git::check_revision(rev)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  auto id = verify_commit(backend, rev);
  if (!id) return unexpected(std::move(id).error());
  if (!*id) {
    return unexpected(
        GitError::described(GitErrorKind::BranchNotFound, "Unknown revision: " + rev));
  }
  return std::move(**id);
}

GitResult<std::string> resolve_local_branch(const GitBackend& backend, const std::string& name) {
  if (auto bad = git::check_branch_name(name)) {
    return unexpected(GitError::described(GitErrorKind::BranchNotFound, std::move(*bad)));
  }
  // The full ref name: a tag or a remote-tracking branch of the same short name is no
  // local branch.
  auto id = verify_commit(backend, "refs/heads/" + name);
  if (!id) return unexpected(std::move(id).error());
  if (!*id) return unexpected(GitError::branch_not_found(name));
  return std::move(**id);
}

}  // namespace korvane::commit_resolve
