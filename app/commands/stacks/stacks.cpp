/*
 * Registers the commands that record, inspect and sync stacks of branches, and builds their JSON
 * answers. A command reads its arguments and hands a closure to off_main_on_backend with the
 * shared pool; the closure runs an _answer function, which calls the stack library and maps its
 * error to a CommandError. Creating, updating and ordering a stack first resolve the given branch
 * names against the backend. The last two functions export the status and sync answers for the
 * commands that work with pull requests.
 */
#include "app/commands/stacks/stacks.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/service_error.hpp"
#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_backend.hpp"
#include "core/stacks/stack_order.hpp"
#include "core/stacks/stack_status.hpp"
#include "core/stacks/stack_sync.hpp"
#include "core/stacks/stacks.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;
using Names = std::vector<std::string>;

CommandError failed(const GitError& error) { return CommandError::from_git_error(error); }
CommandError failed(ServiceError error) { return CommandError::from_service_error(std::move(error)); }

// Paths and branch names that came from git may be any bytes; the answer is UTF-8.
json lossy_list(const Names& names) {
  json out = json::array();
  // nlohmann's dump throws by default on text that is not UTF-8, so one raw name could cost the
  // whole answer.
  for (const auto& n : names) out.push_back(text::utf8_lossy(n));
  return out;
}

// Works for an optional of whatever std::string can be built from, such as a string_view. Both
// arms are json because the conditional needs a single type.
template <class T>
json text_or_null(const std::optional<T>& value) {
  return value ? json(std::string(*value)) : json(nullptr);
}

json status_json(const stack::StackStatus& s) {
  json branches = json::array();
  for (const auto& b : s.branches) {
    // "pr" is a placeholder here: stack_status answers null for each branch, and
    // stack_status_with_prs overwrites it where a pull request was found.
    json entry{{"commitsAhead", b.commits_ahead},
               {"commitsBehind", b.commits_behind},
               {"diffStats", json{{"additions", b.diff_stats.additions},
                                  {"deletions", b.diff_stats.deletions},
                                  {"files", b.diff_stats.files}}},
               {"existsLocally", b.exists_locally},
               {"hasConflict", b.has_conflict},
               {"name", b.name},
               {"needsRebase", b.needs_rebase},
               {"position", b.position},
               {"pr", nullptr}};
    // A branch that is gone has no reason at all, not a null one.
    if (b.exists_locally) entry["behindReason"] = text_or_null(stack::to_string(b.behind_reason));
    branches.push_back(std::move(entry));
  }
  // "actionNeeded" and "health" are both derived from s.health, so they cannot contradict each
  // other. The first is null when that health calls for no action.
  return json{{"actionNeeded", text_or_null(stack::action_needed(s.health))},
              {"base", s.base},
              {"branches", std::move(branches)},
              {"health", std::string(stack::to_string(s.health))},
              {"name", s.name}};
}

// The fields the stacks file's records are made with; nothing else of the file reaches the
// page.
Answer list_answer(const std::string& repo) {
  json stacks = json::array();
  for (const auto& r : stack::list_stacks(repo)) {
    json row{{"autoSync", r.auto_sync},
             {"base", text::utf8_lossy(r.base)},
             {"branches", lossy_list(r.branches)},
             {"name", text::utf8_lossy(r.name)}};
    // A record without a creation time gets no "created" key, rather than a null one.
    if (r.created) row["created"] = text::utf8_lossy(*r.created);
    stacks.push_back(std::move(row));
  }
  return json{{"stacks", std::move(stacks)}};
}

Answer create_answer(const std::string& repo, const std::string& name, const std::string& base,
              const Names& branches) {
  auto record = stack::create_stack(repo, name, base, branches);
  if (!record) return unexpected(failed(record.error()));
  // The record is answered whole, unlike in list_answer, which picks its fields one by one.
  return std::move(*record);
}

Answer update_answer(const std::string& repo, const std::string& name, const Names& branches) {
  auto record = stack::update_stack(repo, name, branches);
  if (!record) return unexpected(failed(record.error()));
  return std::move(*record);
}

