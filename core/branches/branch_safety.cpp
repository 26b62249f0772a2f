#include "core/branches/branch_safety.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"

namespace korvane::branch_safety {
namespace {

using Clock = std::chrono::steady_clock;
using git::Command;
constexpr std::string_view kHeads = "refs/heads/";
// Asking `git branch --contains` for each of `asked` branches walks the history once per
// local branch and asked branch; one walk of the whole history costs about as much as a
// hundred of those (measured: 2 s against 0.7 s for one branch among 300 over 100k
// commits). The number of local branches from which the walk is cheaper:
std::size_t walk_threshold(std::size_t asked) { return (100 + asked - 1) / asked; }

struct CacheEntry {
  RemoteHeads refs;
  Clock::time_point fetched_at;
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, CacheEntry> entries;
  // Moved by every invalidation: a listing that began before one (a push racing a reload)
  // answers its caller but is not kept.
  std::uint64_t generation = 0;
};

Cache& cache() {
  static Cache* instance = new Cache();  // never destroyed: used from pool threads at exit
  return *instance;
}

std::atomic<std::uint64_t> g_ls_remote_runs{0};
std::atomic<std::int64_t> g_lifetime_ms{60'000};

bool fresh(const CacheEntry& entry) {
  return Clock::now() - entry.fetched_at < std::chrono::milliseconds(g_lifetime_ms.load());
}

// Standard output of a read that succeeded, decoded; none when git refused or failed.
std::optional<std::string> read(std::string_view repo, const Command& command,
                                const git::RunOptions& options = {}) {
  auto out = git::output(repo, command, options);
  if (!out) return std::nullopt;
  return text::utf8_lossy(*out);
}

std::optional<std::string> read_trimmed(std::string_view repo, const Command& command,
                                        const git::RunOptions& options = {}) {
  auto out = read(repo, command, options);
  if (out) *out = std::string(text::trim(*out));
  return out;
}

// The commit id `rev` names; none when it names nothing.
std::optional<std::string> resolve(std::string_view repo, const std::string& rev) {
  auto id = read_trimmed(
      repo, Command{"rev-parse"}.flags({"--verify", "--quiet"}).end_of_options().arg(rev));
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::uint32_t count_of(const std::optional<std::string>& out) {
  if (!out) return 0;
  return text::parse_u32(*out).value_or(0);
}

// A setting of the repository; empty when unset.
std::string setting(std::string_view repo, const std::string& key) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: not set
  return read_trimmed(repo, Command{"config"}.arg(key), options).value_or("");
}

// Local branch names from `branch --format=%(refname)` output; the detached-HEAD line and
// anything else outside refs/heads/ is left out.
std::vector<std::string> branch_names(std::string_view output) {
  std::vector<std::string> out;
  for (auto line : text::lines(output)) {
    line = text::trim(line);
    if (line.size() > kHeads.size() && line.substr(0, kHeads.size()) == kHeads) {
      out.emplace_back(line.substr(kHeads.size()));
    }
  }
  return out;
}

bool usable_remote_text(std::string_view remote) {
  return !remote.empty() && remote.front() != '-';
}

RemoteHeads list_remote_heads(std::string_view repo_path, std::string_view remote) {
  std::string key = std::string(repo_path) + ":" + std::string(remote);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache().mutex);
    const auto it = cache().entries.find(key);
    if (it != cache().entries.end() && fresh(it->second)) return it->second.refs;
    generation = cache().generation;
  }
  RemoteHeads refs;
  ++g_ls_remote_runs;
  const auto run =
      read(repo_path, Command{"ls-remote"}.flag("--heads").end_of_options().arg(remote),
           git::network_options(repo_path, "ls-remote"));
  if (run) {
    for (const auto line : text::lines(*run)) {
      const auto fields = text::split_whitespace(line);
      if (fields.size() >= 2) refs[std::string(fields[1])] = std::string(fields[0]);
    }
  }
  {
    std::lock_guard lock(cache().mutex);
    if (cache().generation == generation) cache().entries[std::move(key)] = CacheEntry{refs, Clock::now()};
  }
  return refs;
}

// The remote when `git remote` in the repository lists it (and it cannot be read as an
// option); otherwise none.
std::optional<std::string> configured_remote(std::string_view repo_path,
                                             std::string_view remote) {
  if (git::check_remote_name(remote)) return std::nullopt;
  const auto listed = read(repo_path, Command{"remote"});
  if (listed && git::lists_remote(*listed, remote)) return std::string(remote);
  return std::nullopt;
}

// Local branches merged into HEAD (the current branch included); empty when git fails.
std::set<std::string> merged_into_head(std::string_view repo_path) {
  std::set<std::string> out;
  const auto listed =
      read(repo_path,
           Command{"branch"}.option("--format", "%(refname)").flag("--merged").arg("HEAD"));
  if (!listed) return out;
  for (auto& name : branch_names(*listed)) out.insert(std::move(name));
  return out;
}

// --- patch equivalence ---------------------------------------------------------------------

// Patch ids (as `git patch-id --stable` prints them) of the non-merge commits that `revs`
// selects, and the commits among them that change nothing (git gives those no patch id,
// while cherry counts all of them as one patch). None when git fails.
struct PatchIds {
  std::unordered_map<std::string, std::vector<std::string>> by_patch;  // id -> commits
  std::vector<std::string> empty_commits;
};

using PatchSink = std::function<void(std::string_view patch, std::string_view commit)>;

// Calls `each(patch id, commit)` for every line of patch-id output.
void for_each_patch(std::string_view ids, const PatchSink& each) {
  for (const auto line : text::lines(ids)) {
    const auto fields = text::split_whitespace(line);
    if (fields.size() == 2) each(fields[0], fields[1]);
  }
}

// The patches of commits as cherry hashes them: no rename detection, no user diff drivers
// or colours, binary changes in full so different binary changes differ. Merges and commits
// without a diff give no patch.
Command patch_log() {
  return Command{"log"}
      .flags({"-p", "--no-merges", "--no-renames", "--no-color", "--no-ext-diff", "--no-textconv",
              "--binary", "--full-index", "--no-relative", "--submodule=short",
              "--no-show-signature"})
      .option("--format", "commit %H");
}

// patch-id reads this much of the log at a time, so a history's patches (binary ones in
// full) never sit in memory whole.
constexpr std::size_t kPatchSlice = std::size_t{8} << 20;

bool hash_slice(std::string_view repo, std::string_view patches, const PatchSink& each) {
  git::RunOptions feed;
  feed.input = patches;
  const auto ids = git::output(repo, Command{"patch-id"}.flag("--stable"), feed);
  if (!ids) return false;
  for_each_patch(*ids, each);
  return true;
}

// `each(patch id, commit)` for every commit with a diff that `log` (a patch_log()) prints,
// streamed into patch-id a slice of whole commits at a time. False when git fails.
bool hash_patches(std::string_view repo, const Command& log, const PatchSink& each,
                  std::optional<std::string_view> input = std::nullopt) {
  constexpr std::string_view header = "\ncommit ";
  std::string pending;
  std::size_t boundary = 0;  // where the last complete commit in `pending` ends
  bool hashed = true;
  git::RunOptions options;
  options.input = input;
  options.on_stdout = [&](std::string_view piece) {
    // Only the new bytes (and a header's worth before them) are searched for a header, so
    // one commit's patch larger than a slice is not searched again with every piece.
    const std::size_t from = pending.size() < header.size() ? 0 : pending.size() - header.size();
    pending.append(piece);
    for (auto at = pending.find(header, from); at != std::string::npos;
         at = pending.find(header, at + 1)) {
      boundary = at + 1;
    }
    if (pending.size() < kPatchSlice || boundary == 0) return true;
    if (!hash_slice(repo, std::string_view(pending).substr(0, boundary), each)) {
      hashed = false;
      return false;
    }
    pending.erase(0, boundary);
    boundary = 0;
    return true;
  };
  const auto run = git::run(repo, log, options);
  if (!run || !hashed) return false;
  return pending.empty() || hash_slice(repo, pending, each);
}

// Runs `command` and hands each line of its output to `each`, without holding the output.
template <typename Each>
bool for_each_output_line(std::string_view repo, const Command& command, Each each) {
  std::string partial;
  git::RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    std::size_t start = 0;
    for (auto nl = piece.find('\n'); nl != std::string_view::npos; nl = piece.find('\n', start)) {
      if (partial.empty()) {
        each(piece.substr(start, nl - start));
      } else {
        partial.append(piece.substr(start, nl - start));
        each(std::string_view(partial));
        partial.clear();
      }
      start = nl + 1;
    }
    partial.append(piece.substr(start));
    return true;
  };
  if (!git::run(repo, command, options)) return false;
  if (!partial.empty()) each(std::string_view(partial));
  return true;
}

