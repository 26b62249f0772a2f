/*
 * Registers five commands for the pull requests of a stack and turns the results of the stack
 * functions into JSON. Each command reads its arguments, hands the folder to off_main_on_backend
 * with the shared pool, and from there runs an _answer function that takes the repository path and
 * the stack's name. The backend given to that work is not used, since the stack functions take the
 * path. An error of the whole call becomes a CommandError through failed(), while errors of single
 * branches are listed inside a successful answer.
 */
#include "app/commands/stacks/stack_prs.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/stacks/stacks.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/service_error.hpp"
#include "core/stacks/stack_prs.hpp"
#include "core/stacks/stack_section.hpp"
#include "core/stacks/stack_submit.hpp"
#include "core/stacks/stack_waterfall.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;
using Backend = RepoPool::Backend;

// The overloads let each answer function write failed(x.error()) the same way for a GitError and a
// ServiceError.
CommandError failed(const GitError& error) { return CommandError::from_git_error(error); }
CommandError failed(ServiceError error) { return CommandError::from_service_error(std::move(error)); }

json summary_json(const stack::PrSummary& s) {
  return json{{"base", s.base},         {"number", s.number}, {"reviewState", s.review_state},
              {"state", s.state},       {"title", s.title},   {"url", s.url}};
}

Answer status_with_prs_answer(const std::string& repo, const std::string& name) {
  auto found = stack::get_stack_status_with_prs(repo, name);
  if (!found) return unexpected(failed(found.error()));
  json out = stack_status_json(found->status);
  // The two lists are matched by index, so `prs` must be in the order of the status's branches.
  // stack_status_json has already set "pr" to null in each of them: with prs = {none, #12} only
  // branches[1] is changed.
  for (std::size_t i = 0; i < found->prs.size(); ++i) {
    if (found->prs[i]) out["branches"][i]["pr"] = summary_json(*found->prs[i]);
  }
  return out;
}

// The parameter is `auto` so that one function serves the failure lists of two different results;
// an item only needs `branch` and `error`.
json branch_errors_json(const auto& failures) {
  json out = json::array();
  for (const auto& f : failures) out.push_back(json{{"branch", f.branch}, {"error", f.error}});
  return out;
}

Answer update_descriptions_answer(const std::string& repo, const std::string& name) {
  auto done = stack::update_stack_pr_descriptions(repo, name);
  if (!done) return unexpected(failed(done.error()));
  // A branch that failed does not fail the command, so a caller has to look at "errors" even when
  // the command succeeded.
  return json{{"errors", branch_errors_json(done->errors)}, {"updated", done->updated}};
}

Answer submit_answer(const std::string& repo, const std::string& name, bool draft) {
  auto done = stack::submit_stack_prs(repo, name, draft);
  if (!done) return unexpected(failed(done.error()));
  json created = json::array();
  for (const auto& c : done->created) {
    created.push_back(json{{"branch", c.branch}, {"prNumber", c.pr_number}, {"prUrl", c.pr_url}});
  }
  // The three lists come back together: some pull requests may have been created although others
  // are in "errors".
  return json{{"created", std::move(created)},
              {"errors", branch_errors_json(done->errors)},
              {"skipped", done->skipped}};
}

Answer check_answer(const std::string& repo, const std::string& name) {
  auto check = stack::check_merge_waterfall(repo, name);
  if (!check) return unexpected(failed(check.error()));
  using Kind = stack::WaterfallCheck::Kind;
  // The shape of the answer depends on the kind. An inconsistent stack has no "action" key at all,
  // while a stack with nothing to do has the key with the value null.
  switch (check->kind) {
    case Kind::Nothing:
      return json{{"action", nullptr}};
    case Kind::Available:
      return json{{"action", "waterfall_available"},
                  {"mergedBranch", check->merged_branch},
                  {"mergedPrNumber", check->merged_pr_number},
                  {"nextBranch", check->next_branch ? json(*check->next_branch) : json(nullptr)}};
    case Kind::Inconsistent:
      return json{{"inconsistent", true}, {"message", check->message}};
  }
  // Reached only for a kind that the switch does not name; it answers as Kind::Nothing does.
  return json{{"action", nullptr}};
}

Answer execute_answer(const std::string& repo, const std::string& name) {
  auto done = stack::execute_merge_waterfall(repo, name);
  if (!done) return unexpected(failed(done.error()));
  // Null when the waterfall changed no pull request's base. The null is wrapped in json so that
  // both arms of the conditional have the same type.
  const json base = done->updated_pr_base ? json{{"newBase", done->updated_pr_base->new_base},
                                                 {"prNumber", done->updated_pr_base->pr_number}}
                                          : json(nullptr);
  return json{{"removedBranch", done->removed_branch},
              {"syncResult", stack_sync_json(done->sync_result)},
              {"updatedPrBase", base},
              {"warnings", done->warnings}};
}

// Each command goes through the pool before the stacks file is read: a folder without a
// repository answers as one, not as a stack that is not there (or, for a stack recorded
// before the folder lost its repository, as a GitHub or git failure further on).
template <class Work>
void add_named(Registry& registry, const char* command, Work work) {
  registry.add_async(command, [work](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    // The closure owns the name and a copy of `work`, so it holds no reference into this frame.
    // Its `repo` parameter is the path the helper passes in and hides the argument of the same
    // name.
    return off_main_on_backend(
        repo_pool(), *repo,
        [work, name = std::move(*name)](const Backend&, const std::string& repo) {
          return work(repo, name);
        });
  });
}

}  // namespace

void register_stack_prs_commands(Registry& registry) {
  add_named(registry, "stack_status_with_prs", status_with_prs_answer);
  add_named(registry, "stack_update_pr_descriptions", update_descriptions_answer);
  // Written out instead of using add_named because it takes a third argument, `draft`.
  registry.add_async("stack_submit_prs", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(draft, bool, "draft");
    return off_main_on_backend(
        repo_pool(), *repo,
        [name = std::move(*name), draft = *draft](const Backend&, const std::string& repo) {
          return submit_answer(repo, name, draft);
        });
  });
  add_named(registry, "stack_check_merge_waterfall", check_answer);
  add_named(registry, "stack_execute_merge_waterfall", execute_answer);
}

}  // namespace korvane::app::commands
