/*
 * Carries out upkeep requests on submodules, worktrees and ignore files, and deletes repository
 * folders. Handlers read their arguments, then hand the work and its own copies of them to a
 * helper that supplies a backend from the pool; git errors and success messages are shaped by a
 * few shared functions. Two operations are guarded: removing a worktree first looks for
 * uncommitted changes unless forced, and deleting a folder goes without a pooled backend. That
 * deletion notes beforehand which pool entries and watchers point into the folder and releases
 * them only once it is gone.
 */
#include "app/commands/worktree/maintenance.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/services/watcher.hpp"
#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/setup/guarded_delete.hpp"
#include "core/worktree/ignore_entries.hpp"
#include "core/worktree/submodules.hpp"
#include "core/worktree/worktrees.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

CommandError failed(const GitError& error) { return CommandError::from_git_error(error); }

// Turns an operation without a value into an answer. Callers build `message` whether or not the
// operation worked, and it is dropped on failure. The operation and the message are arguments of
// one call, evaluated in no fixed order, so a caller must not move a string into one that the
// other still reads.
Answer done(const GitResult<void>& result, std::string message) {
  if (!result) return unexpected(failed(result.error()));
  return json(std::move(message));
}

json submodule_json(const submodules::Submodule& s) {
  // An absent value is sent as null, so the key is there for every submodule.
  const auto optional_text = [](const std::optional<std::string>& v) {
    return v ? json(text::utf8_lossy(*v)) : json(nullptr);
  };
  return json{{"branch", optional_text(s.branch)},
              {"description", text::utf8_lossy(s.description)},
              {"hash", text::utf8_lossy(s.hash)},
              {"path", text::utf8_lossy(s.path)},
              {"status", s.status},
              // Shown on the page: a password or token in the address goes out as "***".
              {"url", s.url ? json(git::redact_secrets(text::utf8_lossy(*s.url))) : json(nullptr)}};
}

json worktree_json(const worktrees::Worktree& w) {
  return json{{"bare", w.bare},
              {"branch", text::utf8_lossy(w.branch)},
              {"detached", w.detached},
              {"head", text::utf8_lossy(w.head)},
              {"isMain", w.is_main},
              {"path", text::utf8_lossy(w.path)}};
}

// Only the scope "global" selects the user's own ignore file; any other value, an unknown one
// included, means the `.gitignore` at the root of the repository.
Answer add_to_gitignore(const Backend& backend, const std::string& repo,
                        const std::vector<std::string>& entries, const std::string& scope) {
  fs::path file = fs::path(repo) / ".gitignore";
  if (scope == "global") {
    auto global = ignore_entries::global_ignore_file(*backend);
    if (!global) return unexpected(failed(global.error()));
    file = std::move(*global);
  }
  auto added = ignore_entries::append(file, entries);
  if (!added) return unexpected(failed(added.error()));
  // `append` tells how many entries it really wrote, so entries already there don't count: 1 gives
  // "Added 1 entry to ...", 3 gives "Added 3 entries to ...", and 0 is answered as success with
  // its own text.
  if (*added == 0) return json("All entries already in .gitignore");
  return json("Added " + std::to_string(*added) + (*added == 1 ? " entry" : " entries") + " to " +
              text::utf8_lossy(file.string()));
}

// Limits the names in the message only; the details list every path.
constexpr std::size_t kNamedChanges = 10;

}  // namespace

// With 12 changes the message names the first 10, separated by commas, and ends in " and 2 more";
// with exactly 10 there is no ending. Meant for a list that isn't empty, as otherwise the sentence
// would end after its colon.
CommandError worktree_has_changes(const std::string& path, const std::vector<std::string>& changes) {
  std::string names;
  json paths = json::array();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string shown = text::utf8_lossy(changes[i]);
    paths.push_back(shown);
    if (i < kNamedChanges) names += (i > 0 ? ", " : "") + shown;
  }
  if (changes.size() > kNamedChanges) {
    names += " and " + std::to_string(changes.size() - kNamedChanges) + " more";
  }
  return CommandError::structured(
      ErrorCode::DirtyWorkingTree,
      "The worktree at " + text::utf8_lossy(path) +
          " has changes that removing it would delete: " + names,
      "remove-worktree", json{{"paths", std::move(paths)}});
}