std::optional<PatchIds> patch_ids(std::string_view repo, const std::vector<std::string>& revs) {
  std::vector<std::string> listed;
  if (!for_each_output_line(
          repo, Command{"rev-list"}.flag("--no-merges").end_of_options().args(revs),
          [&](std::string_view line) {
            line = text::trim(line);
            if (!line.empty()) listed.emplace_back(line);
          })) {
    return std::nullopt;
  }
  PatchIds out;
  if (listed.empty()) return out;
  std::unordered_set<std::string> hashed;
  if (!hash_patches(repo, Command(patch_log()).end_of_options().args(revs),
                    [&](std::string_view patch, std::string_view commit) {
                      out.by_patch[std::string(patch)].emplace_back(commit);
                      hashed.emplace(commit);
                    })) {
    return std::nullopt;
  }
  for (auto& commit : listed) {
    if (hashed.count(commit) == 0) out.empty_commits.push_back(std::move(commit));
  }
  return out;
}

// What a path counts as when patches are compared: patch-id drops white space from every
// line, file names included, so names that differ only there hash alike.
std::string path_key(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) out.push_back(c);
  }
  return out;
}

// For every non-merge commit of `revs`: `each(commit, path keys it changes)` (no rename
// detection, so a commit's patch names exactly these paths; an empty list for a commit that
// changes nothing). One tree comparison per commit, no file contents read.
template <typename Each>
bool for_each_changed_paths(std::string_view repo, const std::vector<std::string>& revs,
                            Each each) {
  // NUL-separated: "\1<commit>", then per changed path a raw status (":<modes> <ids> <s>")
  // and the path. A path may hold any byte but NUL, but only ever follows a status, so it is
  // never taken for a commit.
  std::string commit;
  std::vector<std::string> keys;
  bool path_next = false;
  std::string partial;
  const auto token = [&](std::string_view t) {
    if (path_next) {
      keys.push_back(path_key(t));
      path_next = false;
      return;
    }
    if (!t.empty() && t.front() == '\n') t.remove_prefix(1);  // before a commit's first status
    if (!t.empty() && t.front() == ':') {
      path_next = true;
    } else if (!t.empty() && t.front() == '\1') {
      if (!commit.empty()) each(commit, keys);
      commit = std::string(t.substr(1));
      keys.clear();
    }
  };
  git::RunOptions options;
  options.on_stdout = [&](std::string_view piece) {
    std::size_t start = 0;
    for (auto nul = piece.find('\0'); nul != std::string_view::npos;
         nul = piece.find('\0', start)) {
      if (partial.empty()) {
        token(piece.substr(start, nul - start));
      } else {
        partial.append(piece.substr(start, nul - start));
        token(partial);
        partial.clear();
      }
      start = nul + 1;
    }
    partial.append(piece.substr(start));
    return true;
  };
  const auto run = git::run(
      repo,
      Command{"log"}
          .flags({"--no-merges", "--no-renames", "--raw", "--no-abbrev", "-z", "--no-relative",
                  "--no-show-signature"})
          .option("--format", "%x01%H")
          .end_of_options()
          .args(revs),
      options);
  if (!run) return false;
  if (!partial.empty()) token(partial);
  if (!commit.empty()) each(commit, keys);
  return true;
}

