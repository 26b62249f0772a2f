/*
 * Puts the finishing end of the release wizard on the registry: running the git-flow finish,
 * picking up or undoing one that stopped part-way, pushing, and rolling back. Each handler reads
 * its arguments first and then hands a closure that owns them to off_main_on_backend, which
 * supplies the repository's backend and path. The closures call the release core, drop the cached
 * status wherever the repository may have changed, and turn the outcome into JSON. The finish
 * answers with a step log that release_rollback takes back as gitFlowSteps, so the two JSON shapes
 * have to stay in step.
 */
#include "app/commands/release/release_finish.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/branches/remotes.hpp"
#include "core/release/release_flow.hpp"
#include "core/release/release_push.hpp"
#include "core/release/release_resume.hpp"
#include "core/release/release_rollback.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// release_rollback reads these keys back, with "done" as the one status it takes for a completed
// step. Details and errors go through utf8_lossy because nlohmann by default throws when it
// serialises a string that is not valid UTF-8.
json step_json(const release::GitFlowStep& step) {
  json out{{"action", step.action},
           {"detail", text::utf8_lossy(step.detail)},
           {"status", step.done ? "done" : "failed"}};
  if (step.error) out["error"] = text::utf8_lossy(*step.error);
  return out;
}

// A finish that failed is still an ordinary answer, with success false, the error text and the
// steps reached. Turning it into a CommandError would lose the step log and the two old commit ids
// that a rollback needs.
json result_json(const release::GitFlowResult& result) {
  json steps = json::array();
  for (const auto& step : result.steps) steps.push_back(step_json(step));
  json out{{"developOidBefore", result.develop_oid_before},
           {"masterOidBefore", result.master_oid_before},
           {"steps", std::move(steps)},
           {"success", result.success}};
  // The key is left out rather than set to null when there is no error, as in step_json.
  if (result.error) out["error"] = text::utf8_lossy(*result.error);
  return out;
}

// Describes a stopped finish with the branch and tag names it was using, so the caller need not
// work them out again from the repository's present settings.
json unfinished_json(const release::UnfinishedRelease& u) {
  json conflicts = json::array();
  for (const std::string& path : u.conflicts) conflicts.push_back(text::utf8_lossy(path));
  json out{{"conflicts", std::move(conflicts)},
           {"develop", text::utf8_lossy(u.names.develop)},
           {"developOidBefore", u.develop_oid_before},
           {"masterOidBefore", u.master_oid_before},
           {"production", text::utf8_lossy(u.names.production)},
           {"recorded", u.recorded},
           {"releaseBranch", text::utf8_lossy(u.names.release_branch)},
           {"state", std::string(release::state_name(u.state))},
           {"tag", text::utf8_lossy(u.names.tag)},
           {"version", u.version}};
  // Each blocked key holds a reason and is present only when that way out is closed; with neither
  // key, both finishing and rolling back are open.
  if (u.finish_blocked) out["finishBlocked"] = text::utf8_lossy(*u.finish_blocked);
  if (u.rollback_blocked) out["rollbackBlocked"] = text::utf8_lossy(*u.rollback_blocked);
  return out;
}

}  // namespace

void register_release_finish_commands(Registry& registry) {
  register_release_finish_commands(registry, repo_pool());
}