Answer delete_answer(const std::string& repo, const std::string& name) {
  if (auto gone = stack::delete_stack(repo, name); !gone) return unexpected(failed(gone.error()));
  // Success has nothing to report, so the answer is null; a failed deletion has already returned
  // above.
  return json(nullptr);
}

Answer order_answer(const std::string& repo, const Names& branches) {
  // There is no error branch here. Names that are not local branches have to be turned away before
  // this call, as stack_detect_order does with missing_branch.
  return json{{"suggestedOrder", stack::detect_stack_order(repo, branches)}};
}

Answer suggest_answer(const std::string& repo, const Names& protected_names) {
  auto found = stack::suggest_stacks(repo, protected_names);
  if (!found) return unexpected(failed(found.error()));
  json suggestions = json::array();
  // Each text of a suggestion goes through utf8_lossy, and no suggestions give an empty list, not
  // an error.
  for (const auto& s : *found) {
    suggestions.push_back(json{{"base", text::utf8_lossy(s.base)},
                               {"branches", lossy_list(s.branches)},
                               {"name", text::utf8_lossy(s.name)}});
  }
  return json{{"suggestions", std::move(suggestions)}};
}

Answer status_answer(const std::string& repo, const std::string& name) {
  auto s = stack::get_stack_status(repo, name);
  if (!s) return unexpected(failed(s.error()));
  return status_json(*s);
}

Answer sync_answer(const std::string& repo, const std::string& name) {
  auto r = stack::sync_stack(repo, name);
  if (!r) return unexpected(failed(r.error()));
  // A sync that ended in a conflict is still a successful answer, so callers must read "success"
  // and "conflictAt" and not only whether the command failed. The fields are those of
  // stack_sync_json below; change both together, or stack_sync and the waterfall's "syncResult"
  // will differ.
  return json{{"branchesRebased", r->branches_rebased},
              {"conflictAt", text_or_null(r->conflict_at)},
              {"conflictFiles", lossy_list(r->conflict_files)},
              {"success", r->success()}};
}

Answer dry_run_answer(const std::string& repo, const std::string& name) {
  auto plan = stack::sync_stack_dry_run(repo, name);
  if (!plan) return unexpected(failed(plan.error()));
  json items = json::array();
  for (const auto& item : plan->branches) {
    items.push_back(json{{"action", std::string(stack::to_string(item.action))},
                         {"conflictFiles", lossy_list(item.conflict_files)},
                         {"name", item.name},
                         {"parentBranch", item.parent_branch},
                         {"reason", item.reason}});
  }
  // A blocker is part of the plan and not a failure of the command. It is written in the JSON form
  // of a CommandError, next to whatever branches the plan holds, and is null when nothing stands
  // in the way.
  return json{{"blocker", plan->blocker ? failed(*plan->blocker).to_json() : json(nullptr)},
              {"branches", std::move(items)},
              {"stackName", plan->stack_name}};
}

// A stack is made of local branches of a repository: a folder that holds none answers
// REPO_NOT_FOUND, a branch that is not there BRANCH_NOT_FOUND ("Invalid branch name: {}" for
// a name git could read as an option), before the stacks file is read or written.
template <class Work>
CommandResult on_repository(const std::string& repo, Work work) {
  // The backend is dropped and only the path goes on to the work. `mutable` is there so that a
  // work object whose call operator is not const can be run too.
  return off_main_on_backend(repo_pool(), repo,
                             [work = std::move(work)](const RepoPool::Backend&,
                                                      const std::string& path) mutable {
                               return work(path);
                             });
}

// Gives the error of the first name that does not resolve, in list order: for {"a", "gone", "b"}
// it reports "gone" and does not look at "b". An empty list has nothing missing and passes.
std::optional<CommandError> missing_branch(const GitBackend& backend, const Names& branches) {
  for (const auto& name : branches) {
    if (auto found = commit_resolve::resolve_local_branch(backend, name); !found) {
      return CommandError::from_git_error(found.error());
    }
  }
  return std::nullopt;
}

