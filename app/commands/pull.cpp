/*
 * Brings remote work into a repository with git's pull, fetch and merge, and turns each outcome
 * into a sentence for the page or a typed CommandError. A registered handler reads its arguments
 * and hands a lambda to off_main_on_backend, which supplies the git backend. The pull lambdas call
 * refuse_busy before they change anything, then run their rebase or merge either directly or
 * through run_with_autostash, which sets local changes aside and puts them back. Successful runs
 * drop the caches that the new remote state has made stale.
 */
#include "app/commands/pull.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/git_args.hpp"
#include "core/git_backend.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// Goes before the remote and branch operands, so that a name beginning with a dash is not taken
// for an option.
constexpr std::string_view kEnd = git::kEndOfOptions;

// For "main" this gives "Auto-stash before pull on main". The text is for people and for the
// page's error details; the code itself finds the entry by its commit id.
std::string stash_message_for(const std::string& branch) {
  return "Auto-stash before pull on " + branch;
}

// The bytes are the UTF-8 curly quotes U+201C and U+201D, written as escapes so that the source
// file's encoding does not matter.
std::string quoted(const std::string& text) { return "\xE2\x80\x9C" + text + "\xE2\x80\x9D"; }

// The operation that blocks a new pull, named as the page shows it; unmerged paths left
// without one (a conflicting stash pop) count as a merge.
std::optional<CommandError> refuse_busy(const std::string& repo_path) {
  // Asked first, so that a rebase stopped on conflicts is reported as that operation and not as a
  // merge. Only "bisect" is reworded, to "bisect session".
  if (auto op = detect_in_progress_op(repo_path)) {
    return CommandError::in_progress(*op == "bisect" ? "bisect session" : *op);
  }
  if (!get_conflict_list(repo_path).empty()) return CommandError::in_progress("merge");
  return std::nullopt;
}

// The remote caches and the status cache go stale once remote work has come in.
void after_remote_change(const std::string& repo_path) {
  forget_remote_listings(repo_path);
  invalidate_status_cache(repo_path);
}

Expected<std::string, CommandError> current_branch(const Backend& backend) {
  auto name = backend->run_raw({"branch", "--show-current"});
  if (!name) return unexpected(CommandError::from_git_error(name.error()));
  // With a detached HEAD git prints nothing and still succeeds, so empty output is the sign to
  // test for.
  if (name->empty()) {
    return unexpected(CommandError::structured(ErrorCode::DetachedHead, "HEAD is detached"));
  }
  return std::move(*name);
}

// A failed pull or merge without a stash.
CommandError pull_failure(const GitError& error, const std::string& branch) {
  std::string text = error.message();
  // Only git's wording tells a dirty tree from other failures. It gets its own error code, with
  // the branch attached, so the page can tell the two cases apart.
  if (is_dirty_tree_error(text)) {
    return CommandError::structured(ErrorCode::DirtyWorkingTree,
                                    "Pull blocked by uncommitted changes", "pull",
                                    json{{"branch", branch}});
  }
  return CommandError::git_failure(std::move(text), "pull");
}

// The newest stash entry's commit, none when the stash is empty.
std::optional<std::string> stash_top(const Backend& backend) {
  // With --verify --quiet git fails silently when refs/stash does not exist, so a failed run and
  // empty output are both read as "no entry".
  auto oid = backend->run_raw({"rev-parse", "--verify", "--quiet", "refs/stash"});
  if (!oid || oid->empty()) return std::nullopt;
  return std::move(*oid);
}

// Pops the entry whose commit is `oid`, wherever it now stands in the list; the error text
// on failure.
std::optional<std::string> pop_entry(const Backend& backend, const std::string& oid) {
  // Prints one commit id per line, newest first, so a line's number counted from zero is also its
  // stash@{n} position.
  auto list = backend->run_raw({"stash", "list", "--format=%H"});
  if (!list) return list.error().message();
  std::size_t index = 0;
  std::size_t at = 0;
  const std::string& text = *list;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may come without a newline; it then ends where the text ends.
    if (end == std::string::npos) end = text.size();
    // The whole line must equal the id, so `oid` has to come without a trailing newline. A match
    // on the third line leaves index at 2 and pops stash@{2}.
    if (text.compare(at, end - at, oid) == 0) {
      // git pops by position, not by commit id, which is why the id is looked up right before the
      // pop: entries added since the stash was made shift the positions.
      auto popped = backend->run_raw({"stash", "pop", "stash@{" + std::to_string(index) + "}"});
      if (!popped) return popped.error().message();
      return std::nullopt;
    }
    ++index;
    at = end + 1;
  }
  // Reached when no line matched, also for an empty list. Nothing has been popped, and the text
  // makes the caller treat it as a failed pop.
  return "the stash entry made before the pull is no longer in the stash list";
}

