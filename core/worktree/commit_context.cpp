#include "core/worktree/commit_context.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/git_text.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/file_kind.hpp"

namespace korvane::commit_context {

namespace {

namespace fs = std::filesystem;

// Blank, RIGHTWARDS ARROW, blank.
constexpr std::string_view kArrow = " \xE2\x86\x92 ";
constexpr std::uint64_t kMebibyte = 1048576;
constexpr std::uint64_t kDefaultThresholdMib = 5;

// Above this many tracked files git is not asked for copies from unchanged files: that
// search reads every tracked file as a possible source, a tenth of a millisecond each.
// Copies from changed files are still found. It is git's own default rename limit, past
// which git gives up most of that search by itself.
constexpr std::uint32_t kHarderCopySources = 1000;

// Display path -> status letter; a later entry for the same path wins.
using StatusMap = std::unordered_map<std::string, char>;

// Enters the entry of status `code` whose paths start at fields[i] (two for a rename or
// copy), and moves `i` past them.
void add_status(StatusMap& map, std::string_view code,
                const std::vector<std::string_view>& fields, std::size_t& i) {
  const char status = code.empty() ? 'M' : code.front();
  if ((status == 'R' || status == 'C') && i + 1 < fields.size()) {
    map.insert_or_assign(display_rename(fields[i], fields[i + 1]), status);
    i += 2;
  } else if (i < fields.size()) {
    map.insert_or_assign(std::string(fields[i]), status);
    ++i;
  }
}

// The rows of a numstat -z listing, completed with their statuses.
std::vector<ChangeRecord> numstat_rows(std::string_view numstat_z, const StatusMap& status_of) {
  const auto status_or = [&](const std::string& file, char fallback) {
    const auto it = status_of.find(file);
    return it != status_of.end() ? it->second : fallback;
  };
  std::vector<DiffFile> files = cli_parse::parse_numstat(numstat_z);
  std::vector<ChangeRecord> rows;
  rows.reserve(files.size());
  for (DiffFile& f : files) {
    ChangeRecord row;
    if (f.old_path) {
      row.file = display_rename(*f.old_path, f.path);
      row.status = status_or(row.file, 'R');
    } else {
      row.file = std::move(f.path);
      row.status = status_or(row.file, 'M');
    }
    row.added = f.additions;
    row.removed = f.deletions;
    row.binary = f.binary;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The index file's entry count (its header: "DIRC", version, count, big-endian); 0 when
// there is no index yet, none when it cannot be read.
std::optional<std::uint32_t> index_entry_count(const GitBackend& backend) {
  const auto dir = backend.git_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / "index", std::ios::binary);
  if (!in) {
    std::error_code ec;
    return fs::exists(*dir / "index", ec) || ec ? std::nullopt : std::optional<std::uint32_t>(0);
  }
  std::array<unsigned char, 12> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  if (std::memcmp(header.data(), "DIRC", 4) != 0) return std::nullopt;
  return (std::uint32_t{header[8]} << 24) | (std::uint32_t{header[9]} << 16) |
         (std::uint32_t{header[10]} << 8) | std::uint32_t{header[11]};
}

// The standard output of a reading run as text; none when git fails.
std::optional<std::string> read_text(const GitBackend& backend, const git::Command& command) {
  auto out = backend.output(command);
  if (!out) return std::nullopt;
  return git::as_text(std::move(*out));
}

// --- splitting a diff ------------------------------------------------------------------------

// Below this many tracked paths one git run is quick enough; each share costs a process that
// reads the whole index.
std::atomic<std::size_t> g_split_min_paths{4000};
std::atomic<std::size_t> g_paths_per_part{2000};
std::atomic<std::size_t> g_max_parts{0};
// Nor for a diff of few files: the shares' processes then cost more than they save. The
// panel reads its diffs again on every change, so the last count foretells the next well.
std::atomic<std::size_t> g_split_min_rows{1000};

// git compares every pathspec of a run with every tracked path: a few dozen per run cost
// little.
constexpr std::size_t kPathspecsPerShare = 32;

std::size_t part_count(std::uint32_t entries) {
  std::size_t most = g_max_parts.load();
  if (most == 0) most = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  return std::min(most, entries / std::max<std::size_t>(g_paths_per_part.load(), 1));
}

// The index file as last seen: git replaces it (a new inode) whenever it writes it.
struct IndexStamp {
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const IndexStamp&, const IndexStamp&) = default;
};

std::optional<IndexStamp> index_stamp(const fs::path& index) {
  struct stat st {};
  if (::stat(index.c_str(), &st) != 0) return std::nullopt;
  return IndexStamp{static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                        st.st_mtim.tv_nsec};
}

struct Plan {
  IndexStamp stamp;
  std::size_t parts = 0;
  std::vector<std::vector<std::string>> shares;  // empty: one run
};

// The shares of the last plan per git directory. A plan names the paths the index held when
// it was made, so it serves only that same index file.
std::mutex g_plans_mutex;
std::unordered_map<std::string, Plan> g_plans;
constexpr std::size_t kPlansKept = 32;
// The row count of the last diff per repository and side (work tree, index); none before
// the first.
std::unordered_map<std::string, std::array<std::size_t, 2>> g_last_rows;

std::size_t last_rows(const GitBackend& backend, bool cached) {
  const std::lock_guard lock(g_plans_mutex);
  const auto it = g_last_rows.find(backend.repo_path().string());
  return it == g_last_rows.end() ? 0 : it->second[cached ? 1 : 0];
}

void remember_rows(const GitBackend& backend, bool cached, std::size_t rows) {
  const std::string key = backend.repo_path().string();
  const std::lock_guard lock(g_plans_mutex);
  if (g_last_rows.size() >= kPlansKept && !g_last_rows.contains(key)) g_last_rows.clear();
  g_last_rows[key][cached ? 1 : 0] = rows;
}

// The shares for a split diff of this repository; empty when one run it is.
std::vector<std::vector<std::string>> diff_shares(const GitBackend& backend) {
  const auto entries = index_entry_count(backend);
  if (!entries || *entries < g_split_min_paths.load()) return {};
  const std::size_t parts = part_count(*entries);
  if (parts < 2) return {};
  const auto dir = backend.git_dir();
  if (!dir) return {};
  const auto stamp = index_stamp(*dir / "index");
  if (!stamp) return {};
  const std::string key = dir->string();
  {
    const std::lock_guard lock(g_plans_mutex);
    const auto it = g_plans.find(key);
    if (it != g_plans.end() && it->second.stamp == *stamp && it->second.parts == parts) {
      return it->second.shares;
    }
  }
  Plan plan{*stamp, parts, {}};
  // The shares name paths from the top of the work tree, as the diff without paths covers it.
  const auto prefix = read_text(backend, git::Command{"rev-parse"}.flag("--show-prefix"));
  if (prefix && text::trim(*prefix).empty()) {
    if (const auto listing = read_text(backend, git::Command{"ls-files"}.flag("-z"))) {
      std::vector<std::string> paths;
      paths.reserve(*entries);
      for (std::string_view p : text::nul_fields(*listing)) {
        // A conflicted path is listed once per stage.
        if (!p.empty() && (paths.empty() || paths.back() != p)) paths.emplace_back(p);
      }
      plan.shares = split_paths(paths, parts, parts * kPathspecsPerShare);
    }
  }
  const std::lock_guard lock(g_plans_mutex);
  if (g_plans.size() >= kPlansKept && !g_plans.contains(key)) g_plans.clear();
  g_plans.insert_or_assign(key, plan);
  return plan.shares;
}

git::Command diff_command(bool cached, bool unchanged_copy_sources) {
  git::Command command{"diff"};
  if (cached) command.flag("--cached");
  command.flags({"-M10%", "-C"});
  if (unchanged_copy_sources) command.flag("-C");
  command.flags({"-z", "--raw", "--numstat"});
  return command;
}

// The rows of the diff run as shares at once, in git's path order; none when a share failed
// or a share's rows could pair with another's (an added file is a rename's or a copy's
// destination only in a diff that also holds its source).
std::optional<std::vector<ChangeRecord>> split_changes(
    const GitBackend& backend, bool cached, const std::vector<std::vector<std::string>>& shares,
    const RunParts& run_parts) {
  std::vector<std::optional<std::string>> outs(shares.size());
  run_parts(shares.size(), [&](std::size_t i) {
    outs[i] = read_text(backend, diff_command(cached, false).paths(shares[i]));
  });
  std::vector<ChangeRecord> rows;
  for (const auto& out : outs) {
    if (!out) return std::nullopt;
    std::vector<ChangeRecord> part = parse_raw_numstat(*out);
    for (const ChangeRecord& row : part) {
      if (row.status == 'A' || row.status == 'R' || row.status == 'C') return std::nullopt;
    }
    rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
  }
  // git lists in the index's order, the bytes of the path; a share's rows are in that order
  // already, and a conflicted path's rows stay together and in their order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ChangeRecord& a, const ChangeRecord& b) { return a.file < b.file; });
  return rows;
}

}  // namespace

namespace testing {
void set_split(std::size_t min_paths, std::size_t paths_per_part, std::size_t max_parts,
               std::size_t min_rows) {
  g_split_min_paths.store(min_paths);
  g_paths_per_part.store(paths_per_part);
  g_max_parts.store(max_parts);
  g_split_min_rows.store(min_rows);
  const std::lock_guard lock(g_plans_mutex);
  g_plans.clear();
  g_last_rows.clear();
}
void reset_split() { set_split(4000, 2000, 0, 1000); }
}  // namespace testing

std::vector<std::vector<std::string>> split_paths(const std::vector<std::string>& paths,
                                                  std::size_t parts, std::size_t max_items) {
  // A unit is a directory (every path below it) or a single path: [lo, hi) of `paths`.
  struct Unit {
    std::string spec;
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool dir = false;
    bool whole = false;  // a directory kept whole: splitting it would pass `max_items`
    std::size_t weight() const { return hi - lo; }
  };
  // The units right below directory `prefix` ("" or "dir/") over [lo, hi).
  const auto children = [&](std::string_view prefix, std::size_t lo, std::size_t hi) {
    std::vector<Unit> out;
    for (std::size_t i = lo; i < hi;) {
      const std::string_view rest = std::string_view(paths[i]).substr(prefix.size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) {
        out.push_back({paths[i], i, i + 1, false, false});
        ++i;
        continue;
      }
      std::string name(paths[i], 0, prefix.size() + slash);
      const std::string below = name + "/";
      std::size_t j = i + 1;
      while (j < hi && paths[j].starts_with(below)) ++j;
      out.push_back({std::move(name), i, j, true, false});
      i = j;
    }
    return out;
  };

  if (parts < 2 || paths.size() < parts) return {};
  std::vector<Unit> units = children("", 0, paths.size());
  if (units.size() > max_items) return {};
  const std::size_t target = (paths.size() + parts - 1) / parts;
  for (;;) {
    std::size_t widest = units.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
      const Unit& u = units[i];
      if (u.dir && !u.whole && u.weight() > target &&
          (widest == units.size() || u.weight() > units[widest].weight())) {
        widest = i;
      }
    }
    if (widest == units.size()) break;
    std::vector<Unit> inner =
        children(units[widest].spec + "/", units[widest].lo, units[widest].hi);
    if (units.size() - 1 + inner.size() > max_items) {
      units[widest].whole = true;
      continue;
    }
    units.erase(units.begin() + static_cast<std::ptrdiff_t>(widest));
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(widest),
                 std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
  }

