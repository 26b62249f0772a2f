/*
 * Estimates how likely branches are to collide, without merging them. Everything starts from a
 * merge base: the files each side changed since then are intersected, and for shared files the
 * changed line ranges of a zero-context diff are compared to grade the overlap. plan_scan chooses
 * the branches; quick_scan then only counts shared files per branch, while scan_branch_pair does
 * the full grading and compare_branches lists commits and files side by side. A missing merge base
 * is an error or a skipped branch, whereas a failed diff or log just leaves its part of the result
 * empty. ChangedFilesCache is the one piece of state shared between calls, guarded by its mutex.
 */
#include "core/branches/radar.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"

namespace korvane::radar {
namespace {

using PathSet = std::set<std::string>;

// Above this many bytes of paths the hunk diff runs without a pathspec and the wanted
// files are picked from its output: the argument list stays far below the system's limit.
constexpr std::size_t kPathspecBytes = 64 * 1024;

// Hunks separated by fewer lines than this still count as touching the same section.
constexpr std::int64_t kAdjacentGap = 4;

// Drops git's error, so callers cannot tell a failed command from one they choose to ignore; used
// where a partial answer is acceptable.
std::optional<std::string> output_of(std::string_view repo, const git::Command& cmd) {
  auto out = git::output(repo, cmd);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// Builds "base..tip" by default; compare_branches passes "..." to have git diff from the merge
// base instead.
std::string range(std::string_view base, std::string_view tip, std::string_view dots = "..") {
  std::string r(base);
  r.append(dots).append(tip);
  return r;
}

// The merge base of a and b: the runner's error when git fails, "No common ancestor" when
// the two histories never meet (git answers that with exit 1 and no text at all).
GitResult<std::string> merge_base(std::string_view repo, std::string_view a, std::string_view b) {
  git::RunOptions options;
  options.accept = {0, 1};
  auto r = git::run(repo, git::Command{"merge-base"}.end_of_options().arg(a).arg(b), options);
  if (!r) return unexpected(std::move(r).error());
  const std::string base(text::trim(r->out));
  if (r->exit_code != 0 && !text::trim(r->err).empty()) {
    return unexpected(GitError::from_message("git failed: " + std::string(text::trim(r->err))));
  }
  if (base.empty()) return unexpected(GitError::described(GitErrorKind::Other, "No common ancestor"));
  return base;
}

// With -z git prints the names raw and NUL-terminated, so they can be matched against the unquoted
// paths from parse_zero_context_diff. A failed diff gives an empty set, the same as a branch that
// changed nothing.
PathSet changed_files(std::string_view repo, std::string_view base, std::string_view tip) {
  PathSet files;
  auto out = output_of(repo, git::Command{"diff"}
                                 .flags({"--name-only", "-z", "--no-ext-diff"})
                                 .end_of_options()
                                 .arg(range(base, tip)));
  if (!out) return files;
  for (auto f : text::nul_fields(*out)) {
    if (!f.empty()) files.emplace(f);
  }
  return files;
}

std::vector<std::string> intersection(const PathSet& a, const PathSet& b) {
  // Walks the smaller set and looks each path up in the larger one. Since the sets are ordered,
  // the result comes out sorted by path, whichever side was walked.
  const PathSet& small = a.size() <= b.size() ? a : b;
  const PathSet& large = a.size() <= b.size() ? b : a;
  std::vector<std::string> shared;
  for (const auto& f : small) {
    if (large.count(f) != 0) shared.push_back(f);
  }
  return shared;
}

// The path of a "--- a/x" or "+++ b/x" header line, without its side prefix.
std::optional<std::string> header_path(std::string_view rest) {
  // The side on which an added or deleted file does not exist; the caller falls back on the other
  // side's name.
  if (rest == "/dev/null") return std::nullopt;
  std::string path;
  if (!rest.empty() && rest.front() == '"') {
    // The side prefix sits inside the quotes, so the name has to be unquoted before the prefix can
    // be removed.
    path = unquote_path(rest);
  } else {
    // git ends the name with a tab when it holds a space, for patch(1)'s sake.
    if (!rest.empty() && rest.back() == '\t') rest.remove_suffix(1);
    path = std::string(rest);
  }
  // Removes one prefix only: "b/b/x.c" is the file b/x.c. get_hunk_ranges makes git write exactly
  // these prefixes.
  if (path.size() >= 2 && (path.compare(0, 2, "a/") == 0 || path.compare(0, 2, "b/") == 0)) {
    path.erase(0, 2);
  }
  return path;
}

}  // namespace

std::string_view to_string(RangeKind kind) {
  return kind == RangeKind::Direct ? "direct" : "adjacent";
}

std::string_view to_string(OverlapType type) {
  switch (type) {
    case OverlapType::Function: return "function";
    case OverlapType::SameBlock: return "same_block";
    case OverlapType::SameSection: return "same_section";
    case OverlapType::DifferentSections: return "different_sections";
    case OverlapType::Additions: return "additions";
  }
  // Reached only for a value outside the enum; leaving out a default lets the compiler warn when a
  // new enumerator is not handled above.
  return "additions";
}

// Used to order the files within one pair, the worst first; the pair's own severity is decided
// separately in scan_branch_pair.
double severity_score(OverlapType type) {
  switch (type) {
    case OverlapType::Function: return 0.9;
    case OverlapType::SameBlock: return 0.7;
    case OverlapType::SameSection: return 0.4;
    case OverlapType::DifferentSections: return 0.2;
    case OverlapType::Additions: return 0.1;
  }
  return 0.1;
}

// Compares every hunk of one side with every hunk of the other and grades the file by what it
// finds. The grade comes from line distances and the number of ranges alone; no source code is
// looked at, also not for Function.
FileOverlap classify_file(std::string path, const std::vector<HunkRange>& a,
                          const std::vector<HunkRange>& b) {
  FileOverlap file;
  file.path = std::move(path);
  file.hunks_a = a.size();
  file.hunks_b = b.size();
  // A side has no hunks when its change has no text lines to show, such as a binary file or a mode
  // change, or when its diff could not be read. The hunk counts are already set by then.
  if (a.empty() || b.empty()) {
    file.overlap_type = OverlapType::Additions;
    return file;
  }
  bool direct = false;
  for (const auto& ra : a) {
    for (const auto& rb : b) {
      const auto a_start = static_cast<std::int64_t>(ra.start);
      const auto b_start = static_cast<std::int64_t>(rb.start);
      const std::int64_t a_end = a_start + static_cast<std::int64_t>(ra.count);
      const std::int64_t b_end = b_start + static_cast<std::int64_t>(rb.count);
      const std::int64_t high_start = std::max(a_start, b_start);
      const std::int64_t low_end = std::min(a_end, b_end);
      // Ends are one past the last line, and touching counts as direct. Hunks 10 (count 5) and 15
      // (count 2) end at 15 and 17, so high_start 15 equals low_end 15 and the range is 15 to 15.
      // This also lets a pure deletion, whose count is 0, overlap.
      if (high_start <= low_end) {
        file.ranges.push_back({high_start, low_end, RangeKind::Direct});
        direct = true;
      } else if (high_start - low_end < kAdjacentGap) {
        // Here the range spans both hunks, not the gap between them. With one hunk ending at 15,
        // another starting at 18 is 3 away and counts as adjacent; one starting at 19 is 4 away
        // and adds no range.
        file.ranges.push_back(
            {std::min(a_start, b_start), std::max(a_end, b_end), RangeKind::Adjacent});
      }
    }
  }
  if (direct) {
    // Adjacent ranges count towards the three as well: one direct and two adjacent ranges give
    // Function, while two direct ones alone give SameBlock.
    file.overlap_type = file.ranges.size() >= 3 ? OverlapType::Function : OverlapType::SameBlock;
  } else {
    file.overlap_type =
        file.ranges.empty() ? OverlapType::DifferentSections : OverlapType::SameSection;
  }
  return file;
}

// Reads the new side of a hunk header: "@@ -12,2 +13,4 @@" gives start 13 and count 4. Both
// branches are therefore described by line numbers of their own tip, not of the merge base.
std::optional<HunkRange> parse_hunk_header(std::string_view line) {
  if (line.size() <= 2 || !text::starts_with(line, "@@ ")) return std::nullopt;
  const auto pieces = text::split(line.substr(3), " ");
  if (pieces.size() < 2 || !text::starts_with(pieces[1], "+")) return std::nullopt;
  const std::string_view spec = pieces[1].substr(1);
  HunkRange h;
  const auto comma = spec.find(',');
  h.start = text::parse_u64(spec.substr(0, comma)).value_or(0);
  // git leaves the count out when it is 1, so "+13" means one line. An explicit ",0" is kept as 0:
  // the hunk only deletes.
  h.count = 1;
  if (comma != std::string_view::npos) {
    const auto words = text::split_whitespace(spec.substr(comma + 1));
    if (!words.empty()) h.count = text::parse_u64(words.front()).value_or(1);
  }
  return h;
}

// Undoes the C-style quoting git uses for names with special or non-ASCII bytes. Text without both
// quotes is returned unchanged.
std::string unquote_path(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::string(q);
  q = q.substr(1, q.size() - 2);
  std::string out;
  out.reserve(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (q[i] != '\\' || i + 1 == q.size()) {
      out.push_back(q[i]);
      continue;
    }
    const char c = q[++i];
    switch (c) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      default:
        // Three octal digits stand for one byte, and a first digit of at most 3 keeps the value
        // within 255. For example \303\251 becomes the bytes 0xC3 0xA9, the UTF-8 form of é.
        if (c >= '0' && c <= '3' && i + 2 < q.size() && q[i + 1] >= '0' && q[i + 1] <= '7' &&
            q[i + 2] >= '0' && q[i + 2] <= '7') {
          out.push_back(static_cast<char>(((c - '0') << 6) | ((q[i + 1] - '0') << 3) |
                                          (q[i + 2] - '0')));
          // Skips the second and third digit; the loop's own increment then moves on to the next
          // character.
          i += 2;
        } else {
          out.push_back(c);  // \" and \\ and anything git may add later
        }
    }
  }
  return out;
}

// Collects the hunks of each file in one pass, keyed by path. A file without hunks gets no entry,
// so callers must treat a missing path as "no ranges".
std::map<std::string, std::vector<HunkRange>> parse_zero_context_diff(std::string_view patch) {
  std::map<std::string, std::vector<HunkRange>> hunks;
  enum class State { Outside, Header, Body } state = State::Outside;
  std::optional<std::string> old_path;
  std::optional<std::string> new_path;
  std::vector<HunkRange>* current = nullptr;
  for (auto line : text::lines(patch)) {
    if (text::starts_with(line, "diff --git ")) {
      state = State::Header;
      old_path.reset();
      new_path.reset();
      current = nullptr;
      continue;
    }
    if (state == State::Outside) continue;
    // Body lines start with '+', '-', ' ' or '\\', so a hunk header is never mistaken for
    // content and content never for a header.
    if (auto h = parse_hunk_header(line)) {
      // First hunk of this file: both header lines have been read by now. The new path wins, and
      // the old one serves for a deleted file, whose new side is /dev/null.
      if (current == nullptr) {
        auto path = new_path ? new_path : old_path;
        if (!path) {
          // Without a name the hunks belong nowhere, so everything up to the next "diff --git"
          // line is skipped.
          state = State::Outside;
          continue;
        }
        // The pointer stays valid while later files are added, because inserting into a std::map
        // does not move its existing elements.
        current = &hunks[*path];
      }
      current->push_back(*h);
      // From here on header lines are no longer read. A deleted line "-- x" appears in the patch
      // as "--- x" and would otherwise replace old_path.
      state = State::Body;
      continue;
    }
    if (state == State::Header) {
      if (text::starts_with(line, "--- ")) old_path = header_path(line.substr(4));
      else if (text::starts_with(line, "+++ ")) new_path = header_path(line.substr(4));
    }
  }
  return hunks;
}

std::map<std::string, std::vector<HunkRange>> get_hunk_ranges(
    std::string_view repo, std::string_view base, std::string_view branch,
    const std::vector<std::string>& paths) {
  std::size_t bytes = 0;
  // One extra byte per path for its terminator in the argument list. A thousand paths of 60 bytes
  // make 61000 and fit under 65536; at 80 bytes they make 81000 and the diff runs for all files.
  for (const auto& p : paths) bytes += p.size() + 1;
  // Without renames the hunks of a path are the same whichever other paths the diff
  // holds, so one diff for every file answers what one diff per file would.
  git::Command cmd{"diff"};
  // -U0 leaves out context lines, so hunks cover changed lines only. The other options keep the
  // user's Git configuration from changing the format, above all the prefixes that header_path
  // strips.
  cmd.flags({"-U0", "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames"})
      .option("--src-prefix", "a/")
      .option("--dst-prefix", "b/")
      .end_of_options()
      .arg(range(base, branch));
  if (bytes <= kPathspecBytes) cmd.paths(paths);
  auto out = output_of(repo, cmd);
  // An empty map makes scan_branch_pair grade the shared files as Additions instead of failing the
  // whole scan.
  if (!out) return {};
  auto all = parse_zero_context_diff(*out);
  if (bytes <= kPathspecBytes) return all;
  std::map<std::string, std::vector<HunkRange>> wanted;
  for (const auto& p : paths) {
    if (auto it = all.find(p); it != all.end()) wanted.emplace(p, std::move(it->second));
  }
  return wanted;
}

// Author and relative date of the branch's newest commit, plus the number of commits it has beyond
// `base`. The two commands are independent: if one fails, only its own fields keep their defaults.
BranchMeta get_branch_meta(std::string_view repo, std::string_view base,
                           std::string_view branch) {
  BranchMeta meta;
  // 0x1F between the fields: an author's name may hold any printable character.
  if (auto out = output_of(repo, git::Command{"log"}
                                     .flags({"-1", "--no-color"})
                                     .option("--format", "%an%x1f%ar")
                                     .end_of_options()
                                     .arg(branch))) {
    const std::string_view line = text::trim_end(*out);
    if (const auto sep = line.find('\x1f'); sep != std::string_view::npos) {
      meta.author = std::string(line.substr(0, sep));
      meta.date = std::string(line.substr(sep + 1));
    }
  }
  if (auto out = output_of(
          repo, git::Command{"rev-list", "--count"}.end_of_options().arg(range(base, branch)))) {
    meta.commit_count = text::parse_u64(text::trim(*out)).value_or(0);
  }
  return meta;
}

// Only a missing merge base fails the pair. Shared files are found first, so the two costlier hunk
// diffs are skipped for branches that have no file in common.
GitResult<PairResult> scan_branch_pair(std::string_view repo, std::string_view a,
                                       std::string_view b) {
  auto base = merge_base(repo, a, b);
  if (!base) return unexpected(std::move(base).error());
  const PathSet files_a = changed_files(repo, *base, a);
  const PathSet files_b = changed_files(repo, *base, b);
  const std::vector<std::string> shared = intersection(files_a, files_b);

  PairResult result;
  result.branch = std::string(b);
  result.overlap_count = shared.size();
  result.files_changed_a = files_a.size();
  result.files_changed_b = files_b.size();
  if (shared.empty()) {
    result.severity = "clean";
  } else {
    auto hunks_a = get_hunk_ranges(repo, *base, a, shared);
    auto hunks_b = get_hunk_ranges(repo, *base, b, shared);
    // A lasting empty list lets both arms of the conditionals below be references, so no hunk
    // vector is copied.
    static const std::vector<HunkRange> none;
    bool same_section = false;
    for (const auto& path : shared) {
      const auto ia = hunks_a.find(path);
      const auto ib = hunks_b.find(path);
      FileOverlap f = classify_file(path, ia == hunks_a.end() ? none : ia->second,
                                    ib == hunks_b.end() ? none : ib->second);
      if (f.overlap_type == OverlapType::Function || f.overlap_type == OverlapType::SameBlock) {
        ++result.function_collisions;
      }
      if (f.overlap_type == OverlapType::SameSection) same_section = true;
      result.files.push_back(std::move(f));
    }
    // `shared` is sorted by path and the sort is stable, so files with equal scores stay in path
    // order.
    std::stable_sort(result.files.begin(), result.files.end(),
                     [](const FileOverlap& x, const FileOverlap& y) {
                       return severity_score(x.overlap_type) > severity_score(y.overlap_type);
                     });
    // One Function or SameBlock file is enough for high. Otherwise two shared files make medium
    // even when they differ in distant sections, and a single such file stays low.
    if (result.function_collisions >= 1) result.severity = "high";
    else if (same_section || shared.size() >= 2) result.severity = "medium";
    else result.severity = "low";
  }
  // The metadata describes `b` alone, and it is filled in for a clean pair too.
  result.meta = get_branch_meta(repo, *base, b);
  return result;
}

namespace {

GitResult<std::string> current_branch(std::string_view repo) {
  // On a detached HEAD this succeeds and prints "HEAD", which then serves as the current branch's
  // name and still works as a revision.
  auto out = git::output(repo, git::Command{"rev-parse", "--abbrev-ref", "HEAD"});
  if (out) return std::string(text::trim(*out));
  // A branch with no commits yet has a name but no commit for rev-parse to find; it shares
  // no files with anything, which is a scan with nothing in it, not a missing branch.
  git::RunOptions quiet;
  quiet.accept = {0, 1};  // 1: HEAD is detached
  auto unborn = git::output(repo, git::Command{"symbolic-ref"}.flags({"--short", "-q"}).arg("HEAD"),
                            quiet);
  if (unborn && !text::trim(*unborn).empty()) return std::string(text::trim(*unborn));
  // Reports the first command's error; the fallback's own failure is not passed on.
  return unexpected(std::move(out).error());
}

// Short names of the refs under `prefix`, in git's order (by ref name).
GitResult<std::vector<std::string>> short_names(std::string_view repo, std::string_view prefix) {
  // The names are shortened by git itself, so a remote branch comes back with its remote in front,
  // as in "origin/feat".
  auto out = git::output(repo, git::Command{"for-each-ref"}
                                   .option("--format", "%(refname:short)%00")
                                   .end_of_options()
                                   .arg(prefix));
  if (!out) return unexpected(std::move(out).error());
  std::vector<std::string> names;
  for (auto line : text::nul_fields(*out)) {
    // The format's NUL ends each record; for-each-ref adds its own line feed after it.
    while (!line.empty() && (line.front() == '\n' || line.front() == '\r')) line.remove_prefix(1);
    // A name git would read as an option is never handed on, even after --end-of-options.
    if (!line.empty() && !git::check_revision(line)) names.emplace_back(line);
  }
  return names;
}

}  // namespace

// The files `tip` changed since `base`, computed once per base. The key does not include `tip`, so
// one cache must serve a single tip in a single repository; a second tip would be given the first
// one's files.
std::set<std::string> ChangedFilesCache::get(std::string_view repo, const std::string& base,
                                             std::string_view tip) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = by_base_.find(base); it != by_base_.end()) return it->second;
  }
  // Computed outside the lock: two threads may both compute one base, the answer is the same.
  PathSet files = changed_files(repo, base, tip);
  std::lock_guard lock(mutex_);
  // If another thread stored this base in the meantime, emplace keeps that entry and returns it.
  // The copy is made while the lock is still held.
  return by_base_.emplace(base, std::move(files)).first->second;
}

