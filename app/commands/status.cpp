/*
 * Answers the two status requests, the full status and the shorter summary, and keeps the cache of
 * untracked files they share. A request goes through run_for_repo to off_main, where HEAD, the
 * work tree, the remote counts and the operation in progress are read and put into one JSON
 * object. read_work_tree is the only user of the cache: it looks up a listing, runs git
 * accordingly and stores a new listing under the generation it saw before the run. Code that
 * changes a work tree must call invalidate_status_cache afterwards, with the same path string.
 */
#include "app/commands/status.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/shared.hpp"
#include "app/git_exec.hpp"
#include "app/registry.hpp"
#include "app/repo_pool.hpp"
#include "core/config.hpp"
#include "core/git_backend.hpp"
#include "core/lfs.hpp"
#include "core/siphash.hpp"
#include "core/text.hpp"

namespace korvane::app::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// --- the untracked cache ---------------------------------------------------------------
//
// Listing untracked files walks the whole working tree, so its result is kept for about
// five seconds per repository path. A miss costs nothing extra: the one status run that
// every request makes then also lists untracked files (git collapses a wholly untracked
// directory to one entry and leaves out empty and ignored ones), and a hit runs status
// without them.

constexpr std::int64_t kUntrackedLifetimeSeconds = 5;

// The count is of entries as git lists them, so a wholly untracked directory adds one. The token
// is a hash over their paths, not their contents: it moves when an entry appears, goes or is
// renamed.
struct UntrackedSummary {
  std::uint64_t count = 0;
  std::uint64_t token = 0;
};

// Timed with the steady clock, so setting the system time neither extends nor ends an entry's
// life.
struct UntrackedCacheEntry {
  UntrackedSummary summary;
  std::chrono::steady_clock::time_point computed_at;
};

struct UntrackedSlot {
  std::optional<UntrackedCacheEntry> entry;
  // Moved on by every invalidation, so a listing that was already running when the
  // program changed the work tree is not stored afterwards as if it were current.
  std::uint64_t generation = 0;
};

// The mutex guards the map and everything in its slots. Invalidation empties a slot but does not
// erase it: a new slot would start at generation 0 again and could accept a listing begun before
// the change.
struct UntrackedCache {
  std::mutex mutex;
  std::unordered_map<std::string, UntrackedSlot> slots;
};

// One cache for the whole process, built on first use; the language makes that initialisation
// thread-safe.
UntrackedCache& untracked_cache() {
  static UntrackedCache cache;
  return cache;
}

// On a miss, fresh is empty and generation is the value to hand back to store_untracked once the
// listing is done.
struct CacheLookup {
  std::optional<UntrackedSummary> fresh;
  std::uint64_t generation = 0;
};

CacheLookup cached_untracked(const std::string& repo_path) {
  auto& cache = untracked_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.slots.find(repo_path);
  // Generation 0 is also what store_untracked finds in a slot it has just made, so the first
  // listing of a path is accepted.
  if (it == cache.slots.end()) return {};
  const UntrackedSlot& slot = it->second;
  if (!slot.entry) return {std::nullopt, slot.generation};
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - slot.entry->computed_at);
  // The age was cut to whole seconds, so 5.9 seconds counts as 5 and is still fresh; the entry
  // expires once 6 full seconds have passed.
  if (age.count() > kUntrackedLifetimeSeconds) return {std::nullopt, slot.generation};
  return {slot.entry->summary, slot.generation};
}

// Stores only if no invalidation came in between. A listing that began at generation 3 is dropped
// if the slot is now at 4. The lifetime counts from this call, not from the start of the git run.
void store_untracked(const std::string& repo_path, UntrackedSummary summary,
                     std::uint64_t generation) {
  auto& cache = untracked_cache();
  std::lock_guard lock(cache.mutex);
  UntrackedSlot& slot = cache.slots[repo_path];
  if (slot.generation != generation) return;
  slot.entry = UntrackedCacheEntry{summary, std::chrono::steady_clock::now()};
}

// Both tokens start from a hasher with the same constants, so the same input gives the same token
// in every request. Other constants would change all tokens at once.
siphash::Hasher token_hasher() { return siphash::Hasher(0, 0, 1, 3); }

// --- the status run --------------------------------------------------------------------

struct WorkTree {
  std::string tracked;  // NUL-separated porcelain entries of tracked paths, as git printed them
  UntrackedSummary untracked;
};

// With -z, git prints a renamed or copied entry as two fields, the new path with its codes and
// then the bare old path.
bool has_origin_field(std::string_view xy) {
  return xy.find_first_of("RC") != std::string_view::npos;
}

