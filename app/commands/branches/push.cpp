/*
 * Pushes one branch, the current branch or a list of branches, and words the outcome for the page.
 * Single pushes meet in `push_branch_impl`, which drops stale caches on success and on failure
 * asks `push_failure` whether the remote refused the push in a known way. Such a refusal gains
 * details on the branch and its destination; other errors pass through unchanged. A list push
 * takes its own path and answers with what was pushed beside what failed.
 */
#include "app/commands/branches/push.hpp"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branches.hpp"
#include "core/branches/remotes.hpp"
#include "core/branches/sync.hpp"
#include "core/git/commit_resolve.hpp"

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

// Says where the push really went, which need not be the upstream. Branch `topic` on `origin` with
// protected upstream `main` gives "Pushed topic → origin/topic", followed by the reason it did not
// go to `main`.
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
  // Reached only by a route outside the cases above; it keeps every path returning a text.
  return "Pushed " + branch;
}

// These words go out as `rejected` in the error details, so the page may depend on their spelling.
// `push_failure` returns before this for `None`, which would give an empty text.
const char* refusal_name(sync::PushRefusal refusal) {
  switch (refusal) {
    case sync::PushRefusal::NonFastForward: return "non-fast-forward";
    case sync::PushRefusal::FetchFirst: return "fetch-first";
    case sync::PushRefusal::StaleLease: return "stale-lease";
    case sync::PushRefusal::None: break;
  }
  return "";
}

}  // namespace

// Keeps the code and message of `failed` and only adds the operation and the details.
CommandError push_refused(const CommandError& failed, sync::PushRefusal refusal,
                          const std::string& branch, const std::string& remote,
                          std::string destination) {
  // The prefix is 11 characters long, so "refs/heads/main" becomes "main"; a destination without
  // it is passed on as it is.
  if (destination.starts_with("refs/heads/")) destination.erase(0, 11);
  return CommandError::structured(failed.code(), failed.message(), "push",
                                  json{{"rejected", refusal_name(refusal)},
                                       {"branch", branch},
                                       {"remote", remote},
                                       {"remoteBranch", std::move(destination)}});
}

namespace {

// Enriches an error only when both the kind of refusal and the push target are known. Otherwise
// the plain git error is returned, so a failed lookup never hides the original failure.
CommandError push_failure(const std::string& repo_path, const std::string& branch,
                          const GitError& error) {
  CommandError failed = CommandError::from_git_error(error);
  // The refusal is read from git's message text, so the error must still carry that text.
  const sync::PushRefusal refusal = sync::push_refusal(error.message());
  if (refusal == sync::PushRefusal::None) return failed;
  auto target = sync::push_target(repo_path, branch);
  if (!target) return failed;
  return push_refused(failed, refusal, branch, target->remote, target->destination);
}

// Pushes `branch` where its upstream says (see the header), running git in `repo_path`.
Answer push_branch_impl(const std::string& repo_path, const std::string& branch,
                        sync::PushOptions options = {}) {
  auto pushed = sync::push_branch(repo_path, branch, options);
  if (!pushed) return unexpected(push_failure(repo_path, branch, pushed.error()));
  // Only after a successful push; a failed one returns above with the caches kept.
  drop_remote_caches(repo_path);
  return json(pushed_message(branch, *pushed));
}

CommandResult push_branch_cmd(RepoPool& pool, const std::string& repo_path, std::string branch,
                              sync::PushOptions options) {
  return off_main_on_backend(pool, repo_path, [branch = std::move(branch), options](
                                                  const Backend& backend, const std::string& repo) -> Answer {
    // A branch that is not there is answered as such before the remote is reached.
    if (auto found = commit_resolve::resolve_local_branch(*backend, branch); !found) {
      return unexpected(CommandError::from_git_error(found.error()));
    }
    return push_branch_impl(repo, branch, options);
  });
}

CommandResult push_current_branch(RepoPool& pool, const std::string& repo_path) {
  return off_main_on_backend(pool, repo_path, [](const Backend& backend,
                                                 const std::string& repo) -> Answer {
    auto current = branches::current_or_detached(*backend);
    // A detached HEAD ends here as an error, as there is no branch name to push.
    if (!current) return unexpected(CommandError::from_git_error(current.error()));
    // No options are given, so the defaults of `PushOptions` apply; this command offers no lease
    // choice.
    return push_branch_impl(repo, *current);
  });
}

// Only the remote's name is checked here, before the job is handed over; the list itself goes to
// the core code as it came.
CommandResult push_branches(RepoPool& pool, const std::string& repo_path, sync::PushList list) {
  if (auto bad = remotes::check_name(list.remote); !bad) {
    return unexpected(CommandError::from_git_error(bad.error()));
  }
  return off_main_on_backend(pool, repo_path,
                             [list = std::move(list)](const Backend& backend,
                                                      const std::string& repo) -> Answer {
    auto done = sync::push_branches(*backend, list);
    // An error here means the run as a whole failed. Failures collected during the run are in
    // `errors` and are answered as a value together with `pushed`, so a caller must look at both.
    if (!done) return unexpected(CommandError::from_git_error(done.error()));
    // When the run reports no change, the cached remote state still holds and is kept.
    if (done->changed) drop_remote_caches(repo);
    return json{{"errors", std::move(done->errors)}, {"pushed", std::move(done->pushed)}};
  });
}

}  // namespace

void register_push_commands(Registry& registry) { register_push_commands(registry, repo_pool()); }

// `pool` is kept by pointer in each handler and must outlive their use.
void register_push_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("push_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    // Optional for a single branch, where absent means no force; `push_branches` reads the same
    // key as a required argument.
    auto lease = args.optional<bool>("forceWithLease");
    if (!lease) return unexpected(lease.error());
    return push_branch_cmd(*pp, *repo, std::move(*branch),
                           sync::PushOptions{.force_with_lease = lease->value_or(false)});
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