bool is_ancestor(std::string_view repo, const std::string& ancestor, const std::string& of) {
  git::RunOptions answer;
  answer.accept = {0, 1};  // 1: not an ancestor
  const auto run = git::run(
      repo, Command{"merge-base"}.flag("--is-ancestor").end_of_options().arg(ancestor).arg(of),
      answer);
  return run && run->exit_code == 0;
}

// The "-" of `git cherry`, asked of git itself.
bool cherry_marks_equivalent(std::string_view repo, const std::string& base_ref,
                             const std::string& branch_ref) {
  const auto run = read(repo, Command{"cherry"}.end_of_options().arg(base_ref).arg(branch_ref));
  if (!run) return false;
  for (const auto line : text::lines(*run)) {
    if (line.rfind("- ", 0) == 0) return true;
  }
  return false;
}

// Base indexes shared across requests, by repository, base tip and boundary: the base side
// of a clean-up costs one log of its history until the base moves.
struct IndexCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const SquashFinder::BaseIndex>> entries;
};

IndexCache& index_cache() {
  static IndexCache* instance = new IndexCache();  // never destroyed: used from pool threads
  return *instance;
}

constexpr std::size_t kIndexCacheLimit = 16;

std::string counted(std::uint32_t n, std::string_view singular_tail) {
  return std::to_string(n) + " " + std::string(singular_tail) + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

void decide(BranchSafetyReport& r, bool ahead_behind_known) {
  if (r.merged_into_head) {
    r.risk_level = RiskLevel::Safe;
    r.safe_reasons.emplace_back("Fully merged into current branch");
  } else if (!r.merged_into.empty()) {
    r.risk_level = RiskLevel::Safe;
    r.safe_reasons.push_back("Merged into " + joined(r.merged_into));
  } else if (!r.squash_merged_into.empty()) {
    r.risk_level = RiskLevel::Safe;
    r.safe_reasons.push_back("Squash-merged into " + joined(r.squash_merged_into));
  } else if (r.has_upstream && ahead_behind_known && r.ahead_of_upstream == 0) {
    // Only a count that git actually answered: a pruned upstream makes the count fail,
    // and a zero read from that failure must not vouch for commits nobody else has.
    r.risk_level = RiskLevel::Safe;
    r.safe_reasons.emplace_back("All commits pushed to upstream");
  } else if (r.exists_on_remote && r.remote_tip_matches) {
    r.risk_level = RiskLevel::Safe;
    r.safe_reasons.emplace_back("Identical to remote branch");
  } else if (r.exists_on_remote && r.local_tip_reachable_from_remote) {
    r.risk_level = RiskLevel::Caution;
    r.safe_reasons.emplace_back("Local is behind remote (remote has newer commits)");
  } else if (r.exists_on_remote && r.remote_tip_reachable_from_local) {
    r.risk_level = RiskLevel::Caution;
    if (r.unpushed_commits != 0) r.risks.push_back(counted(r.unpushed_commits, "unpushed commit"));
    if (!r.has_upstream) r.risks.emplace_back("No tracking branch configured");
    r.safe_reasons.emplace_back("A copy exists on the remote (behind the local branch)");
  } else if (!r.exists_on_remote) {
    r.risk_level = RiskLevel::Unsafe;
    if (!r.has_upstream) r.risks.emplace_back("No remote copy \u2014 local only");
    r.risks.emplace_back("Not merged into any branch");
    if (r.local_only_commits != 0) {
      r.risks.push_back(counted(r.local_only_commits, "commit") + " will be permanently lost");
    }
  } else {
    r.risk_level = RiskLevel::Caution;
    r.risks.emplace_back("Remote branch has diverged \u2014 different commit history");
    if (!r.has_upstream) r.risks.emplace_back("No tracking branch configured");
    if (r.unpushed_commits != 0) r.risks.push_back(counted(r.unpushed_commits, "unpushed commit"));
    r.safe_reasons.emplace_back("A copy exists on the remote (diverged)");
  }
}

// One branch against the shared facts of its batch. `walked`, when given, holds the
// branch's facts from walk_branches; otherwise git is asked for them for this branch alone.
BranchSafetyReport assess(std::string_view repo_path, std::string_view branch,
                          const SafetyBatch& batch, const WalkFacts* walked) {
  const auto& protected_branches = batch.protected_branches;
  const std::string_view remote = batch.remote;
  BranchSafetyReport r;
  r.branch = std::string(branch);
  if (std::find(protected_branches.begin(), protected_branches.end(), branch) !=
      protected_branches.end()) {
    r.risk_level = RiskLevel::Protected;
    return r;
  }
  // A name git would read as an option, or no branch name at all, is assessed without
  // asking git anything: every fact stays empty and the verdict is "unsafe".
  if (git::check_branch_name(branch)) {
    decide(r, false);
    return r;
  }
  const bool have_remote = usable_remote_text(remote);
  const std::string b(branch);
  const std::string full = std::string(kHeads) + b;

  const RefFacts* const refs = batch.refs ? &*batch.refs : nullptr;
  const auto listed_setting = [&](const auto& values) {
    const auto it = values.find(b);
    return it == values.end() ? std::string() : it->second;
  };

  // Upstream.
  if (const std::string rem = refs ? listed_setting(refs->upstream_remote)
                                   : setting(repo_path, "branch." + b + ".remote");
      !rem.empty()) {
    if (std::string m = refs ? listed_setting(refs->upstream_merge)
                             : setting(repo_path, "branch." + b + ".merge");
        !m.empty()) {
      if (m.rfind(kHeads, 0) == 0) m.erase(0, kHeads.size());
      r.has_upstream = true;
      r.upstream_name = rem + "/" + m;
    }
  }

  // What `rev-parse --verify` answers for `name` (with "^{commit}" when `peel`), from the
  // listing when it can tell.
  const auto resolve_ref = [&](const std::string& name, bool peel) -> std::optional<std::string> {
    bool known = false;
    if (refs) {
      const auto ref = refs->resolve(name, known);
      if (known && !ref) return std::nullopt;
      if (known) {
        const auto& tip = refs->tips.find(*ref)->second;
        if (!peel) return tip.object;
        if (tip.commit) return tip.commit;
      }
    }
    return resolve(repo_path, peel ? name + "^{commit}" : name);
  };

  const std::optional<std::string> tip = resolve_ref(full, true);

  // Remote copy.
  std::optional<std::string> moved_remote_tip;  // a remote tip other than the local one
  if (const auto it = batch.remote_heads.find(full); it != batch.remote_heads.end()) {
    r.exists_on_remote = true;
    if (tip) {
      if (it->second == *tip) {
        r.remote_tip_matches = true;
      } else if (git::check_revision(it->second) == std::nullopt) {
        moved_remote_tip = it->second;
        git::RunOptions answer;
        answer.accept = {0, 1};  // 1: not an ancestor
        const auto run = git::run(repo_path, Command{"merge-base"}
                                                 .flag("--is-ancestor")
                                                 .end_of_options()
                                                 .arg(*tip)
                                                 .arg(it->second),
                                  answer);
        r.local_tip_reachable_from_remote = run && run->exit_code == 0;
      }
    }
  }

  r.merged_into_head = batch.merged_into_head.count(b) != 0;

  // Other branches containing the tip.
  if (walked) {
    for (const auto& name : walked->containing) {
      if (name != b) r.merged_into.push_back(name);
    }
  } else if (const auto run =
                 read(repo_path, Command{"branch"}
                                     .option("--format", "%(refname)")
                                     .option("--contains", full));
             run) {
    for (auto& name : branch_names(*run)) {
      if (name != b) r.merged_into.push_back(std::move(name));
    }
  }

  // Ahead and behind; remembered whether git really answered two numbers.
  bool ahead_behind_known = false;
  const RefFacts::Tracking* tracked = nullptr;
  bool upstream_missing = false;
  if (r.has_upstream && refs) {
    bool known = false;
    const auto ref = refs->resolve(*r.upstream_name, known);
    const auto it = refs->tracking.find(b);
    if (known && !ref) {
      upstream_missing = true;  // the count below would fail
    } else if (known && it != refs->tracking.end() && it->second.counted &&
               it->second.upstream_ref == *ref) {
      tracked = &it->second;
    }
  }
  if (tracked) {
    r.ahead_of_upstream = tracked->ahead;
    r.behind_upstream = tracked->behind;
    ahead_behind_known = true;
  } else if (r.has_upstream && !upstream_missing) {
    const auto run = read_trimmed(repo_path, Command{"rev-list"}
                                                 .flags({"--left-right", "--count"})
                                                 .end_of_options()
                                                 .arg(full + "..." + *r.upstream_name));
    if (run) {
      const auto fields = text::split_whitespace(*run);
      if (fields.size() == 2) {
        const auto ahead = text::parse_u32(fields[0]);
        const auto behind = text::parse_u32(fields[1]);
        if (ahead && behind) {
          r.ahead_of_upstream = *ahead;
          r.behind_upstream = *behind;
          ahead_behind_known = true;
        }
      }
    }
  }

  // Commits on no other local branch: one walk excluding every other branch at once.
  r.local_only_commits =
      walked ? walked->own_commits
             : count_of(read_trimmed(repo_path, Command{"rev-list"}
                                                    .flags({"--count", "--not"})
                                                    .option("--exclude", b)
                                                    .flags({"--branches", "--not"})
                                                    .end_of_options()
                                                    .arg(full)));

  // Commits the default remote's copy lacks.
  const std::string remote_ref = "refs/remotes/" + std::string(remote) + "/" + b;
  const auto remote_tip = have_remote ? resolve_ref(remote_ref, false) : std::nullopt;
  // Usually the upstream is that very ref, and the ahead count above already is the answer;
  // a second walk is spared once the upstream's name is known to resolve there.
  const bool same_as_upstream = remote_tip && ahead_behind_known &&
                                r.upstream_name == std::string(remote) + "/" + b &&
                                resolve_ref(*r.upstream_name, false) == remote_tip;
  if (remote_tip) {
    // A remote copy at the very tip lacks nothing.
    r.unpushed_commits =
        same_as_upstream ? r.ahead_of_upstream
        : remote_tip == tip ? 0
                            : count_of(read_trimmed(repo_path, Command{"rev-list"}
                                                   .flag("--count")
                                                   .end_of_options()
                                                   .arg(remote_ref + ".." + full)));
  } else {
    r.unpushed_commits = r.local_only_commits;
  }

  // A remote copy that the local branch has simply moved past: its tip is in the local
  // history. When the upstream is the remote's copy as last fetched, the counts tell.
  if (moved_remote_tip && !r.local_tip_reachable_from_remote) {
    r.remote_tip_reachable_from_local =
        same_as_upstream && remote_tip == moved_remote_tip
            ? r.behind_upstream == 0
            : is_ancestor(repo_path, *moved_remote_tip, *tip);
  }

  // Patch-equivalent commits already on a protected branch's remote copy. A branch that
  // another branch already contains is safe by ancestry whatever this finds, so the check
  // is spared there.
  const bool merged_by_ancestry = r.merged_into_head || !r.merged_into.empty();
  if (have_remote && !merged_by_ancestry &&
      (r.local_only_commits != 0 || r.unpushed_commits != 0)) {
    std::optional<SquashFinder> own_finder;
    if (!batch.squash) own_finder.emplace(std::string(repo_path), std::vector<std::string>{b});
    SquashFinder& finder = batch.squash ? *batch.squash : *own_finder;
    for (const auto& p : protected_branches) {
      if (git::check_branch_name(p)) continue;
      const std::string candidate = "refs/remotes/" + std::string(remote) + "/" + p;
      if (finder.has_equivalent(candidate, b) &&
          std::find(r.squash_merged_into.begin(), r.squash_merged_into.end(), p) ==
              r.squash_merged_into.end()) {
        r.squash_merged_into.push_back(p);
      }
    }
  }

  decide(r, ahead_behind_known);
  return r;
}

}  // namespace

