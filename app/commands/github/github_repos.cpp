/*
 * Carries the commands that list, create, fork, transfer, delete and configure GitHub
 * repositories. A handler reads its arguments, returns early on a bad one, copies the rest into a
 * piece of work and hands it to run(), which sends it through run_github and shapes the result
 * with the to_json for its type. Transfer, delete and the two settings commands share one settings
 * cache, and the two polling commands share one sleep function. Both are supplied at registration,
 * so the cache has to live as long as the commands can be called.
 */
#include "app/commands/github/github_repos.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/commands/github/github_call.hpp"
#include "app/dispatch/git_exec.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// Leaves the conversion to the JSON library, so it suits plain fields; a record held in an
// optional needs to_json, as with permissions below.
template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Absence has two levels here: permissions as a whole is null when the record has none, and inside
// it maintain and triage can each be null while admin, push and pull are plain flags.
json to_json(const github::GithubRepoSettings& s) {
  json permissions = nullptr;
  if (s.permissions) {
    permissions = {{"admin", s.permissions->admin},
                   {"push", s.permissions->push},
                   {"pull", s.permissions->pull},
                   {"maintain", optional_json(s.permissions->maintain)},
                   {"triage", optional_json(s.permissions->triage)}};
  }
  return {
      {"name", s.name},
      {"fullName", s.full_name},
      {"description", optional_json(s.description)},
      {"homepage", optional_json(s.homepage)},
      {"private", s.is_private},
      {"visibility", s.visibility},
      {"isTemplate", s.is_template},
      {"defaultBranch", s.default_branch},
      {"hasIssues", s.has_issues},
      {"hasWiki", s.has_wiki},
      {"hasProjects", s.has_projects},
      {"allowMergeCommit", s.allow_merge_commit},
      {"allowSquashMerge", s.allow_squash_merge},
      {"allowRebaseMerge", s.allow_rebase_merge},
      {"allowAutoMerge", s.allow_auto_merge},
      {"allowUpdateBranch", s.allow_update_branch},
      {"deleteBranchOnMerge", s.delete_branch_on_merge},
      {"webCommitSignoffRequired", s.web_commit_signoff_required},
      {"archived", s.archived},
      {"mergeCommitTitle", optional_json(s.merge_commit_title)},
      {"mergeCommitMessage", optional_json(s.merge_commit_message)},
      {"squashMergeCommitTitle", optional_json(s.squash_merge_commit_title)},
      {"squashMergeCommitMessage", optional_json(s.squash_merge_commit_message)},
      {"permissions", std::move(permissions)},
  };
}

json to_json(const github::GithubRepoSummary& r) {
  return {
      {"id", r.id},
      {"name", r.name},
      {"fullName", r.full_name},
      {"owner", r.owner},
      {"description", optional_json(r.description)},
      {"private", r.is_private},
      {"fork", r.fork},
      {"htmlUrl", r.html_url},
      {"cloneUrl", r.clone_url},
      {"sshUrl", r.ssh_url},
      {"defaultBranch", r.default_branch},
      {"language", optional_json(r.language)},
      {"stargazersCount", r.stargazers_count},
      {"pushedAt", optional_json(r.pushed_at)},
      {"updatedAt", optional_json(r.updated_at)},
  };
}

// A listing section answers the array; the search answers its totals beside the array.
json to_json(const github::RepoListPage& page) {
  json items = json::array();
  for (const auto& repo : page.items) items.push_back(to_json(repo));
  // Tests whether a total is present, not whether it is above zero. A search that finds nothing
  // still answers {"incompleteResults":false,"items":[],"totalCount":0}, while an empty listing
  // section answers []. incomplete_results is not passed on in the bare array.
  if (!page.total_count) return items;
  return {{"incompleteResults", page.incomplete_results},
          {"items", std::move(items)},
          {"totalCount", *page.total_count}};
}

// Lets a core call that answers yes or no go through run() like any record.
json to_json(bool value) { return value; }

// A value answers through its to_json above; nothing as null.
template <class Work>
CommandResult run(Work work) {
  // run_github calls this with no argument when the operation has no value and with one otherwise,
  // and the pack accepts both. The if constexpr keeps to_json from being compiled without an
  // argument. The stated json return type turns nullptr into a JSON null. to_json is looked up
  // among the overloads above, so one for a new result type has to be declared before this
  // function.
  return run_github(std::move(work), [](auto&&... value) -> json {
    if constexpr (sizeof...(value) == 0) {
      return nullptr;
    } else {
      return to_json(std::move(value)...);
    }
  });
}

// Used by both polls when maxWaitSecs is absent; a 0 that was sent stays 0.
constexpr std::uint32_t kDefaultMaxWaitSecs = 30;

}  // namespace

// Registers with the shared settings cache and the real sleep. The overload below takes both from
// its caller, so the same commands can run with a separate cache and without real waiting.
void register_github_repos_commands(Registry& registry) {
  register_github_repos_commands(registry, github::repo_settings_cache(), github::sleep_for);
}

