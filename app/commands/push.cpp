/*
 * Pushes branches and tags and reports where they went. The two single-branch commands meet in
 * push_branch_impl, which reads the branch's configured upstream and pushes there, unless that is
 * a protected branch of another name. The list command ignores upstreams: it pushes each valid
 * branch to the same name on the given remote and collects failures instead of stopping. The
 * cached remote listings and status are dropped once refs may have moved.
 */
#include "app/commands/push.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/commands/shared.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git.hpp"
#include "core/git_args.hpp"
#include "core/git_backend.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

const std::string kEnd(git::kEndOfOptions);
const std::string kArrow = "\xE2\x86\x92";  // →
constexpr std::string_view kHeads = "refs/heads/";

CommandError invalid(std::string message) {
  return CommandError::structured(ErrorCode::BranchNotFound, std::move(message));
}

// The remote listings (heads and tags) and the upstream counts no longer hold.
void drop_remote_caches(const std::string& repo_path) {
  forget_remote_listings(repo_path);
  invalidate_status_cache(repo_path);
}

// A configuration value, or empty text when it cannot be read.
std::string config_value(const std::string& repo_path, const std::string& key) {
  // git config --get fails for a key that is not set, so a branch without an upstream gives empty
  // text here.
  auto value = git::run_git_trimmed(repo_path, {"config", "--get", key});
  return value ? std::move(*value) : std::string();
}

// "refs/heads/<branch>:<destination>": a full source ref, so no branch name can turn the
// refspec into a forced one.
std::string refspec(const std::string& branch, const std::string& destination) {
  return std::string(kHeads) + branch + ":" + destination;
}

// Pushes `branch` where its upstream says (see the header), running git in `repo_path`.
Answer push_branch_impl(const std::string& repo_path, const std::string& branch) {
  if (auto bad = git::check_branch_name(branch)) return unexpected(invalid(*bad));
  const std::string remote = config_value(repo_path, "branch." + branch + ".remote");
  const std::string merge = config_value(repo_path, "branch." + branch + ".merge");
  std::string upstream = merge;
  // "refs/heads/main" becomes "main", the form the protected list and the messages use. `merge`
  // keeps the full ref for the refspec.
  if (upstream.compare(0, kHeads.size(), kHeads) == 0) upstream.erase(0, kHeads.size());

  const std::string own_name = std::string(kHeads) + branch;
  git::Args push;
  std::string message;
  // Without both values there is no usable upstream. The branch goes to its own name on origin,
  // and -u records that as the upstream for next time.
  if (upstream.empty() || remote.empty()) {
    push = {"push", "-u", kEnd, "origin", refspec(branch, own_name)};
    message = "Pushed " + branch + " (new remote branch on origin)";
  } else {
    // Both values come from the repository's configuration: the remote must be one git
    // lists, and the destination a well-formed ref.
    if (git::check_remote_name(remote)) {
      return unexpected(invalid("Invalid remote name: " + remote));
    }
    auto listed = git::run_git(repo_path, {"remote"});
    if (!listed) return unexpected(CommandError::from_message(listed.error()));
    if (!git::lists_remote(*listed, remote)) {
      return unexpected(invalid("Invalid remote name: " + remote));
    }
    // The configured destination must be a full ref: "refs/heads/main" passes, a bare "main" is
    // refused.
    if (!git::is_valid_ref_name(merge) || merge.compare(0, 5, "refs/") != 0) {
      return unexpected(invalid("Invalid upstream: " + merge));
    }
    bool into_protected = false;
    // A branch pushed to its own name is never redirected, even if that name is protected, so the
    // list is read only when the names differ.
    if (upstream != branch) {
      const std::vector<std::string> names = config::protected_branches(repo_path);
      into_protected = std::find(names.begin(), names.end(), upstream) != names.end();
    }
    if (into_protected) {
      // With "feature" tracking a protected "main", this pushes refs/heads/feature to
      // refs/heads/feature. The -u moves the upstream there too, so the next push takes the
      // ordinary path.
      push = {"push", "-u", kEnd, remote, refspec(branch, own_name)};
      message = "Pushed " + branch + " " + kArrow + " " + remote + "/" + branch +
                " (its upstream was the protected branch '" + upstream +
                "', so it was pushed to its own branch instead, not '" + upstream + "')";
    } else {
      // A local "fix" tracking refs/heads/topic is pushed as refs/heads/fix:refs/heads/topic.
      // There is no -u, since the upstream is already right.
      push = {"push", kEnd, remote, refspec(branch, merge)};
      message = "Pushed " + branch + " " + kArrow + " " + remote + "/" + upstream;
    }
  }
  auto pushed = git::run_git_trimmed(repo_path, push);
  if (!pushed) return unexpected(CommandError::from_message(std::move(pushed).error()));
  drop_remote_caches(repo_path);
  return json(std::move(message));
}

