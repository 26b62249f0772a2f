/*
 * Lists a repository's local branches together with its git-flow settings, and detects or stores
 * those settings. Each handler unpacks its arguments and calls one function here, which does its
 * git work through off_main_on_backend with the pool's backend for the path. The names that
 * init_gitflow checks are checked before that hop, so a refused one never gets as far as the
 * repository.
 */
#include "app/commands/branches/branch.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/branches/gitflow.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branches.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/git_args.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

json row_json(const branches::LocalBranch& row, const gitflow::GitflowConfig& flow) {
  json out{{"ahead", row.ahead},
           {"behind", row.behind},
           {"current", row.current},
           {"hasRemote", row.has_remote},
           {"name", row.name},
           {"remoteBranch", row.remote_branch},
           {"trackingRemote", row.tracking_remote}};
  // The gitflowType key is left out, not set to null, when no git-flow setup was detected or when
  // branch_type finds no type for the name.
  if (flow.detected) {
    if (auto type = gitflow::branch_type(flow, row.name)) out["gitflowType"] = std::move(*type);
  }
  return out;
}

CommandResult get_branches(RepoPool& pool, const std::string& repo_path) {
  return off_main_on_backend(pool, repo_path,
                             [](const RepoPool::Backend& backend,
                                const std::string& repo) -> Expected<json, CommandError> {
    auto rows = branches::list_local(*backend);
    if (!rows) return unexpected(CommandError::from_git_error(rows.error()));
    // The detection is given the names from this same listing, so the git-flow settings and the
    // rows in the answer rest on one set of branches.
    std::vector<std::string> names;
    names.reserve(rows->size());
    for (const auto& row : *rows) names.push_back(row.name);
    const gitflow::GitflowConfig flow = gitflow::detect_gitflow_with_branches(repo, names);

    json list = json::array();
    for (const auto& row : *rows) list.push_back(row_json(row, flow));
    return json{{"branches", std::move(list)}, {"gitflowConfig", gitflow_json(flow)}};
  });
}

// Both go through the pool first: in a folder without a repository git's configuration
// says nothing, and the detection would read that as "not set up".
CommandResult detect_gitflow(RepoPool& pool, const std::string& repo_path) {
  return off_main_on_backend(
      pool, repo_path,
      [](const RepoPool::Backend&, const std::string& repo) -> Expected<json, CommandError> {
        return gitflow_json(gitflow::detect_gitflow(repo));
      });
}

CommandResult init_gitflow(RepoPool& pool, const std::string& repo_path,
                           gitflow::GitflowConfig flow, bool create_develop) {
  // Stored, the develop name is what every finish checks out and merges into: an empty or
  // malformed one is refused before anything is written. With createDevelop both names also
  // reach `git branch`, where neither may be read as an option.
  std::optional<std::string> bad = git::check_branch_name(flow.develop_branch);
  // Runs only if the develop name passed, so the first refusal is the one answered. An empty
  // production name goes on to init_gitflow_inner as it is.
  if (!bad && create_develop && !flow.production_branch.empty()) {
    bad = git::check_revision(flow.production_branch);
  }
  // A malformed name gets the code BranchNotFound, as refused names do in branch_ops.cpp, with the
  // checker's text as the message.
  if (bad) return unexpected(CommandError::structured(ErrorCode::BranchNotFound, *bad));
  return off_main_on_backend(
      pool, repo_path,
      [flow = std::move(flow), create_develop](const RepoPool::Backend&, const std::string& repo) {
        return init_gitflow_inner(repo, flow, create_develop);
      });
}

}  // namespace

void register_branch_commands(Registry& registry) {
  register_branch_commands(registry, repo_pool());
}

void register_branch_commands(Registry& registry, RepoPool& pool) {
  // The handlers copy this pointer, so they depend on the pool's lifetime and not on this call's.
  RepoPool* const pp = &pool;

  registry.add_async("get_branches", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return get_branches(*pp, *repo);
  });
  registry.add_async("detect_gitflow", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return detect_gitflow(*pp, *repo);
  });
  registry.add_async("init_gitflow", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(develop, std::string, "developBranch");
    KORVANE_ARG(production, std::string, "productionBranch");
    KORVANE_ARG(feature, std::string, "featurePrefix");
    KORVANE_ARG(hotfix, std::string, "hotfixPrefix");
    KORVANE_ARG(bugfix, std::string, "bugfixPrefix");
    KORVANE_ARG(release, std::string, "releasePrefix");
    KORVANE_ARG(support, std::string, "supportPrefix");
    KORVANE_ARG(create_develop, bool, "createDevelop");
    gitflow::GitflowConfig flow;
    // These settings come from the command's arguments and not from a detection, so the fields
    // that describe their origin are filled in by hand.
    flow.detected = true;
    flow.source = "config";
    flow.develop_branch = std::move(*develop);
    flow.production_branch = std::move(*production);
    // Filled by position in the order feature, hotfix, bugfix, release, support, which has to
    // match the order in `prefixes`. All five are strings, so a swapped pair would still compile
    // and store the wrong prefix.
    flow.prefixes = {std::move(*feature), std::move(*hotfix), std::move(*bugfix),
                     std::move(*release), std::move(*support)};
    return init_gitflow(*pp, *repo, std::move(flow), *create_develop);
  });
}

}  // namespace korvane::app::commands