// Many branches tend to leave the current one at the same commit, so its side of the diff comes
// from the cache; the other side is computed each time. None means there is no usable merge base,
// which differs from zero shared files.
std::optional<std::size_t> shared_file_count(std::string_view repo, std::string_view current,
                                             std::string_view branch, ChangedFilesCache& cache) {
  auto base = merge_base(repo, current, branch);
  if (!base) return std::nullopt;
  return intersection(cache.get(repo, *base, current), changed_files(repo, *base, branch)).size();
}

// Counts branches, not files: shared counts of 0, 2 and 5 give a total of 2, with one medium and
// one high. These levels rest on the number of files alone, unlike those of scan_branch_pair.
void tally(QuickScan& scan, std::size_t shared) {
  if (shared == 0) return;
  ++scan.total_conflicts;
  if (shared >= 3) ++scan.high_count;
  else ++scan.medium_count;
}

GitResult<QuickScan> quick_scan(std::string_view repo) {
  auto plan = plan_scan(repo, false);
  if (!plan) return unexpected(std::move(plan).error());
  QuickScan scan;
  scan.current_branch = plan->current_branch;
  ChangedFilesCache cache;
  for (const auto& branch : plan->local_branches) {
    // A branch without a common ancestor is passed over and does not end the scan.
    if (auto k = shared_file_count(repo, plan->current_branch, branch, cache)) tally(scan, *k);
  }
  return scan;
}