std::string_view to_string(RiskLevel level) {
  switch (level) {
    case RiskLevel::Safe: return "safe";
    case RiskLevel::Caution: return "caution";
    case RiskLevel::Unsafe: return "unsafe";
    case RiskLevel::Protected: return "protected";
  }
  return "unsafe";
}

std::optional<std::map<std::string, WalkFacts>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches) {
  // `git branch` rather than for-each-ref: the containment listing keeps its order
  // (branch.sort).
  const auto listing =
      read(repo_path, Command{"branch"}.option("--format", "%(objectname) %(refname)"));
  if (!listing) return std::nullopt;
  std::vector<std::string> names;                                    // listing order
  std::unordered_map<std::string, std::vector<std::size_t>> tips;    // commit -> branches
  for (auto line : text::lines(*listing)) {
    line = text::trim(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view ref = line.substr(space + 1);
    if (ref.size() <= kHeads.size() || ref.substr(0, kHeads.size()) != kHeads) continue;
    tips[std::string(line.substr(0, space))].push_back(names.size());
    names.emplace_back(ref.substr(kHeads.size()));
  }
  if (names.size() < min_branches) return std::nullopt;
  const std::set<std::string_view> asked_for(branches.begin(), branches.end());
  std::unordered_map<std::string, std::vector<std::size_t>> wanted;  // commit -> asked branches
  std::vector<bool> asked(names.size(), false);
  for (const auto& [commit, at] : tips) {
    for (const std::size_t i : at) {
      if (asked_for.count(names[i]) != 0) {
        wanted[commit].push_back(i);
        asked[i] = true;
      }
    }
  }
  std::map<std::string, WalkFacts> out;
  if (wanted.empty()) return out;

  // Children come before parents in topological order, so when a commit is printed the set
  // of branches reaching it (one bit per branch) is complete; it is then handed on to the
  // parents and forgotten.
  const auto walk = git::output(
      repo_path, Command{"rev-list"}.flags({"--topo-order", "--parents", "--branches"}));
  if (!walk) return std::nullopt;
  const std::size_t words = (names.size() + 63) / 64;
  std::unordered_map<std::string, std::vector<std::uint64_t>> reaching;
  std::vector<std::uint32_t> own(names.size(), 0);
  for (const auto line : text::lines(*walk)) {
    // "<commit> <parent>...", one blank between ids.
    const auto ids = text::split(line, " ");
    if (ids.front().empty()) continue;
    const std::string commit(ids[0]);
    std::vector<std::uint64_t> bits;
    if (auto it = reaching.find(commit); it != reaching.end()) {
      bits = std::move(it->second);
      reaching.erase(it);
    } else {
      bits.assign(words, 0);
    }
    if (const auto it = tips.find(commit); it != tips.end()) {
      for (const std::size_t i : it->second) bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Reached by exactly one branch: a commit of that branch alone.
    std::size_t set_word = words;
    bool single = true;
    for (std::size_t w = 0; w < words && single; ++w) {
      if (bits[w] == 0) continue;
      if (set_word != words || (bits[w] & (bits[w] - 1)) != 0) single = false;
      set_word = w;
    }
    if (single && set_word != words) {
      const std::size_t i =
          set_word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[set_word]));
      if (asked[i]) ++own[i];
    }
    if (const auto it = wanted.find(commit); it != wanted.end()) {
      for (const std::size_t at : it->second) {
        auto& list = out[names[at]].containing;
        for (std::size_t j = 0; j < names.size(); ++j) {
          if (j != at && (bits[j / 64] >> (j % 64) & 1)) list.push_back(names[j]);
        }
      }
    }
    for (std::size_t p = 1; p < ids.size(); ++p) {
      auto& parent = reaching[std::string(ids[p])];
      if (parent.empty()) parent.assign(words, 0);
      for (std::size_t w = 0; w < words; ++w) parent[w] |= bits[w];
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto it = out.find(names[i]); it != out.end()) it->second.own_commits = own[i];
  }
  return out;
}


