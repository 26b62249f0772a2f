/*
 * Turns issue commands from the page into calls on the issues core, and its answers into JSON.
 * Handlers read and check their arguments first and return a refusal before any work starts. Most
 * then pass a closure to `run`, where the `shape` overload for the result type picks the JSON
 * form. Creating a branch takes its own path: it works on a repository backend from the pool,
 * drops the cached status after a checkout, and only then assigns the issue on GitHub.
 */
#include "app/commands/github/issues.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/commands/github/github_json.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/debug.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/github/issue_assign.hpp"
#include "core/github/issue_branch.hpp"
#include "core/github/issue_edits.hpp"
#include "core/github/issues.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// The REST fallback of a batch reads one issue per request: a few at a time, so a long list
// neither floods GitHub (which answers floods with secondary rate limits) nor holds many
// blocking-pool threads.
constexpr std::size_t kRestFallbackParallelism = 4;

// The overload is picked by the result type of the work. The call in `run` sits in a generic
// lambda, so an overload must be declared above it: the later argument-dependent lookup searches
// the namespaces of the argument's types, not this one.
json shape(const github::GithubIssue& issue) { return to_json(issue); }
json shape(const std::vector<github::GithubIssue>& issues) { return raw_json(issues_json_text(issues)); }
json shape(const std::vector<github::IssueType>& types) { return to_json_list(types); }
json shape(const std::vector<github::SubIssueRef>& refs) { return to_json_list(refs); }
// An issue without a parent is a normal answer, given as null and not as an error.
json shape(const std::optional<github::ParentIssueRef>& parent) {
  return parent ? to_json(*parent) : json(nullptr);
}
json shape(std::uint64_t count) { return json(count); }

// A value answers in its shape above.
template <class Work>
CommandResult run(Work work) {
  return run_github(std::move(work), [](const auto& value) { return shape(value); });
}

// An array of issue numbers, refused like any other argument of the wrong type.
ArgResult<std::vector<std::uint64_t>> read_numbers(const Args& args, std::string_view key) {
  auto raw = args.required<json>(key);
  if (!raw) return unexpected(std::move(raw).error());
  // Iterating JSON that is no array would not fail by itself: the loop below would walk the member
  // values of an object, so {"a": 5} would pass as [5].
  if (!raw->is_array()) {
    return unexpected(args.refuse(key, "invalid type: " + describe_found(*raw) + ", expected a sequence"));
  }
  std::vector<std::uint64_t> numbers;
  numbers.reserve(raw->size());
  // The first bad element refuses the whole argument. An empty array passes and gives an empty
  // list.
  for (const json& v : *raw) {
    // The unsigned test must come first, because nlohmann's is_number_integer is true for unsigned
    // numbers too. From a parsed [5, -1], 5 is held as unsigned and kept, while -1 falls to the
    // second branch and is refused for its value. A 2.5 or a "5" reaches the last branch and is
    // refused for its type.
    if (v.is_number_unsigned()) {
      numbers.push_back(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      return unexpected(args.refuse(key, "invalid value: " + describe_found(v) + ", expected u64"));
    } else {
      return unexpected(args.refuse(key, "invalid type: " + describe_found(v) + ", expected u64"));
    }
  }
  return numbers;
}

// Shared by list_issues and count_issues, so both take the same keys. The first argument that
// cannot be read ends the loop, and no partly filled filter set is returned.
ArgResult<issues::IssueFilters> read_filters(const Args& args) {
  issues::IssueFilters f;
  // A pair ties an argument key to the address of the field it fills, so a further text filter
  // needs one more pair here.
  for (auto [key, slot] : {std::pair{"state", &f.state}, std::pair{"labels", &f.labels},
                           std::pair{"assignee", &f.assignee}, std::pair{"milestone", &f.milestone}}) {
    auto value = args.optional<std::string>(key);
    if (!value) return unexpected(std::move(value).error());
    *slot = std::move(*value);
  }
  return f;
}

// Collects the changes for update_issue. The fields are filled with optionals, which lets the core
// tell a field that was not sent from one sent empty, such as a body of "".
ArgResult<issues::IssueEdit> read_edit(const Args& args) {
  issues::IssueEdit edit;
  for (auto [key, slot] : {std::pair{"title", &edit.title}, std::pair{"body", &edit.body},
                           std::pair{"state", &edit.state}}) {
    auto value = args.optional<std::string>(key);
    if (!value) return unexpected(std::move(value).error());
    *slot = std::move(*value);
  }
  // A second loop, because a braced list of pairs needs one element type: these slots point to
  // lists of strings, the ones above to single strings.
  for (auto [key, slot] : {std::pair{"labels", &edit.labels}, std::pair{"assignees", &edit.assignees}}) {
    auto value = args.optional<std::vector<std::string>>(key);
    if (!value) return unexpected(std::move(value).error());
    *slot = std::move(*value);
  }
  auto milestone = args.optional<std::uint64_t>("milestone");
  if (!milestone) return unexpected(std::move(milestone).error());
  edit.milestone = *milestone;
  // The page sends a null milestone with every edit that leaves it alone, so removing it
  // needs its own word.
  auto clear = args.optional<bool>("clearMilestone");
  if (!clear) return unexpected(std::move(clear).error());
  // An absent flag counts as false, so the milestone is removed only on an explicit request.
  edit.clear_milestone = clear->value_or(false);
  return edit;
}

// Adds the token's owner to the issue's assignees. Never fails the command: the branch is
// made, and the page shows the assignees as GitHub has them.
void assign_to_self(const std::string& repo, std::uint64_t number) {
  if (auto assigned = issues::assign_to_token_owner(repo, number); !assigned) {
    debug::debug_log("issues", "assigning the issue to the token's owner failed",
                     {{"error", assigned.error().message}});
  }
}

}  // namespace