// Calls `entry(xy)` for every entry of NUL-separated porcelain output (the path that a
// rename or copy comes from is skipped) and returns the offset where the untracked
// entries begin (git prints them after all tracked ones), or the size.
template <class F>
std::size_t walk_entries(std::string_view out, F&& entry) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto end = out.find('\0', pos);
    const std::string_view field =
        out.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (text::starts_with(field, "?? ")) return pos;
    const std::size_t next = end == std::string_view::npos ? out.size() : end + 1;
    if (field.size() >= 3) {
      const std::string_view xy = field.substr(0, 2);
      entry(xy);
      if (has_origin_field(xy)) {
        // Steps over the old path as well. Otherwise "old.txt" would be taken for an entry with
        // the codes "ol" and be counted as both staged and unstaged.
        const auto origin_end = out.find('\0', next);
        pos = origin_end == std::string_view::npos ? out.size() : origin_end + 1;
        continue;
      }
    }
    pos = next;
  }
  return out.size();
}

GitResult<WorkTree> read_work_tree(const GitBackend& backend, const std::string& repo_path) {
  const CacheLookup cached = cached_untracked(repo_path);
  if (cached.fresh) {
    // The output must stay untrimmed: a first entry such as " M a" begins with a blank that is
    // itself a state code, and losing it would shift every column of that entry.
    auto out = backend.run_raw_untrimmed({"status", "--porcelain=v1", "-z", "--untracked-files=no"});
    if (!out) return unexpected(std::move(out).error());
    // The tracked part is always fresh from git; only the untracked summary may be some seconds
    // old.
    return WorkTree{std::move(*out), *cached.fresh};
  }
  auto out =
      backend.run_raw_untrimmed({"status", "--porcelain=v1", "-z", "--untracked-files=normal"});
  if (!out) return unexpected(std::move(out).error());
  std::string& all = *out;
  const std::size_t split = walk_entries(all, [](std::string_view) {});
  // The untracked listing, as "path\0" records, hashed for the token.
  UntrackedSummary untracked;
  auto hasher = token_hasher();
  std::size_t pos = split;
  while (pos < all.size()) {
    auto end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    const std::string_view field = std::string_view(all).substr(pos, end - pos);
    if (field.size() > 3) {
      ++untracked.count;
      hasher.write(field.substr(3));
      // The length is given because a string_view made from the literal alone would stop at the
      // NUL and be empty.
      hasher.write(std::string_view("\0", 1));
    }
    pos = end + 1;
  }
  hasher.write(std::string_view("\xff", 1));
  untracked.token = hasher.finish();
  // An empty listing is stored too, so a work tree without untracked files also gets its cache
  // hits.
  store_untracked(repo_path, untracked, cached.generation);
  // Cuts off the untracked entries, leaving the same bytes that a run with --untracked-files=no
  // prints. That makes the status token agree between a hit and a miss.
  all.resize(split);
  return WorkTree{std::move(all), untracked};
}

// These seven pairs are the codes git uses for unmerged paths. "AA" and "DD" are among them, so
// looking for a U alone would miss conflicts.
bool is_unmerged(std::string_view xy) {
  static constexpr std::array<std::string_view, 7> kCodes = {"DD", "AU", "UD", "UA",
                                                             "DU", "AA", "UU"};
  for (auto code : kCodes) {
    if (xy == code) return true;
  }
  return false;
}

struct Counts {
  std::uint64_t staged = 0;
  std::uint64_t unstaged = 0;  // untracked included
  std::uint64_t unmerged = 0;
};

// The first code is the index side, the second the work tree side, and one entry can count in
// several totals: "MM" adds to staged and unstaged, "UU" to all three. Indexing xy is in range
// because walk_entries passes on exactly two characters.
Counts count(const WorkTree& tree) {
  Counts c;
  walk_entries(tree.tracked, [&](std::string_view xy) {
    if (xy[0] != ' ') ++c.staged;
    if (xy[1] != ' ') ++c.unstaged;
    if (is_unmerged(xy)) ++c.unmerged;
  });
  c.unstaged += tree.untracked.count;
  return c;
}

// Hashes git's tracked output together with the untracked token, so it follows changes of paths
// and state codes. The buffer fits 16 hex digits of a 64-bit value and the terminator; leading
// zeros are not printed, so the length varies.
std::string status_token(const WorkTree& tree) {
  auto hasher = token_hasher();
  hasher.write(tree.tracked);
  hasher.write(std::string_view("\xff", 1));
  hasher.write_u64_le(tree.untracked.token);
  char buf[17];
  const int n = std::snprintf(buf, sizeof buf, "%llx",
                              static_cast<unsigned long long>(hasher.finish()));
  return std::string(buf, static_cast<std::size_t>(n));
}

// --- the rest of the picture -----------------------------------------------------------

struct Head {
  std::string branch;
  json detached_at;  // null on a branch
};