void register_release_finish_commands(Registry& registry, RepoPool& pool) {
  // The handlers run long after this function has returned, so they capture a plain pointer by
  // value. The pool must outlive every handler registered here.
  RepoPool* const pp = &pool;
  registry.add_async("release_git_flow", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    // The bump's `filesModified`: what the release commit takes besides the changelog.
    auto bumped = args.optional<std::vector<std::string>>("filesModified");
    // An absent list is no error: it reaches git_flow as an empty optional, while a value of the
    // wrong type is refused here, before any git work.
    if (!bumped) return unexpected(bumped.error());
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version), bumped = std::move(*bumped)](
            const Backend& backend, const std::string& repo_path) -> Expected<json, CommandError> {
          const release::GitFlowResult result = release::git_flow(*backend, version, bumped);
          // Runs whether or not the finish succeeded, since the steps done before a failure may
          // already have changed the repository.
          invalidate_status_cache(repo_path);
          return result_json(result);
        });
  });

  // A finish that was stopped part-way (the program ended, or it failed and the wizard was
  // closed), as the wizard finds it when it starts; null when there is none.
  registry.add_async("release_unfinished", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(
        *pp, *repo, [](const Backend& backend, const std::string&) -> Expected<json, CommandError> {
          auto found = release::find_unfinished_release(*backend);
          if (!found) return unexpected(CommandError::from_git_error(found.error()));
          // The outer layer of found says whether the search worked, the inner one whether it met
          // a release. Both must be checked before the double dereference below.
          if (!*found) return json(nullptr);
          return unfinished_json(**found);
        });
  });

  registry.add_async("release_finish_unfinished", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version)](const Backend& backend,
                                        const std::string& repo_path) -> Expected<json, CommandError> {
          // The caller passes the version back, as reported by release_unfinished, and gets the
          // same step log as from a first finish.
          const release::GitFlowResult result = release::finish_unfinished_release(*backend, version);
          invalidate_status_cache(repo_path);
          return result_json(result);
        });
  });

  registry.add_async("release_rollback_unfinished", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version)](const Backend& backend,
                                        const std::string& repo_path) -> Expected<json, CommandError> {
          auto log = release::roll_back_unfinished_release(*backend, version);
          // Comes before the error check, so that a rollback that failed after some of its steps
          // does not leave the old status in the cache.
          invalidate_status_cache(repo_path);
          if (!log) return unexpected(CommandError::from_git_error(log.error()));
          return json(text::utf8_lossy(*log));
        });
  });

  registry.add_async("release_push", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(remote, std::string, "remote");
    return off_main_on_backend(*pp, *repo, [remote = std::move(*remote)](
                                               const Backend& backend,
                                               const std::string& path) -> Expected<json, CommandError> {
      // A remote that is not there is answered like every missing name, before any push.
      if (auto known = remotes::check_listed(*backend, remote); !known) {
        return unexpected(CommandError::from_git_error(known.error()));
      }
      auto pushed = release::push_release(path, remote);
      // Whatever went out before a failure is on the remote now.
      invalidate_status_cache(path);
      forget_remote_listings(path);
      if (!pushed) return unexpected(CommandError::from_git_error(pushed.error()));
      json names = json::array();
      for (const std::string& name : pushed->pushed) names.push_back(text::utf8_lossy(name));
      return json{{"pushed", std::move(names)}, {"remote", text::utf8_lossy(pushed->remote)}};
    });
  });

  registry.add_async("release_rollback", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(previous, std::string, "previousVersion");
    KORVANE_ARG(steps, std::vector<std::string>, "completedSteps");
    KORVANE_ARG(master_oid, std::string, "masterOid");
    KORVANE_ARG(develop_oid, std::string, "developOid");
    // Whether this run created or published the GitHub release; absent, it is kept.
    auto created = args.optional<bool>("githubReleaseCreated");
    if (!created) return unexpected(created.error());
    auto bumped = args.optional<std::vector<std::string>>("filesModified");
    if (!bumped) return unexpected(bumped.error());
    // The step log of a finish that failed: what it did is undone too.
    auto finish_log = args.optional<json>("gitFlowSteps");
    if (!finish_log) return unexpected(finish_log.error());
    // Unset means that no finish log was given, which differs from a log without steps. The
    // request carries that difference, and the record removal at the end depends on it.
    std::optional<std::vector<release::RollbackRequest::FinishStep>> failed_finish;
    if (*finish_log) {
      const json& given = **finish_log;
      if (!given.is_array()) {
        return unexpected(args.refuse("gitFlowSteps", "invalid type: " + describe_found(given) +
                                                          ", expected a sequence"));
      }
      // Set before the loop, so an empty array still counts as a failed finish: [] gives an
      // engaged, empty list.
      failed_finish.emplace();
      for (const json& step : given) {
        // Gives the string under a key, or null when the step is no object, lacks the key or holds
        // another type there. The pointer leads into finish_log, which outlives the loop.
        const auto text = [&](const char* key) -> const json* {
          const auto it = step.is_object() ? step.find(key) : step.end();
          return step.is_object() && it != step.end() && it->is_string() ? &*it : nullptr;
        };
        const json* action = text("action");
        const json* status = text("status");
        // One malformed step refuses the whole call while nothing has been undone yet. For
        // example, {"action": "x", "status": 3} fails here because its status is not a string.
        if (!action || !status) {
          return unexpected(args.refuse(
              "gitFlowSteps", "invalid type: " + describe_found(step) +
                                  ", expected a step with the strings action and status"));
        }
        const json* detail = text("detail");
        // A missing or non-string detail becomes an empty string instead of a refusal. The status
        // turns into a flag: "done" gives true, and "failed" or any other word gives false.
        failed_finish->push_back({action->get<std::string>(),
                                  detail ? detail->get<std::string>() : std::string(),
                                  status->get<std::string>() == "done"});
      }
    }
    // The bump's newVersion and releaseBranch: what this run made, whatever the work tree
    // says by now.
    auto version = args.optional<std::string>("version");
    if (!version) return unexpected(version.error());
    auto release_branch = args.optional<std::string>("releaseBranch");
    if (!release_branch) return unexpected(release_branch.error());
    // Everything is moved into one request that the closure owns, so the work does not refer back
    // to args or to the locals of this handler.
    release::RollbackRequest request;
    request.previous_version = std::move(*previous);
    request.version = std::move(*version);
    request.release_branch = std::move(*release_branch);
    request.completed_steps = std::move(*steps);
    request.master_oid = std::move(*master_oid);
    request.develop_oid = std::move(*develop_oid);
    request.github_release_created = *created;
    request.files_modified = std::move(*bumped);
    request.failed_finish = std::move(failed_finish);
    // Through the pool: in a folder without a repository every undo step would fail on its
    // own and the log would read as a rollback that half worked.
    return off_main_on_backend(
        *pp, *repo,
        [request = std::move(request)](const Backend&,
                                       const std::string& repo) -> Expected<json, CommandError> {
          // The rollback reports through its log alone: there is no error branch here, so the
          // command answers with success and the caller has to read the log to see how the steps
          // went.
          const std::string log = release::rollback(repo, request);
          invalidate_status_cache(repo);
          // The finish's progress record is this rollback's to end: whatever it could not
          // undo the refs still show on the next start.
          const auto& steps = request.completed_steps;
          // The record is removed only if this run got as far as the finish, either with a failed
          // log or with "git_flow" among the completed steps. With completedSteps ["bump"] and no
          // gitFlowSteps it stays, since it may belong to another finish.
          if (request.failed_finish || std::find(steps.begin(), steps.end(), "git_flow") != steps.end()) {
            // A failed removal leaves only a breadcrumb, because the undo work is done by now and
            // its log must still reach the caller.
            if (auto removed = release::remove_finish_record(repo); !removed) {
              debug::breadcrumb("release", "Release finish record not removed: " + removed.error().message);
            }
          }
          return json(text::utf8_lossy(log));
        });
  });
}

}  // namespace korvane::app::commands
