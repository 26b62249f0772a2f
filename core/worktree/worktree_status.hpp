#pragma once
// Where a work tree stands against its index and HEAD, and what the repository around it is
// doing: one reader of "git status --porcelain=v1 -z", the counts and change token a status
// refresh shows (with the process-wide cache of untracked listings), the conflicted paths,
// the operation under way, and the branch picture of a status or summary answer.
//
// Paths are git's bytes, never quoted or decoded: they go back to git unchanged, and
// whoever shows them decodes them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::worktree_status {

// One record of "git status --porcelain=v1 -z".
struct Entry {
  char index = ' ';     // X: the index against HEAD; '?' for an untracked path
  char worktree = ' ';  // Y: the work tree against the index
  std::string path;
  // Where a rename or copy came from (git prints it as a field of its own).
  std::optional<std::string> orig_path;

  bool untracked() const { return index == '?'; }
  // Both sides changed the path and git stopped: "DD", "AU", "UD", "UA", "DU", "AA", "UU".
  bool unmerged() const;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Reads the output of "git status --porcelain=v1 -z" (untrimmed: the first record may
// start with a blank). A record too short to hold a state and a path is skipped.
std::vector<Entry> parse_porcelain(std::string_view out);

// Normal collapses a wholly untracked directory into one entry; All lists its files.
enum class Untracked { No, Normal, All };

// The status of the whole work tree, tracked entries first, untracked ones (as git
// collapses them: one entry for a wholly untracked directory) after them.
GitResult<std::vector<Entry>> read(std::string_view repo, Untracked untracked);
GitResult<std::vector<Entry>> read(const GitBackend& backend, Untracked untracked);
// The entries at or below `path`, which is read literally.
GitResult<std::vector<Entry>> read_path(std::string_view repo, std::string_view path);

// Whether the index holds the file `path` (relative to `repo`, read literally): a file git
// tracks, committed or only staged. The program's own state files that older versions kept
// in the work tree ask this before they move one out of it.
GitResult<bool> is_tracked(std::string_view repo, std::string_view path);

struct Conflict {
  std::string path;
  std::string state;  // the two state letters, e.g. "UU"
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

// The unmerged paths in git's order.
GitResult<std::vector<Conflict>> conflicts(std::string_view repo);

// --- counts and the untracked cache ---------------------------------------------------
//
// Listing untracked files walks the whole working tree, so the listing's count and hash
// are kept per cache key (the repository path as the caller spells it) and reused until
// they are older than the cache lifetime or invalidated.

class UntrackedCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long a listing is served.
  static constexpr std::chrono::milliseconds kLifetime{6000};

  struct Summary {
    std::uint64_t count = 0;
    std::uint64_t token = 0;
  };
  struct Lookup {
    std::optional<Summary> fresh;  // absent when nothing younger than kLifetime is kept
    std::uint64_t generation = 0;  // hand back to store()
  };

  // `now` dates the listings; tests pass a clock they move themselves.
  explicit UntrackedCache(Clock now = &std::chrono::steady_clock::now);
  UntrackedCache(const UntrackedCache&) = delete;
  UntrackedCache& operator=(const UntrackedCache&) = delete;

  Lookup lookup(const std::string& key);
  // Keeps a listing made after lookup() gave `generation`, unless `key` was invalidated since.
  void store(const std::string& key, Summary summary, std::uint64_t generation);
  // Forgets the listing of `key`, also one that is being made right now. Cheap, never fails,
  // safe from any thread.
  void invalidate(std::string_view key);

 private:
  struct Entry {
    Summary summary;
    std::chrono::steady_clock::time_point computed_at;
  };
  struct Slot {
    std::optional<Entry> entry;
    // Moved on by every invalidation, so a listing that was already running when the
    // program changed the work tree is not stored afterwards as if it were current.
    std::uint64_t generation = 0;
  };

  Clock now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
};

// The process's listings, dated by the steady clock.
UntrackedCache& untracked_cache();
// untracked_cache().invalidate.
void invalidate_untracked_cache(std::string_view key);

struct Counts {
  std::uint64_t staged = 0;
  std::uint64_t unstaged = 0;  // untracked entries included
  std::uint64_t unmerged = 0;
  // Changes whenever the status text changes: lower-case hex, no leading zeros.
  std::string token;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// Untracked listings come from `cache`, or from the process's when none is given.
GitResult<Counts> count_changes(const GitBackend& backend, const std::string& cache_key);
GitResult<Counts> count_changes(const GitBackend& backend, const std::string& cache_key,
                                UntrackedCache& cache);

// --- the operation under way ----------------------------------------------------------

// "merge", "cherry-pick", "revert", "rebase" or "bisect" when the files git keeps for such
// an operation are in `git_dir` (the work tree's own git directory); the first of that
// order wins. No git run.
std::optional<std::string> operation_in(const std::filesystem::path& git_dir);
// The same for the work tree at `repo`, asking git where those files are (a linked
// worktree keeps them in its own git directory).
GitResult<std::optional<std::string>> operation_in_progress(std::string_view repo);

// --- the status and summary pictures --------------------------------------------------

struct Head {
  // "HEAD" when detached or when git could not say; the branch HEAD names when unborn.
  std::string branch;
  // Absent on a branch; the abbreviated id when detached; "HEAD" when git could not say.
  std::optional<std::string> detached_at;
  // On a branch that has no commit yet (a repository just initialised or cloned empty).
  bool unborn = false;
};

struct Tracking {
  std::string remote;  // the branch's configured remote, else "origin"
  AheadBehind counts;  // against {remote}/{branch}; zero when that cannot be compared
};

struct RepoStatus {
  Head head;
  Counts counts;
  // Unmerged paths while an operation that stops on conflicts is under way, else 0.
  std::uint64_t conflicts = 0;
  Tracking tracking;
  std::optional<std::string> upstream;  // e.g. "origin/main", decoded for display
  std::optional<std::string> operation;
  bool in_merge = false;
  bool linked_worktree = false;
  bool shallow = false;
  std::optional<std::uint64_t> shallow_commit_count;  // only when shallow
  std::optional<std::uint64_t> shallow_depth;         // first-parent count, only when shallow
  bool has_remote = false;
  // When git last fetched, as git itself recorded it (see git_fetch_time).
  std::optional<std::uint64_t> git_fetched_at;
};

// When git last fetched into the repository, in milliseconds since the epoch, from what git
// leaves behind: the last write of FETCH_HEAD (every fetch and pull writes it; a linked work
// tree has its own) and the "clone: " entry of a remote HEAD's reflog (a clone writes no
// FETCH_HEAD). The newest of them; absent when git recorded neither.
std::optional<std::uint64_t> git_fetch_time(const std::filesystem::path& git_dir,
                                            const std::filesystem::path& common_dir);

// Fails only when the work tree's status cannot be read. `repo_path` is the path as the
// caller spells it: the untracked cache key, and the fallback for the git directory.
GitResult<RepoStatus> repo_status(const GitBackend& backend, const std::string& repo_path);

struct LastCommit {
  std::string hash;  // abbreviated
  std::string subject;
  std::string author;
  std::string relative_time;  // git's "3 days ago"
};

struct RepoSummary {
  Head head;
  Counts counts;  // zero when the status cannot be read
  Tracking tracking;
  std::optional<std::string> operation;
  std::optional<LastCommit> last_commit;
  // As RepoStatus::has_remote: without one there is nothing to be in step with.
  bool has_remote = true;
};

// Never fails: what git cannot answer is zero or absent.
RepoSummary repo_summary(const GitBackend& backend, const std::string& repo_path);

}  // namespace korvane::worktree_status
