#pragma once
// The repository interface over the git executable: one or two git runs per operation.
// Used for repositories libgit2 cannot open, and by the libgit2 backend for the
// operations it hands over.

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/git/git_backend.hpp"

namespace korvane {

class CliBackend final : public GitBackend {
 public:
  // Looks at nothing and cannot fail; a path that is not a repository shows when an
  // operation's git run fails.
  explicit CliBackend(std::string path);

  GitResult<HeadInfo> head_info() const override;
  const std::filesystem::path& repo_path() const override { return path_; }
  GitResult<std::vector<CommitInfo>> log(std::uint64_t count, std::uint64_t skip,
                                         const std::optional<std::string>& start) const override;
  GitResult<std::vector<CommitInfo>> log_all(std::uint64_t count,
                                             const std::optional<std::string>& since) const override;
  GitResult<AheadBehind> graph_ahead_behind(const std::string& local,
                                            const std::string& upstream) const override;
  GitResult<std::optional<std::string>> current_branch() const override;
  GitResult<void> create_branch(const std::string& name, const std::string& start) const override;
  GitResult<void> delete_branch(const std::string& name, bool force) const override;
  std::vector<GitResult<void>> delete_branches(const std::vector<std::string>& names,
                                               bool force) const override;
  GitResult<void> rename_branch(const std::string& old_name, const std::string& new_name) const override;
  GitResult<void> set_upstream(const std::string& branch, const std::string& upstream) const override;
  GitResult<std::vector<BlameLine>> blame(const std::string& path,
                                          const std::optional<std::string>& rev) const override;
  GitResult<std::vector<ReflogEntry>> reflog(const std::string& ref, std::uint64_t limit) const override;
  GitResult<std::vector<TagInfo>> tags() const override;
  GitResult<void> create_tag(const std::string& name, const std::string& target,
                             const std::optional<std::string>& message) const override;
  GitResult<void> delete_tag(const std::string& name) const override;
  GitResult<void> stage_files(const Paths& paths) const override;
  GitResult<void> unstage_files(const Paths& paths) const override;
  GitResult<void> discard_files(const Paths& paths) const override;
  // Writes the index's version of each path back to the work tree when the index holds
  // every one of them without a conflict, and answers true; otherwise changes nothing and
  // answers false. Such a path is discarded that way whatever its state in the work tree
  // (changed, deleted, unchanged), so a caller needs no status read to sort them first.
  GitResult<bool> discard_indexed_files(const Paths& paths) const;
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

 private:
  std::filesystem::path path_;
  std::string path_text_;
};

// For tests only; the product never calls this.
namespace cli_testing {
// Path lists of at most this many paths (200) are staged, unstaged and discarded with git's
// own pathspec-matching command, longer ones path by path; 0 sends every list that way.
void set_pathspec_list_max(std::size_t paths);
}  // namespace cli_testing

}  // namespace korvane
