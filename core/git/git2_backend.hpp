#pragma once
// The in-process repository backend over libgit2. This header stays free of <git2.h>:
// libgit2 handles never leave core/git2_*.cpp, callers get the records of git_backend.hpp.
//
// Reads open a fresh libgit2 handle per call, so they never wait for a write. Writes go
// through one handle under one write lock per backend. Network work (fetch, pull, push,
// ls-remote, clone) always runs the git executable. So do the operations handed to the
// embedded CliBackend (staging, discarding, stashes, cherry-pick, revert, signed commits,
// unforced branch deletion), the branch operations that rewrite configuration
// sections (forced deletion, rename, upstream), and the two history questions git answers
// from its commit-graph far faster: the order of a history page and a whole-history count.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/git_backend.hpp"
#include "core/git/git_backend_cli.hpp"

struct git_repository;

namespace korvane {

namespace git2_detail {
struct RefCache;
struct RefLabels;
struct WriteState;
}  // namespace git2_detail

class Git2Backend final : public GitBackend {
 public:
  // Opens `path` (a working tree's top directory or a git directory; parents are not
  // searched). NotARepository "{path}: {libgit2 message}" when libgit2 cannot open it.
  static GitResult<std::shared_ptr<Git2Backend>> open(const std::string& path);

  ~Git2Backend() override;
  Git2Backend(const Git2Backend&) = delete;
  Git2Backend& operator=(const Git2Backend&) = delete;

  GitResult<HeadInfo> head_info() const override;
  const std::filesystem::path& repo_path() const override { return path_; }
  GitResult<std::filesystem::path> git_dir() const override;
  GitResult<std::filesystem::path> git_common_dir() const override;
  // count 0 means no limit.
  GitResult<std::vector<CommitInfo>> log(std::uint64_t count, std::uint64_t skip,
                                         const std::optional<std::string>& start) const override;
  GitResult<std::vector<CommitInfo>> log_all(
      std::uint64_t count, const std::optional<std::string>& since) const override;
  GitResult<AheadBehind> graph_ahead_behind(const std::string& local,
                                            const std::string& upstream) const override;
  GitResult<std::optional<std::string>> current_branch() const override;
  GitResult<std::optional<std::string>> unborn_branch() const override;
  GitResult<bool> has_remote() const override;
  GitResult<void> create_branch(const std::string& name, const std::string& start) const override;
  GitResult<void> delete_branch(const std::string& name, bool force) const override;
  GitResult<void> rename_branch(const std::string& old_name,
                                const std::string& new_name) const override;
  GitResult<void> set_upstream(const std::string& branch,
                               const std::string& upstream) const override;
  GitResult<std::vector<BlameLine>> blame(const std::string& path,
                                          const std::optional<std::string>& rev) const override;
  GitResult<std::vector<ReflogEntry>> reflog(const std::string& ref,
                                             std::uint64_t limit) const override;
  // Local tags, then tags that exist only on the default remote.
  GitResult<std::vector<TagInfo>> tags() const override;
  GitResult<void> create_tag(const std::string& name, const std::string& target,
                             const std::optional<std::string>& message) const override;
  GitResult<void> delete_tag(const std::string& name) const override;
  GitResult<void> stage_files(const Paths& paths) const override;
  GitResult<void> unstage_files(const Paths& paths) const override;
  GitResult<void> discard_files(const Paths& paths) const override;
  GitResult<std::string> create_commit(const std::string& message, bool amend) const override;
  GitResult<void> checkout_branch(const std::string& name) const override;
  GitResult<std::vector<StashEntry>> stash_list() const override;
  GitResult<void> stash_save(const std::optional<std::string>& message,
                             bool include_untracked) const override;
  GitResult<void> stash_pop(std::uint64_t index) const override;
  GitResult<void> stash_apply(std::uint64_t index) const override;
  GitResult<void> stash_drop(std::uint64_t index) const override;
  GitResult<void> reset(const std::string& rev, ResetMode mode) const override;
  GitResult<std::optional<std::string>> config_get(const std::string& key) const override;

  // Drops the cached ref labels, so the next history read shows refs changed outside this
  // backend (a commit from a terminal). The cache also expires on its own after a short age.
  void invalidate_caches() const override;
  // How long cached ref labels stay in use (2 s); tests shorten or lengthen it instead of
  // waiting for the real age.
  void set_ref_label_max_age(std::chrono::milliseconds age) const;

 private:
  struct Parts;
  explicit Git2Backend(Parts parts);

  // The cached ref labels, rebuilt with `read_repo` when absent or too old.
  std::shared_ptr<const git2_detail::RefLabels> ref_labels(git_repository* read_repo) const;
  // The name used in lock errors and log lines: the path's last component, or "?".
  std::string repo_name() const;
  // Gives another program's .git/index.lock a moment to go away before the index or the
  // working tree is touched.
  GitResult<void> wait_for_index_lock() const;

  std::filesystem::path path_;
  std::string path_text_;
  CliBackend cli_;
  std::filesystem::path git_dir_;
  std::filesystem::path common_dir_;
  std::unique_ptr<git2_detail::WriteState> write_;
  std::unique_ptr<git2_detail::RefCache> refs_;
};

// What the repository pool calls: a Git2Backend, or NotARepository when libgit2 cannot
// open the path (the pool then falls back to CliBackend).
GitResult<std::shared_ptr<GitBackend>> open_git2_backend(const std::string& path);

// Forgets the remote tag listings of every repository whose path starts with `repo_path`;
// called after a push to or fetch from a remote.
void invalidate_ls_remote_tags_cache(std::string_view repo_path);

// "2 weeks ago" -> now minus two weeks, in Unix seconds. Three or more words: a signed
// decimal, a unit (minute, hour, day, week, month = 30 days, year = 365 days, singular or
// plural, lower case) and "ago". Anything else gives nothing.
std::optional<std::int64_t> parse_since_to_epoch(std::string_view text);
std::optional<std::int64_t> parse_since_to_epoch(std::string_view text, std::int64_t now);

// The GitError for a failed libgit2 call, from its return code (GIT_ENOTFOUND, GIT_ELOCKED…)
// and error class, never from the message, which it carries as it is: Network for network
// and HTTP errors and a refused certificate, Authentication for SSH errors and GIT_EAUTH,
// LockContention for GIT_ELOCKED, NotARepository for a repository not found, Other otherwise.
GitError git2_error_from(int code, int error_class, std::string message);

// For tests only; the product never calls these.
namespace git2_testing {
// Points libgit2's configuration search paths at the given directories, so a developer's
// own settings cannot change a result.
void set_config_search_paths(const std::filesystem::path& global_dir,
                             const std::filesystem::path& xdg_dir,
                             const std::filesystem::path& system_dir);
// The first delay of the index-lock back-off (50 ms); zero makes the wait immediate.
void set_index_lock_first_delay(std::chrono::milliseconds delay);
}  // namespace git2_testing

}  // namespace korvane
