/*
 * Reports what deleting local branches would lose, for one branch or for a list. A handler gets
 * the backend from the pool, then off the main thread makes sure that each name is a local branch,
 * and only then calls the inner function, which checks the spelling and runs the assessment. For a
 * list, one prepared batch is shared by parallel workers, each writing its own slot, so the
 * reports come back in the order asked for.
 */
#include "app/commands/branches/branch_safety.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branch_safety.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_args.hpp"
#include "core/settings/config.hpp"

namespace korvane::app::commands {
namespace {

namespace bs = korvane::branch_safety;
using nlohmann::json;

std::optional<CommandError> refuse_name(const std::string& branch) {
  if (auto refusal = git::check_branch_name(branch)) {
    return CommandError::structured(ErrorCode::BranchNotFound, std::move(*refusal));
  }
  return std::nullopt;
}

// What would be lost is only asked of local branches: a name that is none is answered
// BRANCH_NOT_FOUND before the remote is asked about it.
std::optional<CommandError> missing_branch(const GitBackend& backend,
                                           const std::vector<std::string>& branches) {
  // Stops at the first name that cannot be resolved, so one unknown branch in a list means no
  // reports at all. An empty list passes.
  for (const auto& name : branches) {
    if (auto found = commit_resolve::resolve_local_branch(backend, name); !found) {
      return CommandError::from_git_error(found.error());
    }
  }
  return std::nullopt;
}

// Gives the raw findings, where entry_json in branch_cleanup.cpp derives some of its fields:
// existsOnRemote here is true for any branch found on the remote, while onRemote there also wants
// a matching tip or an upstream.
json report_json(const bs::BranchSafetyReport& r) {
  json out = json::object();
  out["branch"] = r.branch;
  out["hasUpstream"] = r.has_upstream;
  // The key is present in every report, with null standing for a branch that has no upstream name.
  out["upstreamName"] = r.upstream_name ? json(*r.upstream_name) : json();
  out["existsOnRemote"] = r.exists_on_remote;
  out["remoteTipMatches"] = r.remote_tip_matches;
  out["localTipReachableFromRemote"] = r.local_tip_reachable_from_remote;
  out["mergedIntoHead"] = r.merged_into_head;
  out["mergedInto"] = r.merged_into;
  out["squashMergedInto"] = r.squash_merged_into;
  out["aheadOfUpstream"] = r.ahead_of_upstream;
  out["behindUpstream"] = r.behind_upstream;
  out["localOnlyCommits"] = r.local_only_commits;
  out["unpushedCommits"] = r.unpushed_commits;
  out["riskLevel"] = std::string(bs::to_string(r.risk_level));
  out["risks"] = r.risks;
  out["safeReasons"] = r.safe_reasons;
  return out;
}

}  // namespace

Expected<nlohmann::json, CommandError> check_branch_safety_inner(const std::string& repo_path,
                                                                 const std::string& branch) {
  // This function can be called without going through the handler, so it checks the name itself
  // before any git run sees it.
  if (auto refusal = refuse_name(branch)) return unexpected(std::move(*refusal));
  return report_json(bs::assess_branch_safety(repo_path, branch,
                                              config::protected_branches(repo_path),
                                              config::default_remote(repo_path)));
}

Expected<nlohmann::json, CommandError> check_branches_safety_inner(
    const std::string& repo_path, const std::vector<std::string>& branches) {
  // All names are checked before the first assessment starts, and one bad name refuses the whole
  // list. delete_branches differs here: it fails bad names one by one.
  for (const auto& b : branches) {
    if (auto refusal = refuse_name(b)) return unexpected(std::move(*refusal));
  }
  // Prepared once for the whole list and const, because several workers read it at the same time.
  const bs::SafetyBatch batch =
      bs::prepare_safety_batch(repo_path, branches, config::protected_branches(repo_path),
                               config::default_remote(repo_path));
  // Has its full size before the workers start; growing it while they write would move the
  // elements under them.
  std::vector<bs::BranchSafetyReport> reports(branches.size());
  // Each assessment is a row of short read-only git runs: a few at a time keep the cores
  // busy without flooding the machine with processes.
  const std::size_t limit = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // hardware_concurrency may return 0 when the number is unknown, and the clamp turns that into 1;
  // 2 stays 2, and 16 becomes 4.
  parallel_for(branches.size(), limit, [&](std::size_t i) {
    reports[i] = bs::assess_in_batch(repo_path, batch, branches[i]);
  });
  // Built after the loop in the order of `branches`; a name given twice gets two reports.
  json out = json::array();
  for (const auto& r : reports) out.push_back(report_json(r));
  return out;
}

void register_branch_safety_commands(Registry& registry) {
  register_branch_safety_commands(registry, repo_pool());
}

void register_branch_safety_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;

  registry.add_async("check_branch_safety", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    // Opens and pools the repository for the commands that follow; the assessment itself
    // runs git directly.
    auto backend = pp->get(*repo);
    if (!backend) return unexpected(backend.error());
    // The lambda owns the backend handle, the path and the name, so it reads nothing that belongs
    // to this handler's frame.
    auto result = off_main_cmd([backend = std::move(*backend), repo = *repo, branch = *branch]()
                                   -> Expected<json, CommandError> {
      if (auto missing = missing_branch(*backend, {branch})) return unexpected(std::move(*missing));
      return check_branch_safety_inner(repo, branch);
    });
    if (!result) return unexpected(std::move(result.error()));
    return std::move(*result);
  });
  registry.add_async("check_branches_safety", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branches, std::vector<std::string>, "branches");
    auto backend = pp->get(*repo);
    if (!backend) return unexpected(backend.error());
    auto result = off_main_cmd([backend = std::move(*backend), repo = *repo,
                                branches = std::move(*branches)]() -> Expected<json, CommandError> {
      // Existence is tested before the spelling check in the inner function, so a malformed name
      // that is no local branch is answered with the lookup's error.
      if (auto missing = missing_branch(*backend, branches)) return unexpected(std::move(*missing));
      return check_branches_safety_inner(repo, branches);
    });
    if (!result) return unexpected(std::move(result.error()));
    return std::move(*result);
  });
}

}  // namespace korvane::app::commands
