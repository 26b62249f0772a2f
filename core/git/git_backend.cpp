/*
 * Holds the parts of the error type and of the repository interface that are the same for every
 * backend. Runs of the git executable go through the two-argument run(), which starts git in
 * repo_path() and then drops cached ref state if the subcommand can move refs. output() reduces
 * such a run to its standard output, and the default directory, unborn-branch and remote queries
 * build on these two. A failed run is handed up to the caller as the GitError it produced.
 */
#include "core/git/git_backend.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane {

// The text stays empty because the paths are the payload; message() gives only their count, so two
// paths read "Checkout conflict in 2 files".
GitError GitError::checkout_conflict(std::vector<std::string> paths) {
  GitError e(GitErrorKind::CheckoutConflict, {});
  e.paths_ = std::move(paths);
  return e;
}

GitError GitError::merge_conflict(std::vector<std::string> paths) {
  GitError e(GitErrorKind::MergeConflict, {});
  e.paths_ = std::move(paths);
  return e;
}

// The repository name travels as the error's text and the age separately; message() joins them, so
// "app" and 90 give "Stale .git/index.lock in 'app' (90s old)" and the explanation.
GitError GitError::stale_lock(std::string repo_name, std::uint64_t age_seconds) {
  GitError e(GitErrorKind::StaleLock, std::move(repo_name));
  e.age_seconds_ = age_seconds;
  return e;
}

std::string GitError::message() const {
  // A described error already carries its whole message, so it returns before the switch could put
  // a second prefix in front.
  if (described_) return text_;
  switch (kind_) {
    case GitErrorKind::NotARepository: return "Not a git repository: " + text_;
    case GitErrorKind::BranchNotFound: return "Branch not found: " + text_;
    case GitErrorKind::CheckoutConflict:
      return "Checkout conflict in " + std::to_string(paths_.size()) + " files";
    case GitErrorKind::MergeConflict:
      return "Merge conflict in " + std::to_string(paths_.size()) + " files";
    case GitErrorKind::NoUpstream: return "No upstream configured for branch: " + text_;
    case GitErrorKind::DetachedHead: return "HEAD is detached";
    case GitErrorKind::DirtyWorkTree: return "Working tree has uncommitted changes";
    case GitErrorKind::Network: return "Network error: " + text_;
    case GitErrorKind::Authentication: return "Authentication error: " + text_;
    case GitErrorKind::LockContention: return "Git lock contention: " + text_;
    case GitErrorKind::StaleLock:
      return "Stale .git/index.lock in '" + text_ + "' (" + std::to_string(age_seconds_) +
             "s old). A previous git operation may have crashed or been interrupted.";
    case GitErrorKind::IdentityNotSet:
      return "Git identity is not set: set user.name and user.email before committing";
    case GitErrorKind::InProgress:
    case GitErrorKind::PermissionDenied:
    case GitErrorKind::Failed:
    case GitErrorKind::Other: return text_;
  }
  // The switch has no default, which lets a compiler warn when a new kind lacks a text; this
  // return covers values outside the enumerators.
  return text_;
}

namespace {

// Subcommands that can create, move or delete a ref (HEAD, a branch, a tag, the stash, a
// remote-tracking branch).
bool moves_refs(std::string_view subcommand) {
  // Matching is by subcommand name alone, so listing branches counts as moving refs too and costs
  // a cache drop. A ref-moving subcommand left out of this list would leave stale ref labels after
  // its run.
  static constexpr std::string_view kMoving[] = {
      "am",     "bisect", "branch", "checkout", "cherry-pick", "commit",    "fetch", "merge",
      "pull",   "push",   "rebase", "remote",   "reset",       "restore",   "revert", "stash",
      "switch", "tag",    "update-ref", "worktree", "symbolic-ref", "gc", "pack-refs"};
  return std::find(std::begin(kMoving), std::end(kMoving), subcommand) != std::end(kMoving);
}

}  // namespace

GitResult<git::Output> GitBackend::run(const git::Command& command) const {
  return run(command, git::RunOptions{});
}

GitResult<git::Output> GitBackend::run(const git::Command& command,
                                       const git::RunOptions& options) const {
  auto r = git::run(repo_path().native(), command, options);
  // Done whether or not the run succeeded: a rebase that stops on a conflict, for example, has
  // already moved HEAD.
  if (moves_refs(command.subcommand())) invalidate_caches();
  return r;
}

GitResult<std::string> GitBackend::output(const git::Command& command) const {
  return output(command, git::RunOptions{});
}