struct SquashFinder::BaseIndex {
  // False: no common history to bound the base side by; every branch asks cherry.
  bool usable = false;
  std::set<std::string> branch_tips;  // the tips the boundary was computed for
  // The patch ids of the base's commits since that boundary that could equal a patch of the
  // branches: those changing a path some branch commit changes (all of them when a branch
  // holds a commit without a diff, which matches every such base commit).
  PatchIds ids;
  bool restricted = false;  // only those base commits were hashed
  // The base's commits since that boundary, with their parents; empty when the walk failed.
  std::unordered_map<std::string, std::vector<std::string>> parents;
};

namespace {

// Adds "commit parent..." lines of `rev-list --parents` to `out`.
void add_parents(std::unordered_map<std::string, std::vector<std::string>>& out,
                 std::string_view line) {
  const auto fields = text::split(text::trim(line), " ");
  if (fields.empty() || fields.front().empty()) return;
  auto& parents = out[std::string(fields.front())];
  for (std::size_t i = 1; i < fields.size(); ++i) parents.emplace_back(fields[i]);
}

// commit -> parents for the commits `revs` selects; none when git fails.
std::optional<std::unordered_map<std::string, std::vector<std::string>>> walk_parents(
    std::string_view repo, const std::vector<std::string>& revs) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  if (!for_each_output_line(repo,
                            Command{"rev-list"}.flag("--parents").end_of_options().args(revs),
                            [&](std::string_view line) { add_parents(out, line); })) {
    return std::nullopt;
  }
  return out;
}

