#pragma once
// The repository interface every Git operation goes through, its error type and the
// records it returns. Two implementations: CliBackend (the git executable) and the
// in-process libgit2 backend. Records are plain structs; commands build JSON from them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace korvane {

namespace git {
class Command;
struct RunOptions;
struct Output;
}  // namespace git

enum class GitErrorKind {
  NotARepository,
  BranchNotFound,
  CheckoutConflict,
  MergeConflict,
  NoUpstream,
  DetachedHead,
  DirtyWorkTree,
  Network,
  Authentication,
  LockContention,
  StaleLock,
  // Git has no user name or e-mail address to record the author or committer with.
  IdentityNotSet,
  // A merge, rebase, cherry-pick, revert or bisect under way blocks the run.
  InProgress,
  PermissionDenied,
  // Git ran and refused, for a reason none of the kinds above names.
  Failed,
  // Not git's refusal: a failure of our own (a broken argument, an unexpected answer).
  Other,
};

// A finer cause within a kind, for the failures the user has to act on differently from the
// rest of their kind. Read from the same table of git's phrases as the kind.
enum class GitErrorReason {
  None,
  // A rebase's todo list picks a merge commit, which a pick cannot replay.
  MergeCommitNotReplayable,
  // A rebase's todo list itself is wrong; git asks for "rebase --edit-todo".
  RebaseTodoInvalid,
};

class GitError {
 public:
  GitError() = default;

  static GitError not_a_repository(std::string text) { return {GitErrorKind::NotARepository, std::move(text)}; }
  static GitError branch_not_found(std::string name) { return {GitErrorKind::BranchNotFound, std::move(name)}; }
  static GitError checkout_conflict(std::vector<std::string> paths);
  static GitError merge_conflict(std::vector<std::string> paths);
  static GitError no_upstream(std::string branch) { return {GitErrorKind::NoUpstream, std::move(branch)}; }
  static GitError detached_head() { return {GitErrorKind::DetachedHead, {}}; }
  static GitError dirty_work_tree() { return {GitErrorKind::DirtyWorkTree, {}}; }
  static GitError network(std::string text) { return {GitErrorKind::Network, std::move(text)}; }
  static GitError authentication(std::string text) { return {GitErrorKind::Authentication, std::move(text)}; }
  static GitError lock_contention(std::string text) { return {GitErrorKind::LockContention, std::move(text)}; }
  static GitError stale_lock(std::string repo_name, std::uint64_t age_seconds);
  static GitError identity_not_set() { return {GitErrorKind::IdentityNotSet, {}}; }
  static GitError other(std::string text) { return {GitErrorKind::Other, std::move(text)}; }
  // A failure known only by its text (a failed git run, an error some other layer wrote),
  // given its kind and reason by what the text says. message() is the text unchanged.
  static GitError from_message(std::string message);
  // The same with the kind already known.
  static GitError described(GitErrorKind kind, std::string message);

  GitErrorKind kind() const noexcept { return kind_; }
  // None unless from_message read one of the causes GitErrorReason names.
  GitErrorReason reason() const noexcept { return reason_; }
  // The variant's text payload (name, revision, message, repository name of StaleLock).
  const std::string& text() const noexcept { return text_; }
  // The paths of CheckoutConflict and MergeConflict.
  const std::vector<std::string>& paths() const noexcept { return paths_; }
  std::uint64_t age_seconds() const noexcept { return age_seconds_; }
  // True for errors made by from_message/described: their text is the whole message and
  // they carry no structured details.
  bool described() const noexcept { return described_; }

  // The display form, e.g. "Branch not found: topic".
  std::string message() const;

  friend bool operator==(const GitError&, const GitError&) = default;

 private:
  GitError(GitErrorKind k, std::string t) : kind_(k), text_(std::move(t)) {}

  GitErrorKind kind_ = GitErrorKind::Other;
  GitErrorReason reason_ = GitErrorReason::None;
  std::string text_;
  std::vector<std::string> paths_;
  std::uint64_t age_seconds_ = 0;
  bool described_ = false;
};

// The kind a failure text names, from one ordered table of git's phrases; Other when the
// text names nothing (and does not mention git at all).
GitErrorKind classify_message(std::string_view message);
// The finer cause the same text names, from the same table; None for most failures.
GitErrorReason classify_reason(std::string_view message);

template <class T>
using GitResult = Expected<T, GitError>;

struct CommitInfo {
  std::string hash;
  std::string short_hash;
  std::string subject;
  std::string author_name;
  std::string author_email;
  std::int64_t author_time = 0;
  std::string committer_name;
  std::vector<std::string> parents;
  std::vector<std::string> refs;
  friend bool operator==(const CommitInfo&, const CommitInfo&) = default;
};

// One path of a numstat listing: its line counts, or binary; old_path for a rename or copy.
struct DiffFile {
  std::string path;
  std::optional<std::string> old_path;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  bool binary = false;
  friend bool operator==(const DiffFile&, const DiffFile&) = default;
};

struct BranchInfo {
  std::string name;
  std::string short_id;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_remote = false;
  bool is_current = false;
  friend bool operator==(const BranchInfo&, const BranchInfo&) = default;
};

struct BlameLine {
  std::string hash;
  std::string author;
  std::string content;
  std::int64_t author_time = 0;
  std::uint64_t line_no = 0;
  friend bool operator==(const BlameLine&, const BlameLine&) = default;
};