namespace {

// Without the user's confirmation (`force`), a worktree holding changes stays, and the
// refusal names what removing it would delete.
Answer remove_worktree(const Backend& backend, const std::string& path, bool force) {
  if (!force) {
    auto changes = worktrees::uncommitted_changes(*backend, path);
    // If the check itself fails, the worktree stays too: nothing is removed while its state is
    // unknown.
    if (!changes) return unexpected(failed(changes.error()));
    if (!changes->empty()) return unexpected(worktree_has_changes(path, *changes));
  }
  return done(worktrees::remove(*backend, path, force), "Worktree removed: " + path);
}

// Internal leaves the switch for the shared return below, which also covers a value outside the
// named ones. A new kind of refusal ends up there as well until it gets a case.
CommandError refusal(const guarded_delete::Failure& f) {
  switch (f.kind) {
    case guarded_delete::Refusal::NotARepository: return CommandError::repo_not_found(f.reason);
    case guarded_delete::Refusal::PermissionDenied: return CommandError::permission_denied(f.reason);
    case guarded_delete::Refusal::Internal: break;
  }
  return CommandError::structured(ErrorCode::Internal, f.reason);
}

// The keys among `keys` that name `target` or a folder inside it. Looked up while the folder
// still exists: afterwards no spelling of it resolves any more.
std::vector<std::string> naming(const std::vector<std::string>& keys, const fs::path& target,
                                const std::string& asked) {
  std::vector<std::string> out;
  for (const auto& key : keys) {
    // The spelling the caller used matches without being resolved, so it is found even when it is
    // relative.
    if (key == asked) {
      out.push_back(key);
      continue;
    }
    std::error_code ec;
    // Resolves symbolic links and dots, so that another spelling of the same folder compares equal
    // to `target`, which must be canonical too.
    const fs::path resolved = fs::canonical(key, ec);
    // A key that no longer resolves can't be compared. A relative one would be resolved against
    // the process's current folder, which says nothing about what the key was meant to name.
    if (ec || !fs::path(key).is_absolute()) continue;
    // Compares whole path components, not characters. For the target /a/repo, the key /a/repo/sub
    // uses up the target and matches; /a/repo2 differs at its last component and doesn't; the
    // parent /a ends first, leaving part of the target over, and doesn't either.
    const auto [t, k] = std::mismatch(target.begin(), target.end(), resolved.begin(), resolved.end());
    if (t == target.end()) out.push_back(key);
  }
  return out;
}

// The order matters: collect the keys, delete, then release. Collecting later would find nothing
// to resolve, and releasing earlier would cut off views of a folder that a refusal leaves in
// place.
Answer delete_directory(RepoPool& pool, WatcherState& watchers, const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  std::vector<std::string> pooled;
  std::vector<std::string> watched;
  // If the path doesn't resolve, both lists stay empty and the deletion is still asked for, so the
  // answer comes from `guarded_delete` and not from this lookup.
  if (!ec) {
    pooled = naming(pool.paths(), target, path);
    watched = naming(watchers.watched_paths(), target, path);
  }
  auto removed = guarded_delete::delete_repository_folder(path);
  // After a refusal, watchers and pooled backends remain as they were.
  if (!removed) return unexpected(refusal(removed.error()));
  // A view left watching or a backend left open would act on a folder that is gone.
  for (const auto& p : watched) watchers.unwatch(p, std::nullopt);
  // Covers repositories nested in the folder as well, since `naming` also collects keys below it.
  for (const auto& p : pooled) pool.invalidate(p);
  return json(nullptr);
}

}  // namespace

void register_maintenance_commands(Registry& registry) {
  register_maintenance_commands(registry, repo_pool(), watcher_state());
}