std::atomic<std::uint64_t> g_base_commits_hashed{0};

}  // namespace

// The commits of the batch's branches that a base lacks, walked and hashed once for every
// branch together: per branch, that walk and its diffs cost about as much as the branch's
// whole check.
struct SquashFinder::BranchSide {
  bool usable = false;
  std::unordered_map<std::string, std::vector<std::string>> parents;  // commit -> parents
  std::unordered_map<std::string, std::string> patch_of;              // commit -> patch id
  // What their non-merge commits change (path_key()), and whether one of them has no diff.
  std::unordered_set<std::string> paths;
  bool has_empty_commit = false;

  // What `patch_ids({tip, ^base})` answers, from the shared walk; `boundary` receives the
  // commits where the branch's history joins the base's.
  PatchIds own(const std::string& tip, std::vector<std::string>& boundary) const {
    PatchIds out;
    std::vector<const std::string*> stack{&tip};
    std::unordered_set<std::string_view> seen{tip};
    while (!stack.empty()) {
      const std::string& commit = *stack.back();
      stack.pop_back();
      const auto it = parents.find(commit);
      if (it == parents.end()) {  // the base has it
        boundary.push_back(commit);
        continue;
      }
      if (it->second.size() <= 1) {
        if (const auto p = patch_of.find(commit); p != patch_of.end()) {
          out.by_patch[p->second].push_back(commit);
        } else {
          out.empty_commits.push_back(commit);
        }
      }
      for (const auto& parent : it->second) {
        if (seen.insert(parent).second) stack.push_back(&parent);
      }
    }
    return out;
  }
};

SquashFinder::SquashFinder(std::string repo_path, std::vector<std::string> branches)
    : repo_(std::move(repo_path)), branches_(std::move(branches)) {}

SquashFinder::~SquashFinder() = default;

void SquashFinder::list_tips() {
  if (listed_) return;
  listed_ = true;
  const std::set<std::string_view> wanted(branches_.begin(), branches_.end());
  const auto listing = read(repo_, Command{"for-each-ref"}
                                       .option("--format", "%(objectname) %(refname)")
                                       .arg("refs/heads/"));
  if (!listing) return;
  for (const auto line : text::lines(*listing)) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const auto ref = line.substr(space + 1);
    if (ref.rfind(kHeads, 0) == 0 && wanted.count(ref.substr(kHeads.size()))) {
      tips_.emplace(ref.substr(kHeads.size()), line.substr(0, space));
    }
  }
}

std::shared_ptr<const SquashFinder::BaseIndex> SquashFinder::index_for(const std::string& base_tip,
                                                                       const BranchSide& side) {
  std::lock_guard lock(mutex_);  // one computation per base; other bases wait briefly
  if (const auto it = indexes_.find(base_tip); it != indexes_.end()) return it->second;
  auto index = std::make_shared<BaseIndex>();
  list_tips();
  for (const auto& [name, tip] : tips_) index->branch_tips.insert(tip);
  // The index depends on the base and the tips alone: a later request finds it before the
  // common ancestors below (seconds of walking over a long history) are sought again.
  std::string key = repo_ + '\0' + base_tip;
  for (const auto& tip : index->branch_tips) key += '\0' + tip;
  {
    std::lock_guard cached(index_cache().mutex);
    if (const auto it = index_cache().entries.find(key); it != index_cache().entries.end()) {
      indexes_[base_tip] = it->second;
      return it->second;
    }
  }
  // Every commit cherry could compare against for any branch of the batch lies on the
  // base after the common ancestors of the base and all those branches.
  std::vector<std::string> bases;
  if (!index->branch_tips.empty()) {
    const auto common = read(repo_, Command{"merge-base"}
                                        .flags({"--all", "--octopus"})
                                        .arg(base_tip)
                                        .args(std::vector<std::string>(
                                            index->branch_tips.begin(),
                                            index->branch_tips.end())));
    if (common) {
      for (auto line : text::lines(*common)) {
        line = text::trim(line);
        if (!line.empty()) bases.emplace_back(line);
      }
    }
  }
  if (!bases.empty()) {
    std::vector<std::string> revs{base_tip};
    for (const auto& c : bases) revs.push_back("^" + c);
    std::optional<PatchIds> ids;
    if (side.usable && !side.has_empty_commit) {
      // Equal patches change the same paths, so only the base commits changing a path the
      // branches change are hashed: their names are listed from tree comparisons alone,
      // which costs a fraction of the diffs of the whole history.
      std::string wanted;
      const bool listed = side.paths.empty() ||
                          for_each_changed_paths(
                              repo_, revs,
                              [&](const std::string& commit, const std::vector<std::string>& keys) {
                                if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
                                      return side.paths.count(k) != 0;
                                    })) {
                                  wanted += commit;
                                  wanted += '\n';
                                }
                              });
      if (listed) {
        ids.emplace();
        index->restricted = true;
        g_base_commits_hashed += static_cast<std::uint64_t>(
            std::count(wanted.begin(), wanted.end(), '\n'));
        if (!wanted.empty() &&
            !hash_patches(repo_, Command(patch_log()).flags({"--no-walk", "--stdin"}),
                          [&](std::string_view patch, std::string_view commit) {
                            ids->by_patch[std::string(patch)].emplace_back(commit);
                          },
                          std::string_view(wanted))) {
          ids.reset();
        }
      }
    } else {
      ids = patch_ids(repo_, revs);
      if (ids) {
        std::uint64_t n = ids->empty_commits.size();
        for (const auto& [patch, commits] : ids->by_patch) n += commits.size();
        g_base_commits_hashed += n;
      }
    }
    if (ids) {
      index->ids = std::move(*ids);
      index->usable = true;
      if (auto walk = walk_parents(repo_, revs)) index->parents = std::move(*walk);
      std::lock_guard cached(index_cache().mutex);
      if (index_cache().entries.size() >= kIndexCacheLimit) index_cache().entries.clear();
      index_cache().entries[key] = index;
    }
  }
  indexes_[base_tip] = index;
  return index;
}