// Lists what to compare with the current branch, which is itself left out. Failing to read the
// current branch or the local ones is an error; failing to read the remote ones is not.
GitResult<ScanPlan> plan_scan(std::string_view repo, bool with_remotes) {
  auto current = current_branch(repo);
  if (!current) return unexpected(std::move(current).error());
  auto locals = short_names(repo, "refs/heads/");
  if (!locals) return unexpected(std::move(locals).error());
  ScanPlan plan;
  plan.current_branch = *current;
  for (auto& name : *locals) {
    if (name != *current) plan.local_branches.push_back(std::move(name));
  }
  if (!with_remotes) return plan;
  // Built from the list without the current branch, so origin's copy of the current branch is kept
  // as a candidate.
  const std::set<std::string> local_set(plan.local_branches.begin(), plan.local_branches.end());
  auto remotes = short_names(repo, "refs/remotes/");
  // The local part of the plan is complete and useful by itself, so it is returned without remote
  // branches.
  if (!remotes) return plan;
  for (auto& line : *remotes) {
    if (line.size() >= 5 && line.compare(line.size() - 5, 5, "/HEAD") == 0) continue;
    // Only origin's copies of local branches are left out; another remote's branch of the
    // same name may hold different work.
    std::string_view name = line;
    // Drops "origin/" for the lookup only: "origin/feat/x" is looked up as "feat/x", while the
    // plan stores the full name. The view points into `line`, so `line` may be moved only after
    // the lookup.
    if (name.size() >= 7 && text::starts_with(name, "origin/")) name.remove_prefix(7);
    if (local_set.count(std::string(name)) != 0) continue;
    plan.remote_branches.push_back(std::move(line));
  }
  return plan;
}