// What the page needs to point at the kept stash entry.
json pop_details(const std::string& branch, const std::string& pop_error,
                 const std::string& stash_message) {
  return json{{"branch", branch}, {"popError", pop_error}, {"stashMessage", stash_message}};
}

// Everything run_with_autostash needs to run one step and word its endings. Callers fill it by
// position, and the last three fields are all strings, so reordering them would swap messages
// without a compile error.
struct AutostashPlan {
  std::string branch;             // the current branch
  std::vector<std::string> step;  // the pull or merge
  std::string done;               // answer when nothing was stashed
  std::string reapplied;          // answer when the changes were put back
  std::string pulled;             // "main" or "origin/x into main", for the conflict message
};

// Stash, pull or merge, pop: every ending says where the local changes are.
Answer run_with_autostash(const Backend& backend, const std::string& repo_path,
                          const AutostashPlan& plan) {
  const std::string message = stash_message_for(plan.branch);
  // Has to be read before the push: the comparison with the newest entry afterwards is what shows
  // whether git made one.
  const std::optional<std::string> before = stash_top(backend);
  // The -u option stashes untracked files too, so an incoming file of the same name does not block
  // the pull.
  if (auto pushed = backend->run_raw({"stash", "push", "-u", "-m", message}); !pushed) {
    return unexpected(
        CommandError::git_failure("Failed to stash before pull: " + pushed.error().message(),
                                  "stash"));
  }
  // With nothing to stash git makes no entry; the newest one then belongs to someone else
  // and must not be popped.
  const std::optional<std::string> after = stash_top(backend);
  // No entry before and X after means stashed; X before and X after means there was nothing to
  // stash. Testing `after` first also keeps the later dereferences of it valid.
  const bool stashed = after && after != before;

  auto ran = backend->run_raw(plan.step);
  if (!ran) {
    // No entry was made, so there is nothing to put back and the failure is classified as in a
    // pull without autostash.
    if (!stashed) return unexpected(pull_failure(ran.error(), plan.branch));
    // A stopped rebase or merge would take the pop's changes into its own conflicts.
    std::optional<std::string> pop_error;
    // In this case the entry stays in the stash, and the blocking operation's message takes the
    // place of a pop error in the answer.
    if (auto busy = refuse_busy(repo_path)) {
      pop_error = busy->message();
    } else {
      pop_error = pop_entry(backend, *after);
    }
    // The stash, and perhaps the pop, changed the working tree although the pull failed, so the
    // cached status is dropped for both endings below.
    invalidate_status_cache(repo_path);
    if (!pop_error) {
      return unexpected(CommandError::git_failure(
          "Pull failed; your changes were restored. " + ran.error().message(), "pull"));
    }
    return unexpected(CommandError::structured(
        ErrorCode::GitFailure,
        "Pull failed; your changes could not be re-applied and are safe in the stash list as " +
            quoted(message) + ". " + ran.error().message(),
        "pull", pop_details(plan.branch, *pop_error, message)));
  }

  // The pop waits until the step has succeeded, so the local changes land on top of the new
  // commits.
  const std::optional<std::string> pop_error =
      stashed ? pop_entry(backend, *after) : std::nullopt;
  // Comes after the pop, which changes the tree again, and before the returns, so that the
  // conflict ending refreshes the caches as well.
  after_remote_change(repo_path);
  if (!stashed) return json(plan.done);
  // The remote work is already in at this point. git keeps an entry whose pop stops on a conflict,
  // so the message can name it for the user to find.
  if (pop_error) {
    return unexpected(CommandError::structured(
        ErrorCode::MergeConflict,
        "Pulled " + plan.pulled +
            ", but re-applying your changes hit a conflict. Your work is safe in the stash "
            "list as " +
            quoted(message) + ".",
        "pull", pop_details(plan.branch, *pop_error, message)));
  }
  return json(plan.reapplied);
}

