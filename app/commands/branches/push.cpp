#include "app/commands/branches/push.hpp"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/branches/branches.hpp"
#include "core/branches/remotes.hpp"
#include "core/branches/sync.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

const std::string kArrow = "\xE2\x86\x92";  // →

// The remote listings (heads and tags) and the upstream counts no longer hold.
void drop_remote_caches(const std::string& repo_path) {
  forget_remote_listings(repo_path);
  invalidate_status_cache(repo_path);
}

std::string pushed_message(const std::string& branch, const sync::PushedBranch& p) {
  switch (p.route) {
    case sync::PushRoute::NewOnOrigin:
      return "Pushed " + branch + " (new remote branch on origin)";
    case sync::PushRoute::Upstream:
      return "Pushed " + branch + " " + kArrow + " " + p.remote + "/" + p.upstream;
    case sync::PushRoute::OwnInsteadOfProtected:
      return "Pushed " + branch + " " + kArrow + " " + p.remote + "/" + branch +
             " (its upstream was the protected branch '" + p.upstream +
             "', so it was pushed to its own branch instead, not '" + p.upstream + "')";
  }
  return "Pushed " + branch;
}

// Pushes `branch` where its upstream says (see the header), running git in `repo_path`.
Answer push_branch_impl(const std::string& repo_path, const std::string& branch) {
  auto pushed = sync::push_branch(repo_path, branch);
  if (!pushed) return unexpected(CommandError::from_git_error(pushed.error()));
  drop_remote_caches(repo_path);
  return json(pushed_message(branch, *pushed));
}

CommandResult push_branch(const std::string& repo_path, std::string branch) {
  return off_main_cmd([repo_path, branch = std::move(branch)]() -> Answer {
    return push_branch_impl(repo_path, branch);
  });
}

CommandResult push_current_branch(RepoPool& pool, const std::string& repo_path) {
  return off_main_on_backend(pool, repo_path, [](const Backend& backend,
                                                 const std::string& repo) -> Answer {
    auto current = branches::current_or_detached(*backend);
    if (!current) return unexpected(CommandError::from_git_error(current.error()));
    return push_branch_impl(repo, *current);
  });
}

CommandResult push_branches(RepoPool& pool, const std::string& repo_path, sync::PushList list) {
  if (auto bad = remotes::check_name(list.remote); !bad) {
    return unexpected(CommandError::from_git_error(bad.error()));
  }
  return off_main_on_backend(pool, repo_path,
                             [list = std::move(list)](const Backend& backend,
                                                      const std::string& repo) -> Answer {
    auto done = sync::push_branches(*backend, list);
    if (!done) return unexpected(CommandError::from_git_error(done.error()));
    if (done->changed) drop_remote_caches(repo);
    return json{{"errors", std::move(done->errors)}, {"pushed", std::move(done->pushed)}};
  });
}

}  // namespace

void register_push_commands(Registry& registry) { register_push_commands(registry, repo_pool()); }

void register_push_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("push_branch", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    return push_branch(*repo, std::move(*branch));
  });
  registry.add_async("push_current_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return push_current_branch(*pp, *repo);
  });
  registry.add_async("push_branches", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(remote, std::string, "remote");
    KORVANE_ARG(branches, std::vector<std::string>, "branches");
    KORVANE_ARG(push_tags, bool, "pushTags");
    KORVANE_ARG(force, bool, "forceWithLease");
    return push_branches(*pp, *repo,
                         sync::PushList{std::move(*remote), std::move(*branches), *push_tags,
                                        *force});
  });
}

}  // namespace korvane::app::commands
