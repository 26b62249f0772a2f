#pragma once
// The conflict radar: which branches touch the same lines as another, before anyone
// merges. Everything here only reads history; a git run that fails after the merge base
// is found counts as empty output, so one odd branch never spoils a scan.
//
// Revisions handed in by callers must already have passed git::check_revision: every run
// puts them after "--end-of-options" as well. Paths are the raw bytes git stores (read
// with -z), never git's quoted display form.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::radar {

// The new-side extent of one hunk of a zero-context diff: lines [start, start + count).
// A pure deletion has count 0, an empty extent at start.
struct HunkRange {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  bool operator==(const HunkRange&) const = default;
};

enum class RangeKind { Direct, Adjacent };
std::string_view to_string(RangeKind kind);  // "direct", "adjacent"

struct OverlapRange {
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  RangeKind kind = RangeKind::Direct;
  bool operator==(const OverlapRange&) const = default;
};

enum class OverlapType { Function, SameBlock, SameSection, DifferentSections, Additions };
// "function", "same_block", "same_section", "different_sections", "additions".
std::string_view to_string(OverlapType type);
double severity_score(OverlapType type);

struct FileOverlap {
  std::string path;
  OverlapType overlap_type = OverlapType::Additions;
  std::size_t hunks_a = 0;
  std::size_t hunks_b = 0;
  std::vector<OverlapRange> ranges;
};

struct BranchMeta {
  std::string author = "unknown";
  std::string date = "unknown";  // relative, as git words it ("3 days ago")
  std::uint64_t commit_count = 0;
};

struct PairResult {
  std::string branch;      // B, exactly as asked
  std::string severity;    // "high", "medium", "low", "clean"
  std::size_t overlap_count = 0;
  std::size_t function_collisions = 0;
  std::vector<FileOverlap> files;  // highest score first
  BranchMeta meta;
  std::size_t files_changed_a = 0;
  std::size_t files_changed_b = 0;
};

// How A's and B's hunks of one file lie to each other.
FileOverlap classify_file(std::string path, const std::vector<HunkRange>& a,
                          const std::vector<HunkRange>& b);

// The hunks of each file in a zero-context patch (several files allowed), keyed by the
// file's raw path; a file without hunks (binary, mode change only) has no entry.
std::map<std::string, std::vector<HunkRange>> parse_zero_context_diff(std::string_view patch);
// The new side of a hunk header line ("@@ -1,2 +3,4 @@ …"); absent for any other line.
std::optional<HunkRange> parse_hunk_header(std::string_view line);
// git's C-style quoted path ("\"a\\tb\"") back to its bytes; the text unchanged when it is
// not quoted.
std::string unquote_path(std::string_view text);

// The pair analysis of A against B. Fails only when the merge base cannot be found (the
// runner's message, or "No common ancestor").
GitResult<PairResult> scan_branch_pair(std::string_view repo, std::string_view a,
                                       std::string_view b);
// The hunks of `paths` on `branch` since `base`, one diff for all of them.
std::map<std::string, std::vector<HunkRange>> get_hunk_ranges(
    std::string_view repo, std::string_view base, std::string_view branch,
    const std::vector<std::string>& paths);
BranchMeta get_branch_meta(std::string_view repo, std::string_view base,
                           std::string_view branch);

struct QuickScan {
  std::string current_branch;
  std::size_t total_conflicts = 0;
  std::size_t high_count = 0;    // sharing 3 or more files
  std::size_t medium_count = 0;  // sharing 1 or 2
};
GitResult<QuickScan> quick_scan(std::string_view repo);

// The files one tip changed since each merge base, shared by the branches of one scan; safe
// to use from several threads.
class ChangedFilesCache {
 public:
  std::set<std::string> get(std::string_view repo, const std::string& base, std::string_view tip);

 private:
  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> by_base_;
};
// How many files `current` and `branch` both changed since their merge base; absent when
// they have no merge base.
std::optional<std::size_t> shared_file_count(std::string_view repo, std::string_view current,
                                             std::string_view branch, ChangedFilesCache& cache);
// Counts one branch sharing `shared` files into the quick scan.
void tally(QuickScan& scan, std::size_t shared);

// What a full scan analyses: the current branch ("HEAD" when detached) against the other
// local branches, then the remote-tracking ones that are not just copies of them.
struct ScanPlan {
  std::string current_branch;
  std::vector<std::string> local_branches;
  std::vector<std::string> remote_branches;
};
GitResult<ScanPlan> plan_scan(std::string_view repo, bool with_remotes = true);
// 0 "high", 1 "medium", 2 "low", 3 anything else.
int severity_rank(std::string_view severity);
// Stable: within one rank the plan's order (locals, then remote-tracking) stays.
void order_by_severity(std::vector<PairResult>& results);

struct CommitLine {
  std::string hash;
  std::string message;
};
struct ChangeStat {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t modified = 0;
};
struct Comparison {
  std::string branch_a;
  std::string branch_b;
  std::string merge_base;
  std::vector<CommitLine> commits_a;  // newest first
  std::vector<CommitLine> commits_b;
  std::vector<std::string> files_only_a;  // by path
  std::vector<std::string> files_only_b;
  std::vector<std::string> files_on_both;
  ChangeStat stat;  // B's side: the three-dot diff
};
GitResult<Comparison> compare_branches(std::string_view repo, std::string_view a,
                                       std::string_view b);
// One "--shortstat" line ("1 file changed, 2 insertions(+)").
ChangeStat parse_shortstat(std::string_view line);

}  // namespace korvane::radar
