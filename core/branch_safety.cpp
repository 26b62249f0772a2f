/*
 * Works out what deleting a local git branch would lose and reports it as facts, reasons and a
 * risk level. The entry points first gather what all branches share: the branches merged into
 * HEAD, the remote's heads and, when there are enough local branches, one walk over the whole
 * history. assess_branch_inner then adds the facts of one branch with read-only git runs, and
 * decide turns the filled report into a verdict. The batch entry point spreads this over a few
 * threads that only read the shared facts. Remote listings stay in a process-wide cache behind a
 * mutex until they age out or are invalidated.
 */
#include "core/branch_safety.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config.hpp"
#include "core/git.hpp"
#include "core/git_args.hpp"
#include "core/text.hpp"

namespace korvane::branch_safety {
namespace {

using Clock = std::chrono::steady_clock;
// Age is measured on the steady clock, so setting the system time neither expires nor prolongs an
// entry.
constexpr auto kFreshFor = std::chrono::seconds(60);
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

// The mutex guards entries and is held only to look up or store, never during a git run. Two
// threads that miss together may therefore both ask the remote, and the later answer stays.
struct Cache {
  std::mutex mutex;
  std::map<std::string, CacheEntry> entries;
};

Cache& cache() {
  static Cache* instance = new Cache();  // never destroyed: used from pool threads at exit
  return *instance;
}

// Counts the runs started, including those that fail; cache hits leave it alone.
std::atomic<std::uint64_t> g_ls_remote_runs{0};

// Zero means either no commits or no readable answer. Where that difference matters, as for the
// ahead count, the caller parses the output itself.
std::uint32_t count_of(const git::RunResult& run) {
  if (!run) return 0;
  return text::parse_u32(text::trim(*run)).value_or(0);
}

// Local branch names from `branch --format=%(refname)` output; the detached-HEAD line and
// anything else outside refs/heads/ is left out.
std::vector<std::string> branch_names(std::string_view output) {
  std::vector<std::string> out;
  for (auto line : text::lines(output)) {
    line = text::trim(line);
    // The strict size comparison also drops a bare "refs/heads/", so no name is empty.
    if (line.size() > kHeads.size() && line.substr(0, kHeads.size()) == kHeads) {
      out.emplace_back(line.substr(kHeads.size()));
    }
  }
  return out;
}

// An empty remote is how the callers say that none was confirmed; a leading "-" could be taken for
// an option.
bool usable_remote_text(std::string_view remote) {
  return !remote.empty() && remote.front() != '-';
}

RemoteHeads list_remote_heads(std::string_view repo_path, std::string_view remote) {
  // The repository path must come first in the key, because invalidate_ls_remote_cache matches on
  // that prefix.
  std::string key = std::string(repo_path) + ":" + std::string(remote);
  {
    std::lock_guard lock(cache().mutex);
    const auto it = cache().entries.find(key);
    if (it != cache().entries.end() && Clock::now() - it->second.fetched_at < kFreshFor) {
      // Returns a copy made under the lock, so the caller's map stays valid when the entry is
      // replaced or erased.
      return it->second.refs;
    }
  }
  RemoteHeads refs;
  ++g_ls_remote_runs;
  const auto run = git::run_git(
      repo_path, {"ls-remote", "--heads", std::string(git::kEndOfOptions), std::string(remote)});
  if (run) {
    for (const auto line : text::lines(*run)) {
      const auto fields = text::split_whitespace(line);
      // ls-remote prints the commit id first and the ref second. The full ref, such as
      // "refs/heads/main", becomes the key, and assess_branch_inner looks branches up in that
      // form.
      if (fields.size() >= 2) refs[std::string(fields[1])] = std::string(fields[0]);
    }
  }
  {
    std::lock_guard lock(cache().mutex);
    // The time is taken after the run, so a slow remote does not eat into the entry's lifetime.
    cache().entries[std::move(key)] = CacheEntry{refs, Clock::now()};
  }
  return refs;
}

// Adds a plain "s" unless n is 1: "1 commit", "3 commits". The tail must therefore be a phrase
// whose plural is formed that way.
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

// The first test that holds sets the level, so the order is part of the rule: a branch merged into
// HEAD is Safe even if its remote copy has diverged. Expects every fact in r to be filled in;
// protected branches return earlier and do not come here.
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
  } else if (!r.exists_on_remote) {
    // A branch whose upstream was pruned can land here with has_upstream still true, since that
    // flag comes from the configuration. It then gets no "local only" line, but is Unsafe all the
    // same.
    r.risk_level = RiskLevel::Unsafe;
    if (!r.has_upstream) r.risks.emplace_back("No remote copy \u2014 local only");
    r.risks.emplace_back("Not merged into any branch");
    // Skipped for zero, which may also mean that the count failed, so the report never speaks of
    // losing "0 commits".
    if (r.local_only_commits != 0) {
      r.risks.push_back(counted(r.local_only_commits, "commit") + " will be permanently lost");
    }
  } else {
    // What remains is a remote copy with another tip that git did not confirm as containing the
    // local one. That includes a remote commit not fetched yet, because the ancestor test fails on
    // an object missing from the local repository.
    r.risk_level = RiskLevel::Caution;
    r.risks.emplace_back("Remote branch has diverged \u2014 different commit history");
    if (!r.has_upstream) r.risks.emplace_back("No tracking branch configured");
    if (r.unpushed_commits != 0) r.risks.push_back(counted(r.unpushed_commits, "unpushed commit"));
    r.safe_reasons.emplace_back("A copy exists on the remote (diverged)");
  }
}

}  // namespace