void register_issues_commands(Registry& registry) { register_issues_commands(registry, repo_pool()); }

void register_issues_commands(Registry& registry, RepoPool& pool) {
  // create_branch_from_issue is the one handler that needs the pool, since it works through a git
  // backend; the others hand the core a repository path. The handler stays in the registry after
  // this call returns and holds just this pointer.
  RepoPool* const pp = &pool;

  registry.add_async("list_issues", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto filters = read_filters(args);
    if (!filters) return unexpected(std::move(filters).error());
    return run([repo = *repo, f = *filters] { return issues::list_issues(repo, f); });
  });
  registry.add_async("count_issues", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto filters = read_filters(args);
    if (!filters) return unexpected(std::move(filters).error());
    return run([repo = *repo, f = *filters] { return issues::count_issues(repo, f); });
  });
  registry.add_async("get_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "number");
    return run([repo = *repo, n = *number] { return issues::get_issue(repo, n); });
  });
  registry.add_async("get_issues_batch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto numbers = read_numbers(args, "numbers");
    if (!numbers) return unexpected(std::move(numbers).error());
    return run([repo = *repo, numbers = *numbers] {
      // The core brings the loop body and this callback decides how it is run, so the limit on
      // parallel requests is set here and not in the core.
      return issues::get_issues_batch(repo, numbers, [](std::size_t count, const std::function<void(std::size_t)>& body) {
        parallel_for(count, kRestFallbackParallelism, body);
      });
    });
  });

  // Answers the name of the new branch. The git work comes first and decides success; the
  // assignment on GitHub follows and cannot change the answer.
  registry.add_async("create_branch_from_issue", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    KORVANE_ARG(title, std::string, "issueTitle");
    KORVANE_ARG(checkout, bool, "checkout");
    KORVANE_ARG(assign, bool, "assignToSelf");
    // Where the branch starts (the page offers the default branch); without it, HEAD.
    auto start = args.optional<std::string>("startPoint");
    if (!start) return unexpected(start.error());
    // The name is derived from the issue's number and title, so the page does not send one and
    // learns it from the answer.
    const std::string name = issues::slugify_for_branch(*number, *title);
    auto made = off_main_on_backend(
        *pp, *repo,
        [name, checkout = *checkout, start = std::move(*start)](const RepoPool::Backend& backend,
                                                                const std::string& repo_path) -> Answer {
          // Only the commit id of what the user chose reaches git: a name that reads as an
          // option, or names nothing, is answered as a missing branch before anything is made.
          std::optional<std::string> from;
          // An empty start point counts as none: `from` stays unset and the branch starts at HEAD.
          if (start && !start->empty()) {
            auto id = commit_resolve::resolve_commit(*backend, *start);
            if (!id) return unexpected(CommandError::from_git_error(id.error()));
            from = std::move(*id);
          }
          auto done = issues::create_issue_branch(*backend, name, checkout, from);
          // Runs before `done` is checked, so a failed checkout drops the cached status as well,
          // in case the working tree changed before the failure. Without a checkout the cached
          // status is left in place.
          if (checkout) invalidate_status_cache(repo_path);
          if (!done) return unexpected(CommandError::from_service_error(std::move(done).error()));
          return json(name);
        });
    // Must precede the assignment: without a branch, the issue's assignees are left alone.
    if (!made) return unexpected(std::move(made).error());
    if (*assign) {
      // The result is dropped: assign_to_self logs its own failure, and an error in handing over
      // the work must not turn a branch that was made into a failed command.
      auto assigned = off_main_cmd([repo = *repo, n = *number]() -> Answer {
        assign_to_self(repo, n);
        return json(nullptr);
      });
      (void)assigned;
    }
    return std::move(*made);
  });

  registry.add_async("create_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(title, std::string, "title");
    KORVANE_ARG(body, std::string, "body");
    // Labels and assignees are read as required lists, unlike in update_issue, so a caller with
    // none to set sends empty arrays.
    KORVANE_ARG(labels, std::vector<std::string>, "labels");
    KORVANE_ARG(assignees, std::vector<std::string>, "assignees");
    return run([repo = *repo, title = *title, body = *body, labels = *labels, assignees = *assignees] {
      return issues::create_issue(repo, title, body, labels, assignees);
    });
  });
  registry.add_async("update_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "number");
    auto edit = read_edit(args);
    if (!edit) return unexpected(std::move(edit).error());
    return run([repo = *repo, n = *number, edit = *edit] { return issues::update_issue(repo, n, edit); });
  });
  registry.add_async("set_issue_type", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    // Without a name, an empty optional goes to set_issue_type, which can thus tell "no type" from
    // a named one.
    auto type = args.optional<std::string>("typeName");
    if (!type) return unexpected(std::move(type).error());
    return run([repo = *repo, n = *number, type = *type] { return issues::set_issue_type(repo, n, type); });
  });
  registry.add_async("list_issue_types", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return run([repo = *repo] { return issues::list_issue_types(repo); });
  });
  registry.add_async("list_sub_issues", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    return run([repo = *repo, n = *number] { return issues::list_sub_issues(repo, n); });
  });
  registry.add_async("get_parent_issue", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(number, std::uint64_t, "issueNumber");
    return run([repo = *repo, n = *number] { return issues::get_parent_issue(repo, n); });
  });
}

}  // namespace korvane::app::commands