// Rebases the checked-out branch onto its namesake on origin. Callers must have passed refuse_busy
// and made sure that `branch` is the current one, because git pull works on whatever is checked
// out.
Answer pull_rebase(const Backend& backend, const std::string& repo_path,
                   const std::string& branch, bool autostash) {
  std::vector<std::string> step = {"pull", "--rebase", std::string(kEnd), "origin", branch};
  if (autostash) {
    return run_with_autostash(
        backend, repo_path,
        {branch, std::move(step), "Pulled " + branch,
         "Pulled " + branch + " and re-applied your changes", branch});
  }
  auto ran = backend->run_raw(step);
  if (!ran) return unexpected(pull_failure(ran.error(), branch));
  after_remote_change(repo_path);
  return json("Pulled " + branch);
}

CommandResult pull_branch(RepoPool& pool, const std::string& repo_path, std::string branch,
                          bool autostash) {
  // Checked before any git process starts, because the name is later built into a refspec, where
  // characters such as a colon have a meaning of their own.
  if (auto bad = git::check_branch_name(branch)) {
    return unexpected(CommandError::structured(ErrorCode::BranchNotFound, *bad));
  }
  // The lambda owns its copy of the name, so it does not depend on the handler's arguments staying
  // alive.
  return off_main_on_backend(pool, repo_path, [branch = std::move(branch), autostash](
                                         const Backend& backend,
                                         const std::string& repo) -> Answer {
    // Also for another branch: during a stopped rebase HEAD is detached, so "is it the
    // current branch" has no sound answer until the operation ends.
    if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
    // Does not go through current_branch, because a detached HEAD is no error here: the empty name
    // differs from the requested branch, which is then updated by the fetch below.
    auto current = backend->run_raw({"branch", "--show-current"});
    if (!current) return unexpected(CommandError::from_git_error(current.error()));
    // The working tree is not touched on this path, so autostash has no effect. For "dev" the
    // refspec is "dev:dev"; without a leading plus git rejects an update that is not a
    // fast-forward.
    if (*current != branch) {
      // Updates the local branch from origin without checking it out (fast-forward only).
      auto fetched =
          backend->run_raw({"fetch", std::string(kEnd), "origin", branch + ":" + branch});
      if (!fetched) return unexpected(CommandError::from_git_error(fetched.error()));
      after_remote_change(repo);
      return json("Pulled " + branch);
    }
    return pull_rebase(backend, repo, branch, autostash);
  });
}

CommandResult pull_current_branch(RepoPool& pool, const std::string& repo_path,
                                  bool autostash) {
  return off_main_on_backend(pool, repo_path,
                    [autostash](const Backend& backend, const std::string& repo) -> Answer {
                      if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
                      auto current = current_branch(backend);
                      if (!current) return unexpected(std::move(current).error());
                      Answer answer = pull_rebase(backend, repo, *current, autostash);
                      // A pull includes a fetch, so a successful one also counts as the latest
                      // fetch; a failed one leaves the old timestamp.
                      if (answer) write_fetch_timestamp(repo);
                      return answer;
                    });
}