  // The heaviest unit first into the lightest share; equal ones in path order, so that
  // neighbouring directories, whose changes often come together, land in different shares.
  std::vector<std::size_t> order(units.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return units[a].weight() > units[b].weight();
  });
  std::vector<std::vector<std::string>> shares(parts);
  std::vector<std::size_t> load(parts, 0);
  for (std::size_t i : order) {
    const auto lightest = static_cast<std::size_t>(
        std::min_element(load.begin(), load.end()) - load.begin());
    load[lightest] += units[i].weight();
    shares[lightest].push_back(std::move(units[i].spec));
  }
  std::erase_if(shares, [](const std::vector<std::string>& s) { return s.empty(); });
  if (shares.size() < 2) return {};
  return shares;
}

std::string display_rename(std::string_view old_path, std::string_view new_path) {
  std::string out;
  out.reserve(old_path.size() + kArrow.size() + new_path.size());
  out += old_path;
  out += kArrow;
  out += new_path;
  return out;
}

std::vector<ChangeRecord> parse_raw_numstat(std::string_view raw_numstat_z) {
  // A raw record starts with ":" and a numstat record with a digit or "-"; paths are taken
  // by count, so a name that starts with ":" is never read as a record.
  StatusMap status_of;
  std::size_t at = 0;
  const auto next_field = [&]() {
    const std::size_t end = raw_numstat_z.find('\0', at);
    const std::size_t stop = end == std::string_view::npos ? raw_numstat_z.size() : end;
    const std::string_view field = raw_numstat_z.substr(at, stop - at);
    at = end == std::string_view::npos ? raw_numstat_z.size() : end + 1;
    return field;
  };
  std::vector<std::string_view> entry;
  while (at < raw_numstat_z.size() && raw_numstat_z[at] == ':') {
    const std::string_view header = next_field();
    const std::string_view code = header.substr(header.rfind(' ') + 1);
    const bool pair = !code.empty() && (code.front() == 'R' || code.front() == 'C');
    entry.clear();
    for (int n = pair ? 2 : 1; n > 0 && at < raw_numstat_z.size(); --n) {
      entry.push_back(next_field());
    }
    std::size_t i = 0;
    add_status(status_of, code, entry, i);
  }
  return numstat_rows(raw_numstat_z.substr(at), status_of);
}