std::shared_ptr<const SquashFinder::BranchSide> SquashFinder::side_for(
    const std::string& base_tip) {
  std::lock_guard lock(mutex_);
  if (const auto it = sides_.find(base_tip); it != sides_.end()) return it->second;
  auto side = std::make_shared<BranchSide>();
  list_tips();
  std::set<std::string> tips;
  for (const auto& [name, tip] : tips_) tips.insert(tip);
  std::vector<std::string> revs(tips.begin(), tips.end());
  revs.push_back("^" + base_tip);
  auto walk = walk_parents(repo_, revs);
  const bool hashed =
      walk && hash_patches(repo_, Command(patch_log()).end_of_options().args(revs),
                           [&](std::string_view patch, std::string_view commit) {
                             side->patch_of.emplace(commit, patch);
                           });
  const bool listed =
      hashed && for_each_changed_paths(
                    repo_, revs, [&](const std::string& commit, const std::vector<std::string>& keys) {
                      if (side->patch_of.count(commit) == 0) side->has_empty_commit = true;
                      side->paths.insert(keys.begin(), keys.end());
                    });
  if (listed) {
    side->parents = std::move(*walk);
    side->usable = true;
  } else {
    side->patch_of.clear();
    side->paths.clear();
  }
  sides_[base_tip] = side;
  return side;
}

bool SquashFinder::has_equivalent(const std::string& base_ref, std::string_view branch) {
  const std::string branch_ref = std::string(kHeads) + std::string(branch);
  std::optional<std::string> base_tip;
  std::optional<std::string> tip;
  {
    std::lock_guard lock(mutex_);
    list_tips();
    auto it = base_tips_.find(base_ref);
    if (it == base_tips_.end()) {
      it = base_tips_.emplace(base_ref, resolve(repo_, base_ref + "^{commit}")).first;
    }
    base_tip = it->second;
    if (const auto listed = tips_.find(std::string(branch)); listed != tips_.end()) {
      tip = listed->second;
    }
  }
  if (!tip) tip = resolve(repo_, branch_ref + "^{commit}");
  if (!base_tip || !tip) return false;
  const auto side = side_for(*base_tip);
  const auto index = index_for(*base_tip, *side);
  // An index of only the commits the side's paths allow answers only for that side.
  if (!index->usable || index->branch_tips.count(*tip) == 0 ||
      (index->restricted && !side->usable)) {
    return cherry_marks_equivalent(repo_, base_ref, branch_ref);
  }
  std::optional<PatchIds> own;
  std::vector<std::string> boundary;
  if (side->usable) {
    own = side->own(*tip, boundary);
  } else {
    own = patch_ids(repo_, {*tip, "^" + *base_tip});
  }
  if (!own) return false;
  // The base commits the branch holds: those its boundary reaches within the base's walk.
  // Asking git instead walks the whole history down to the root for every commit the
  // branch does not hold (seconds each without a commit graph).
  std::optional<std::unordered_set<std::string_view>> held;
  const bool walked = side->usable && !index->parents.empty();
  const auto holds = [&](const std::string& c) {
    if (!walked) return is_ancestor(repo_, c, *tip);
    if (!held) {
      held.emplace();
      std::vector<std::string_view> stack(boundary.begin(), boundary.end());
      while (!stack.empty()) {
        const std::string_view commit = stack.back();
        stack.pop_back();
        const auto it = index->parents.find(std::string(commit));
        if (it == index->parents.end() || !held->insert(it->first).second) continue;
        for (const auto& parent : it->second) stack.emplace_back(parent);
      }
    }
    return held->count(c) != 0;
  };
  // A base commit with the same patch counts only when the branch lacks it, as cherry
  // compares against the base's commits since the fork point of this very branch.
  const auto lacked = [&](const std::vector<std::string>& commits) {
    return std::any_of(commits.begin(), commits.end(),
                       [&](const std::string& c) { return !holds(c); });
  };
  for (const auto& [patch, commits] : own->by_patch) {
    (void)commits;
    if (const auto it = index->ids.by_patch.find(patch); it != index->ids.by_patch.end()) {
      if (lacked(it->second)) return true;
    }
  }
  return !own->empty_commits.empty() && lacked(index->ids.empty_commits);
}

RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote) {
  const std::string key = std::string(repo_path) + ":" + std::string(remote);
  {
    std::lock_guard lock(cache().mutex);
    const auto it = cache().entries.find(key);
    if (it != cache().entries.end() && fresh(it->second)) return it->second.refs;
  }
  if (!configured_remote(repo_path, remote)) return {};
  return list_remote_heads(repo_path, remote);
}