CommandResult pull_remote_into_current(RepoPool& pool, const std::string& repo_path,
                                       std::string remote, std::string remote_branch,
                                       bool autostash) {
  // Both reach git as operands; neither may ever be read as an option.
  if (auto bad = git::check_remote_name(remote)) {
    return unexpected(CommandError::structured(ErrorCode::BranchNotFound, *bad));
  }
  if (auto bad = git::check_branch_name(remote_branch)) {
    return unexpected(CommandError::structured(ErrorCode::BranchNotFound, *bad));
  }
  return off_main_on_backend(
      pool, repo_path,
      [remote = std::move(remote), remote_branch = std::move(remote_branch), autostash](
          const Backend& backend, const std::string& repo) -> Answer {
        // Only a configured remote: anything else is a URL or path git would fetch from.
        auto remotes = backend->run_raw({"remote"});
        if (!remotes) return unexpected(CommandError::from_git_error(remotes.error()));
        if (!git::lists_remote(*remotes, remote)) {
          return unexpected(
              CommandError::structured(ErrorCode::BranchNotFound, "Unknown remote: " + remote));
        }
        if (auto busy = refuse_busy(repo)) return unexpected(std::move(*busy));
        auto current = current_branch(backend);
        if (!current) return unexpected(std::move(current).error());
        // Must come before the merge: the fetch brings the remote-tracking ref, such as
        // upstream/main, up to date, and the merge reads that ref.
        auto fetched = backend->run_raw({"fetch", std::string(kEnd), remote, remote_branch});
        if (!fetched) return unexpected(CommandError::from_git_error(fetched.error()));
        const std::string target = remote + "/" + remote_branch;
        // Merges where the other pulls rebase, so the current branch's own commits keep their ids
        // when another branch comes in.
        std::vector<std::string> step = {"merge", std::string(kEnd), target};
        if (autostash) {
          return run_with_autostash(
              backend, repo,
              {*current, std::move(step), "Pulled " + target + " into " + *current,
               "Pulled " + target + " into " + *current + " and re-applied your changes",
               target + " into " + *current});
        }
        auto merged = backend->run_raw(step);
        if (!merged) return unexpected(pull_failure(merged.error(), *current));
        after_remote_change(repo);
        return json("Pulled " + target + " into " + *current);
      });
}

// Needs no refuse_busy and no stash, since a fetch leaves the working tree and the checked-out
// branch alone.
CommandResult fetch_remote(RepoPool& pool, const std::string& repo_path, bool fetch_tags) {
  return off_main_on_backend(pool, repo_path,
                    [fetch_tags](const Backend& backend, const std::string& repo) -> Answer {
                      // No remote is named, so git picks its default one. --prune removes tracking
                      // refs whose branch is gone there, and --no-tags also turns off git's
                      // automatic following of tags.
                      auto fetched = backend->run_raw(
                          {"fetch", "--prune", fetch_tags ? "--tags" : "--no-tags"});
                      if (!fetched) {
                        return unexpected(CommandError::from_git_error(fetched.error()));
                      }
                      write_fetch_timestamp(repo);
                      forget_remote_listings(repo);
                      return json("Fetched");
                    });
}

// Declares a bool `var` read from an optional argument: an absent key gives false, a failed read
// returns its error from the enclosing handler. It expands to several statements, so it cannot be
// the body of an unbraced if.
#define KORVANE_FLAG(var, key)             \
  auto var##_arg = args.optional<bool>(key); \
  if (!var##_arg) return unexpected(var##_arg.error()); \
  const bool var = var##_arg->value_or(false)

}  // namespace

bool is_dirty_tree_error(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The phrases are lower case to match the lowered copy. "Please commit" counts only together
  // with "stash", as in "Please commit your changes or stash them before you merge".
  return has("cannot pull with rebase") || has("would be overwritten") ||
         (has("please commit") && has("stash")) || has("unstaged changes") ||
         has("uncommitted changes");
}

// Binds the commands to the shared pool; the other overload lets the caller choose one.
void register_pull_commands(Registry& registry) { register_pull_commands(registry, repo_pool()); }

void register_pull_commands(Registry& registry, RepoPool& pool) {
  // The handlers keep this raw pointer, so the pool must outlive the registry they are stored in.
  RepoPool* const pp = &pool;
  registry.add_async("pull_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(branch, std::string, "branch");
    KORVANE_FLAG(autostash, "autostash");
    return pull_branch(*pp, *repo, std::move(*branch), autostash);
  });
  registry.add_async("pull_current_branch", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_FLAG(autostash, "autostash");
    return pull_current_branch(*pp, *repo, autostash);
  });
  registry.add_async("pull_remote_into_current", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(remote, std::string, "remote");
    KORVANE_ARG(remote_branch, std::string, "remoteBranch");
    KORVANE_FLAG(autostash, "autostash");
    return pull_remote_into_current(*pp, *repo, std::move(*remote), std::move(*remote_branch),
                                    autostash);
  });
  registry.add_async("fetch_remote", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_FLAG(fetch_tags, "fetchTags");
    return fetch_remote(*pp, *repo, fetch_tags);
  });
}

}  // namespace korvane::app::commands