std::vector<ChangeRecord> parse_numstat_with_status(std::string_view numstat_z,
                                                    std::string_view name_status_z) {
  const auto statuses = text::nul_fields(name_status_z);
  StatusMap status_of;
  for (std::size_t i = 0; i < statuses.size();) {
    const std::string_view code = statuses[i++];
    add_status(status_of, code, statuses, i);
  }
  return numstat_rows(numstat_z, status_of);
}

bool search_unchanged_copy_sources(const GitBackend& backend) {
  const auto count = index_entry_count(backend);
  return !count || *count <= kHarderCopySources;
}

std::vector<ChangeRecord> changes(const GitBackend& backend, bool cached,
                                  bool unchanged_copy_sources,
                                  const std::vector<lfs::LfsPattern>& patterns,
                                  const RunParts& run_parts) {
  std::optional<std::vector<ChangeRecord>> rows;
  // Copies from unchanged files are searched only in small repositories, never split.
  if (run_parts && !unchanged_copy_sources &&
      last_rows(backend, cached) >= g_split_min_rows.load()) {
    const auto shares = diff_shares(backend);
    if (!shares.empty()) rows = split_changes(backend, cached, shares, run_parts);
  }
  if (!rows) {
    const auto out = read_text(backend, diff_command(cached, unchanged_copy_sources));
    if (!out) return {};
    rows = parse_raw_numstat(*out);
  }
  remember_rows(backend, cached, rows->size());
  for (auto& row : *rows) row.lfs_tracked = lfs::is_lfs_tracked(row.file, patterns);
  return std::move(*rows);
}

