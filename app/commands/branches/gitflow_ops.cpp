/*
 * Finishes git-flow feature and hotfix branches as registry commands. Each handler checks the
 * names it was given, then hands over a job that detects the configuration, refuses a busy
 * repository or a missing branch, and only then lets the core code run git. The core returns a
 * record of how far it came, which `answer` turns into success JSON, conflict JSON or an error
 * naming the failed step. The order of the checks matters, because telling a conflict from a plain
 * failure relies on a repository that was idle at the start.
 */
#include "app/commands/branches/gitflow_ops.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/gitflow_finish.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_args.hpp"
#include "core/stacks/stack_file.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// Chooses the operation tag of an error and the wording of a failed merge; the steps themselves
// are reported alike for both.
enum class Kind { Feature, Hotfix };

const char* operation_tag(Kind kind) {
  return kind == Kind::Feature ? "finish-feature" : "finish-hotfix";
}

// `tag` is present in the answer even when no tag was made: an empty `record.tag` becomes JSON
// null, so the page need not test for the key.
json success_json(const std::string& branch, const gitflow::FinishRecord& record) {
  return json{{"deletedBranch", branch},
              {"mergedInto", record.merged_into},
              {"result", "success"},
              {"tag", record.tag ? json(*record.tag) : json(nullptr)}};
}

// A stopped merge is a conflict only when git left this merge's own state behind: a
// merge waiting for its commit, or (git records no operation for a squash) unmerged
// paths. Nothing was in progress before the finish started, so those paths are its own.
std::optional<json> conflict_json(const std::string& repo, const std::string& branch,
                                  const std::string& target, bool squash) {
  if (!squash && detect_in_progress_op(repo) != std::optional<std::string>("merge")) {
    return std::nullopt;
  }
  std::vector<ConflictEntry> conflicts = list_conflicts(repo);
  // Without unmerged paths there is nothing to resolve, so the caller reports git's message as an
  // ordinary merge failure.
  if (conflicts.empty()) return std::nullopt;
  json list = json::array();
  for (const ConflictEntry& entry : conflicts) list.push_back(to_json(entry));
  return json{{"conflicts", std::move(list)},
              {"result", "conflict"},
              {"sourceBranch", branch},
              {"step", "merge into " + target},
              {"targetBranch", target}};
}

// Turns the step at which a finish stopped into its answer. `stop.target` means what the step
// worked on: the branch checked out or merged into, the tag to create, or the branch to delete.
Answer stopped(Kind kind, const std::string& repo, const std::string& branch, bool squash,
               const gitflow::FinishStop& stop) {
  const std::string text = stop.error.message();
  std::string message;
  switch (stop.step) {
    case gitflow::FinishStep::Checkout:
      message = "Failed to checkout " + stop.target + ": " + text;
      break;
    case gitflow::FinishStep::Merge:
      // A conflict leaves here as a value, not as an error: a stopped merge into develop answers
      // `result` "conflict" with `step` "merge into develop". Every other ending of this function
      // is a git failure.
      if (auto conflict = conflict_json(repo, branch, stop.target, squash)) return *conflict;
      message = kind == Kind::Feature ? "Merge failed: " + text
                                      : "Merge into " + stop.target + " failed: " + text;
      break;
    case gitflow::FinishStep::SquashCommit: message = "Squash commit failed: " + text; break;
    case gitflow::FinishStep::Tag:
      message = "Failed to create tag " + stop.target + ": " + text;
      break;
    case gitflow::FinishStep::Delete:
      message = "Failed to delete " + stop.target + ": " + text;
      break;
  }
  return unexpected(CommandError::git_failure(std::move(message), operation_tag(kind)));
}

// The finishes check out their target first: a branch that is not there would fail only
// after HEAD had moved to develop or production.
std::optional<CommandError> refuse_missing_branch(const Backend& backend,
                                                  const std::string& branch) {
  auto found = commit_resolve::resolve_local_branch(*backend, branch);
  if (found) return std::nullopt;
  return CommandError::from_git_error(found.error());
}