struct ReflogEntry {
  std::string hash;
  std::string selector;
  std::string message;
  std::string name;
  std::int64_t time = 0;
  friend bool operator==(const ReflogEntry&, const ReflogEntry&) = default;
};

struct TagInfo {
  std::string name;
  std::string object_id;
  std::string target_id;
  std::optional<std::string> message;
  std::optional<std::string> tagger;
  std::optional<std::int64_t> tagger_time;
  bool annotated = false;
  bool local = false;
  bool pushed = false;
  friend bool operator==(const TagInfo&, const TagInfo&) = default;
};

struct StashEntry {
  std::uint64_t index = 0;
  std::string message;
  std::string hash;
  std::string date;
  friend bool operator==(const StashEntry&, const StashEntry&) = default;
};

enum class ResetMode { Soft, Mixed, Hard };

struct HeadInfo {
  std::string name;  // branch short name, or the abbreviated id when detached
  bool detached = false;
  friend bool operator==(const HeadInfo&, const HeadInfo&) = default;
};

struct AheadBehind {
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  friend bool operator==(const AheadBehind&, const AheadBehind&) = default;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;
using Paths = std::vector<std::string>;

// Implementations must allow concurrent calls through one shared object.
class GitBackend {
 public:
  virtual ~GitBackend() = default;

  virtual GitResult<HeadInfo> head_info() const = 0;
  virtual const std::filesystem::path& repo_path() const = 0;
  virtual GitResult<std::filesystem::path> git_dir() const;
  virtual GitResult<std::filesystem::path> git_common_dir() const;
  virtual GitResult<std::vector<CommitInfo>> log(std::uint64_t count, std::uint64_t skip,
                                                 const std::optional<std::string>& start) const = 0;
  virtual GitResult<std::vector<CommitInfo>> log_all(std::uint64_t count,
                                                     const std::optional<std::string>& since) const = 0;
  virtual GitResult<AheadBehind> graph_ahead_behind(const std::string& local,
                                                    const std::string& upstream) const = 0;
  virtual GitResult<std::optional<std::string>> current_branch() const = 0;
  // The branch HEAD names while that branch has no commit yet (a repository just
  // initialised, or cloned while empty); none when HEAD points at a commit or is detached.
  virtual GitResult<std::optional<std::string>> unborn_branch() const;
  // Whether any remote is configured, as `git remote` would list one.
  virtual GitResult<bool> has_remote() const;
  virtual GitResult<void> create_branch(const std::string& name, const std::string& start) const = 0;
  virtual GitResult<void> delete_branch(const std::string& name, bool force) const = 0;
  virtual std::vector<GitResult<void>> delete_branches(const std::vector<std::string>& names,
                                                       bool force) const;
  virtual GitResult<void> rename_branch(const std::string& old_name, const std::string& new_name) const = 0;
  virtual GitResult<void> set_upstream(const std::string& branch, const std::string& upstream) const = 0;
  virtual GitResult<std::vector<BlameLine>> blame(const std::string& path,
                                                  const std::optional<std::string>& rev) const = 0;
  virtual GitResult<std::vector<ReflogEntry>> reflog(const std::string& ref, std::uint64_t limit) const = 0;
  virtual GitResult<std::vector<TagInfo>> tags() const = 0;
  virtual GitResult<void> create_tag(const std::string& name, const std::string& target,
                                     const std::optional<std::string>& message) const = 0;
  virtual GitResult<void> delete_tag(const std::string& name) const = 0;
  virtual GitResult<void> stage_files(const Paths& paths) const = 0;
  virtual GitResult<void> unstage_files(const Paths& paths) const = 0;
  virtual GitResult<void> discard_files(const Paths& paths) const = 0;
  virtual GitResult<std::string> create_commit(const std::string& message, bool amend) const = 0;
  virtual GitResult<void> checkout_branch(const std::string& name) const = 0;
  virtual GitResult<std::vector<StashEntry>> stash_list() const = 0;
  virtual GitResult<void> stash_save(const std::optional<std::string>& message,
                                     bool include_untracked) const = 0;
  virtual GitResult<void> stash_pop(std::uint64_t index) const = 0;
  virtual GitResult<void> stash_apply(std::uint64_t index) const = 0;
  virtual GitResult<void> stash_drop(std::uint64_t index) const = 0;
  virtual GitResult<void> reset(const std::string& rev, ResetMode mode) const = 0;
  virtual GitResult<std::optional<std::string>> config_get(const std::string& key) const = 0;
  // Runs git in this repository (git::run); a run whose subcommand can move refs drops
  // what the backend remembers about refs.
  GitResult<git::Output> run(const git::Command& command) const;
  GitResult<git::Output> run(const git::Command& command, const git::RunOptions& options) const;
  // Standard output of a run that must succeed.
  GitResult<std::string> output(const git::Command& command) const;
  GitResult<std::string> output(const git::Command& command, const git::RunOptions& options) const;
  // Forgets cached ref labels and the like, after refs moved outside this backend (another
  // program, a run of the git executable).
  virtual void invalidate_caches() const {}


 protected:
  GitBackend() = default;
  GitBackend(const GitBackend&) = default;
  GitBackend& operator=(const GitBackend&) = default;
};

const char* to_string(GitErrorKind kind);

}  // namespace korvane