void fold_conflicts(std::vector<ChangeRecord>& staged, std::vector<ChangeRecord>& unstaged) {
  std::vector<ChangeRecord> conflicted;
  std::unordered_map<std::string, std::size_t> at;
  for (const ChangeRecord& row : staged) {
    if (row.status != 'U' || at.count(row.file) != 0) continue;
    at.emplace(row.file, conflicted.size());
    ChangeRecord one;
    one.file = row.file;
    one.status = 'U';
    one.lfs_tracked = row.lfs_tracked;
    conflicted.push_back(std::move(one));
  }
  if (conflicted.empty()) return;
  std::erase_if(staged, [](const ChangeRecord& row) { return row.status == 'U'; });
  // The work tree's unmerged records count nothing and may name a path that is not the
  // conflicted one; since a path's status is looked up by name, the diff against our side
  // may carry a 'U' too. That diff is the record of the path that counts lines. A path
  // that is not conflicted can catch a 'U' the same way: kept, as the change it is, when
  // it counts lines.
  std::vector<ChangeRecord> kept;
  kept.reserve(unstaged.size());
  for (ChangeRecord& row : unstaged) {
    const auto it = at.find(row.file);
    if (it != at.end()) {
      ChangeRecord& one = conflicted[it->second];
      if (row.binary || row.added + row.removed > one.added + one.removed) {
        one.added = row.added;
        one.removed = row.removed;
        one.binary = one.binary || row.binary;
      }
      continue;
    }
    if (row.status == 'U') {
      if (!row.binary && row.added + row.removed == 0) continue;
      row.status = 'M';
    }
    kept.push_back(std::move(row));
  }
  unstaged = std::move(kept);
  unstaged.insert(unstaged.begin(), std::make_move_iterator(conflicted.begin()),
                  std::make_move_iterator(conflicted.end()));
}

