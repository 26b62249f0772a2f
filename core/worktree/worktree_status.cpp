#include "core/worktree/worktree_status.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/base/siphash.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"

namespace korvane::worktree_status {

namespace fs = std::filesystem;

namespace {

// A renamed or copied entry is followed by a field of its own holding where it came from.
bool has_origin_field(char x, char y) { return x == 'R' || x == 'C' || y == 'R' || y == 'C'; }

git::Command status_command(Untracked untracked) {
  const char* mode = untracked == Untracked::No       ? "--untracked-files=no"
                     : untracked == Untracked::Normal ? "--untracked-files=normal"
                                                      : "--untracked-files=all";
  return git::Command{"status"}.flags({"--porcelain=v1", "-z", mode});
}

GitResult<std::vector<Entry>> parsed(GitResult<std::string> out) {
  if (!out) return unexpected(std::move(out).error());
  return parse_porcelain(*out);
}

siphash::Hasher token_hasher() { return siphash::Hasher(0, 0, 1, 3); }

std::string hex(std::uint64_t v) {
  char buf[17];
  const int n = std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return std::string(buf, static_cast<std::size_t>(n));
}

// --- the branch picture -----------------------------------------------------------------

Head read_head(const GitBackend& backend) {
  auto head = backend.head_info();
  if (!head) {
    if (auto unborn = backend.unborn_branch(); unborn && *unborn) return {**unborn, std::nullopt, true};
    return {"HEAD", "HEAD"};
  }
  if (head->detached) return {"HEAD", head->name};
  return {head->name, std::nullopt};
}

Tracking tracking_of(const GitBackend& backend, const std::string& branch) {
  Tracking t;
  auto remote = backend.config_get("branch." + branch + ".remote");
  t.remote = remote && *remote ? **remote : "origin";
  auto counts = backend.graph_ahead_behind(branch, t.remote + "/" + branch);
  if (counts) t.counts = *counts;
  return t;
}

fs::path git_dir_of(const GitBackend& backend, const std::string& repo_path) {
  auto dir = backend.git_dir();
  return dir ? *dir : fs::path(repo_path) / ".git";
}

bool stops_on_conflicts(const std::optional<std::string>& op) {
  return op && (*op == "merge" || *op == "cherry-pick" || *op == "revert" || *op == "rebase");
}

std::optional<std::string> upstream_of(const GitBackend& backend, const std::string& branch) {
  if (branch == "HEAD") return std::nullopt;
  // git names an upstream only for a branch with a configured merge ref; asking the
  // configuration first spares most branches a git run. A branch name never starts with
  // "-", so it needs no end of options (which rev-parse would echo back).
  auto merge = backend.config_get("branch." + branch + ".merge");
  if (!merge || !*merge) return std::nullopt;
  auto name = backend.output(git::Command{"rev-parse"}.flag("--abbrev-ref").arg(branch + "@{u}"));
  if (!name) return std::nullopt;
  return text::utf8_lossy(text::trim(*name));
}

fs::path comparable(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

std::optional<std::uint64_t> count_head_commits(const GitBackend& backend, bool first_parent) {
  git::Command cmd{"rev-list"};
  if (first_parent) cmd.flag("--first-parent");
  cmd.flag("--count").arg("HEAD");
  auto out = backend.output(cmd);
  if (!out) return std::nullopt;
  return text::parse_u64(text::trim(*out));
}

std::optional<LastCommit> last_commit(const GitBackend& backend) {
  // NUL between the fields: no subject or name can contain one.
  auto out = backend.output(
      git::Command{"log"}.flag("-1").option("--format", "%h%x00%s%x00%an%x00%ar"));
  if (!out) return std::nullopt;
  const std::string decoded = text::utf8_lossy(text::trim(*out));
  const auto fields = text::split(decoded, std::string_view("\0", 1));
  if (fields.size() != 4) return std::nullopt;
  return LastCommit{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                    std::string(fields[3])};
}

struct Marker {
  std::string_view name;
  std::string_view operation;
};

// Order matters: a merge stopped inside a rebase reports "merge".
constexpr std::array<Marker, 6> kMarkers = {{
    {"MERGE_HEAD", "merge"},
    {"CHERRY_PICK_HEAD", "cherry-pick"},
    {"REVERT_HEAD", "revert"},
    {"rebase-merge", "rebase"},
    {"rebase-apply", "rebase"},
    {"BISECT_LOG", "bisect"},
}};

}  // namespace

bool Entry::unmerged() const {
  static constexpr std::array<std::string_view, 7> kStates = {"DD", "AU", "UD", "UA",
                                                              "DU", "AA", "UU"};
  const char xy[2] = {index, worktree};
  for (auto state : kStates) {
    if (std::string_view(xy, 2) == state) return true;
  }
  return false;
}

std::vector<Entry> parse_porcelain(std::string_view out) {
  std::vector<Entry> entries;
  const auto fields = text::nul_fields(out);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (field.size() < 4) continue;
    Entry e;
    e.index = field[0];
    e.worktree = field[1];
    e.path = std::string(field.substr(3));
    if (has_origin_field(e.index, e.worktree) && i + 1 < fields.size()) {
      e.orig_path = std::string(fields[++i]);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

GitResult<std::vector<Entry>> read(std::string_view repo, Untracked untracked) {
  return parsed(git::output(repo, status_command(untracked)));
}

GitResult<std::vector<Entry>> read(const GitBackend& backend, Untracked untracked) {
  return parsed(backend.output(status_command(untracked)));
}

GitResult<std::vector<Entry>> read_path(std::string_view repo, std::string_view path) {
  return parsed(
      git::output(repo, git::Command{"status"}.flags({"--porcelain=v1", "-z"}).path(path)));
}

GitResult<bool> is_tracked(std::string_view repo, std::string_view path) {
  auto out = git::output(repo, git::Command{"ls-files"}.flags({"-z", "--cached"}).path(path));
  if (!out) return unexpected(std::move(out).error());
  return !out->empty();
}

GitResult<std::vector<Conflict>> conflicts(std::string_view repo) {
  // Untracked files can never be unmerged, so git is spared looking for them.
  auto entries = read(repo, Untracked::No);
  if (!entries) return unexpected(std::move(entries).error());
  std::vector<Conflict> out;
  for (auto& e : *entries) {
    if (e.unmerged()) out.push_back({std::move(e.path), std::string{e.index, e.worktree}});
  }
  return out;
}

UntrackedCache::UntrackedCache(Clock now) : now_(std::move(now)) {}

UntrackedCache::Lookup UntrackedCache::lookup(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(key);
  if (it == slots_.end()) return {};
  const Slot& slot = it->second;
  if (!slot.entry || now_() - slot.entry->computed_at >= kLifetime) {
    return {std::nullopt, slot.generation};
  }
  return {slot.entry->summary, slot.generation};
}

void UntrackedCache::store(const std::string& key, Summary summary, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[key];
  if (slot.generation != generation) return;
  slot.entry = Entry{summary, now_()};
}

void UntrackedCache::invalidate(std::string_view key) {
  std::lock_guard lock(mutex_);
  // The slot is made even when nothing is cached yet: a first listing may be running.
  Slot& slot = slots_[std::string(key)];
  slot.entry.reset();
  ++slot.generation;
}

UntrackedCache& untracked_cache() {
  // Never destroyed: a watcher's thread may still report a change while the program exits,
  // and a cache the exit handlers had torn down under it would be used after it was freed.
  static UntrackedCache* const cache = new UntrackedCache();
  return *cache;
}

void invalidate_untracked_cache(std::string_view key) { untracked_cache().invalidate(key); }

GitResult<Counts> count_changes(const GitBackend& backend, const std::string& cache_key) {
  return count_changes(backend, cache_key, untracked_cache());
}

GitResult<Counts> count_changes(const GitBackend& backend, const std::string& cache_key,
                                UntrackedCache& cache) {
  // A miss costs nothing extra: the one status run then also lists untracked files, and a
  // hit runs status without them.
  const UntrackedCache::Lookup cached = cache.lookup(cache_key);
  auto entries = read(backend, cached.fresh ? Untracked::No : Untracked::Normal);
  if (!entries) return unexpected(std::move(entries).error());

  Counts c;
  auto tracked = token_hasher();
  UntrackedCache::Summary untracked;
  auto untracked_hasher = token_hasher();
  for (const Entry& e : *entries) {
    if (e.untracked()) {
      ++untracked.count;
      untracked_hasher.write(e.path);
      untracked_hasher.write(std::string_view("\0", 1));
      continue;
    }
    // A conflicted path is one change still to be settled in the work tree, as the
    // changes panel lists it; git's two letters would count it on both sides.
    if (e.unmerged()) {
      ++c.unmerged;
      ++c.unstaged;
    } else {
      if (e.index != ' ') ++c.staged;
      if (e.worktree != ' ') ++c.unstaged;
    }
    // The record as git printed it, so the token moves with the status text.
    const char head[3] = {e.index, e.worktree, ' '};
    tracked.write(std::string_view(head, 3));
    tracked.write(e.path);
    tracked.write(std::string_view("\0", 1));
    if (e.orig_path) {
      tracked.write(*e.orig_path);
      tracked.write(std::string_view("\0", 1));
    }
  }
  if (cached.fresh) {
    untracked = *cached.fresh;
  } else {
    untracked_hasher.write(std::string_view("\xff", 1));
    untracked.token = untracked_hasher.finish();
    cache.store(cache_key, untracked, cached.generation);
  }
  c.unstaged += untracked.count;
  tracked.write(std::string_view("\xff", 1));
  tracked.write_u64_le(untracked.token);
  c.token = hex(tracked.finish());
  return c;
}

std::optional<std::string> operation_in(const fs::path& git_dir) {
  for (const auto& marker : kMarkers) {
    std::error_code ec;
    if (fs::exists(git_dir / marker.name, ec)) return std::string(marker.operation);
  }
  return std::nullopt;
}

GitResult<std::optional<std::string>> operation_in_progress(std::string_view repo) {
  // git names the files itself: in a linked worktree they live in the worktree's own
  // git directory, not in "<work tree>/.git".
  git::Command cmd{"rev-parse"};
  for (const auto& marker : kMarkers) cmd.flag("--git-path").arg(marker.name);
  auto answer = git::output(repo, cmd);
  if (!answer) return unexpected(std::move(answer).error());
  std::string_view out = *answer;
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  const auto paths = text::split(out, "\n");
  if (paths.size() != kMarkers.size()) {
    return unexpected(GitError::other("Unexpected answer from git rev-parse --git-path"));
  }
  for (std::size_t i = 0; i < kMarkers.size(); ++i) {
    // A relative answer is relative to the directory git ran in; an absolute one stands.
    std::error_code ec;
    if (fs::exists(fs::path(std::string(repo)) / fs::path(std::string(paths[i])), ec)) {
      return std::optional<std::string>(kMarkers[i].operation);
    }
  }
  return std::optional<std::string>();
}

namespace {

std::optional<std::uint64_t> modified_ms(const fs::path& file) {
  std::error_code ec;
  const auto when = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(when).time_since_epoch())
                      .count();
  return ms > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms)) : std::nullopt;
}

// The time of the first "clone: " entry of a reflog: "<old> <new> <who> <seconds> <zone>\t<message>".
std::optional<std::uint64_t> clone_entry_ms(const fs::path& reflog) {
  std::ifstream in(reflog, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.compare(tab + 1, 7, "clone: ") != 0) continue;
    const std::string_view who(line.data(), tab);
    const auto zone = who.rfind(' ');
    if (zone == std::string_view::npos) return std::nullopt;
    const auto seconds_at = who.rfind(' ', zone - 1);
    if (seconds_at == std::string_view::npos) return std::nullopt;
    const auto seconds = text::parse_u64(who.substr(seconds_at + 1, zone - seconds_at - 1));
    if (!seconds || *seconds == 0 || *seconds > UINT64_MAX / 1000) return std::nullopt;
    return *seconds * 1000;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> git_fetch_time(const fs::path& git_dir, const fs::path& common_dir) {
  std::optional<std::uint64_t> newest;
  const auto take = [&](std::optional<std::uint64_t> t) {
    if (t && (!newest || *t > *newest)) newest = t;
  };
  take(modified_ms(git_dir / "FETCH_HEAD"));
  if (common_dir != git_dir) take(modified_ms(common_dir / "FETCH_HEAD"));
  std::error_code ec;
  for (fs::directory_iterator it(common_dir / "logs" / "refs" / "remotes", ec), end; !ec && it != end;
       it.increment(ec)) {
    take(clone_entry_ms(it->path() / "HEAD"));
  }
  return newest;
}

GitResult<RepoStatus> repo_status(const GitBackend& backend, const std::string& repo_path) {
  RepoStatus s;
  s.head = read_head(backend);
  auto counts = count_changes(backend, repo_path);
  if (!counts) return unexpected(std::move(counts).error());
  s.counts = std::move(*counts);
  s.tracking = tracking_of(backend, s.head.branch);

  const fs::path git_dir = git_dir_of(backend, repo_path);
  s.operation = operation_in(git_dir);
  s.conflicts = stops_on_conflicts(s.operation) ? s.counts.unmerged : 0;
  std::error_code ec;
  s.in_merge = fs::exists(git_dir / "MERGE_HEAD", ec);
  s.upstream = upstream_of(backend, s.head.branch);
  // A configuration that cannot be read hides nothing: the page keeps offering a fetch.
  s.has_remote = backend.has_remote().value_or(true);

  auto common = backend.git_common_dir();
  const fs::path common_dir = common ? *common : git_dir;
  s.linked_worktree = comparable(git_dir) != comparable(common_dir);
  // git's own test: a shallow repository has a "shallow" file in its common directory.
  // Looking for it spares a git run on every refresh.
  s.shallow = fs::is_regular_file(common_dir / "shallow", ec);
  if (s.shallow) {
    s.shallow_commit_count = count_head_commits(backend, false);
    s.shallow_depth = count_head_commits(backend, true);
  }
  s.git_fetched_at = git_fetch_time(git_dir, common_dir);
  return s;
}

RepoSummary repo_summary(const GitBackend& backend, const std::string& repo_path) {
  RepoSummary s;
  s.head = read_head(backend);
  if (auto counts = count_changes(backend, repo_path)) s.counts = std::move(*counts);
  s.tracking = tracking_of(backend, s.head.branch);
  s.operation = operation_in(git_dir_of(backend, repo_path));
  s.last_commit = last_commit(backend);
  s.has_remote = backend.has_remote().value_or(true);
  return s;
}

}  // namespace korvane::worktree_status