// The commands that take the repository and one more argument of type T.
template <class T, class Work>
void add_with(Registry& registry, const char* command, const char* key, Work work) {
  // `key` is kept as a bare pointer and read each time the command runs, so it must point to text
  // that lives as long as the registry, such as a string literal.
  registry.add_async(command, [work, key](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(value, T, key);
    // `work` is copied and not moved, because the handler can run many times and needs it again
    // for the next call.
    return on_repository(*repo, [work, value = std::move(*value)](const std::string& path) {
      return work(path, value);
    });
  });
}

}  // namespace

// Commands that need only the path go through on_repository, directly or by way of add_with. Those
// that check branch names call off_main_on_backend themselves, since on_repository does not pass
// the backend on.
void register_stacks_commands(Registry& registry) {
  registry.add_async("stack_list", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return on_repository(*repo, [](const std::string& path) { return list_answer(path); });
  });
  registry.add_async("stack_create", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(base, std::string, "base");
    KORVANE_ARG(branches, Names, "branches");
    // The next listing would drop a stack without branches: it would be made for nothing.
    if (branches->empty()) {
      return unexpected(args.refuse("branches", "invalid length 0, expected at least one branch"));
    }
    return off_main_on_backend(
        repo_pool(), *repo,
        [name = std::move(*name), base = std::move(*base), branches = std::move(*branches)](
            const RepoPool::Backend& backend, const std::string& path) -> Answer {
          // The base may be anything that resolves to a commit, while the members of the stack
          // must be local branches. It is checked first, so a request with a bad base and a bad
          // branch is answered for the base.
          if (auto found = commit_resolve::resolve_commit(*backend, base); !found) {
            return unexpected(CommandError::from_git_error(found.error()));
          }
          if (auto missing = missing_branch(*backend, branches)) return unexpected(std::move(*missing));
          return create_answer(path, name, base, branches);
        });
  });
  registry.add_async("stack_update", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(name, std::string, "name");
    KORVANE_ARG(branches, Names, "branches");
    return off_main_on_backend(
        repo_pool(), *repo,
        [name = std::move(*name), branches = std::move(*branches)](
            const RepoPool::Backend& backend, const std::string& path) -> Answer {
          // An empty list passes this check, so update_stack is what decides about it.
          if (auto missing = missing_branch(*backend, branches)) return unexpected(std::move(*missing));
          return update_answer(path, name, branches);
        });
  });
  add_with<std::string>(registry, "stack_delete", "name", delete_answer);
  registry.add_async("stack_detect_order", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branches, Names, "branches");
    return off_main_on_backend(repo_pool(), *repo,
                               [branches = std::move(*branches)](const RepoPool::Backend& backend,
                                                                 const std::string& path) -> Answer {
                                 // Checked here because order_answer could not report a bad name.
                                 if (auto missing = missing_branch(*backend, branches)) {
                                   return unexpected(std::move(*missing));
                                 }
                                 return order_answer(path, branches);
                               });
  });
  // The protected names are not checked against the repository; they reach suggest_stacks as the
  // caller sent them.
  add_with<Names>(registry, "stack_suggest", "protected", suggest_answer);
  add_with<std::string>(registry, "stack_status", "name", status_answer);
  add_with<std::string>(registry, "stack_sync", "name", sync_answer);
  add_with<std::string>(registry, "stack_sync_dry_run", "name", dry_run_answer);
}

// status_json has internal linkage, so this wrapper is how other command files get the same
// fields.
json stack_status_json(const stack::StackStatus& status) { return status_json(status); }

json stack_sync_json(const stack::SyncResult& r) {
  return json{{"branchesRebased", r.branches_rebased},
              {"conflictAt", text_or_null(r.conflict_at)},
              {"conflictFiles", lossy_list(r.conflict_files)},
              {"success", r.success()}};
}

}  // namespace korvane::app::commands
