#include "core/worktree/commit_context.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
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

}  // namespace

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
                                  const std::vector<lfs::LfsPattern>& patterns) {
  git::Command command{"diff"};
  if (cached) command.flag("--cached");
  command.flags({"-M10%", "-C"});
  if (unchanged_copy_sources) command.flag("-C");
  command.flags({"-z", "--raw", "--numstat"});
  const auto out = read_text(backend, command);
  if (!out) return {};
  std::vector<ChangeRecord> rows = parse_raw_numstat(*out);
  for (auto& row : rows) row.lfs_tracked = lfs::is_lfs_tracked(row.file, patterns);
  return rows;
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