std::string branch_label(const GitBackend& backend) {
  const auto out = read_text(backend, git::Command{"rev-parse"}.flag("--abbrev-ref").arg("HEAD"));
  return out ? std::string(text::trim(*out)) : std::string("HEAD");
}

std::vector<std::string> recent_commits(const GitBackend& backend) {
  const auto out = read_text(backend, git::Command{"log"}.flags({"--oneline", "-5"}));
  std::vector<std::string> lines;
  if (!out) return lines;
  for (std::string_view line : text::lines(text::trim(*out))) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> untracked_paths(const GitBackend& backend) {
  const auto out = read_text(
      backend, git::Command{"ls-files"}.flags({"--others", "--exclude-standard", "-z"}));
  std::vector<std::string> paths;
  if (!out) return paths;
  for (std::string_view field : text::nul_fields(*out)) {
    if (!field.empty()) paths.emplace_back(field);
  }
  return paths;
}

LfsHintSettings lfs_hint_settings(std::string_view repo_path) {
  LfsHintSettings settings;
  settings.guard = config::config_value_unmasked(repo_path, "lfsCommitGuardEnabled") != "false";
  settings.threshold =
      lfs_suggest_threshold(config::config_value_unmasked(repo_path, "lfsSuggestThreshold"));
  return settings;
}

UntrackedRecord inspect_untracked(std::string_view repo_path, std::string path,
                                  const std::vector<lfs::LfsPattern>& patterns,
                                  const LfsHintSettings& settings, std::vector<char>& buffer) {
  UntrackedRecord record;
  record.lfs_tracked = lfs::is_lfs_tracked(path, patterns);
  const file_kind::FileFacts facts = file_kind::inspect(
      path, fs::path(std::string(repo_path)) / path, record.lfs_tracked, buffer);
  record.file = std::move(path);
  record.lines = facts.lines;
  record.size = facts.size;
  record.binary = facts.binary;
  record.suggest_lfs =
      settings.guard && record.binary && !record.lfs_tracked && record.size > settings.threshold;
  return record;
}

std::uint64_t lfs_suggest_threshold(const std::optional<std::string>& setting) {
  constexpr std::uint64_t fallback = kDefaultThresholdMib * kMebibyte;
  if (!setting) return fallback;
  std::string_view digits = *setting;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t mib = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (mib > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fallback;
    mib = mib * 10 + d;
  }
  // A limit beyond the largest byte count means "never large".
  if (mib > std::numeric_limits<std::uint64_t>::max() / kMebibyte) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return mib * kMebibyte;
}

}  // namespace korvane::commit_context