std::optional<std::string> RefFacts::resolve(std::string_view name, bool& known) const {
  known = false;
  // Only a plain ref name: anything git would read as more (a revision expression, a
  // path-like or odd component) is left to git itself.
  if (name.empty() || name.find('/') == std::string_view::npos || name.front() == '/' ||
      name.back() == '/' || name.back() == '.' || git::check_branch_name(name)) {
    return std::nullopt;
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view("~^:?*[\\@").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (name.find("..") != std::string_view::npos || name.find("/.") != std::string_view::npos ||
      name.find("//") != std::string_view::npos || name.find(".lock") != std::string_view::npos) {
    return std::nullopt;
  }
  known = true;
  const std::string n(name);
  for (const std::string& candidate :
       {n, "refs/" + n, "refs/tags/" + n, "refs/heads/" + n, "refs/remotes/" + n,
        "refs/remotes/" + n + "/HEAD"}) {
    if (tips.count(candidate) != 0) return candidate;
  }
  return std::nullopt;
}

std::optional<RefFacts> read_ref_facts(std::string_view repo_path) {
  RefFacts facts;
  git::RunOptions unset;
  unset.accept = {0, 1};  // 1: no branch has either setting
  const auto settings =
      read(repo_path,
           Command{"config"}.flags({"-z", "--get-regexp"}).arg("^branch\\..*\\.(remote|merge)$"),
           unset);
  if (!settings) return std::nullopt;
  // "key\nvalue" records ended by NUL; a key set without a value has no newline.
  for (const auto record : text::split(*settings, std::string_view("\0", 1))) {
    const auto newline = record.find('\n');
    const std::string_view key = record.substr(0, newline);
    const std::string_view value =
        newline == std::string_view::npos ? std::string_view() : record.substr(newline + 1);
    constexpr std::string_view prefix = "branch.";
    for (const auto& [suffix, into] :
         {std::pair<std::string_view, decltype(&facts.upstream_remote)>{".remote", &facts.upstream_remote},
          {".merge", &facts.upstream_merge}}) {
      if (key.size() > prefix.size() + suffix.size() && key.substr(0, prefix.size()) == prefix &&
          key.substr(key.size() - suffix.size()) == suffix) {
        const auto branch = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
        (*into)[std::string(branch)] = std::string(text::trim(value));  // the last one wins
      }
    }
  }
  const auto listing = read(
      repo_path, Command{"for-each-ref"}.option(
                     "--format",
                     "%(objectname)%00%(objecttype)%00%(*objectname)%00%(*objecttype)%00"
                     "%(upstream)%00%(upstream:track,nobracket)%00%(refname)"));
  if (!listing) return std::nullopt;
  for (const auto line : text::lines(*listing)) {
    const auto f = text::split(line, std::string_view("\0", 1));
    if (f.size() != 7 || f[6].empty()) continue;
    RefFacts::Tip tip{std::string(f[0]), std::nullopt};
    if (f[1] == "commit") {
      tip.commit = std::string(f[0]);
    } else if (f[1] == "tag" && f[3] == "commit") {
      tip.commit = std::string(f[2]);
    }
    const std::string_view ref = f[6];
    if (ref.substr(0, kHeads.size()) == kHeads && !f[4].empty()) {
      RefFacts::Tracking t;
      t.upstream_ref = std::string(f[4]);
      const std::string_view track = f[5];
      if (track.empty()) {
        t.counted = true;
      } else if (track != "gone") {
        t.counted = true;
        for (const auto part : text::split(track, ", ")) {
          const auto words = text::split_whitespace(part);
          const auto n = words.size() == 2 ? text::parse_u32(words[1]) : std::nullopt;
          if (!n) {
            t.counted = false;
          } else if (words[0] == "ahead") {
            t.ahead = *n;
          } else if (words[0] == "behind") {
            t.behind = *n;
          } else {
            t.counted = false;
          }
        }
      }
      facts.tracking[std::string(ref.substr(kHeads.size()))] = std::move(t);
    }
    facts.tips[std::string(ref)] = std::move(tip);
  }
  return facts;
}

SafetyBatch prepare_safety_batch(std::string_view repo_path,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& protected_branches,
                                 std::string_view remote) {
  SafetyBatch batch;
  batch.protected_branches = protected_branches;
  batch.merged_into_head = merged_into_head(repo_path);
  if (auto checked = configured_remote(repo_path, remote)) {
    batch.remote_heads = list_remote_heads(repo_path, *checked);
    batch.remote = std::move(*checked);
  }
  if (!branches.empty()) {
    batch.walked = walk_branches(repo_path, branches, walk_threshold(branches.size()));
  }
  batch.squash = std::make_shared<SquashFinder>(std::string(repo_path), branches);
  if (branches.size() > 1) batch.refs = read_ref_facts(repo_path);
  return batch;
}

BranchSafetyReport assess_in_batch(std::string_view repo_path, const SafetyBatch& batch,
                                   std::string_view branch) {
  const WalkFacts* listed = nullptr;
  if (batch.walked) {
    if (const auto it = batch.walked->find(std::string(branch)); it != batch.walked->end()) {
      listed = &it->second;
    }
  }
  return assess(repo_path, branch, batch, listed);
}

BranchSafetyReport assess_branch_safety(std::string_view repo_path, std::string_view branch,
                                        const std::vector<std::string>& protected_branches,
                                        std::string_view remote) {
  const SafetyBatch batch =
      prepare_safety_batch(repo_path, {std::string(branch)}, protected_branches, remote);
  return assess_in_batch(repo_path, batch, branch);
}

void invalidate_ls_remote_cache(std::string_view repo_path) {
  std::lock_guard lock(cache().mutex);
  ++cache().generation;
  for (auto it = cache().entries.begin(); it != cache().entries.end();) {
    if (std::string_view(it->first).substr(0, repo_path.size()) == repo_path) {
      it = cache().entries.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint64_t ls_remote_run_count() { return g_ls_remote_runs.load(); }

std::uint64_t squash_base_commits_hashed() { return g_base_commits_hashed.load(); }

void set_remote_heads_lifetime(std::chrono::milliseconds lifetime) {
  g_lifetime_ms = lifetime.count();
}

}  // namespace korvane::branch_safety
