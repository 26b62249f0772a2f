#include "app/commands/worktree/commit.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/wire/json_text.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/worktree/commit_context.hpp"
#include "core/worktree/commit_ops.hpp"
#include "core/worktree/file_kind.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using commit_context::ChangeRecord;
using commit_context::UntrackedRecord;

// The records of every untracked file. Thousands of new files (a build output, a vendored
// tree) are read by a few threads: each costs a handful of system calls, little computing.
std::vector<UntrackedRecord> inspect_all(const std::string& repo_path,
                                         std::vector<std::string> paths,
                                         const std::vector<lfs::LfsPattern>& patterns,
                                         const commit_context::LfsHintSettings& settings) {
  std::vector<UntrackedRecord> records(paths.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      std::vector<char> buffer;
      for (std::size_t k; (k = next.fetch_add(1)) < paths.size();) {
        records[k] = commit_context::inspect_untracked(repo_path, std::move(paths[k]), patterns,
                                                       settings, buffer);
      }
    } catch (...) {
      // Out of memory, in practice: the call fails as a whole instead of the process.
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = paths.size();
    }
  };
  constexpr std::size_t kFilesPerThread = 64;
  const std::size_t threads = std::min<std::size_t>(
      std::clamp(std::thread::hardware_concurrency(), 1u, 4u), paths.size() / kFilesPerThread);
  // The calling thread is one of the workers; every worker runs `work` to the end.
  const std::size_t workers = std::max<std::size_t>(threads, 1);
  parallel_for(workers, workers, [&](std::size_t) { work(); });
  if (failure) std::rethrow_exception(failure);
  return records;
}

// --- the answer -----------------------------------------------------------------------------

void append_string(std::string& out, std::string_view s) { append_json_string(out, s); }

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Keys in alphabetical order, as the panel has always received them.
void append_row(std::string& out, const ChangeRecord& row) {
  out += "{\"added\":";
  out += std::to_string(row.added);
  out += ",\"binary\":";
  append_bool(out, row.binary);
  out += ",\"file\":";
  append_string(out, row.file);
  out += ",\"lfsTracked\":";
  append_bool(out, row.lfs_tracked);
  out += ",\"removed\":";
  out += std::to_string(row.removed);
  out += ",\"status\":\"";
  out.push_back(row.status);
  out += "\"}";
}

void append_untracked_row(std::string& out, const UntrackedRecord& row) {
  out += "{\"added\":";
  out += std::to_string(row.lines);
  out += ",\"binary\":";
  append_bool(out, row.binary);
  out += ",\"file\":";
  append_string(out, row.file);
  out += ",\"lfsTracked\":";
  append_bool(out, row.lfs_tracked);
  out += ",\"removed\":0,\"size\":";
  out += std::to_string(row.size);
  out += ",\"status\":\"?\",\"suggestLfs\":";
  append_bool(out, row.suggest_lfs);
  out.push_back('}');
}

json commit_context_answer(const GitBackend& backend, const std::string& repo_path) {
  // The git runs are independent of each other: they run at once, and the untracked files
  // are read while the work-tree diff, usually the slowest, is still running.
  const bool copy_sources = commit_context::search_unchanged_copy_sources(backend);
  const std::vector<lfs::LfsPattern> patterns = lfs::detect_lfs(repo_path).patterns;
  std::string branch;
  std::vector<std::string> recent;
  std::vector<ChangeRecord> staged_rows;
  std::vector<ChangeRecord> unstaged_rows;
  std::vector<UntrackedRecord> untracked;
  // The work-tree diff is claimed first. Reading the untracked files is a batch of its
  // own inside this one; the caller takes part in every batch, so neither waits for a
  // pool thread to come free.
  // A large diff runs as a few git runs at once, on threads lent the same way.
  const commit_context::RunParts run_parts =
      [](std::size_t count, const std::function<void(std::size_t)>& body) {
        parallel_for(count, count, body);
      };
  parallel_for(5, 5, [&](std::size_t part) {
    switch (part) {
      case 0:
        unstaged_rows =
            commit_context::changes(backend, false, copy_sources, patterns, run_parts);
        break;
      case 1:
        staged_rows = commit_context::changes(backend, true, copy_sources, patterns, run_parts);
        break;
      case 2: {
        const commit_context::LfsHintSettings settings =
            commit_context::lfs_hint_settings(repo_path);
        untracked =
            inspect_all(repo_path, commit_context::untracked_paths(backend), patterns, settings);
        break;
      }
      case 3:
        branch = commit_context::branch_label(backend);
        break;
      default:
        recent = commit_context::recent_commits(backend);
        break;
    }
  });

  commit_context::fold_conflicts(staged_rows, unstaged_rows);

  std::unordered_set<std::string_view> listed;
  listed.reserve(unstaged_rows.size());
  for (const auto& row : unstaged_rows) listed.insert(row.file);

  // The answer is written as text: ten thousand rows as JSON objects cost more to build
  // and serialise than the git runs behind them.
  std::string out;
  out.reserve(64 + 128 * (staged_rows.size() + unstaged_rows.size() + untracked.size()));
  out += "{\"branch\":";
  append_string(out, branch);
  out += ",\"recentCommits\":[";
  bool first = true;
  for (const std::string& line : recent) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, line);
  }
  out += "],\"staged\":[";
  first = true;
  for (const auto& row : staged_rows) {
    if (!first) out.push_back(',');
    first = false;
    append_row(out, row);
  }
  out += "],\"unstaged\":[";
  first = true;
  for (const auto& row : unstaged_rows) {
    if (!first) out.push_back(',');
    first = false;
    append_row(out, row);
  }
  for (const auto& row : untracked) {
    if (listed.count(row.file) != 0) continue;
    if (!first) out.push_back(',');
    first = false;
    append_untracked_row(out, row);
  }
  out += "]}";
  return raw_json(std::move(out));
}