void register_maintenance_commands(Registry& registry, RepoPool& pool, WatcherState& watchers) {
  // The handlers stay in the registry after this call, so they copy these pointers; both objects
  // must live as long as the handlers can run.
  RepoPool* const pp = &pool;
  WatcherState* const wp = &watchers;

  registry.add_async("list_submodules", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      json rows = json::array();
      // The listing gives plain rows with no error to check, and no submodules means an empty
      // array.
      for (const auto& s : submodules::list(*backend)) rows.push_back(submodule_json(s));
      return json{{"submodules", std::move(rows)}};
    });
  });

  registry.add_async("add_submodule", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(url, std::string, "url");
    KORVANE_ARG(path, std::string, "path");
    // Passed on as it is: an absent branch and an empty one stay different for `submodules::add`.
    auto branch = args.optional<std::string>("branch");
    if (!branch) return unexpected(branch.error());
    return off_main_on_backend(
        *pp, *repo,
        [url = std::move(*url), path = std::move(*path), branch = std::move(*branch)](
            const Backend& backend, const std::string&) {
          // The answer is shown to the user: credentials in the URL stay out of it.
          return done(submodules::add(*backend, url, path, branch),
                      "Added submodule " + git::redact_secrets(url) + " at " + path);
        });
  });

  registry.add_async("update_submodule", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "submodulePath");
    KORVANE_ARG(init, bool, "init");
    auto remote = args.optional<bool>("remote");
    if (!remote) return unexpected(remote.error());
    // `remote` may be left out and then counts as false, while `init` must be given.
    return off_main_on_backend(
        *pp, *repo,
        [path = std::move(*path), init = *init, remote = remote->value_or(false)](
            const Backend& backend, const std::string&) {
          return done(submodules::update(*backend, path, init, remote), "Submodule " + path + " updated");
        });
  });

  registry.add_async("sync_submodule", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "submodulePath");
    return off_main_on_backend(*pp, *repo,
                               [path = std::move(*path)](const Backend& backend, const std::string&) {
                                 return done(submodules::sync(*backend, path), "Synced submodule " + path);
                               });
  });

  registry.add_async("set_submodule_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "submodulePath");
    KORVANE_ARG(branch, std::string, "branch");
    return off_main_on_backend(
        *pp, *repo,
        [path = std::move(*path), branch = std::move(*branch)](const Backend& backend, const std::string&) {
          // An empty branch is a valid request here: it takes the tracking away, and the message
          // says so.
          return done(submodules::set_branch(*backend, path, branch),
                      branch.empty() ? "Removed branch tracking for " + path
                                     : "Set " + path + " to track branch " + branch);
        });
  });

  registry.add_async("remove_submodule", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "submodulePath");
    return off_main_on_backend(*pp, *repo,
                               [path = std::move(*path)](const Backend& backend, const std::string&) {
                                 return done(submodules::remove(*backend, path), "Removed submodule " + path);
                               });
  });

  registry.add_async("list_worktrees", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      auto listed = worktrees::list(*backend);
      // Unlike the submodule listing, this one can fail, and the failure is not shown as an empty
      // list.
      if (!listed) return unexpected(failed(listed.error()));
      json rows = json::array();
      for (const auto& w : *listed) rows.push_back(worktree_json(w));
      return json{{"worktrees", std::move(rows)}};
    });
  });

  registry.add_async("add_worktree", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "path");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_ARG(new_branch, bool, "newBranch");
    auto start = args.optional<std::string>("startPoint");
    if (!start) return unexpected(start.error());
    return off_main_on_backend(
        *pp, *repo,
        [path = std::move(*path), branch = std::move(*branch), new_branch = *new_branch,
         start = std::move(*start)](const Backend& backend, const std::string&) -> Answer {
          // What the worktree starts from must be there: a missing branch or start point is
          // answered as such, and only a start point's id reaches git.
          std::optional<std::string> from = start;
          // `start` is const inside this lambda, so `from` is the copy that can be replaced by a
          // resolved id. For a new branch the name is checked before the start point, so a request
          // wrong in both is answered about the name.
          if (new_branch) {
            // The check returns the problem as text, so a filled result means the name is refused.
            if (auto bad = git::check_branch_name(branch)) {
              return unexpected(CommandError::structured(ErrorCode::BranchNotFound, std::move(*bad)));
            }
            // An absent or empty start point skips the lookup and is passed on unchanged.
            if (start && !start->empty()) {
              auto id = commit_resolve::resolve_commit(*backend, *start);
              if (!id) return unexpected(CommandError::from_git_error(id.error()));
              from = std::move(*id);
            }
          } else if (auto found = commit_resolve::resolve_commit(*backend, branch); !found) {
            // The lookup only proves that the branch leads to a commit; `add` is still given the
            // branch's name, not the id found.
            return unexpected(CommandError::from_git_error(found.error()));
          }
          return done(worktrees::add(*backend, path, branch, new_branch, from),
                      "Worktree added at " + path);
        });
  });

  registry.add_async("remove_worktree", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(path, std::string, "path");
    auto force = args.optional<bool>("force");
    if (!force) return unexpected(force.error());
    // Leaving `force` out means false, so a caller that says nothing gets the check for
    // uncommitted changes.
    return off_main_on_backend(
        *pp, *repo,
        [path = std::move(*path), force = force->value_or(false)](const Backend& backend,
                                                                   const std::string&) {
          return remove_worktree(backend, path, force);
        });
  });

  registry.add_async("add_to_gitignore", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(entries, std::vector<std::string>, "entries");
    KORVANE_ARG(scope, std::string, "scope");
    // `entries` and `scope` move into the work, and the repository path comes back from the pool
    // helper as `repo_path`.
    return off_main_on_backend(
        *pp, *repo,
        [entries = std::move(*entries), scope = std::move(*scope)](const Backend& backend,
                                                                   const std::string& repo_path) {
          return add_to_gitignore(backend, repo_path, entries, scope);
        });
  });

  registry.add_async("delete_directory", [pp, wp](const Args& args) -> CommandResult {
    KORVANE_ARG(path, std::string, "path");
    // The one command here that doesn't ask for a backend first. Whether the folder is a
    // repository is settled by the deletion itself, whose refusal has a kind for that case. The
    // pool is needed only to drop entries afterwards.
    return off_main_cmd([pp, wp, path = std::move(*path)]() { return delete_directory(*pp, *wp, path); });
  });
}

}  // namespace korvane::app::commands
