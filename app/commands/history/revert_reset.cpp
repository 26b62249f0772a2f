/*
 * Turns page requests for undoing commits, and the questions asked beforehand, into calls on the
 * core history functions. A handler reads and checks its arguments, then passes a closure owning
 * them to off_main_on_backend, which calls it with the backend and the repository path. The two
 * changing commands run in a fixed order: refuse while an operation is in progress, resolve the
 * commit, act, drop the cached status, and then look at the result. The query commands read and
 * answer without touching that cache. Git errors become command errors through one helper.
 */
#include "app/commands/history/revert_reset.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/merge/stopped_operation.hpp"
#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/wire/conflict_result.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_backend.hpp"
#include "core/history/revert_reset.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// The first seven characters of the reference as the caller sent it (the whole text when
// shorter): no lookup, so "HEAD" stays "HEAD". Cut at a character, never inside one.
std::string short_ref(const std::string& ref) {
  // Here end counts bytes while chars counts characters: a round takes one byte and then the
  // continuation bytes (10xxxxxx) behind it. For "été-2024" the seven characters "été-202" take
  // nine bytes, so end stops at 9.
  std::size_t end = 0;
  for (int chars = 0; end < ref.size() && chars < 7; ++chars) {
    ++end;
    while (end < ref.size() && (static_cast<unsigned char>(ref[end]) & 0xC0) == 0x80) ++end;
  }
  // The cut respects character borders, but the caller's text may still hold invalid UTF-8, which
  // nlohmann's dump rejects with an exception by default.
  return text::utf8_lossy(std::string_view(ref).substr(0, end));
}

CommandError failure(const GitError& error) { return CommandError::from_git_error(error); }

// A present parent is the number of the merge parent to keep as the mainline; an empty one is
// passed on as it is, and the core revert decides whether the commit can do without it.
Answer revert_commit(const Backend& backend, const std::string& repo, const std::string& commit,
                     std::optional<std::uint32_t> parent) {
  // This check comes before the commit is resolved, so a busy repository answers with the refusal
  // even if the reference does not exist.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  auto id = commit_resolve::resolve_commit(*backend, commit);
  if (!id) return unexpected(failure(id.error()));
  auto done = revert_reset::revert(*backend, *id, parent);
  // The cache is dropped before the result is examined, because a revert that stopped on conflicts
  // has changed the work tree as well.
  invalidate_status_cache(repo);
  // A refused revert (a merge without a parent number, local changes in the way) is an error.
  if (!done) return conflict_if_stopped(repo, ConflictOperation::Revert, failure(done.error()));
  // The message shows the caller's reference, not the resolved id: "a1b2c3d4e5" gives "Reverted
  // a1b2c3d".
  return json{{"message", "Reverted " + short_ref(commit)}, {"success", true}};
}

// The mode text is used for the message alone, while reset_mode decides what happens. The two must
// agree, which holds because the handler parses one from the other.
Answer reset_to_commit(const Backend& backend, const std::string& repo, const std::string& commit,
                       const std::string& mode, ResetMode reset_mode, bool stash_untracked) {
  // A reset under a merge or a pick would drop its state with the user's resolutions; the
  // page offers to finish or abort it instead.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  auto id = commit_resolve::resolve_commit(*backend, commit);
  if (!id) return unexpected(failure(id.error()));
  // The overwrite policy is passed for soft and mixed resets too, not just for hard ones.
  auto done = revert_reset::reset(*backend, *id, reset_mode,
                                  stash_untracked ? revert_reset::Overwritten::Stash
                                                  : revert_reset::Overwritten::Refuse);
  invalidate_status_cache(repo);
  if (!done) return unexpected(failure(done.error()));
  // With mode "hard", commit "a1b2c3d4" and the note "N" the answer reads "Reset (hard) to
  // a1b2c3d. N"; without a note it ends after the reference.
  std::string message = "Reset (" + text::utf8_lossy(mode) + ") to " + short_ref(commit);
  if (!done->note.empty()) message += ". " + done->note;
  return json(std::move(message));
}

// The dialog lists this many; the count says how many more there are.
constexpr std::size_t kOverwritesListed = 200;

// This is a question and not a change, so it neither refuses during an operation nor drops the
// cached status.
Answer reset_overwrites(const Backend& backend, const std::string& commit) {
  auto id = commit_resolve::resolve_commit(*backend, commit);
  if (!id) return unexpected(failure(id.error()));
  auto found = revert_reset::hard_reset_overwrites(*backend, *id, kOverwritesListed);
  if (!found) return unexpected(failure(found.error()));
  json files = json::array();
  // Git paths are raw bytes and need not be UTF-8, so they are converted before they go into JSON.
  for (const auto& file : found->files) {
    files.push_back({{"ignored", file.ignored}, {"path", text::utf8_lossy(file.path)}});
  }
  // A total of 350 with 200 files returned is truncated; a total equal to the number returned is
  // not.
  return json{{"files", std::move(files)},
              {"total", found->total},
              {"truncated", found->total > found->files.size()}};
}

}  // namespace