// Lower ranks sort first. "clean" and any unknown word share the last rank.
int severity_rank(std::string_view severity) {
  if (severity == "high") return 0;
  if (severity == "medium") return 1;
  if (severity == "low") return 2;
  return 3;
}

void order_by_severity(std::vector<PairResult>& results) {
  // A stable sort keeps results of the same severity in the order they came in.
  std::stable_sort(results.begin(), results.end(), [](const PairResult& x, const PairResult& y) {
    return severity_rank(x.severity) < severity_rank(y.severity);
  });
}

// Finds each number by the word next to it, not by position, because git leaves out parts that are
// zero. "3 files changed, 2 deletions(-)" sets modified to 3 and removed to 2 and leaves added at
// its default.
ChangeStat parse_shortstat(std::string_view line) {
  ChangeStat stat;
  for (auto piece : text::split(line, ",")) {
    piece = text::trim(piece);
    std::uint64_t* target = nullptr;
    if (text::contains(piece, "file")) target = &stat.modified;
    else if (text::contains(piece, "insertion")) target = &stat.added;
    else if (text::contains(piece, "deletion")) target = &stat.removed;
    if (target == nullptr) continue;
    const auto words = text::split_whitespace(piece);
    *target = words.empty() ? 0 : text::parse_u64(words.front()).value_or(0);
  }
  return stat;
}