std::string_view to_string(RiskLevel level) {
  switch (level) {
    case RiskLevel::Safe: return "safe";
    case RiskLevel::Caution: return "caution";
    case RiskLevel::Unsafe: return "unsafe";
    case RiskLevel::Protected: return "protected";
  }
  // Reached only by a value outside the enumeration, which gets the most alarming of the assessed
  // levels.
  return "unsafe";
}

// nlohmann::json finds this function by argument-dependent lookup, so it has to stay in the
// namespace of BranchSafetyReport. Every key is written each time; a missing upstream name becomes
// null rather than an absent key.
void to_json(nlohmann::json& out, const BranchSafetyReport& r) {
  out = nlohmann::json::object();
  out["branch"] = r.branch;
  out["hasUpstream"] = r.has_upstream;
  out["upstreamName"] = r.upstream_name ? nlohmann::json(*r.upstream_name) : nlohmann::json();
  out["existsOnRemote"] = r.exists_on_remote;
  out["remoteTipMatches"] = r.remote_tip_matches;
  out["localTipReachableFromRemote"] = r.local_tip_reachable_from_remote;
  out["mergedIntoHead"] = r.merged_into_head;
  out["mergedInto"] = r.merged_into;
  out["squashMergedInto"] = r.squash_merged_into;
  out["aheadOfUpstream"] = r.ahead_of_upstream;
  out["behindUpstream"] = r.behind_upstream;
  out["localOnlyCommits"] = r.local_only_commits;
  out["unpushedCommits"] = r.unpushed_commits;
  out["riskLevel"] = std::string(to_string(r.risk_level));
  out["risks"] = r.risks;
  out["safeReasons"] = r.safe_reasons;
}

// Hands a name back only if check_remote_name raises no objection and git's own list of remotes
// contains it. ls-remote would also accept a URL or a path, so this check keeps arbitrary text
// from being contacted. A failed git run counts as not configured.
std::optional<std::string> configured_remote(std::string_view repo_path,
                                             std::string_view remote) {
  if (git::check_remote_name(remote)) return std::nullopt;
  const auto run = git::run_git(repo_path, {"remote"});
  if (!run) return std::nullopt;
  if (git::lists_remote(*run, remote)) return std::string(remote);
  return std::nullopt;
}