CommandError not_configured() {
  return CommandError::structured(ErrorCode::Internal,
                                  "Gitflow is not configured for this repository");
}

// Stack membership is dropped only after a complete finish. A stopped one returns first, since its
// branch may still be there and the user may yet resolve the merge.
Answer answer(Kind kind, const std::string& repo, const std::string& branch, bool squash,
              const gitflow::FinishRecord& record) {
  if (record.stopped) return stopped(kind, repo, branch, squash, *record.stopped);
  stack::remove_branch_from_stacks(repo, branch);
  return success_json(branch, record);
}

// Takes the refusal text of a name check, where empty means the name was accepted. Branch and tag
// names both pass through here and so share one error code.
std::optional<CommandError> check_name(std::optional<std::string> bad) {
  if (!bad) return std::nullopt;
  return CommandError::structured(ErrorCode::BranchNotFound, std::move(*bad));
}

}  // namespace

void register_gitflow_ops_commands(Registry& registry) {
  register_gitflow_ops_commands(registry, repo_pool());
}

// The handlers keep only a pointer to `pool`, so it must outlive every use of the registered
// commands.
void register_gitflow_ops_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("finish_feature", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(squash, bool, "squash");
    // Refused before the job is handed over, so a bad name costs no repository access.
    if (auto bad = check_name(git::check_branch_name(*branch))) return unexpected(*bad);
    return off_main_on_backend(
        *pp, *repo,
        [branch = std::move(*branch), squash = *squash](const Backend& backend,
                                                        const std::string& repo_path) -> Answer {
          const gitflow::GitflowConfig config = gitflow::detect_gitflow(repo_path);
          if (!config.detected) return unexpected(not_configured());
          // Refused before anything runs: afterwards every unmerged path would count as
          // this finish's conflict.
          if (auto busy = refuse_if_in_progress(repo_path)) return unexpected(std::move(*busy));
          if (auto missing = refuse_missing_branch(backend, branch)) {
            return unexpected(std::move(*missing));
          }
          const gitflow::FinishRecord record =
              gitflow::finish_feature(*backend, config, branch, squash);
          // Dropped before the record is looked at, because a stopped finish may also have moved
          // HEAD or left unmerged paths.
          invalidate_status_cache(repo_path);
          return answer(Kind::Feature, repo_path, branch, squash, record);
        });
  });
  registry.add_async("finish_hotfix", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(tag_name, std::string, "tagName");
    auto tag_message = args.optional<std::string>("tagMessage");
    // Only a failed read of the argument ends the command; an absent message goes on to the finish
    // as an empty optional.
    if (!tag_message) return unexpected(tag_message.error());
    if (auto bad = check_name(git::check_branch_name(*branch))) return unexpected(*bad);
    // Checked before anything runs: a bad name would otherwise stop the finish after the
    // merge into production.
    if (auto bad = check_name(git::check_tag_name(*tag_name))) return unexpected(*bad);
    return off_main_on_backend(
        *pp, *repo,
        [branch = std::move(*branch), tag_name = std::move(*tag_name),
         tag_message = std::move(*tag_message)](const Backend& backend,
                                                const std::string& repo_path) -> Answer {
          const gitflow::GitflowConfig config = gitflow::detect_gitflow(repo_path);
          if (!config.detected) return unexpected(not_configured());
          // The same order as in `finish_feature`: an operation already under way must be ruled
          // out before the finish can leave conflicts of its own.
          if (auto busy = refuse_if_in_progress(repo_path)) return unexpected(std::move(*busy));
          if (auto missing = refuse_missing_branch(backend, branch)) {
            return unexpected(std::move(*missing));
          }
          const gitflow::FinishRecord record =
              gitflow::finish_hotfix(*backend, config, branch, tag_name, tag_message);
          invalidate_status_cache(repo_path);
          // A hotfix has no squash choice, so `false` makes a conflict count only while git
          // reports a merge in progress.
          return answer(Kind::Hotfix, repo_path, branch, false, record);
        });
  });
}

}  // namespace korvane::app::commands
