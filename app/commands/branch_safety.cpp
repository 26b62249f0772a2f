/*
 * Reports how safe it is to delete branches, for one name or for a list. A handler first gets the
 * repository from the pool, so one that cannot be opened fails at once, and then runs the matching
 * inner function off the main thread. The inner functions check the names themselves, so direct
 * callers get the same refusals as the commands.
 */
#include "app/commands/branch_safety.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/args.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/branch_safety.hpp"
#include "core/config.hpp"
#include "core/git_args.hpp"

namespace korvane::app::commands {
namespace {

namespace bs = korvane::branch_safety;

// An empty result means the name may be used; otherwise the checker's own message is passed on
// under BranchNotFound.
std::optional<CommandError> refuse_name(const std::string& branch) {
  if (auto refusal = git::check_branch_name(branch)) {
    return CommandError::structured(ErrorCode::BranchNotFound, std::move(*refusal));
  }
  return std::nullopt;
}

}  // namespace

// The name is checked before anything is looked up, so a refused one costs no git run.
Expected<nlohmann::json, CommandError> check_branch_safety_inner(const std::string& repo_path,
                                                                 const std::string& branch) {
  if (auto refusal = refuse_name(branch)) return unexpected(std::move(*refusal));
  const auto report =
      bs::assess_branch_safety(repo_path, branch, config::protected_branches(repo_path),
                               config::default_remote(repo_path));
  return nlohmann::json(report);
}

// One refused name fails the whole request with no partial report, unlike delete_branches, which
// lists bad names beside the good ones. An empty list passes the loop and goes on to the
// assessment.
Expected<nlohmann::json, CommandError> check_branches_safety_inner(
    const std::string& repo_path, const std::vector<std::string>& branches) {
  for (const auto& b : branches) {
    if (auto refusal = refuse_name(b)) return unexpected(std::move(*refusal));
  }
  const auto reports =
      bs::assess_branches_safety(repo_path, branches, config::protected_branches(repo_path));
  // Reports keep the order in which the core returned them.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : reports) out.push_back(nlohmann::json(r));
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
    if (auto backend = pp->get(*repo); !backend) return unexpected(backend.error());
    auto result = off_main_cmd([repo = *repo, branch = *branch]() {
      return check_branch_safety_inner(repo, branch);
    });
    if (!result) return unexpected(std::move(result.error()));
    return std::move(*result);
  });
  registry.add_async("check_branches_safety", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branches, std::vector<std::string>, "branches");
    // Only success matters here; the backend is not handed to the job, which works from the path.
    if (auto backend = pp->get(*repo); !backend) return unexpected(backend.error());
    auto result = off_main_cmd([repo = *repo, branches = std::move(*branches)]() {
      return check_branches_safety_inner(repo, branches);
    });
    if (!result) return unexpected(std::move(result.error()));
    return std::move(*result);
  });
}

}  // namespace korvane::app::commands
