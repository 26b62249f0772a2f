#pragma once
// What the next commit would hold, for the commit panel: the changed files of each side
// with their line counts and status letters, the files git does not track yet, the branch
// and the last few commits. Every reading here absorbs git's failures into an empty or
// default answer: the panel shows what it can.
//
// Paths are kept as git listed them (-z listings); a rename or copy is shown as
// "old → new". The functions are independent of each other, so a caller may run them at
// once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"
#include "core/worktree/lfs.hpp"

namespace korvane::commit_context {

// One tracked change of one side (index against HEAD, or work tree against index).
struct ChangeRecord {
  std::string file;  // the path, or "old → new"
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  char status = 'M';  // git's status letter
  bool binary = false;
  bool lfs_tracked = false;  // set by changes(), never by the parsers
  friend bool operator==(const ChangeRecord&, const ChangeRecord&) = default;
};

// "old → new".
std::string display_rename(std::string_view old_path, std::string_view new_path);

// git diff [--cached] -M10% -C [-C] -z --raw --numstat
// The raw records (":modes ids STATUS", then one path, or two for a rename or copy) come
// first and give each file's status letter; the numstat records follow, in whose order the
// rows are. A numstat row without a raw record is "M", a rename without one "R".
std::vector<ChangeRecord> parse_raw_numstat(std::string_view raw_numstat_z);

// The rows of `git diff ... --numstat -z`, with the status letters of the matching
// `git diff ... --name-status -z`.
std::vector<ChangeRecord> parse_numstat_with_status(std::string_view numstat_z,
                                                    std::string_view name_status_z);

// Whether the panel's diffs should offer every unchanged file as a copy source (-C -C):
// only in small repositories, because that search reads every tracked file on every
// refresh, whatever the size of the change.
bool search_unchanged_copy_sources(const GitBackend& backend);

// Calls body(0) ... body(count - 1), several at once where it can; returns when all ended.
using RunParts =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

// The tracked changes of the index (`cached`) or of the work tree, each marked when one of
// the LFS `patterns` covers it; none when git fails.
//
// git diffs one file after the other, and counting the lines of ten thousand changed files
// takes it several times as long as a status. Given `run_parts`, the diff of a large
// repository whose previous diff of that side held many files runs as a few git runs at
// once, each over a share of the tracked paths (whole directories and single files, see
// split_paths), and their rows are merged in git's path order. The rows are the same as one
// run's: a share cannot pair a rename or copy across shares, so when any share reports an
// added file the whole diff runs once more as a single run.
std::vector<ChangeRecord> changes(const GitBackend& backend, bool cached,
                                  bool unchanged_copy_sources,
                                  const std::vector<lfs::LfsPattern>& patterns,
                                  const RunParts& run_parts = {});

// The tracked `paths` (sorted as git sorts them, each once) as at most `parts` lists of
// literal pathspecs (directories and single files) of about equal numbers of paths; the
// lists together name every path exactly once and hold at most `max_items` pathspecs in
// all, since git matches each pathspec against each tracked path. Empty when the paths do
// not split that way (most of them files at the top, say) or fewer than two lists remain.
std::vector<std::vector<std::string>> split_paths(const std::vector<std::string>& paths,
                                                  std::size_t parts, std::size_t max_items);

// One row per conflicted path. git reports an unmerged path on both sides, and on the
// work-tree side more than once (the unmerged entry, then the file against our side, with
// copy detection sometimes under another name). Every unmerged path of `staged` (status
// 'U') leaves both lists and comes back once, first in `unstaged`, as status 'U' with the
// line counts of the work tree against our side; staging it is what marks it resolved.
void fold_conflicts(std::vector<ChangeRecord>& staged, std::vector<ChangeRecord>& unstaged);

// HEAD's branch name, or "HEAD" when detached, unborn or unreadable.
std::string branch_label(const GitBackend& backend);

// "id subject" of the last five commits, newest first; none when git fails.
std::vector<std::string> recent_commits(const GitBackend& backend);

// The untracked files that are not ignored, as git lists them; none when git fails.
std::vector<std::string> untracked_paths(const GitBackend& backend);

// When the panel suggests LFS for a new binary file: `guard` from the repository's
// `lfsCommitGuardEnabled` setting (off only for the text "false"), and files larger than
// `threshold` bytes.
struct LfsHintSettings {
  bool guard = true;
  std::uint64_t threshold = 0;
};
LfsHintSettings lfs_hint_settings(std::string_view repo_path);

// One untracked file as the panel shows it.
struct UntrackedRecord {
  std::string file;
  std::uint64_t lines = 0;
  std::uint64_t size = 0;
  bool binary = false;
  bool lfs_tracked = false;
  bool suggest_lfs = false;  // binary, not in LFS, larger than the threshold, guard on
};

// The record of the untracked `path` below `repo_path` (file_kind::inspect, an LFS file
// counting as binary). `buffer` is scratch space a caller reuses across files.
UntrackedRecord inspect_untracked(std::string_view repo_path, std::string path,
                                  const std::vector<lfs::LfsPattern>& patterns,
                                  const LfsHintSettings& settings, std::vector<char>& buffer);

// The threshold in bytes from the `lfsSuggestThreshold` setting (whole mebibytes, an
// optional leading "+"); 5 MiB when absent or not such a number.
std::uint64_t lfs_suggest_threshold(const std::optional<std::string>& setting);

namespace testing {
// From how many tracked paths on a diff is split, into shares of at least how many paths and
// at most how many shares (0: as many as the machine has cores, up to eight), and from how
// many rows of the previous diff of the same side. Forgets earlier splits and counts.
void set_split(std::size_t min_paths, std::size_t paths_per_part, std::size_t max_parts,
               std::size_t min_rows);
void reset_split();
}  // namespace testing

}  // namespace korvane::commit_context
