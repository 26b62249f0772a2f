#include "core/worktree/stash_ops.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/settings/config.hpp"

namespace korvane::stash_ops {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kPlanFile = "stash-rename-plan.json";

Unexpected<GitError> fail(std::string message) {
  return unexpected(GitError::from_message(std::move(message)));
}

// A failure of a backend operation, read by its text like every stash failure.
Unexpected<GitError> fail(const GitError& error) { return fail(error.message()); }

// ---- Rename ----------------------------------------------------------------------------
//
// The list is cleared and every entry stored again, oldest first. The plan (ids and
// subjects, newest first) is on disk before the clear, so a store that fails, or a program
// that stops between the clear and the last store, loses no stash.

struct PlanEntry {
  std::string hash;
  std::string message;
};

json plan_json(const std::vector<PlanEntry>& plan) {
  json entries = json::array();
  for (const auto& e : plan) entries.push_back({{"hash", e.hash}, {"message", e.message}});
  return json{{"entries", std::move(entries)}};
}

std::vector<PlanEntry> read_plan(const fs::path& path) {
  const json object = config::read_json_object(path);
  std::vector<PlanEntry> plan;
  const auto it = object.find("entries");
  if (it == object.end() || !it->is_array()) return plan;
  for (const auto& e : *it) {
    if (!e.is_object() || !e.contains("hash") || !e["hash"].is_string()) continue;
    const auto message = e.value("message", json());
    plan.push_back({e["hash"].get<std::string>(),
                    message.is_string() ? message.get<std::string>() : std::string()});
  }
  return plan;
}

// Stores the entries (oldest first) and keeps going past a failure; the message names
// every entry that failed, or is empty.
std::string store_entries(const GitBackend& backend,
                          const std::vector<const PlanEntry*>& newest_first) {
  std::string failures;
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
    const PlanEntry& e = **it;
    // The message is glued to its option: a subject that starts with "-" stays a subject.
    auto r = backend.run(git::Command{"stash", "store"}.option("--message", e.message).arg(e.hash));
    if (!r) {
      if (!failures.empty()) failures += "; ";
      failures += "Failed to restore stash " + e.hash + ": " + r.error().message();
    }
  }
  return failures;
}

// Finishes a rename that did not complete: stores again every planned entry that is missing
// from the list. Nothing is cleared, so stashes made since then stay. True when the list
// changed.
GitResult<bool> finish_plan(const GitBackend& backend, const fs::path& path) {
  const auto plan = read_plan(path);
  std::set<std::string> present;
  for (const auto& entry : list(backend)) present.insert(entry.hash);
  std::vector<const PlanEntry*> missing;
  for (const auto& e : plan) {
    if (!present.contains(e.hash)) missing.push_back(&e);
  }
  if (const std::string failures = store_entries(backend, missing); !failures.empty()) {
    return fail(failures);
  }
  std::error_code ec;
  fs::remove(path, ec);
  return !missing.empty();
}

}  // namespace

std::vector<StashEntry> list(const GitBackend& backend) {
  auto listed = backend.stash_list();
  return listed ? std::move(*listed) : std::vector<StashEntry>{};
}

GitResult<CreateOutcome> create(const GitBackend& backend, const std::string& message,
                                bool include_untracked, bool staged_only) {
  // git answers "nothing to save" with success and no new entry, so the only sign is a
  // newest stash that is still the one from before.
  const auto before = list(backend);
  if (staged_only) {
    git::Command command{"stash", "push"};
    command.flag("--staged");
    if (!message.empty()) command.option("--message", message);
    if (auto r = backend.run(command); !r) return unexpected(std::move(r).error());
  } else {
    auto r = backend.stash_save(message.empty() ? std::nullopt : std::optional(message),
                                include_untracked);
    if (!r) return fail(r.error());
  }
  const auto after = list(backend);
  const auto top = [](const std::vector<StashEntry>& entries) {
    return entries.empty() ? std::string() : entries.front().hash;
  };
  CreateOutcome outcome;
  outcome.saved = top(after) != top(before);
  if (outcome.saved && !after.empty()) outcome.entry = after.front();
  return outcome;
}

GitResult<void> apply(const GitBackend& backend, std::uint64_t index, bool pop) {
  auto r = pop ? backend.stash_pop(index) : backend.stash_apply(index);
  if (!r) return fail(r.error());
  return {};
}

GitResult<void> drop(const GitBackend& backend, std::uint64_t index) {
  if (auto r = backend.stash_drop(index); !r) return fail(r.error());
  return {};
}

GitResult<void> rename(const GitBackend& backend, std::string_view repo_path,
                       const std::string& stash_ref, std::uint64_t index,
                       const std::string& new_message) {
  const fs::path plan_path = rename_plan_path(repo_path);
  if (std::error_code ec; fs::exists(plan_path, ec)) {
    auto changed = finish_plan(backend, plan_path);
    if (!changed) return unexpected(std::move(changed).error());
    // The caller's stash numbers belong to the list before the entries came back.
    if (*changed) {
      return fail(
          "Restored the stashes of an unfinished rename; the stash list has changed, so "
          "nothing was renamed. Try again.");
    }
  }

  auto entries = backend.stash_list();
  if (!entries) return fail(entries.error());
  bool found = false;
  std::vector<PlanEntry> plan;
  plan.reserve(entries->size());
  for (const auto& entry : *entries) {
    const bool target = entry.index == index;
    found = found || target;
    plan.push_back({entry.hash, target ? new_message : entry.message});
  }
  if (!found) return fail("Stash " + stash_ref + " not found");

  if (auto saved = config::write_json_object(plan_path, plan_json(plan)); !saved) {
    return fail("Failed to save the stash rename plan: " + saved.error().message);
  }
  if (auto r = backend.run(git::Command{"stash", "clear"}); !r) {
    std::error_code ec;
    fs::remove(plan_path, ec);  // nothing changed
    return fail("Failed to clear stash stack: " + r.error().message());
  }
  std::vector<const PlanEntry*> all;
  for (const auto& e : plan) all.push_back(&e);
  if (const std::string failures = store_entries(backend, all); !failures.empty()) {
    return fail(failures);  // the plan stays for the next rename to finish
  }
  std::error_code ec;
  fs::remove(plan_path, ec);
  return {};
}

fs::path rename_plan_path(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / kPlanFile;
}

}  // namespace korvane::stash_ops