RemoteHeads get_remote_refs(std::string_view repo_path, std::string_view remote) {
  const std::string key = std::string(repo_path) + ":" + std::string(remote);
  {
    // The block ends before list_remote_heads is called, which locks the same non-recursive mutex.
    // Looking here first also spares a fresh entry the git run in configured_remote.
    std::lock_guard lock(cache().mutex);
    const auto it = cache().entries.find(key);
    if (it != cache().entries.end() && Clock::now() - it->second.fetched_at < kFreshFor) {
      return it->second.refs;
    }
  }
  // An unconfigured remote gives an empty map that is not cached, so a remote added later is seen
  // at once.
  if (!configured_remote(repo_path, remote)) return {};
  return list_remote_heads(repo_path, remote);
}

// A failed run gives an empty set, and no branch then counts as merged, which errs towards
// caution. The checked-out branch is in the set too, since it is merged into itself.
std::set<std::string> get_merged_into_head_set(std::string_view repo_path) {
  std::set<std::string> out;
  const auto run = git::run_git(repo_path, {"branch", "--format=%(refname)", "--merged", "HEAD"});
  if (!run) return out;
  for (auto& name : branch_names(*run)) out.insert(std::move(name));
  return out;
}

// Fills one report from the shared facts and git. A null walked means that no history walk covers
// this branch, and the containing branches and own commits are asked from git instead. Several
// threads may run this at once: it writes only to its own report and takes the shared arguments as
// const.
BranchSafetyReport assess_branch_inner(std::string_view repo_path, std::string_view branch,
                                       const std::vector<std::string>& protected_branches,
                                       std::string_view remote,
                                       const std::set<std::string>& merged_into_head,
                                       const RemoteHeads& remote_heads,
                                       const WalkFacts* walked) {
  BranchSafetyReport r;
  r.branch = std::string(branch);
  // Tested before anything else, so a protected branch costs no git run and its other facts stay
  // at their defaults.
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
  const std::string eoo(git::kEndOfOptions);

  // Upstream.
  if (const auto rem = git::run_git_trimmed(repo_path, {"config", "branch." + b + ".remote"});
      rem && !rem->empty()) {
    if (const auto merge = git::run_git_trimmed(repo_path, {"config", "branch." + b + ".merge"});
        merge && !merge->empty()) {
      std::string m = *merge;
      // The upstream's name is pieced together from two settings: remote "origin" and merge
      // "refs/heads/main" give "origin/main". Nothing here checks that such a ref still exists;
      // the ahead and behind count finds that out.
      if (m.rfind(kHeads, 0) == 0) m.erase(0, kHeads.size());
      r.has_upstream = true;
      r.upstream_name = *rem + "/" + m;
    }
  }

  // Local tip.
  std::optional<std::string> tip;
  // The full ref keeps a tag of the same name from being picked, and "^{commit}" makes git fail
  // unless the result is a commit.
  if (const auto run = git::run_git_trimmed(repo_path, {"rev-parse", "--verify", "--quiet", eoo,
                                                        full + "^{commit}"});
      run && !run->empty()) {
    tip = *run;
  }

  // Remote copy.
  if (const auto it = remote_heads.find(full); it != remote_heads.end()) {
    // Set even when the local tip could not be read; the two comparisons with the remote tip then
    // stay false.
    r.exists_on_remote = true;
    if (tip) {
      if (it->second == *tip) {
        r.remote_tip_matches = true;
      } else if (git::check_revision(it->second) == std::nullopt) {
        // --is-ancestor answers through its exit status, so success of the run is the result and
        // its output is not needed. The remote's id is text from outside and goes through
        // check_revision before it becomes an argument.
        r.local_tip_reachable_from_remote =
            git::run_git_trimmed(repo_path,
                                 {"merge-base", "--is-ancestor", eoo, *tip, it->second})
                .has_value();
      }
    }
  }

  r.merged_into_head = merged_into_head.count(b) != 0;

  // Other branches containing the tip.
  if (walked) {
    for (const auto& name : walked->containing) {
      if (name != b) r.merged_into.push_back(name);
    }
  } else if (const auto run = git::run_git(repo_path, {"branch", "--format=%(refname)",
                                                "--contains=" + full});
      run) {
    // A branch always contains its own tip, so it appears in this listing and has to be left out.
    for (auto& name : branch_names(*run)) {
      if (name != b) r.merged_into.push_back(std::move(name));
    }
  }

  // Ahead and behind; remembered whether git really answered two numbers.
  bool ahead_behind_known = false;
  if (r.has_upstream) {
    // With three dots and --left-right, git counts the commits on either side alone, the branch's
    // side first: output of 2 and 5 means two ahead and five behind.
    const auto run = git::run_git_trimmed(
        repo_path, {"rev-list", "--left-right", "--count", eoo, full + "..." + *r.upstream_name});
    if (run) {
      const auto fields = text::split_whitespace(*run);
      if (fields.size() == 2) {
        const auto ahead = text::parse_u32(fields[0]);
        const auto behind = text::parse_u32(fields[1]);
        // Both numbers must be readable. Otherwise the counts keep their defaults and the flag
        // stays false, which stops decide from taking a zero as proof that everything was pushed.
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
             : count_of(git::run_git_trimmed(repo_path, {"rev-list", "--count", "--not",
                                                         "--exclude=" + b, "--branches", "--not",
                                                         eoo, full}));

  // Commits the default remote's copy lacks.
  const std::string remote_ref = "refs/remotes/" + std::string(remote) + "/" + b;
  // Without a usable remote an error result stands in, so the code below treats it like a tracking
  // ref that does not exist.
  const auto remote_tip =
      have_remote
          ? git::run_git_trimmed(repo_path, {"rev-parse", "--verify", "--quiet", eoo, remote_ref})
          : git::RunResult(unexpected(std::string()));
  if (remote_tip) {
    // Usually the upstream is that very ref, and the ahead count above already is the
    // answer; a second walk is spared once the upstream's name is known to resolve there.
    const bool same_as_upstream =
        ahead_behind_known && r.upstream_name == std::string(remote) + "/" + b && [&] {
          // Equal names are not enough: git resolves a short name such as "origin/x" to a tag or
          // local branch of that name before the remote-tracking ref. Comparing the commits
          // settles whether the ahead count applies.
          const auto up = git::run_git_trimmed(
              repo_path, {"rev-parse", "--verify", "--quiet", eoo, *r.upstream_name});
          return up && *up == *remote_tip;
        }();
    r.unpushed_commits =
        same_as_upstream
            ? r.ahead_of_upstream
            : count_of(git::run_git_trimmed(
                  repo_path, {"rev-list", "--count", eoo, remote_ref + ".." + full}));
  } else {
    // With no remote copy to compare against, the commits that no other local branch holds are
    // taken as the unpushed ones.
    r.unpushed_commits = r.local_only_commits;
  }

  // Patch-equivalent commits already on a protected branch's remote copy.
  if (have_remote && (r.local_only_commits != 0 || r.unpushed_commits != 0)) {
    for (const auto& p : protected_branches) {
      if (git::check_branch_name(p)) continue;
      const std::string candidate = "refs/remotes/" + std::string(remote) + "/" + p;
      // A protected branch without a remote-tracking ref is passed over, as there is nothing to
      // compare patches with.
      if (!git::run_git_trimmed(repo_path,
                                {"rev-parse", "--verify", "--quiet", eoo, candidate})) {
        continue;
      }
      // git cherry compares patches, not ids: "- " marks a commit whose change is already in
      // candidate, "+ " one whose change is not.
      const auto run = git::run_git(repo_path, {"cherry", eoo, candidate, full});
      if (!run) continue;
      bool equivalent = false;
      for (const auto line : text::lines(*run)) {
        if (line.rfind("- ", 0) == 0) equivalent = true;
      }
      // The caller's list may name a branch twice; the search keeps it from being reported twice.
      if (equivalent && std::find(r.squash_merged_into.begin(), r.squash_merged_into.end(), p) ==
                            r.squash_merged_into.end()) {
        r.squash_merged_into.push_back(p);
      }
    }
  }

  // Must come last, because the verdict reads nearly all the facts gathered above.
  decide(r, ahead_behind_known);
  return r;
}

BranchSafetyReport assess_branch_safety(std::string_view repo_path, std::string_view branch,
                                        const std::vector<std::string>& protected_branches,
                                        std::string_view remote) {
  const auto merged = get_merged_into_head_set(repo_path);
  const auto checked = configured_remote(repo_path, remote);
  const RemoteHeads heads = checked ? list_remote_heads(repo_path, *checked) : RemoteHeads{};
  const std::vector<std::string> one{std::string(branch)};
  // walk_threshold(1) is 100, so with fewer than 100 local branches this returns nothing and the
  // branch is examined with git runs of its own.
  const auto walk = walk_branches(repo_path, one, walk_threshold(1));
  const WalkFacts* listed = nullptr;
  if (walk) {
    // listed points into walk, which must stay alive until the assessment returns. A branch
    // missing from the map leaves it null, and git is asked directly.
    if (const auto it = walk->find(one.front()); it != walk->end()) listed = &it->second;
  }
  return assess_branch_inner(repo_path, branch, protected_branches, checked.value_or(""),
                             merged, heads, listed);
}

std::vector<BranchSafetyReport> assess_branches_safety(
    std::string_view repo_path, const std::vector<std::string>& branches,
    const std::vector<std::string>& protected_branches) {
  const std::string remote =
      config::default_remote(repo_path);  // defaultRemote, else "origin"
  const auto merged = get_merged_into_head_set(repo_path);
  const auto checked = configured_remote(repo_path, remote);
  const RemoteHeads heads = checked ? list_remote_heads(repo_path, *checked) : RemoteHeads{};
  // The empty list is handled first because walk_threshold divides by the number of branches. It
  // rounds up: three branches give (100 + 2) / 3 = 34, and from 100 branches on the threshold is
  // 1.
  const auto walk = branches.empty()
                        ? std::nullopt
                        : walk_branches(repo_path, branches, walk_threshold(branches.size()));
  // Sized in advance so that each thread writes to its own element without a lock and reports keep
  // the order of branches.
  std::vector<BranchSafetyReport> out(branches.size());
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    // An exception that left a thread's function would end the process, so it is caught here and
    // rethrown on the calling thread after the joins.
    try {
      // The atomic counter hands out each index once, so a thread with quick branches simply takes
      // more of them.
      for (std::size_t i = next++; i < branches.size(); i = next++) {
        const WalkFacts* listed = nullptr;
        if (walk) {
          const auto it = walk->find(branches[i]);
          if (it != walk->end()) listed = &it->second;
        }
        out[i] = assess_branch_inner(repo_path, branches[i], protected_branches,
                                     checked.value_or(""), merged, heads, listed);
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      // Moves the counter to the end: the other threads finish the branch they are on and take no
      // new one.
      next = branches.size();
    }
  };
  // Each assessment is a row of short read-only git runs: a few at a time keep the cores
  // busy without flooding the machine with processes.
  const std::size_t workers = std::min<std::size_t>(
      branches.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: ten branches on eight cores give four
  // workers, three of them new threads. An empty list gives none, and work returns at once.
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  // All threads must be joined before failure and out are read, since failure is then read without
  // its mutex.
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return out;
}

// Finds, in one pass over the history, which other branches contain each asked branch's tip and
// how many commits that branch alone holds. Returns nothing when there are fewer than min_branches
// local branches or git fails, and callers then ask per branch. An empty map means that none of
// the asked branches exists. Each branch is known by its index in names, which is also its bit
// number in the sets below.
std::optional<std::map<std::string, WalkFacts>> walk_branches(
    std::string_view repo_path, const std::vector<std::string>& branches,
    std::size_t min_branches) {
  // `git branch` rather than for-each-ref: the containment listing keeps its order
  // (branch.sort).
  const auto listing =
      git::run_git(repo_path, {"branch", "--format=%(objectname) %(refname)"});
  if (!listing) return std::nullopt;
  std::vector<std::string> names;                                    // listing order
  std::unordered_map<std::string, std::vector<std::size_t>> tips;    // commit -> branches
  for (auto line : text::lines(*listing)) {
    line = text::trim(line);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view ref = line.substr(space + 1);
    if (ref.size() <= kHeads.size() || ref.substr(0, kHeads.size()) != kHeads) continue;
    // names.size() is the index the name is about to get, so this line must stay before the
    // emplace_back. Several branches may share one commit, hence a list.
    tips[std::string(line.substr(0, space))].push_back(names.size());
    names.emplace_back(ref.substr(kHeads.size()));
  }
  if (names.size() < min_branches) return std::nullopt;
  // Holds views into branches, which outlives this function, so no names are copied.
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
  const auto walk =
      git::run_git(repo_path, {"rev-list", "--topo-order", "--parents", "--branches"});
  if (!walk) return std::nullopt;
  // One bit per branch, rounded up to whole words: 300 branches need (300 + 63) / 64 = 5.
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
      // Taking the set out of the map keeps only commits that a child has named but git has not
      // yet printed, so memory follows the width of the history and not its length.
      bits = std::move(it->second);
      reaching.erase(it);
    } else {
      bits.assign(words, 0);
    }
    if (const auto it = tips.find(commit); it != tips.end()) {
      // Branch 70 is bit 6 of word 1.
      for (const std::size_t i : it->second) bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Reached by exactly one branch: a commit of that branch alone.
    std::size_t set_word = words;
    bool single = true;
    for (std::size_t w = 0; w < words && single; ++w) {
      if (bits[w] == 0) continue;
      // x & (x - 1) clears the lowest set bit, so anything left means two or more branches: 6 & 5
      // = 4. A set_word other than words means that an earlier word already had a bit.
      if (set_word != words || (bits[w] & (bits[w] - 1)) != 0) single = false;
      set_word = w;
    }
    // No bit at all is possible too, for instance when a branch was created between the two git
    // runs; such a commit is counted for nobody.
    if (single && set_word != words) {
      // bits[set_word] is not zero here, as __builtin_ctzll requires. Word 1 with only bit 6 set
      // gives 1 * 64 + 6 = 70.
      const std::size_t i =
          set_word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits[set_word]));
      if (asked[i]) ++own[i];
    }
    if (const auto it = wanted.find(commit); it != wanted.end()) {
      for (const std::size_t at : it->second) {
        // operator[] creates the entry even if no other branch contains the tip, so an asked
        // branch found in the walk has facts, if only an empty list.
        auto& list = out[names[at]].containing;
        // Going up by index keeps the names in the order of the git branch listing.
        for (std::size_t j = 0; j < names.size(); ++j) {
          if (j != at && (bits[j / 64] >> (j % 64) & 1)) list.push_back(names[j]);
        }
      }
    }
    // ids[0] is the commit itself. A root commit has no parents and ends its line of history; a
    // merge hands its set to each parent.
    for (std::size_t p = 1; p < ids.size(); ++p) {
      auto& parent = reaching[std::string(ids[p])];
      if (parent.empty()) parent.assign(words, 0);
      // Merged with OR, because a parent may have several children and is reached by the branches
      // of all of them.
      for (std::size_t w = 0; w < words; ++w) parent[w] |= bits[w];
    }
  }
  // Filled in only now, because a branch's own commits keep turning up after its tip has been
  // printed.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto it = out.find(names[i]); it != out.end()) it->second.own_commits = own[i];
  }
  return out;
}

// Drops the entries of all remotes of the repository. Only the start of the key is compared, so a
// path that begins with the same text loses its entries too, at the cost of one more ls-remote; an
// empty path clears everything.
void invalidate_ls_remote_cache(std::string_view repo_path) {
  std::lock_guard lock(cache().mutex);
  for (auto it = cache().entries.begin(); it != cache().entries.end();) {
    if (std::string_view(it->first).substr(0, repo_path.size()) == repo_path) {
      // erase returns the next valid iterator; the erased one must not be advanced.
      it = cache().entries.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint64_t ls_remote_run_count() { return g_ls_remote_runs.load(); }

}  // namespace korvane::branch_safety