void register_revert_reset_commands(Registry& registry) {
  register_revert_reset_commands(registry, repo_pool());
}

// The handlers copy the pointer, so they share the one pool and refer to nothing on this
// function's stack.
void register_revert_reset_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("revert_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(commit, std::string, "commitHash");
    // Two layers come back: the outer one holds an argument error, the inner one tells whether a
    // number was sent. An absent number goes on as an empty optional.
    auto parent = args.optional<std::uint32_t>("parentNumber");
    if (!parent) return unexpected(parent.error());
    return off_main_on_backend(
        *pp, *repo,
        [commit = std::move(*commit), parent = *parent](const Backend& backend,
                                                        const std::string& repo_path) {
          return revert_commit(backend, repo_path, commit, parent);
        });
  });
  registry.add_async("reset_to_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(commit, std::string, "commitHash");
    KORVANE_ARG(mode, std::string, "mode");
    // The mode is parsed before the pool is used, so a wrong word is reported against the "mode"
    // argument and no repository work begins.
    const auto reset_mode = revert_reset::reset_mode(*mode);
    if (!reset_mode) {
      return unexpected(args.refuse("mode", "invalid value: " + describe_found(json(*mode)) +
                                                ", expected \"soft\", \"mixed\" or \"hard\""));
    }
    // An absent flag counts as false, which selects the refusal; stashing has to be asked for.
    auto stash_untracked = args.optional<bool>("stashUntracked");
    if (!stash_untracked) return unexpected(stash_untracked.error());
    return off_main_on_backend(
        *pp, *repo,
        [commit = std::move(*commit), mode = std::move(*mode), reset_mode = *reset_mode,
         stash = stash_untracked->value_or(false)](const Backend& backend,
                                                  const std::string& repo_path) {
          return reset_to_commit(backend, repo_path, commit, mode, reset_mode, stash);
        });
  });
  registry.add_async("get_reset_overwrites", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(commit, std::string, "commitHash");
    return off_main_on_backend(*pp, *repo,
                               [commit = std::move(*commit)](const Backend& backend,
                                                             const std::string&) {
                                 return reset_overwrites(backend, commit);
                               });
  });
  // Unlike the revert and reset handlers, this one passes the reference on as text without calling
  // resolve_commit here.
  registry.add_async("is_merge_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(commit, std::string, "commitHash");
    return off_main_on_backend(*pp, *repo,
                               [commit = std::move(*commit)](const Backend& backend,
                                                             const std::string&) -> Answer {
                                 auto merge = revert_reset::is_merge_commit(*backend, commit);
                                 if (!merge) return unexpected(failure(merge.error()));
                                 return json(*merge);
                               });
  });
  registry.add_async("count_commits_between", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(from, std::string, "from");
    KORVANE_ARG(to, std::string, "to");
    return off_main_on_backend(
        *pp, *repo,
        [from = std::move(*from), to = std::move(*to)](const Backend& backend,
                                                       const std::string&) -> Answer {
          auto count = revert_reset::count_commits_between(*backend, from, to);
          if (!count) return unexpected(failure(count.error()));
          return json(*count);
        });
  });
  // A missing target is not replaced here; the core function receives the empty optional.
  registry.add_async("is_last_commit_pushed", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    auto target = args.optional<std::string>("target");
    if (!target) return unexpected(target.error());
    return off_main_on_backend(*pp, *repo,
                               [target = std::move(*target)](const Backend& backend,
                                                             const std::string&) -> Answer {
                                 auto pushed = revert_reset::is_last_commit_pushed(*backend, target);
                                 if (!pushed) return unexpected(failure(pushed.error()));
                                 return json(*pushed);
                               });
  });
  registry.add_async("list_tracked_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return off_main_on_backend(*pp, *repo, [](const Backend& backend, const std::string&) -> Answer {
      auto paths = revert_reset::list_tracked_files(*backend);
      if (!paths) return unexpected(failure(paths.error()));
      // Starting from json::array() makes an empty result answer [], where a default json value
      // would answer null.
      json out = json::array();
      for (const auto& path : *paths) out.push_back(text::utf8_lossy(path));
      return out;
    });
  });
}

}  // namespace korvane::app::commands
