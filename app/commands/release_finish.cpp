/*
 * Exposes the `release_git_flow` command: it takes a repository path and a version, runs core's
 * git-flow release on a backend from the pool and answers the outcome as JSON. A flow that fails
 * is still a normal reply with `success` false, so the page can show which step failed and the two
 * ids taken before.
 */
#include "app/commands/release_finish.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/release_flow.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// Texts go through `utf8_lossy` because nlohmann's `dump` throws on invalid UTF-8 by default. The
// `error` key is left out when the step has none.
json step_json(const release::GitFlowStep& step) {
  json out{{"action", step.action},
           {"detail", text::utf8_lossy(step.detail)},
           {"status", step.done ? "done" : "failed"}};
  if (step.error) out["error"] = text::utf8_lossy(*step.error);
  return out;
}

json result_json(const release::GitFlowResult& result) {
  json steps = json::array();
  for (const auto& step : result.steps) steps.push_back(step_json(step));
  json out{{"developOidBefore", result.develop_oid_before},
           {"masterOidBefore", result.master_oid_before},
           {"steps", std::move(steps)},
           {"success", result.success}};
  if (result.error) out["error"] = text::utf8_lossy(*result.error);
  return out;
}

}  // namespace

void register_release_finish_commands(Registry& registry) {
  register_release_finish_commands(registry, repo_pool());
}

void register_release_finish_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("release_git_flow", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(version, std::string, "version");
    return off_main_on_backend(
        *pp, *repo,
        [version = std::move(*version)](const Backend& backend, const std::string& repo_path)
            -> Expected<json, CommandError> {
          const release::GitFlowResult result = release::git_flow(*backend, version);
          // Done whether or not the flow succeeded, since a run that stopped midway may already
          // have changed the repository.
          invalidate_status_cache(repo_path);
          return result_json(result);
        });
  });
}

}  // namespace korvane::app::commands
