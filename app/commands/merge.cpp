/*
 * Merges a branch, rebases the current one, and previews what a merge would bring in. The handlers
 * check the revision before any repository work, then pass a closure to off_main_on_backend. Merge
 * and rebase refuse to start during another operation, run git, drop the cached status and then
 * turn the outcome into a success message, a conflict result or an error. The preview only asks
 * git questions, so it skips both the refusal and the cache.
 */
#include "app/commands/merge.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/conflict_result.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/git_args.hpp"
#include "core/git_backend.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// This goes ahead of the caller's revision in the argument lists, so that a name beginning with a
// dash is not read as an option. It is held as a std::string because the lists are made of those.
const std::string kEnd(git::kEndOfOptions);

// An empty result means the revision passed; otherwise the explanation is returned under the
// BranchNotFound code.
std::optional<CommandError> check_rev(const std::string& rev) {
  if (auto bad = git::check_revision(rev)) {
    return CommandError::structured(ErrorCode::BranchNotFound, std::move(*bad));
  }
  return std::nullopt;
}

// The step may write a commit whose message git would otherwise offer an editor for;
// there is no terminal, so git keeps the message it prepared.
Expected<std::string, GitError> run_step(const Backend& backend,
                                         const std::vector<std::string>& args) {
  // GIT_EDITOR takes precedence over the editor set in git's configuration, so a user's own
  // setting does not start one here.
  return backend->run_raw_with_env(args, {{"GIT_EDITOR", "true"}});
}

// Builds the argument list from the strategy: "squash" and "ff-only" have their own flag, and
// other text gives a normal merge. For "ff-only" and the branch "topic" the list is merge,
// --ff-only, kEnd, topic.
Answer merge_branch(const Backend& backend, const std::string& repo, const std::string& branch,
                    const std::string& strategy) {
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  const bool squash = strategy == "squash";
  std::vector<std::string> args = {"merge"};
  if (squash) {
    args.emplace_back("--squash");
  } else if (strategy == "ff-only") {
    args.emplace_back("--ff-only");
  } else {
    // Using --no-ff makes a merge commit even where git could simply move the branch forward.
    args.insert(args.end(), {"--no-ff", "--no-edit"});
  }
  args.insert(args.end(), {kEnd, branch});
  auto out = run_step(backend, args);
  // The cache goes before the result is examined, since a merge that failed may have left changed
  // or unmerged files.
  invalidate_status_cache(repo);
  if (squash) {
    // git records no operation for a squash: a stopped one is an error, its unmerged
    // paths stay for the next commit.
    if (!out) return unexpected(CommandError::from_git_error(out.error()));
    // A squash merge stages the changes without committing, so the answer tells the user that the
    // commit is still to be made.
    return json{{"message",
                 "Squash-merged " + branch + " \xE2\x80\x94 staged changes ready to commit"},
                {"squash", true},
                {"success", true}};
  }
  if (!out) {
    return conflict_or_error(repo, ConflictOperation::Merge,
                             CommandError::from_git_error(out.error()));
  }
  // A normal or fast-forward merge shows git's own output as its message.
  return json{{"message", std::move(*out)}, {"squash", false}, {"success", true}};
}

// Replays the current branch on top of onto, with the same order of refusal, run and cache drop as
// merge_branch. A rebase can stop halfway, so a failure goes through conflict_or_error and is not
// reported as a plain error at once.
Answer rebase_branch(const Backend& backend, const std::string& repo, const std::string& onto) {
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  auto out = run_step(backend, {"rebase", kEnd, onto});
  invalidate_status_cache(repo);
  if (!out) {
    return conflict_or_error(repo, ConflictOperation::Rebase,
                             CommandError::from_git_error(out.error()));
  }
  return json{{"message", std::move(*out)}, {"success", true}};
}

Answer merge_preview(const Backend& backend, const std::string& branch) {
  auto current = backend->run_raw({"branch", "--show-current"});
  if (!current) return unexpected(CommandError::from_git_error(current.error()));
  // On a detached HEAD the commit checked out is what a merge would go into.
  const std::string into = current->empty() ? std::string("HEAD") : *current;
  // The range counts commits reachable from the branch but not from the current side: if topic has
  // three commits that main lacks, main..topic gives 3.
  auto count = backend->run_raw({"rev-list", "--count", kEnd, into + ".." + branch});
  if (!count) return unexpected(CommandError::from_git_error(count.error()));
  auto base = backend->run_raw({"merge-base", kEnd, into, branch});
  if (!base) return unexpected(CommandError::from_git_error(base.error()));
  // The tip is resolved to an id so that it can be compared with the merge base, which git also
  // prints as an id.
  auto tip = backend->run_raw({"rev-parse", "--verify", kEnd, into});
  if (!tip) return unexpected(CommandError::from_git_error(tip.error()));
  // A fast-forward is possible when the merge base is the current tip, meaning the current side
  // has no commits of its own. If the base is A and the tip has moved on to B, the answer is
  // false. A count that does not parse becomes 0, and currentBranch stays empty on a detached HEAD
  // although "HEAD" was used for the queries.
  return json{{"canFastForward", text::trim(*base) == text::trim(*tip)},
              {"commitCount", text::parse_u64(text::trim(*count)).value_or(0)},
              {"currentBranch", *current},
              {"sourceBranch", branch}};
}

}  // namespace

void register_merge_commands(Registry& registry) { register_merge_commands(registry, repo_pool()); }

void register_merge_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("merge_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(strategy, std::string, "strategy");
    // The check has to come before the closure below, which moves the branch name out.
    if (auto bad = check_rev(*branch)) return unexpected(std::move(*bad));
    return off_main_on_backend(*pp, *repo,
                      [branch = std::move(*branch), strategy = std::move(*strategy)](
                          const Backend& backend, const std::string& repo_path) {
                        return merge_branch(backend, repo_path, branch, strategy);
                      });
  });
  registry.add_async("rebase_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(onto, std::string, "onto");
    if (auto bad = check_rev(*onto)) return unexpected(std::move(*bad));
    return off_main_on_backend(*pp, *repo,
                      [onto = std::move(*onto)](const Backend& backend,
                                                const std::string& repo_path) {
                        return rebase_branch(backend, repo_path, onto);
                      });
  });
  registry.add_async("merge_preview", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    if (auto bad = check_rev(*branch)) return unexpected(std::move(*bad));
    return off_main_on_backend(*pp, *repo,
                      [branch = std::move(*branch)](const Backend& backend, const std::string&) {
                        return merge_preview(backend, branch);
                      });
  });
}

}  // namespace korvane::app::commands