// A detached HEAD and one that cannot be read both report the branch as "HEAD", which upstream_of
// tests for. The second case also sets detached_at to "HEAD".
Head read_head(const GitBackend& backend) {
  auto head = backend.head_info();
  if (!head) return {"HEAD", "HEAD"};
  if (head->detached) return {"HEAD", head->name};
  return {head->name, nullptr};
}

std::string tracking_remote(const GitBackend& backend, const std::string& branch) {
  auto remote = backend.config_get("branch." + branch + ".remote");
  // Two tests: that the configuration could be read, and that the key has a value.
  if (remote && *remote) return **remote;
  return "origin";
}

// The other side is the branch of the same name on the remote, so "main" with "origin" is compared
// to "origin/main". If git cannot compare them, for instance because the branch was never pushed,
// a default AheadBehind is returned.
AheadBehind ahead_behind(const GitBackend& backend, const std::string& branch,
                         const std::string& remote) {
  auto counts = backend.graph_ahead_behind(branch, remote + "/" + branch);
  return counts ? *counts : AheadBehind{};
}

fs::path git_dir_of(const GitBackend& backend, const std::string& repo_path) {
  auto dir = backend.git_dir();
  return dir ? *dir : fs::path(repo_path) / ".git";
}

// Decides whether repo_status reports the unmerged count; for any other operation, or none,
// conflictCount is 0.
bool stops_on_conflicts(const std::optional<std::string>& op) {
  return op && (*op == "merge" || *op == "cherry-pick" || *op == "revert" || *op == "rebase");
}

json upstream_of(const GitBackend& backend, const std::string& branch) {
  if (branch == "HEAD") return nullptr;
  // git names an upstream only for a branch with a configured merge ref; asking the
  // configuration first spares most branches a git run.
  auto merge = backend.config_get("branch." + branch + ".merge");
  if (!merge || !*merge) return nullptr;
  // Asks for the short name, such as "origin/main". It fails when the configured upstream has no
  // tracking ref here, and the answer is then null.
  auto name = backend.run_raw({"rev-parse", "--abbrev-ref", branch + "@{u}"});
  if (!name) return nullptr;
  return *name;
}