CommandResult commit_command(RepoPool& pool, const std::string& repo_path, std::string message,
                             bool amend) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  auto done = off_main_cmd([backend = *backend, repo_path, message = std::move(message),
                            amend]() -> Expected<void, CommandError> {
    auto made = commit_ops::make_commit(*backend, repo_path, message, amend);
    if (!made) return unexpected(CommandError::from_git_error(made.error()));
    return {};
  });
  invalidate_status_cache(repo_path);
  if (!done) return unexpected(std::move(done).error());
  return json(amend ? "Commit amended" : "Committed successfully");
}

CommandResult amend_context(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend]() -> Expected<json, CommandError> {
    auto context = commit_ops::amend_context(*backend);
    if (!context) return unexpected(CommandError::from_git_error(context.error()));
    return json{{"fullMessage", context->full_message},
                {"pushed", context->pushed},
                {"shortHash", context->short_hash},
                {"subject", context->subject}};
  });
}

CommandResult context_command(RepoPool& pool, const std::string& repo_path) {
  auto backend = pool.get(repo_path);
  if (!backend) return unexpected(std::move(backend).error());
  return off_main_cmd([backend = *backend, repo_path]() -> Expected<json, CommandError> {
    return commit_context_answer(*backend, repo_path);
  });
}

}  // namespace

json parse_numstat_with_status(std::string_view numstat_z, std::string_view name_status_z) {
  json rows = json::array();
  for (const ChangeRecord& row :
       commit_context::parse_numstat_with_status(numstat_z, name_status_z)) {
    rows.push_back(json{{"added", row.added},
                        {"binary", row.binary},
                        {"file", row.file},
                        {"removed", row.removed},
                        {"status", std::string(1, row.status)}});
  }
  return rows;
}

void register_commit_commands(Registry& registry) {
  register_commit_commands(registry, repo_pool());
}

namespace {

// git itself commits a blank message only when asked to; an empty box in the panel is a slip,
// and an amend would erase the message the commit had.
std::optional<CommandError> refuse_blank_message(const std::string& message) {
  if (!text::trim(message).empty()) return std::nullopt;
  return CommandError::structured(ErrorCode::Internal, "The commit message is empty");
}

// git will not amend in the middle of a merge, cherry-pick or revert: the commit it would
// rewrite is not the one being made. An amend is how a rebase stopped for editing goes on, and
// a bisect does not mind one.
std::optional<CommandError> refuse_amend_while_busy(const std::string& repo_path) {
  const auto op = detect_in_progress_op(repo_path);
  if (op && (*op == "merge" || *op == "cherry-pick" || *op == "revert")) return CommandError::in_progress(*op);
  return std::nullopt;
}

}  // namespace

void register_commit_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("get_commit_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return context_command(*pp, *repo);
  });
  registry.add_async("create_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    if (auto blank = refuse_blank_message(*message)) return unexpected(std::move(*blank));
    return commit_command(*pp, *repo, std::move(*message), false);
  });
  registry.add_async("amend_commit", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(message, std::string, "message");
    if (auto blank = refuse_blank_message(*message)) return unexpected(std::move(*blank));
    if (auto busy = refuse_amend_while_busy(*repo)) return unexpected(std::move(*busy));
    return commit_command(*pp, *repo, std::move(*message), true);
  });
  registry.add_async("get_amend_context", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    return amend_context(*pp, *repo);
  });
}

}  // namespace korvane::app::commands
