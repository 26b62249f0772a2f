#include "core/branches/branch_safety.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_reads.hpp"
#include "core/git/git_args.hpp"

namespace korvane::branch_safety {
namespace {

using git::Command;
using reads::branch_names;
using reads::is_ancestor;
using reads::kHeads;
using reads::read;
using reads::read_trimmed;
using reads::resolve;

// A count git printed; zero when the count could not be read.
std::uint32_t count_of(const GitResult<std::string>& out) {
  if (!out) return 0;
  return text::parse_u32(*out).value_or(0);
}

// A setting of the repository; empty when unset.
std::string setting(std::string_view repo, const std::string& key) {
  git::RunOptions options;
  options.accept = {0, 1};  // 1: not set
  return read_trimmed(repo, Command{"config"}.arg(key), options).value_or("");
}

bool usable_remote_text(std::string_view remote) {
  return !remote.empty() && remote.front() != '-';
}

// Local branches merged into HEAD (the current branch included).
GitResult<std::set<std::string>> merged_into_head(std::string_view repo_path) {
  const auto listed =
      read(repo_path,
           Command{"branch"}.option("--format", "%(refname)").flag("--merged").arg("HEAD"));
  if (!listed) return unexpected(listed.error());
  std::set<std::string> out;
  for (auto& name : branch_names(*listed)) out.insert(std::move(name));
  return out;
}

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

// `remote_only`: why the remote copy holds commits the branch lacks, when it does.
void decide(BranchSafetyReport& r, bool ahead_behind_known,
            const std::optional<std::string>& remote_only = std::nullopt) {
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
  // Whatever keeps the local commits, the remote copy holds someone's work that exists
  // nowhere here: deleting the branch together with that copy would lose it.
  if (remote_only && r.risk_level == RiskLevel::Safe) {
    r.risk_level = RiskLevel::Caution;
    r.risks.insert(r.risks.begin(), *remote_only);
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
            : is_ancestor(repo_path, *moved_remote_tip, *tip).value_or(false);
  }

  // A remote copy whose tip the local branch does not contain holds commits of its own: a
  // colleague's push, fetched or not.
  std::optional<std::string> remote_only;
  if (moved_remote_tip && !r.remote_tip_reachable_from_local) {
    const auto newer = read_trimmed(repo_path, Command{"rev-list"}
                                                   .flag("--count")
                                                   .end_of_options()
                                                   .arg(full + ".." + *moved_remote_tip));
    const auto n = newer ? text::parse_u32(*newer) : std::nullopt;
    remote_only = n && *n != 0 ? "Remote branch has " + counted(*n, "commit") + " this branch lacks"
                               : std::string("Remote branch has commits that were never fetched");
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
      // A comparison git could not finish finds nothing: the branch is then judged by what
      // else is known of it, never called safe on that account.
      if (finder.has_equivalent(candidate, b).value_or(false) &&
          std::find(r.squash_merged_into.begin(), r.squash_merged_into.end(), p) ==
              r.squash_merged_into.end()) {
        r.squash_merged_into.push_back(p);
      }
    }
  }

  decide(r, ahead_behind_known, remote_only);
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

SafetyBatch prepare_safety_batch(std::string_view repo_path,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& protected_branches,
                                 std::string_view remote, RemoteHeadsCache& heads) {
  SafetyBatch batch;
  batch.protected_branches = protected_branches;
  // An unborn HEAD has nothing merged into it, and git refuses the listing then: either way
  // no branch is vouched for by HEAD.
  if (auto merged = merged_into_head(repo_path)) batch.merged_into_head = std::move(*merged);
  // A remote that cannot be checked is treated as one that is not configured: its copies
  // are not consulted and the branches are judged by their local facts.
  if (auto checked = configured_remote(repo_path, remote); checked && *checked) {
    batch.remote_heads = heads.list(repo_path, **checked);
    batch.remote = std::move(**checked);
  }
  // The batch-wide readings below only spare git runs: when one fails, each branch asks git
  // for its own facts instead, and the answers are the same.
  if (!branches.empty()) {
    if (auto walked = walk_branches(repo_path, branches, walk_threshold(branches.size()))) {
      batch.walked = std::move(*walked);
    }
  }
  batch.squash = std::make_shared<SquashFinder>(std::string(repo_path), branches);
  if (branches.size() > 1) {
    if (auto refs = read_ref_facts(repo_path)) batch.refs = std::move(*refs);
  }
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

}  // namespace korvane::branch_safety
