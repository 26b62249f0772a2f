/*
 * Registers the stash commands: list, create, apply or pop, drop and rename. A handler reads its
 * arguments, gets the repository's backend from the pool and hands the git work to off_main, whose
 * string errors become a Failure through fail. Create, apply and drop then invalidate the status
 * cache, because they can change the work tree. Rename works through a plan file: it first
 * finishes a plan left by an earlier run, then writes its own, clears the list and stores the
 * entries again. That order is what keeps the stashes recoverable.
 */
#include "app/commands/stash.hpp"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/status.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git_backend.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Backend = RepoPool::Backend;

// An unfinished rename is found again by this name, so after a change of name a plan already on
// disk would no longer be picked up.
constexpr const char* kPlanFile = "stash-rename-plan.json";

Unexpected<Failure> fail(std::string message) {
  return unexpected(Failure(CommandError::from_message(std::move(message))));
}

json stash_row(const StashEntry& entry) {
  return json{{"date", entry.date},
              {"index", entry.index},
              {"message", entry.message},
              {"oid", entry.hash},
              {"ref", "stash@{" + std::to_string(entry.index) + "}"}};
}

// A listing that fails looks the same as a list without entries. Where the two must be told apart,
// as in rename_work, stash_list is called directly.
std::vector<StashEntry> list_or_empty(const Backend& backend) {
  auto list = backend->stash_list();
  return list ? std::move(*list) : std::vector<StashEntry>{};
}

CommandResult list_stashes(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto rows = off_main([backend = *backend]() -> Expected<json, std::string> {
    // Made as an array from the start, so a repository without stashes answers [] and not null.
    json out = json::array();
    for (const auto& entry : list_or_empty(backend)) out.push_back(stash_row(entry));
    return out;
  });
  if (!rows) return fail(std::move(rows).error());
  return std::move(*rows);
}

CommandResult create_stash(RepoPool& pool, const std::string& repo_path, std::string message,
                           bool include_untracked, bool staged_only) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto created = off_main([backend = *backend, message = std::move(message), include_untracked,
                           staged_only]() -> Expected<json, std::string> {
    // git answers "nothing to save" with success and no new entry, so the only sign is a
    // newest stash that is still the one from before.
    const auto before = list_or_empty(backend);
    // With staged_only the command is put together by hand and include_untracked plays no part;
    // otherwise stash_save takes both the message and that flag. An empty message is left out in
    // either branch, so git words the subject itself.
    if (staged_only) {
      std::vector<std::string> args{"stash", "push", "--staged"};
      if (!message.empty()) args.insert(args.end(), {"-m", message});
      if (auto r = backend->run_raw(args); !r) return unexpected(r.error().message());
    } else {
      auto r = backend->stash_save(message.empty() ? std::nullopt : std::optional(message),
                                   include_untracked);
      if (!r) return unexpected(r.error().message());
    }
    const auto after = list_or_empty(backend);
    // The newest entry's hash stands for the state of the list, with an empty string for no
    // entries. Comparing hashes works where comparing indexes would not, since the newest entry is
    // always stash@{0}.
    const auto top = [](const std::vector<StashEntry>& list) {
      return list.empty() ? std::string() : list.front().hash;
    };
    if (top(after) == top(before)) {
      return json{{"message", "No local changes to save"}};
    }
    // Two empty lists were already caught by the comparison above, so here the earlier list had an
    // entry and the later one has none to build a row from.
    if (after.empty()) return json{{"message", "Stash created"}};
    return stash_row(after.front());
  });
  // Runs before the error check on purpose: a command that reports failure may still have touched
  // files, and a cached untracked listing from before would then be out of date.
  invalidate_status_cache(repo_path);
  if (!created) return fail(std::move(created).error());
  return std::move(*created);
}

enum class ApplyMode { Apply, Pop };

// The ref is parsed before the pool is asked for a backend, so a malformed one is refused without
// any git work. Only the number goes to the backend; the reply repeats the ref as the caller wrote
// it.
CommandResult apply_stash(RepoPool& pool, const std::string& repo_path,
                          const std::string& stash_ref, ApplyMode mode) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  const bool pop = mode == ApplyMode::Pop;
  auto done = off_main([backend = *backend, n = *index, pop]() -> Expected<void, std::string> {
    auto r = pop ? backend->stash_pop(n) : backend->stash_apply(n);
    if (!r) return unexpected(r.error().message());
    return {};
  });
  // Also done after a failure, since a pop or apply that ends in conflicts has already changed
  // files in the work tree.
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json((pop ? "Popped " : "Applied ") + stash_ref);
}

