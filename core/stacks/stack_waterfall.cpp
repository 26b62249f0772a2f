/*
 * Finds out whether a stack's bottom branch is merged, and takes that branch out of the stack. The
 * check and the execution each read the stored stack by name and share no state, so the execution
 * does not repeat the check's verdict. The execution goes from the record outwards: the stacks
 * file is shortened, then the next pull request moves to the stack's base, then the remaining
 * branches are synced, then an event is recorded.
 */
#include "core/stacks/stack_waterfall.hpp"

#include <iostream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/debug.hpp"
#include "core/github/pr_changes.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/stacks/stack_prs.hpp"
#include "core/stacks/stacks.hpp"
#include "core/timemachine/timemachine_log.hpp"

namespace korvane::stack {

using nlohmann::json;

namespace {

// The waterfall reports git's way; a stacks file that may not be written stays a refusal
// for lack of rights, any other failure of the record keeps its text.
GitError record_failure(const ServiceError& error) {
  return GitError::described(error.kind == ServiceErrorKind::Permission
                                 ? GitErrorKind::PermissionDenied
                                 : GitErrorKind::Other,
                             error.message);
}

}  // namespace

GitResult<WaterfallCheck> check_merge_waterfall(std::string_view repo_path,
                                                const std::string& name) {
  auto stack = find_stack(repo_path, name);
  if (!stack) return unexpected(std::move(stack).error());
  WaterfallCheck out;
  if (stack->branches.empty()) return out;
  const PrMap prs = fetch_stack_prs(repo_path, stack->branches);
  // An empty map gives the same Nothing as a stack without merged pull requests.
  if (prs.empty()) return out;
  std::optional<std::size_t> lowest;
  // Searches from the bottom and stops at the first merged branch; one without an entry counts as
  // not merged. With a, b, c where b and c are merged, lowest is 1 and the message names b.
  for (std::size_t i = 0; i < stack->branches.size() && !lowest; ++i) {
    const auto it = prs.find(stack->branches[i]);
    if (it != prs.end() && is_merged(it->second)) lowest = i;
  }
  if (!lowest) return out;
  if (*lowest == 0) {
    out.kind = WaterfallCheck::Kind::Available;
    out.merged_branch = stack->branches[0];
    // at() cannot throw here: lowest is set only for a branch found in prs.
    out.merged_pr_number = prs.at(stack->branches[0]).number;
    if (stack->branches.size() > 1) out.next_branch = stack->branches[1];
    return out;
  }
  out.kind = WaterfallCheck::Kind::Inconsistent;
  out.message = "Branch '" + stack->branches[*lowest] +
                "' was merged before lower branches in the stack. The stack may need manual "
                "reorganization.";
  return out;
}

GitResult<WaterfallResult> execute_merge_waterfall(std::string_view repo_path,
                                                   const std::string& name) {
  auto stack = find_stack(repo_path, name);
  if (!stack) return unexpected(std::move(stack).error());
  if (stack->branches.empty()) return unexpected(GitError::from_message("Stack has no branches"));
  WaterfallResult out;
  out.removed_branch = stack->branches.front();
  const std::vector<std::string> remaining(stack->branches.begin() + 1, stack->branches.end());
  // The record goes first because the sync gets only the stack's name and must find the shortened
  // list. A failure here leaves pull requests and branches untouched; after it the removal stands,
  // even if the sync fails.
  if (auto updated = shorten_stack(repo_path, stack->name, remaining); !updated) {
    return unexpected(record_failure(updated.error()));
  }
  // When the last branch was removed there is nothing to retarget or rebase, and the default
  // sync_result reads as a success.
  if (!remaining.empty()) {
    const PrMap prs = fetch_stack_prs(repo_path, remaining);
    const auto it = prs.find(remaining.front());
    // GitHub numbers pull requests from 1: a 0 is a record that came without one.
    if (it != prs.end() && it->second.number != 0) {
      const std::uint64_t number = it->second.number;
      if (auto moved = pr_changes::update_pr_base(repo_path, number, stack->base)) {
        out.updated_pr_base = PrBaseUpdate{stack->base, number};
      } else {
        std::string warning = "Warning: failed to update PR base: " + moved.error().message;
        std::cerr << warning << '\n';
        debug::breadcrumb("stack", warning);
        out.warnings.push_back(std::move(warning));
      }
    }
    // A conflict arrives as a value in the result, so the event below is still recorded; an error
    // returns before it.
    auto synced = sync_stack(repo_path, stack->name);
    if (!synced) return unexpected(std::move(synced).error());
    out.sync_result = std::move(*synced);
  }
  const json base_json = out.updated_pr_base
                             ? json{{"newBase", out.updated_pr_base->new_base},
                                    {"prNumber", out.updated_pr_base->pr_number}}
                             : json(nullptr);
  // This comes on top of the "stack_update" event that shorten_stack records. A failed recording
  // does not fail the waterfall.
  json event{{"op", "stack_merge_waterfall"},
             {"removedBranch", out.removed_branch},
             {"stack", stack->name},
             {"summary", "Merge waterfall for stack '" + stack->name + "': removed " + out.removed_branch},
             {"ts", chrono_now_iso()},
             {"updatedPrBase", base_json}};
  (void)timemachine::record_event(repo_path, event);
  return out;
}

}  // namespace korvane::stack
