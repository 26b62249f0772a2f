/*
 * Gathers the state of a repository and writes it as JSON, in a full form for the open repository
 * and a shorter one for lists. Both handlers take a backend from the process-wide pool, ask
 * worktree_status for a plain struct and convert that struct here. The full form can fail with
 * git's error, while the short one also answers for a folder that is no repository. The two forms
 * share the helpers for optional values and for cleanness, so the fields they have in common mean
 * the same in both.
 */
#include "app/commands/worktree/status.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/git/git_backend.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/lfs.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::app::commands {

using nlohmann::json;

namespace {

namespace ws = worktree_status;

// Writes a missing value as JSON null, so the key is still there and the page can tell "not known"
// from zero or an empty text.
template <class T>
json to_json_or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// The program's own record of its fetches, or what git recorded of a fetch or clone run
// outside it, whichever is newer: a repository cloned or fetched in a terminal was fetched.
std::optional<std::uint64_t> last_fetch_at(const ws::RepoStatus& s, const std::string& repo_path) {
  const auto own = read_fetch_timestamp(repo_path);
  // With only one source known, that one is the answer; with neither, the result is empty and the
  // page gets null. With 100 recorded here and 250 by git the answer is 250. The two are compared
  // directly, so they must be in the same unit.
  if (!own) return s.git_fetched_at;
  if (!s.git_fetched_at) return own;
  return std::max(*own, *s.git_fetched_at);
}

// Looks at the staged and unstaged counts alone; the number of conflicts, reported separately in
// the full status, plays no part.
bool is_clean(const ws::Counts& counts) { return counts.staged == 0 && counts.unstaged == 0; }

// Builds the full status. Besides the struct it is given, it looks up the protected branches, the
// program's fetch record and the LFS state by itself, which is why it is called inside the closure
// handed to off_main_on_backend and not after it.
json status_json(const ws::RepoStatus& s, const std::string& repo_path) {
  const auto protected_names = config::protected_branches(repo_path);
  // Whole names are compared, so an entry "main" protects "main" but not "main-2".
  const bool is_protected =
      std::find(protected_names.begin(), protected_names.end(), s.head.branch) !=
      protected_names.end();

  json status = json::object();
  status["branch"] = s.head.branch;
  status["detachedAt"] = to_json_or_null(s.head.detached_at);
  status["unborn"] = s.head.unborn;
  status["hasRemote"] = s.has_remote;
  status["isClean"] = is_clean(s.counts);
  status["stagedCount"] = s.counts.staged;
  status["unstagedCount"] = s.counts.unstaged;
  status["conflictCount"] = s.conflicts;
  // Passed on as the counts carry it; nothing here interprets it.
  status["statusToken"] = s.counts.token;
  status["remote"] = s.tracking.remote;
  status["aheadCount"] = s.tracking.counts.ahead;
  status["behindCount"] = s.tracking.counts.behind;
  status["hasUpstream"] = s.upstream.has_value();
  status["upstreamBranch"] = to_json_or_null(s.upstream);
  status["inProgressOp"] = to_json_or_null(s.operation);
  status["inMerge"] = s.in_merge;
  // Derived from the same optional as `inProgressOp`. The first half of the test guards the
  // dereference when no operation is running.
  status["inRebase"] = s.operation && *s.operation == "rebase";
  status["lastFetchAt"] = to_json_or_null(last_fetch_at(s, repo_path));
  status["isProtectedBranch"] = is_protected;
  status["isLinkedWorktree"] = s.linked_worktree;
  // Two separate questions: the first is asked of this repository, while the second takes no path
  // and so does not depend on it.
  status["hasLfs"] = lfs::detect_lfs(repo_path).has_lfs;
  status["lfsInstalled"] = lfs::is_lfs_installed().has_value();
  status["isShallow"] = s.shallow;
  // A default json() is null. Both shallow fields are therefore null for a full clone, and also
  // for a shallow one whose value is not known.
  status["shallowCommitCount"] = s.shallow ? to_json_or_null(s.shallow_commit_count) : json();
  status["shallowDepth"] = s.shallow ? to_json_or_null(s.shallow_depth) : json();
  return status;
}

// Builds the short form from the struct alone, without the configuration, fetch and LFS lookups of
// status_json, which matters when a list asks for many repositories.
json summary_json(const ws::RepoSummary& s) {
  json summary = json::object();
  summary["branch"] = s.head.branch;
  summary["detachedAt"] = to_json_or_null(s.head.detached_at);
  summary["unborn"] = s.head.unborn;
  summary["hasRemote"] = s.has_remote;
  summary["isClean"] = is_clean(s.counts);
  summary["stagedCount"] = s.counts.staged;
  summary["unstagedCount"] = s.counts.unstaged;
  summary["aheadCount"] = s.tracking.counts.ahead;
  summary["behindCount"] = s.tracking.counts.behind;
  summary["inProgressOp"] = to_json_or_null(s.operation);
  if (s.last_commit) {
    // The commit's subject goes out under the key `message`.
    summary["lastCommit"] = json{{"hash", s.last_commit->hash},
                                 {"message", s.last_commit->subject},
                                 {"author", s.last_commit->author},
                                 {"relativeTime", s.last_commit->relative_time}};
  } else {
    summary["lastCommit"] = nullptr;
  }
  return summary;
}

}  // namespace

// Callers need only this header and not worktree_status; the work is one call to the cache there.
void invalidate_status_cache(std::string_view repo_path) {
  ws::invalidate_untracked_cache(repo_path);
}

void register_status_commands(Registry& registry) {
  registry.add_async("get_repo_status", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo_path, std::string, "repoPath");
    auto answer = off_main_on_backend(
        repo_pool(), *repo_path,
        [](const RepoPool::Backend& b, const std::string& path) -> Expected<json, CommandError> {
          auto status = ws::repo_status(*b, path);
          // git's error becomes the whole answer here; no partly filled status is sent.
          if (!status) return unexpected(CommandError::from_git_error(status.error()));
          return status_json(*status, path);
        });
    if (!answer) return unexpected(std::move(answer).error());
    return std::move(*answer);
  });
  registry.add_async("get_repo_summary", [](const Args& args) -> CommandResult {
    KORVANE_ARG(repo_path, std::string, "repoPath");
    auto answer = off_main_on_backend(
        repo_pool(), *repo_path,
        [](const RepoPool::Backend& b, const std::string& path) -> Expected<json, CommandError> {
          // The summary answers what it can, also for a folder that is no repository. A
          // repository git refuses to read (one owned by another user) would otherwise read
          // as a clean detached HEAD: git's refusal is the answer then.
          if (auto dir = b->git_dir(); !dir && dir.error().kind() != GitErrorKind::NotARepository) {
            return unexpected(CommandError::from_git_error(dir.error()));
          }
          // Reached for a readable repository and also when there is none. repo_summary has no
          // error to test, so what it returns is the answer.
          return summary_json(ws::repo_summary(*b, path));
        });
    if (!answer) return unexpected(std::move(answer).error());
    return std::move(*answer);
  });
}

}  // namespace korvane::app::commands