void register_github_repos_commands(Registry& registry, github::RepoSettingsCache& settings,
                                    github::Sleep sleep) {
  // The lambdas copy this pointer, not the cache, so what one command does to the cache is seen by
  // the others. They keep it after this function returns, so settings must not be a short-lived
  // local of the caller.
  github::RepoSettingsCache* cache = &settings;

  registry.add_async("list_github_repos", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(section, std::string, "section");
    auto query = args.optional<std::string>("searchQuery");
    if (!query) return unexpected(query.error());
    auto page = args.optional<std::uint32_t>("page");
    if (!page) return unexpected(page.error());
    auto per_page = args.optional<std::uint32_t>("perPage");
    if (!per_page) return unexpected(per_page.error());
    // Filled by position. With no paging arguments this asks for page 1 with 30 entries; with page
    // 3 alone, for page 3 with 30 entries. The section text is passed on unchecked by this
    // handler, and an absent query stays an empty optional.
    github::RepoListRequest request{*section, *query, page->value_or(1), per_page->value_or(30)};
    return run([repo = repo->value_or(""), request = std::move(request)] {
      return github::list_github_repos(repo, request);
    });
  });

  registry.add_async("create_github_repository", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(name, std::string, "name");
    auto description = args.optional<std::string>("description");
    if (!description) return unexpected(description.error());
    KORVANE_ARG(is_private, bool, "private");
    auto owner = args.optional<std::string>("owner");
    if (!owner) return unexpected(owner.error());
    KORVANE_ARG(auto_init, bool, "autoInit");
    auto gitignore = args.optional<std::string>("gitignoreTemplate");
    if (!gitignore) return unexpected(gitignore.error());
    auto license = args.optional<std::string>("licenseTemplate");
    if (!license) return unexpected(license.error());
    // The order has to match the struct: description, owner, gitignore and license are all
    // optional strings, so a swap among them would still compile. An absent one is passed on as
    // empty, with no default chosen here.
    github::CreateRepoRequest request{*name,      *description, *is_private, *owner,
                                      *auto_init, *gitignore,   *license};
    return run([repo = repo->value_or(""), request = std::move(request)] {
      return github::create_github_repository(repo, request);
    });
  });

  registry.add_async("fork_github_repository", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(owner, std::string, "owner");
    KORVANE_ARG(name, std::string, "repo");
    auto org = args.optional<std::string>("forkToOrg");
    if (!org) return unexpected(org.error());
    // Two arguments have similar names: repo is the optional local path from repoPath, while name
    // comes from the key "repo" and goes with owner to say which repository is forked.
    return run([repo = repo->value_or(""), owner = *owner, name = *name, org = *org] {
      return github::fork_github_repository(repo, owner, name, org);
    });
  });

  registry.add_async("poll_repo_accessible", [sleep](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(full_name, std::string, "fullName");
    auto wait = args.optional<std::uint32_t>("maxWaitSecs");
    if (!wait) return unexpected(wait.error());
    // sleep is copied into the handler and again into the work, so the waiting happens inside the
    // work on the pool thread and not in the handler's argument reading.
    return run([repo = repo->value_or(""), full_name = *full_name,
                wait = wait->value_or(kDefaultMaxWaitSecs), sleep] {
      return github::poll_repo_accessible(repo, full_name, wait, sleep);
    });
  });

  registry.add_async("transfer_github_repository", [cache](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(new_owner, std::string, "newOwner");
    auto new_name = args.optional<std::string>("newName");
    if (!new_name) return unexpected(new_name.error());
    KORVANE_ARG(confirm, std::string, "confirmFullName");
    return run([cache, repo = *repo, new_owner = *new_owner, new_name = *new_name,
                confirm = *confirm] {
      // confirm comes before new_owner in this call, unlike in the capture list. Both are strings,
      // so the compiler would not notice a swap. The confirmation is not compared here but handed
      // on with the path.
      return github::transfer_github_repo(*cache, repo, confirm, new_owner, new_name);
    });
  });

  registry.add_async("poll_transfer_complete", [sleep](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(expected, std::string, "expectedFullName");
    auto wait = args.optional<std::uint32_t>("maxWaitSecs");
    if (!wait) return unexpected(wait.error());
    // The repository is found through its path, which is required here, unlike in
    // poll_repo_accessible; expected is the full name to wait for.
    return run([repo = *repo, expected = *expected, wait = wait->value_or(kDefaultMaxWaitSecs),
                sleep] { return github::poll_transfer_complete(repo, expected, wait, sleep); });
  });

  registry.add_async("delete_github_repository", [cache](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(confirm, std::string, "confirmFullName");
    // The handler does not compare the typed name itself; it passes it to delete_github_repo
    // beside the path, so both have to stay in the call.
    return run([cache, repo = *repo, confirm = *confirm] {
      return github::delete_github_repo(*cache, repo, confirm);
    });
  });

  registry.add_async("get_repo_settings", [cache](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto force = args.optional<bool>("force");
    if (!force) return unexpected(force.error());
    // An absent force means false. The flag travels with the cache, so the core call can decide
    // between a stored answer and a new request.
    return run([cache, repo = *repo, force = force->value_or(false)] {
      return github::get_repo_settings(*cache, repo, force);
    });
  });

  registry.add_async("update_repo_settings", [cache](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // Read as raw JSON and passed on as it came: this handler checks no keys inside it, so a new
    // setting needs no change here.
    KORVANE_ARG(updates, json, "updates");
    return run([cache, repo = *repo, updates = *updates] {
      return github::update_repo_settings(*cache, repo, updates);
    });
  });

  registry.add_async("check_github_repo_available", [](const Args& args) -> CommandResult {
    auto repo = args.optional<std::string>("repoPath");
    if (!repo) return unexpected(repo.error());
    KORVANE_ARG(owner, std::string, "owner");
    KORVANE_ARG(name, std::string, "name");
    // owner and name are both given by the page, so the local path may be absent and then becomes
    // an empty string.
    return run([repo = repo->value_or(""), owner = *owner, name = *name] {
      return github::check_github_repo_available(repo, owner, name);
    });
  });

  registry.add_async("check_repo_name_available", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(new_name, std::string, "newName");
    // No owner is asked for here: the call gets just the path, which is required, and the wanted
    // name.
    return run([repo = *repo, new_name = *new_name] {
      return github::check_repo_name_available(repo, new_name);
    });
  });
}

}  // namespace korvane::app::commands
