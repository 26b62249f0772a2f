/*
 * Answers the page's stash commands by calling stash_ops and shaping the results as JSON. Commands
 * that act on one entry first read its number from the ref text, so a malformed ref is refused
 * before the pool is asked for the repository. The backend handle is then copied into a closure
 * that runs through off_main_cmd, and a git error travels back from there as a CommandError.
 * Creating, applying and dropping clear the cached untracked listing before the outcome is tested;
 * listing and renaming leave it alone.
 */
#include "app/commands/worktree/stash.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/worktree/stash_ops.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The answer to a refusal or failure, by what its message says.
Unexpected<Failure> fail(std::string message) {
  return unexpected(Failure(CommandError::from_message(std::move(message))));
}

// For an error that already has its code, such as one returned from an off_main_cmd closure;
// unlike the overload above, it does not classify by message.
Unexpected<Failure> fail(CommandError error) { return unexpected(Failure(std::move(error))); }

// Describes one entry for the page. The ref is built from the index, so index 2 gives "stash@{2}",
// which parse_stash_index reads back as 2. Both hold only until the list changes; the oid names
// the stash commit itself.
json stash_row(const StashEntry& entry) {
  return json{{"date", entry.date},
              {"index", entry.index},
              {"message", entry.message},
              {"oid", entry.hash},
              {"ref", "stash@{" + std::to_string(entry.index) + "}"}};
}

// Lists the entries in the order stash_ops::list gives them. The array is created up front, so a
// repository without stashes answers [] and not null.
CommandResult list_stashes(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto rows = off_main_cmd([backend = *backend]() -> Expected<json, CommandError> {
    json out = json::array();
    for (const auto& entry : stash_ops::list(*backend)) out.push_back(stash_row(entry));
    return out;
  });
  if (!rows) return fail(std::move(rows).error());
  return std::move(*rows);
}

// Saves the changes as a new stash. A success has three forms: a full row for the new entry, or an
// object with only a `message` when there was nothing to save or when the new entry is not at
// hand. The page has to look at the keys to tell them apart.
CommandResult create_stash(RepoPool& pool, const std::string& repo_path, std::string message,
                           bool include_untracked, bool staged_only) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto created = off_main_cmd([backend = *backend, message = std::move(message), include_untracked,
                               staged_only]() -> Expected<json, CommandError> {
    auto outcome = stash_ops::create(*backend, message, include_untracked, staged_only);
    if (!outcome) return unexpected(CommandError::from_git_error(outcome.error()));
    // Having nothing to save is a normal answer, not an error. This test must come before the one
    // for `entry`, which would otherwise claim that a stash was created.
    if (!outcome->saved) return json{{"message", "No local changes to save"}};
    if (!outcome->entry) return json{{"message", "Stash created"}};
    return stash_row(*outcome->entry);
  });
  invalidate_status_cache(repo_path);
  if (!created) return fail(std::move(created).error());
  return std::move(*created);
}

// Chooses between keeping the entry and also removing it after it was applied; it becomes the
// `pop` flag of stash_ops::apply.
enum class ApplyMode { Apply, Pop };

// Applies or pops one entry. Only the parsed number goes to git; the ref text as sent is used just
// for the messages.
CommandResult apply_stash(RepoPool& pool, const std::string& repo_path,
                          const std::string& stash_ref, ApplyMode mode) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  const bool pop = mode == ApplyMode::Pop;
  auto done = off_main_cmd([backend = *backend, n = *index, pop]() -> Expected<void, CommandError> {
    if (auto r = stash_ops::apply(*backend, n, pop); !r) {
      return unexpected(CommandError::from_git_error(r.error()));
    }
    return {};
  });
  // An apply that stops on conflicts can leave changed files behind, so the listing is dropped on
  // failure too.
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json((pop ? "Popped " : "Applied ") + stash_ref);
}

// Deletes one entry. git renumbers what follows, so after dropping stash@{1} the former stash@{2}
// is stash@{1}, and refs the page still holds from an earlier list may name another entry.
CommandResult drop_stash(RepoPool& pool, const std::string& repo_path,
                         const std::string& stash_ref) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main_cmd([backend = *backend, n = *index]() -> Expected<void, CommandError> {
    if (auto r = stash_ops::drop(*backend, n); !r) {
      return unexpected(CommandError::from_git_error(r.error()));
    }
    return {};
  });
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json("Dropped " + stash_ref);
}

// Gives an entry a new message. The ref and the message are both checked before the pool is asked
// for the repository.
CommandResult rename_stash(RepoPool& pool, const std::string& repo_path,
                           const std::string& stash_ref, const std::string& new_message) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  // Trimming comes before the emptiness test, so a message of blanks alone is refused as well.
  const std::string message(text::trim(new_message));
  if (message.empty()) return fail("Stash message cannot be empty");
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  // The strings are copied, not moved, into the closure because `stash_ref` is still needed for
  // the answer.
  auto done = off_main_cmd([backend = *backend, repo_path, stash_ref, n = *index,
                            message]() -> Expected<void, CommandError> {
    if (auto r = stash_ops::rename(*backend, repo_path, stash_ref, n, message); !r) {
      return unexpected(CommandError::from_git_error(r.error()));
    }
    return {};
  });
  // No cache invalidation here: a rename rebuilds the stash list, while the cache holds the
  // listing of untracked files.
  if (!done) return fail(std::move(done).error());
  return json("Renamed " + stash_ref);
}

}  // namespace

std::optional<std::uint64_t> parse_stash_index(std::string_view stash_ref) {
  const auto open = stash_ref.find('{');
  const auto close = stash_ref.find('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  // For "stash@{12}" the braces are at 6 and 9, so this takes 2 characters from position 7, "12".
  // The test above keeps `close` behind `open`; otherwise the unsigned length would wrap round.
  std::string_view digits = stash_ref.substr(open + 1, close - open - 1);
  // Only one sign is taken off: "+5" reads as 5, while "++5" and "-5" fail in the digit loop.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Without this test "{}" and "{+}" would skip the loop and come out as 0, which is the newest
  // stash.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow wraps silently and could name a
    // different, existing stash. The largest value is 18446744073709551615: after
    // 1844674407370955161 a next digit of 5 still fits, and a 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

fs::path stash_rename_plan_path(std::string_view repo_path) {
  return stash_ops::rename_plan_path(repo_path);
}

void register_stash_commands(Registry& registry) { register_stash_commands(registry, repo_pool()); }

void register_stash_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;

  registry.add_async("list_stashes", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return list_stashes(*pp, *repo);
  });
  registry.add_async("create_stash", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    KORVANE_ARG(include_untracked, bool, "includeUntracked");
    KORVANE_ARG(staged_only, bool, "stagedOnly");
    return create_stash(*pp, *repo, std::move(*message), *include_untracked, *staged_only);
  });
  // The page sends a plain flag; it becomes an ApplyMode here so that the call below names what it
  // does.
  registry.add_async("apply_stash", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(stash_ref, std::string, "stashRef");
    KORVANE_ARG(pop, bool, "pop");
    return apply_stash(*pp, *repo, *stash_ref, *pop ? ApplyMode::Pop : ApplyMode::Apply);
  });
  registry.add_async("drop_stash", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(stash_ref, std::string, "stashRef");
    return drop_stash(*pp, *repo, *stash_ref);
  });
  registry.add_async("rename_stash", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(stash_ref, std::string, "stashRef");
    KORVANE_ARG(new_message, std::string, "newMessage");
    return rename_stash(*pp, *repo, *stash_ref, *new_message);
  });
}

}  // namespace korvane::app::commands