// Makes two spellings of a directory compare equal: "/r/.git/" and "/r/x/../.git" both become
// "/r/.git". The root is left alone. The work is on the text only, so symbolic links are not
// resolved.
fs::path comparable(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

std::optional<std::uint64_t> count_commits(const GitBackend& backend, bool first_parent) {
  std::vector<std::string> args = {"rev-list"};
  if (first_parent) args.emplace_back("--first-parent");
  args.emplace_back("--count");
  args.emplace_back("HEAD");
  auto out = backend.run_raw(args);
  if (!out) return std::nullopt;
  return text::parse_u64(text::trim(*out));
}

json to_json_or_null(const std::optional<std::uint64_t>& v) {
  return v ? json(*v) : json(nullptr);
}

json to_json_or_null(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

// Only a failing work tree read makes the whole request fail; the other git queries have fallbacks
// or become null, so the rest of the status still gets through.
Expected<json, std::string> repo_status(const GitBackend& backend, const std::string& repo_path) {
  const Head head = read_head(backend);
  auto tree = read_work_tree(backend, repo_path);
  if (!tree) return unexpected(tree.error().message());
  const Counts counts = count(*tree);
  const std::string remote = tracking_remote(backend, head.branch);
  const AheadBehind ab = ahead_behind(backend, head.branch, remote);

  const fs::path git_dir = git_dir_of(backend, repo_path);
  const auto op = in_progress_op_in(git_dir);
  std::error_code ec;
  // The overload with an error code answers false on an error instead of throwing.
  const bool in_merge = fs::exists(git_dir / "MERGE_HEAD", ec);

  const json upstream = upstream_of(backend, head.branch);
  const auto protected_names = config::protected_branches(repo_path);
  const bool is_protected =
      std::find(protected_names.begin(), protected_names.end(), head.branch) !=
      protected_names.end();

  auto common = backend.git_common_dir();
  // Without a common directory git_dir stands in for it, and the repository then counts as not
  // linked. In a linked worktree the two differ, because its own git directory lies below the
  // common one.
  const fs::path common_dir = common ? *common : git_dir;
  const bool linked = comparable(git_dir) != comparable(common_dir);

  // git's own test: a shallow repository has a "shallow" file in its common directory.
  // Looking for it spares a git run on every refresh.
  const bool shallow = fs::is_regular_file(common_dir / "shallow", ec);

  json status = json::object();
  status["branch"] = head.branch;
  status["detachedAt"] = head.detached_at;
  status["isClean"] = counts.staged == 0 && counts.unstaged == 0;
  status["stagedCount"] = counts.staged;
  status["unstagedCount"] = counts.unstaged;
  status["conflictCount"] = stops_on_conflicts(op) ? counts.unmerged : 0;
  status["statusToken"] = status_token(*tree);
  status["remote"] = remote;
  status["aheadCount"] = ab.ahead;
  status["behindCount"] = ab.behind;
  status["hasUpstream"] = !upstream.is_null();
  status["upstreamBranch"] = upstream;
  status["inProgressOp"] = to_json_or_null(op);
  status["inMerge"] = in_merge;
  status["inRebase"] = op && *op == "rebase";
  status["lastFetchAt"] = to_json_or_null(read_fetch_timestamp(repo_path));
  status["isProtectedBranch"] = is_protected;
  status["isLinkedWorktree"] = linked;
  status["hasLfs"] = lfs::detect_lfs(repo_path).has_lfs;
  status["lfsInstalled"] = lfs::is_lfs_installed().has_value();
  status["isShallow"] = shallow;
  // Counting walks the history that is present, so both runs are made only for a shallow
  // repository. This one counts all commits, the next only those along first parents.
  status["shallowCommitCount"] = shallow ? to_json_or_null(count_commits(backend, false)) : json();
  status["shallowDepth"] = shallow ? to_json_or_null(count_commits(backend, true)) : json();
  return status;
}

// Null when git log fails, as it does in a repository without commits, or when the output does not
// split into exactly four fields.
json last_commit(const GitBackend& backend) {
  // NUL between the fields: no subject or name can contain one.
  auto out = backend.run_raw({"log", "-1", "--format=%h%x00%s%x00%an%x00%ar"});
  if (!out) return nullptr;
  const auto fields = text::split(*out, std::string_view("\0", 1));
  if (fields.size() != 4) return nullptr;
  return json{{"hash", fields[0]},
              {"message", fields[1]},
              {"author", fields[2]},
              {"relativeTime", fields[3]}};
}

// Leaves out the upstream, protection, LFS and shallow checks of repo_status but adds the last
// commit. It reads through the same untracked cache, so a summary shortly after a status is spared
// the untracked listing.
json repo_summary(const GitBackend& backend, const std::string& repo_path) {
  const Head head = read_head(backend);
  auto tree = read_work_tree(backend, repo_path);
  const Counts counts = tree ? count(*tree) : Counts{};
  const std::string remote = tracking_remote(backend, head.branch);
  const AheadBehind ab = ahead_behind(backend, head.branch, remote);
  const auto op = in_progress_op_in(git_dir_of(backend, repo_path));

  json summary = json::object();
  summary["branch"] = head.branch;
  summary["detachedAt"] = head.detached_at;
  summary["isClean"] = counts.staged == 0 && counts.unstaged == 0;
  summary["stagedCount"] = counts.staged;
  summary["unstagedCount"] = counts.unstaged;
  summary["aheadCount"] = ab.ahead;
  summary["behindCount"] = ab.behind;
  summary["inProgressOp"] = to_json_or_null(op);
  summary["lastCommit"] = last_commit(backend);
  return summary;
}

// Shared frame of both handlers. The backend handle, path and work are copied into the closure, so
// it does not refer to this call's locals. A pool error is passed on as it is, while an error
// string from work is wrapped in a CommandError.
template <class Work>
CommandResult run_for_repo(const Args& args, Work work) {
  KORVANE_ARG(repo_path, std::string, "repoPath");
  auto backend = repo_pool().get(*repo_path);
  if (!backend) return unexpected(backend.error());
  auto answer = off_main([b = *backend, path = *repo_path, work]() -> Expected<json, std::string> {
    return work(*b, path);
  });
  if (!answer) return unexpected(CommandError::from_message(std::move(answer).error()));
  return std::move(*answer);
}

}  // namespace

// The key is the path string exactly as given, so another spelling of the same directory addresses
// another slot and leaves the cached listing in place.
void invalidate_status_cache(std::string_view repo_path) {
  auto& cache = untracked_cache();
  std::lock_guard lock(cache.mutex);
  // The slot is made even when nothing is cached yet: a first listing may be running.
  UntrackedSlot& slot = cache.slots[std::string(repo_path)];
  slot.entry.reset();
  ++slot.generation;
}

void register_status_commands(Registry& registry) {
  registry.add_async("get_repo_status", [](const Args& args) {
    return run_for_repo(args, [](const GitBackend& b, const std::string& path) {
      return repo_status(b, path);
    });
  });
  registry.add_async("get_repo_summary", [](const Args& args) {
    return run_for_repo(args, [](const GitBackend& b, const std::string& path) {
      // repo_summary returns plain JSON and has no error of its own, so the result is wrapped as a
      // success to fit what run_for_repo expects.
      return Expected<json, std::string>(repo_summary(b, path));
    });
  });
}

}  // namespace korvane::app::commands
