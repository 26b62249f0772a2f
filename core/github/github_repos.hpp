#pragma once
// Managing GitHub repositories with the user's token: the repository pickers, creating,
// forking, transferring and deleting repositories, waiting until one answers, the settings
// (behind a short-lived cache) and whether a name is still free.
//
// Every outside name reaches a REST path only as a checked GitHub name or an encoded
// segment; a value that could re-aim the request is refused before anything is sent.
// Blocking: call from the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::github {

// ---- Settings record -----------------------------------------------------------------------

struct RepoPermissions {
  bool admin = false;
  bool push = false;
  bool pull = false;
  std::optional<bool> maintain;
  std::optional<bool> triage;
};

struct GithubRepoSettings {
  std::string name;
  std::string full_name;
  std::optional<std::string> description;
  std::optional<std::string> homepage;  // an empty homepage reads as none
  bool is_private = false;
  std::string visibility = "private";
  bool is_template = false;
  std::string default_branch = "main";
  bool has_issues = true;
  bool has_wiki = true;
  bool has_projects = true;
  bool allow_merge_commit = true;
  bool allow_squash_merge = true;
  bool allow_rebase_merge = true;
  bool allow_auto_merge = false;
  bool allow_update_branch = false;
  bool delete_branch_on_merge = false;
  bool web_commit_signoff_required = false;
  bool archived = false;
  std::optional<std::string> merge_commit_title;
  std::optional<std::string> merge_commit_message;
  std::optional<std::string> squash_merge_commit_title;
  std::optional<std::string> squash_merge_commit_message;
  // Present whenever the answer has a `permissions` member, whatever it holds.
  std::optional<RepoPermissions> permissions;
};

// From a REST repository object; never fails (missing or mistyped members take defaults).
GithubRepoSettings parse_repo_settings(const nlohmann::json& repo);

// ---- Settings cache ------------------------------------------------------------------------

// Settings per repository path text (exactly as the page sent it), fresh for 600 seconds.
// The lock is held only for one lookup, store or removal, never across a request.
class RepoSettingsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime{600};

  explicit RepoSettingsCache(Clock now = [] { return std::chrono::steady_clock::now(); })
      : now_(std::move(now)) {}

  // A copy of a fresh entry.
  std::optional<GithubRepoSettings> fresh(std::string_view repo_path) const;
  void store(std::string_view repo_path, const GithubRepoSettings& settings);
  void invalidate(std::string_view repo_path);

 private:
  struct Entry {
    GithubRepoSettings settings;
    std::chrono::steady_clock::time_point stored;
  };
  Clock now_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process's cache, shared by the settings, transfer and deletion commands.
RepoSettingsCache& repo_settings_cache();
void invalidate_repo_settings_cache(std::string_view repo_path);

// Answered from `cache` while fresh (no remote, token or request needed) unless `force`;
// else fetched through the ETag cache and stored.
Expected<GithubRepoSettings, ServiceError> get_repo_settings(RepoSettingsCache& cache,
                                                            std::string_view repo_path,
                                                            bool force);
// PATCHes `updates` exactly as given; on success the answer replaces the cached entry, and
// an object holding `name` drops the remembered owner and repository of the path. The ETag
// entry of the repository is dropped before anything is sent, whatever the outcome.
Expected<GithubRepoSettings, ServiceError> update_repo_settings(RepoSettingsCache& cache,
                                                               std::string_view repo_path,
                                                               const nlohmann::json& updates);

// ---- Transfer and deletion -----------------------------------------------------------------

// Both refuse, before any request, unless `confirm_full_name` names the repository behind
// the remote ("owner/name", letter case aside): these cannot be undone, and the page's
// typed confirmation must be the one this command acts on.
Expected<GithubRepoSettings, ServiceError> transfer_github_repo(
    RepoSettingsCache& cache, std::string_view repo_path, std::string_view confirm_full_name,
    std::string_view new_owner, const std::optional<std::string>& new_name);