CommandResult drop_stash(RepoPool& pool, const std::string& repo_path,
                         const std::string& stash_ref) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main([backend = *backend, n = *index]() -> Expected<void, std::string> {
    if (auto r = backend->stash_drop(n); !r) return unexpected(r.error().message());
    return {};
  });
  invalidate_status_cache(repo_path);
  if (!done) return fail(std::move(done).error());
  return json("Dropped " + stash_ref);
}

// ---- Rename ----------------------------------------------------------------------------
//
// git has no rename: the list is cleared and every entry stored again, oldest first. The
// plan (ids and subjects, newest first) is on disk before the clear, so a store that fails,
// or a program that stops between the clear and the last store, loses no stash.

struct PlanEntry {
  // The stash commit's id. A rename keeps the commit and stores it again under another subject, so
  // this value also tells finish_plan which entries are already back.
  std::string hash;
  std::string message;
};

json plan_json(const std::vector<PlanEntry>& plan) {
  json entries = json::array();
  // The inner braces are two pairs that each begin with a string, which nlohmann::json turns into
  // an object, so one entry becomes {"hash": ..., "message": ...}.
  for (const auto& e : plan) entries.push_back({{"hash", e.hash}, {"message", e.message}});
  return json{{"entries", std::move(entries)}};
}

// Reads leniently: a missing or non-array "entries" gives an empty plan, an entry without a string
// hash is skipped, and a message that is not a string becomes empty. The order in the file, newest
// first, is kept.
std::vector<PlanEntry> read_plan(const fs::path& path) {
  const json object = config::read_json_object(path);
  std::vector<PlanEntry> plan;
  const auto it = object.find("entries");
  if (it == object.end() || !it->is_array()) return plan;
  for (const auto& e : *it) {
    // The order of the tests matters: operator[] on a const json must not be used with an absent
    // key, and value() below throws on anything but an object.
    if (!e.is_object() || !e.contains("hash") || !e["hash"].is_string()) continue;
    const auto message = e.value("message", json());
    plan.push_back({e["hash"].get<std::string>(),
                    message.is_string() ? message.get<std::string>() : std::string()});
  }
  return plan;
}

// Stores the entries (oldest first) and keeps going past a failure; the message names
// every entry that failed, or is empty.
std::string store_entries(const Backend& backend,
                          const std::vector<const PlanEntry*>& newest_first) {
  std::string failures;
  // git puts a stored entry on top of the list, so walking from the back rebuilds the order. For
  // A, B, C (newest first) it stores C, then B, then A, and A is stash@{0} again.
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
    const PlanEntry& e = **it;
    if (auto r = backend->run_raw({"stash", "store", "-m", e.message, e.hash}); !r) {
      if (!failures.empty()) failures += "; ";
      failures += "Failed to restore stash " + e.hash + ": " + r.error().message();
    }
  }
  return failures;
}

// Finishes a rename that did not complete: stores again every planned entry that is missing
// from the list. Nothing is cleared, so stashes made since then stay. True when the list
// changed.
Expected<bool, std::string> finish_plan(const Backend& backend, const fs::path& path) {
  const auto plan = read_plan(path);
  std::set<std::string> present;
  for (const auto& entry : list_or_empty(backend)) present.insert(entry.hash);
  // Holds pointers into plan, which must therefore stay alive and unchanged until store_entries
  // returns. If A, B, C were planned and only C is back, this holds A, B; B is stored first, then
  // A, giving A, B, C.
  std::vector<const PlanEntry*> missing;
  for (const auto& e : plan) {
    if (!present.contains(e.hash)) missing.push_back(&e);
  }
  // Returning here leaves the plan on disk. The next attempt compares hashes again, so entries
  // that did get stored this time are not stored twice.
  if (const std::string failures = store_entries(backend, missing); !failures.empty()) {
    return unexpected(failures);
  }
  std::error_code ec;
  fs::remove(path, ec);
  return !missing.empty();
}