GitResult<std::string> GitBackend::output(const git::Command& command,
                                          const git::RunOptions& options) const {
  auto r = run(command, options);
  if (!r) return unexpected(std::move(r).error());
  return std::move(r->out);
}

namespace {
// rev-parse may answer with a path relative to the directory git ran in. With repo_path()
// "/w/app", the answer ".git" becomes "/w/app/.git", while an absolute answer is kept. Trimming
// keeps the line end out of the path.
GitResult<std::filesystem::path> rev_parse_dir(const GitBackend& b, const char* flag) {
  auto out = b.output(git::Command{"rev-parse"}.flag(flag));
  if (!out) return unexpected(std::move(out).error());
  std::filesystem::path p{std::string(text::trim(*out))};
  if (p.is_absolute()) return p;
  return b.repo_path() / p;
}
}  // namespace

GitResult<std::filesystem::path> GitBackend::git_dir() const { return rev_parse_dir(*this, "--git-dir"); }

GitResult<std::filesystem::path> GitBackend::git_common_dir() const {
  return rev_parse_dir(*this, "--git-common-dir");
}

GitResult<std::optional<std::string>> GitBackend::unborn_branch() const {
  git::RunOptions answers;
  // Exit code 1 is an answer here, not a failure: symbolic-ref --quiet gives it for a detached
  // HEAD, rev-parse --verify --quiet for a HEAD that does not resolve.
  answers.accept = {0, 1};
  // An unborn HEAD is a symbolic ref whose branch does not resolve yet.
  auto target = run(git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"), answers);
  if (!target) return unexpected(std::move(target).error());
  if (target->exit_code != 0) return std::optional<std::string>{};  // detached
  auto resolved = run(git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).arg("HEAD"), answers);
  if (!resolved) return unexpected(std::move(resolved).error());
  if (resolved->exit_code == 0) return std::optional<std::string>{};
  constexpr std::string_view kHeads = "refs/heads/";
  const std::string_view ref = text::trim(target->out);
  // HEAD can be symbolic yet point outside refs/heads/, and that is no branch. "refs/heads/main"
  // passes and leaves "main".
  if (!ref.starts_with(kHeads) || ref.size() == kHeads.size()) return std::optional<std::string>{};
  const std::string_view name = ref.substr(kHeads.size());
  // A name that is not valid UTF-8 is reported as no unborn branch, not as an error. name is a
  // view into target->out, hence the copy on return.
  if (!text::is_valid_utf8(name)) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(name)};
}

GitResult<bool> GitBackend::has_remote() const {
  auto out = output(git::Command{"remote"});
  if (!out) return unexpected(std::move(out).error());
  // git remote also succeeds when no remote is configured, so only its empty output tells the two
  // cases apart.
  return !text::trim(*out).empty();
}

std::vector<GitResult<void>> GitBackend::delete_branches(const std::vector<std::string>& names,
                                                         bool force) const {
  std::vector<GitResult<void>> out;
  out.reserve(names.size());
  // A failed deletion does not stop the later ones, and the result at index i belongs to names[i].
  for (const auto& n : names) out.push_back(delete_branch(n, force));
  return out;
}

// Returns string literals, so the pointer stays valid for the whole run and must not be freed; "?"
// stands for a value outside the enumerators.
const char* to_string(GitErrorKind kind) {
  switch (kind) {
    case GitErrorKind::NotARepository: return "NotARepository";
    case GitErrorKind::BranchNotFound: return "BranchNotFound";
    case GitErrorKind::CheckoutConflict: return "CheckoutConflict";
    case GitErrorKind::MergeConflict: return "MergeConflict";
    case GitErrorKind::NoUpstream: return "NoUpstream";
    case GitErrorKind::DetachedHead: return "DetachedHead";
    case GitErrorKind::DirtyWorkTree: return "DirtyWorkTree";
    case GitErrorKind::Network: return "Network";
    case GitErrorKind::Authentication: return "Authentication";
    case GitErrorKind::LockContention: return "LockContention";
    case GitErrorKind::StaleLock: return "StaleLock";
    case GitErrorKind::IdentityNotSet: return "IdentityNotSet";
    case GitErrorKind::InProgress: return "InProgress";
    case GitErrorKind::PermissionDenied: return "PermissionDenied";
    case GitErrorKind::Failed: return "Failed";
    case GitErrorKind::Other: return "Other";
  }
  return "?";
}

}  // namespace korvane