Expected<void, ServiceError> delete_github_repo(RepoSettingsCache& cache,
                                               std::string_view repo_path,
                                               std::string_view confirm_full_name);

// How a poll waits between attempts (tests pass one that only records).
using Sleep = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// Attempts: max_wait_secs / 2, at least 1, each followed, when it fails, by a 2-second wait.
// True once GitHub answers 2xx with `full_name` equal to `expected_full_name` (letter case
// aside); false when the attempts ran out; a request that got no answer ends it with
// "REST request failed: {}".
Expected<bool, ServiceError> poll_transfer_complete(std::string_view repo_path,
                                                   std::string_view expected_full_name,
                                                   std::uint32_t max_wait_secs,
                                                   const Sleep& sleep = sleep_for);

// ---- Creating and forking ------------------------------------------------------------------

struct CreateRepoRequest {
  std::string name;
  std::optional<std::string> description;
  bool is_private = false;
  std::optional<std::string> owner;  // an organisation; the token's account when absent
  bool auto_init = false;
  std::optional<std::string> gitignore_template;
  std::optional<std::string> license_template;
};

// A repository as the pickers and the create and fork flows show it.
struct GithubRepoSummary {
  std::uint64_t id = 0;
  std::string name;
  std::string full_name;
  std::string owner;  // the owner's login
  std::optional<std::string> description;
  bool is_private = false;
  bool fork = false;
  std::string html_url;
  std::string clone_url;
  std::string ssh_url;
  std::string default_branch;
  std::optional<std::string> language;
  std::uint64_t stargazers_count = 0;
  std::optional<std::string> pushed_at;
  std::optional<std::string> updated_at;
  friend bool operator==(const GithubRepoSummary&, const GithubRepoSummary&) = default;
};

// From a REST repository object; never fails (missing or mistyped members take defaults).
GithubRepoSummary parse_repo_summary(const nlohmann::json& repo);

// The repository GitHub created (or started forking).
Expected<GithubRepoSummary, ServiceError> create_github_repository(
    std::string_view repo_path, const CreateRepoRequest& request);
Expected<GithubRepoSummary, ServiceError> fork_github_repository(
    std::string_view repo_path, std::string_view owner, std::string_view repo,
    const std::optional<std::string>& fork_to_org);
// True once "/repos/{full_name}" answers 2xx; attempts as `poll_transfer_complete`.
Expected<bool, ServiceError> poll_repo_accessible(std::string_view repo_path,
                                                 std::string_view full_name,
                                                 std::uint32_t max_wait_secs,
                                                 const Sleep& sleep = sleep_for);

// ---- Pickers -------------------------------------------------------------------------------

struct RepoListRequest {
  std::string section;  // "owner", "collaborator", "starred", "org:{login}" or "search"
  std::optional<std::string> search_query;
  std::uint32_t page = 1;
  std::uint32_t per_page = 30;
};

struct RepoListPage {
  std::vector<GithubRepoSummary> items;
  // The "search" section only: how many repositories match in all, and whether GitHub
  // stopped searching early.
  std::optional<std::uint64_t> total_count;
  bool incomplete_results = false;
};

// One page of a section: a listing section's repositories (none for an answer that is not
// an array); "search": the page of matches with the search's totals.
Expected<RepoListPage, ServiceError> list_github_repos(std::string_view repo_path,
                                                      const RepoListRequest& request);

// ---- Name availability ---------------------------------------------------------------------

// True when "/repos/{owner}/{name}" is 404, false when 200; `read_error` else.
Expected<bool, ServiceError> check_github_repo_available(std::string_view repo_path,
                                                        std::string_view owner,
                                                        std::string_view name);
// A new name for the open repository: true when free, or when GitHub finds the repository
// itself under it (a change of letter case); any other status does not stand in the way.
Expected<bool, ServiceError> check_repo_name_available(std::string_view repo_path,
                                                      std::string_view new_name);

}  // namespace korvane::github