Expected<void, std::string> rename_work(const Backend& backend, const std::string& repo_path,
                                        const std::string& stash_ref, std::uint64_t index,
                                        const std::string& new_message) {
  const fs::path plan_path = stash_rename_plan_path(repo_path);
  // A leftover plan has to be dealt with before anything else, because the write further down goes
  // to the same path and would replace the only record of entries not yet restored.
  if (std::error_code ec; fs::exists(plan_path, ec)) {
    auto changed = finish_plan(backend, plan_path);
    if (!changed) return unexpected(std::move(changed).error());
    // The page's stash numbers belong to the list before the entries came back.
    if (*changed) {
      return unexpected(std::string(
          "Restored the stashes of an unfinished rename; the stash list has changed, so "
          "nothing was renamed. Try again."));
    }
  }

  auto list = backend->stash_list();
  if (!list) return unexpected(list.error().message());
  bool found = false;
  std::vector<PlanEntry> plan;
  plan.reserve(list->size());
  for (const auto& entry : *list) {
    // Only the entry at this index gets the new subject; the others are carried over with their
    // own. Renaming index 1 of A, B, C plans A, new B, C.
    const bool target = entry.index == index;
    found = found || target;
    plan.push_back({entry.hash, target ? new_message : entry.message});
  }
  // Checked before the plan is written and the list cleared, so an index past the end changes
  // nothing.
  if (!found) return unexpected("Stash " + stash_ref + " not found");

  // Must succeed before the clear below: from that point until the last store, the plan is what
  // still names the stash commits.
  if (auto saved = config::write_json_object(plan_path, plan_json(plan)); !saved) {
    return unexpected("Failed to save the stash rename plan: " + saved.error());
  }
  if (auto r = backend->run_raw({"stash", "clear"}); !r) {
    std::error_code ec;
    fs::remove(plan_path, ec);  // nothing changed
    return unexpected("Failed to clear stash stack: " + r.error().message());
  }
  // Points into plan, so plan must not grow or be reassigned after this.
  std::vector<const PlanEntry*> all;
  for (const auto& e : plan) all.push_back(&e);
  if (const std::string failures = store_entries(backend, all); !failures.empty()) {
    return unexpected(failures);  // the plan stays for the next rename to finish
  }
  std::error_code ec;
  // Reached only when every entry was stored. A failed removal is not reported, as the rename
  // itself is done.
  fs::remove(plan_path, ec);
  return {};
}

CommandResult rename_stash(RepoPool& pool, const std::string& repo_path,
                           const std::string& stash_ref, const std::string& new_message) {
  const auto index = parse_stash_index(stash_ref);
  if (!index) return fail("Invalid stash ref: " + stash_ref);
  // Trimmed before the emptiness test, so a blank message is refused too, and the trimmed text is
  // what gets stored.
  const std::string message(text::trim(new_message));
  if (message.empty()) return fail("Stash message cannot be empty");
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main([backend = *backend, repo_path, stash_ref, n = *index, message]() {
    return rename_work(backend, repo_path, stash_ref, n, message);
  });
  if (!done) return fail(std::move(done).error());
  return json("Renamed " + stash_ref);
}

}  // namespace

// Takes the digits between the first '{' and the first '}' and ignores the text around them:
// "stash@{12}" has its braces at 6 and 9, so two characters from 7 on are read, and value goes 0,
// 1, 12. Missing or reversed braces, no digits, or any other character give nullopt.
std::optional<std::uint64_t> parse_stash_index(std::string_view stash_ref) {
  const auto open = stash_ref.find('{');
  const auto close = stash_ref.find('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::string_view digits = stash_ref.substr(open + 1, close - open - 1);
  // One leading plus is accepted, so "{+3}" is 3, while "{+}" is left without digits and is
  // refused by the next test.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. UINT64_MAX ends in 5: with 1844674407370955161 read
    // so far, a final 5 still passes, but a final 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

fs::path stash_rename_plan_path(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / kPlanFile;
}

void register_stash_commands(Registry& registry) { register_stash_commands(registry, repo_pool()); }

void register_stash_commands(Registry& registry, RepoPool& pool) {
  // The handlers capture this pointer by value and run after this function has returned, so the
  // pool must outlive them.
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