GitResult<Comparison> compare_branches(std::string_view repo, std::string_view a,
                                       std::string_view b) {
  auto base = merge_base(repo, a, b);
  if (!base) return unexpected(std::move(base).error());
  Comparison c;
  c.branch_a = std::string(a);
  c.branch_b = std::string(b);
  c.merge_base = *base;
  // The commits `tip` has beyond the merge base, in git log's order. Each record ends in NUL, and
  // the line feed git adds between records is stripped from the front of the next one.
  const auto commits = [&](std::string_view tip) {
    std::vector<CommitLine> list;
    auto out = output_of(repo, git::Command{"log"}
                                   .flag("--no-color")
                                   .option("--format", "%h%x1f%s%x00")
                                   .end_of_options()
                                   .arg(range(*base, tip)));
    if (!out) return list;
    for (auto record : text::nul_fields(*out)) {
      while (!record.empty() && record.front() == '\n') record.remove_prefix(1);
      if (record.empty()) continue;
      const auto sep = record.find('\x1f');
      CommitLine line;
      // Without a separator, find returns npos and the whole record becomes the hash, with the
      // message left empty.
      line.hash = std::string(record.substr(0, sep));
      if (sep != std::string_view::npos) line.message = std::string(record.substr(sep + 1));
      list.push_back(std::move(line));
    }
    return list;
  };
  c.commits_a = commits(a);
  c.commits_b = commits(b);
  const PathSet files_a = changed_files(repo, *base, a);
  const PathSet files_b = changed_files(repo, *base, b);
  // Together with the loop below this puts each path in exactly one of the three lists, each
  // sorted by path.
  for (const auto& f : files_a) {
    (files_b.count(f) != 0 ? c.files_on_both : c.files_only_a).push_back(f);
  }
  for (const auto& f : files_b) {
    if (files_a.count(f) == 0) c.files_only_b.push_back(f);
  }
  // Three dots make git diff from the merge base to `b`, so the figures cover what `b` changed and
  // leave out the work on `a`.
  if (auto out = output_of(repo, git::Command{"diff"}
                                     .flags({"--shortstat", "--no-ext-diff"})
                                     .end_of_options()
                                     .arg(range(a, b, "...")))) {
    c.stat = parse_shortstat(text::trim(*out));
  }
  return c;
}

}  // namespace korvane::radar
