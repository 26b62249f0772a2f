/*
 * Rebases the branches of a stack onto their parents, bottom first, and can foretell that run
 * without doing it. sync_stack works in the user's own work tree: it notes where HEAD is, checks
 * out and rebases each branch that is behind, stops at the first rebase that fails, goes back to
 * the start and records an event. sync_stack_dry_run changes no branch; it turns the figures of
 * get_stack_status into one planned action per branch. Both use ready_to_rebase, the first as a
 * condition for going on, the second as a note in the plan.
 */
#include "core/stacks/stack_sync.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/stacks/stack_status.hpp"
#include "core/stacks/stacks.hpp"
#include "core/timemachine/timemachine_log.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::stack {

namespace {

using nlohmann::json;

// Counts the commits only the parent has, the left field of the output. A failed run gives 0,
// which sync_stack takes as nothing to rebase.
std::uint64_t commits_behind(std::string_view repo, const std::string& parent,
                             const std::string& branch) {
  auto out = git::output(repo, git::Command{"rev-list"}
                                   .flags({"--left-right", "--count"})
                                   .end_of_options()
                                   .arg(parent + "..." + branch));
  if (!out) return 0;
  const auto fields = text::split(text::trim(*out), "\t");
  return fields.empty() ? 0 : text::parse_u64(fields[0]).value_or(0);
}

// Where the work tree stands before the sync, to go back there afterwards: the branch,
// or for a detached HEAD the commit.
struct Start {
  std::string branch;  // empty when git could not say
  std::string detached_at;
};

Start starting_point(std::string_view repo) {
  Start s;
  if (auto out = git::output(repo, git::Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD"))) {
    s.branch = std::string(text::trim(*out));
  }
  // For a detached HEAD, --abbrev-ref prints the word "HEAD" itself, which names no branch to
  // return to, so the commit id is kept instead.
  if (s.branch == "HEAD") {
    if (auto out = git::output(repo, git::Command{"rev-parse"}.flag("--verify").arg("HEAD"))) {
      s.detached_at = std::string(text::trim(*out));
    }
  }
  return s;
}

// "checkout <branch> --": the name is a branch, never a path.
GitResult<git::Output> checkout(std::string_view repo, const std::string& branch) {
  return git::run(repo, git::Command{"checkout"}.arg(branch).paths({}));
}

// The result is ignored: a failed return does not change what the sync reports.
void go_back(std::string_view repo, const Start& start) {
  if (!start.detached_at.empty()) {
    (void)git::run(repo, git::Command{"checkout"}.flag("--detach").arg(start.detached_at));
  } else {
    (void)checkout(repo, start.branch);
  }
}

// A rebase must not start on top of an operation that is under way, nor over uncommitted
// changes: it would refuse, and the refusal would read as a conflict.
GitResult<void> ready_to_rebase(std::string_view repo) {
  // Asked before the file check, because a stopped rebase or merge often leaves changed files too,
  // and advice to commit or stash them would mislead.
  auto op = worktree_status::operation_in_progress(repo);
  if (!op) return unexpected(std::move(op).error());
  if (*op) {
    return unexpected(GitError::described(
        GitErrorKind::InProgress,
        **op + " in progress \xE2\x80\x94 resolve or abort it before syncing the stack"));
  }
  // Untracked files are left out, so they alone do not hold up a sync.
  auto entries = worktree_status::read(repo, worktree_status::Untracked::No);
  if (!entries) return unexpected(std::move(entries).error());
  if (!entries->empty()) {
    return unexpected(GitError::described(
        GitErrorKind::DirtyWorkTree,
        "Working tree has uncommitted changes \xE2\x80\x94 commit or stash them before syncing "
        "the stack"));
  }
  return {};
}

json result_json(const SyncResult& r) {
  return json{{"branchesRebased", r.branches_rebased},
              {"conflictAt", r.conflict_at ? json(*r.conflict_at) : json(nullptr)},
              {"conflictFiles", r.conflict_files},
              {"success", r.success()}};
}

}  // namespace

std::string_view to_string(PlanAction action) {
  switch (action) {
    case PlanAction::Rebase: return "rebase";
    case PlanAction::Skip: return "skip";
    case PlanAction::Conflict: return "conflict";
    case PlanAction::Waiting: return "waiting";
    case PlanAction::Error: return "error";
  }
  return "error";
}

GitResult<SyncResult> sync_stack(std::string_view repo_path, const std::string& name) {
  auto spec = find_stack(repo_path, name);
  if (!spec) return unexpected(std::move(spec).error());
  // A file written before the lists were checked, or by hand, may still hold such a list.
  if (auto refusal = check_stack_order(spec->base, spec->branches)) {
    return unexpected(GitError::other(std::move(*refusal)));
  }

  const Start start = starting_point(repo_path);
  SyncResult result;
  bool moved = false;
  for (std::size_t i = 0; i < spec->branches.size(); ++i) {
    const std::string& branch = spec->branches[i];
    // The parent is passed by name, so a branch is rebased onto the tip its parent has after its
    // own rebase. If the base gained 2 commits and A has 1, rebased A holds 3 commits that B
    // lacks, and B, 0 behind before, is now 3 behind.
    const std::string& parent = i == 0 ? spec->base : spec->branches[i - 1];
    // Counted afresh each time: a branch up to date before is behind once its parent moved.
    if (commits_behind(repo_path, parent, branch) == 0) continue;
    // Checked once, just before the first checkout: a stack with nothing behind syncs even in a
    // dirty work tree, and nothing has moved when this refuses.
    if (!moved) {
      if (auto ready = ready_to_rebase(repo_path); !ready) return unexpected(ready.error());
    }
    moved = true;
    if (auto switched = checkout(repo_path, branch); !switched) {
      // Branches rebased earlier in the loop stay rebased; only the work tree returns to its
      // start, and no event is recorded.
      go_back(repo_path, start);
      return unexpected(GitError::from_message("Failed to checkout '" + branch +
                                               "': " + switched.error().message()));
    }
    if (git::run(repo_path, git::Command{"rebase"}.end_of_options().arg(parent))) {
      result.branches_rebased.push_back(branch);
      continue;
    }
    (void)git::run(repo_path, git::Command{"rebase"}.flag("--abort"));
    // The abort has put the branch back on its old tip, so the paths come from comparing commits,
    // not from the index. The loop then ends, since the branches above rest on this one.
    result.conflict_files = get_conflict_file_names(repo_path, branch, parent);
    result.conflict_at = branch;
    break;
  }
  if (moved) go_back(repo_path, start);

  // The second text dereferences conflict_at, so success() may be false only when that is set.
  const std::string summary =
      result.success()
          ? "Synced stack '" + name + "' \xE2\x80\x94 rebased " +
                std::to_string(result.branches_rebased.size()) + " branches"
          : "Stack '" + name + "' sync stopped at conflict in " + *result.conflict_at;
  (void)timemachine::record_event(repo_path, json{{"ts", chrono_now_iso()},
                                                  {"op", "stack_sync"},
                                                  {"summary", summary},
                                                  {"stack", name},
                                                  {"result", result_json(result)}});
  return result;
}

GitResult<SyncPlan> sync_stack_dry_run(std::string_view repo_path, const std::string& name) {
  auto status = get_stack_status(repo_path, name);
  if (!status) return unexpected(std::move(status).error());
  SyncPlan plan;
  plan.stack_name = name;
  // Set by the first missing or conflicting branch; every later one is then Waiting, whatever its
  // own figures. If A conflicts, B above it waits even when it is 0 behind A.
  bool blocked = false;
  for (std::size_t i = 0; i < status->branches.size(); ++i) {
    const BranchStatus& entry = status->branches[i];
    PlanItem item;
    item.name = entry.name;
    item.parent_branch = i == 0 ? status->base : status->branches[i - 1].name;
    if (blocked) {
      item.action = PlanAction::Waiting;
      item.reason = "Waiting for conflict resolution in an earlier branch";
    } else if (!entry.exists_locally) {
      item.action = PlanAction::Error;
      item.reason = "Branch does not exist locally";
      // A missing branch leaves the ones above it without a parent to be rebased onto.
      blocked = true;
    } else if (!entry.needs_rebase) {
      item.action = PlanAction::Skip;
      item.reason = "Already up to date with parent";
    } else if (entry.has_conflict) {
      // The conflict is judged against the parent's present tip, before any rebase of the parent
      // itself.
      item.action = PlanAction::Conflict;
      item.reason = "Rebasing onto " + item.parent_branch + " would cause conflicts";
      item.conflict_files = get_conflict_file_names(repo_path, item.name, item.parent_branch);
      blocked = true;
    } else {
      item.action = PlanAction::Rebase;
      item.reason = "Will rebase onto " + item.parent_branch;
    }
    plan.branches.push_back(std::move(item));
  }
  // Only a stack with something to rebase is checked for a blocker, as in sync_stack. A refusal is
  // put beside the items and does not fail the plan, so the caller still gets every branch's
  // action.
  const bool rebases = std::any_of(status->branches.begin(), status->branches.end(),
                                   [](const BranchStatus& b) { return b.exists_locally && b.needs_rebase; });
  if (rebases) {
    if (auto ready = ready_to_rebase(repo_path); !ready) plan.blocker = std::move(ready).error();
  }
  return plan;
}

}  // namespace korvane::stack