CommandResult push_branch(const std::string& repo_path, std::string branch) {
  return off_main_cmd([repo_path, branch = std::move(branch)]() -> Answer {
    return push_branch_impl(repo_path, branch);
  });
}

CommandResult push_current_branch(RepoPool& pool, const std::string& repo_path) {
  return off_main_on_backend(pool, repo_path, [](const Backend& backend,
                                                 const std::string& repo) -> Answer {
    auto current = backend->run_raw({"branch", "--show-current"});
    if (!current) return unexpected(CommandError::from_git_error(current.error()));
    if (current->empty()) {
      return unexpected(CommandError::structured(ErrorCode::DetachedHead, "HEAD is detached"));
    }
    // The name takes the same checks and upstream rules as one given by the page.
    return push_branch_impl(repo, *current);
  });
}

// The request behind one push_branches call. It is filled by position, and the two flags are both
// bool, so swapping them would compile unnoticed.
struct PushList {
  std::string remote;
  std::vector<std::string> branches;
  bool push_tags = false;
  bool force_with_lease = false;
};

CommandResult push_branches(RepoPool& pool, const std::string& repo_path, PushList list) {
  if (auto bad = git::check_remote_name(list.remote)) return unexpected(invalid(*bad));
  return off_main_on_backend(pool, repo_path,
                             [list = std::move(list)](const Backend& backend,
                                                      const std::string& repo) -> Answer {
    auto listed = backend->run_raw({"remote"});
    if (!listed) return unexpected(CommandError::from_git_error(listed.error()));
    if (!git::lists_remote(*listed, list.remote)) {
      return unexpected(invalid("Invalid remote name: " + list.remote));
    }
    std::vector<std::string> errors;
    std::vector<std::string> pushed;
    bool changed = false;
    if (list.force_with_lease) {
      // Best effort: the lease then compares against what the remote has now.
      (void)backend->run_raw({"fetch", kEnd, list.remote});
      changed = true;  // the fetch may have moved remote-tracking refs
    }
    for (const std::string& branch : list.branches) {
      // A malformed name becomes an error entry and the loop moves on, so one bad branch does not
      // hold back the others.
      if (auto bad = git::check_branch_name(branch)) {
        errors.push_back(branch + ": " + *bad);
        continue;
      }
      git::Args push = {"push"};
      if (list.force_with_lease) {
        // The fetch above makes a bare lease match whatever the remote holds; requiring
        // that the overwritten tip was once in our branch keeps a colleague's newer
        // commits from being discarded.
        push.insert(push.end(), {"--force-with-lease", "--force-if-includes"});
      }
      push.insert(push.end(),
                  {"-u", kEnd, list.remote, refspec(branch, std::string(kHeads) + branch)});
      auto ran = backend->run_raw(push);
      if (ran) {
        pushed.push_back(branch);
        changed = true;
      } else {
        errors.push_back(branch + ": " + ran.error().message());
      }
    }
    // Runs even when branches failed, and without the force options, so a tag that differs on the
    // remote is refused rather than overwritten.
    if (list.push_tags) {
      auto ran = backend->run_raw({"push", "--tags", kEnd, list.remote});
      if (ran) {
        pushed.emplace_back("(all tags)");
        changed = true;
      } else {
        errors.push_back("tags: " + ran.error().message());
      }
    }
    if (changed) drop_remote_caches(repo);
    // The answer counts as a success even if pushes failed, so the caller must read "errors". If
    // "a" is pushed and "b" is refused, "pushed" holds "a" and "errors" holds "b: " with git's
    // message.
    return json{{"errors", std::move(errors)}, {"pushed", std::move(pushed)}};
  });
}

}  // namespace

void register_push_commands(Registry& registry) { register_push_commands(registry, repo_pool()); }

void register_push_commands(Registry& registry, RepoPool& pool) {
  // The handlers store this pointer, so the pool must outlive the registry. push_branch does not
  // capture it because its git runs do not go through a pooled backend.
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
                         PushList{std::move(*remote), std::move(*branches), *push_tags, *force});
  });
}

}  // namespace korvane::app::commands
