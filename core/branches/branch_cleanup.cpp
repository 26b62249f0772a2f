/*
 * Sorts local branches into those a clean-up may delete and those it keeps, and picks a base
 * branch for pull requests. plan_classification sets aside protected and current branches and
 * gathers the batch facts; the remaining names are then assessed against that batch, and place
 * groups the resulting reports by risk level. The plan carries everything between the two steps.
 * Base branch detection stands apart and falls back through weaker and weaker hints.
 */
#include "core/branches/branch_cleanup.hpp"

#include <algorithm>
#include <utility>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/settings/config.hpp"

namespace korvane::branch_cleanup {
namespace {

using branch_safety::RiskLevel;
using git::Command;
constexpr std::string_view kHeads = "refs/heads/";

// Local branch names in listing order; none when git fails.
std::vector<std::string> local_branches(std::string_view repo_path) {
  std::vector<std::string> out;
  const auto listed =
      git::output(repo_path, Command{"branch"}.option("--format", "%(refname)"));
  if (!listed) return out;
  const std::string decoded = text::utf8_lossy(*listed);
  for (auto line : text::lines(decoded)) {
    line = text::trim(line);
    // Git can print a line such as "(HEAD detached at 1a2b3c)" among the branches; requiring the
    // prefix drops it, while "refs/heads/fix/a" yields "fix/a".
    if (line.size() > kHeads.size() && line.substr(0, kHeads.size()) == kHeads) {
      out.emplace_back(line.substr(kHeads.size()));
    }
  }
  return out;
}

bool configured(std::string_view repo_path, std::string_view remote) {
  // The check returns a value when the name is bad, so a result here means refusal.
  if (git::check_remote_name(remote)) return false;
  const auto listed = git::output(repo_path, Command{"remote"});
  return listed && git::lists_remote(*listed, remote);
}

// How the local branch stands against its copy on the remote, for a "caution" report.
std::string kept_reason(const branch_safety::BranchSafetyReport& r) {
  // With neither flag set the branch reads as diverged, which also covers an ancestry check git
  // could not finish.
  if (r.local_tip_reachable_from_remote) return "on remote (behind)";
  if (r.remote_tip_reachable_from_local) return "on remote (ahead)";
  return "on remote (diverged)";
}

}  // namespace

GitResult<ClassificationPlan> plan_classification(std::string_view repo_path, bool fetch) {
  const std::string remote = config::default_remote(repo_path);
  if (fetch) {
    if (!configured(repo_path, remote)) {
      return unexpected(
          GitError::described(GitErrorKind::Failed, "Unknown remote: " + remote));
    }
    // Fetching comes before the local queries so that the batch prepared further down reads the
    // pruned and updated tracking refs.
    auto fetched = git::output(
        repo_path, Command{"fetch"}.flag("--prune").end_of_options().arg(remote),
        git::network_options(repo_path, "fetch"));
    if (!fetched) return unexpected(std::move(fetched.error()));
  }
  auto current = git::output(repo_path, Command{"branch"}.flag("--show-current"));
  // Failing here, rather than carrying on with an empty name, keeps the current branch from
  // landing in to_assess.
  if (!current) return unexpected(std::move(current.error()));

  ClassificationPlan plan;
  plan.current_branch = std::string(text::trim(text::utf8_lossy(*current)));
  const std::vector<std::string> protected_list = config::protected_branches(repo_path);
  for (auto& name : local_branches(repo_path)) {
    // Protection is tested first, so a protected current branch is listed as protected and not
    // also as kept.
    if (std::find(protected_list.begin(), protected_list.end(), name) != protected_list.end()) {
      plan.protected_branches.push_back(std::move(name));
    } else if (name == plan.current_branch) {
      plan.kept.push_back(KeptBranch{std::move(name), "current", std::nullopt});
    } else {
      plan.to_assess.push_back(std::move(name));
    }
  }
  plan.batch =
      branch_safety::prepare_safety_batch(repo_path, plan.to_assess, protected_list, remote);
  return plan;
}

Classification place(ClassificationPlan plan,
                     std::vector<branch_safety::BranchSafetyReport> reports) {
  Classification out;
  out.current_branch = std::move(plan.current_branch);
  out.kept = std::move(plan.kept);
  out.protected_branches = std::move(plan.protected_branches);
  for (auto& r : reports) {
    switch (r.risk_level) {
      case RiskLevel::Safe: out.safe.push_back(std::move(r)); break;
      case RiskLevel::Unsafe: out.unsafe.push_back(std::move(r)); break;
      case RiskLevel::Protected: out.protected_branches.push_back(r.branch); break;
      case RiskLevel::Caution: {
        // Name and reason are taken out before the report itself is moved into the same entry.
        std::string name = r.branch;
        std::string reason = kept_reason(r);
        out.kept.push_back(KeptBranch{std::move(name), std::move(reason), std::move(r)});
        break;
      }
    }
  }
  return out;
}

std::string detect_default_base_branch(std::string_view repo_path) {
  // Answered as configured, but never a text that later git runs would read as an option
  // or that names no branch at all.
  if (auto chosen = config::config_string(repo_path, "prBaseBranch");
      chosen && !git::check_branch_name(*chosen)) {
    return *chosen;
  }
  const std::string remote = config::default_remote(repo_path);
  if (!git::check_remote_name(remote)) {
    const std::string prefix = "refs/remotes/" + remote + "/";
    if (const auto head = git::output(
            repo_path, Command{"symbolic-ref"}.flag("--quiet").end_of_options().arg(prefix + "HEAD"))) {
      const std::string target(text::trim(text::utf8_lossy(*head)));
      // With the remote origin, a target of "refs/remotes/origin/release/2" gives "release/2"; a
      // target outside this remote's refs is ignored.
      if (target.size() > prefix.size() && target.rfind(prefix, 0) == 0) {
        return target.substr(prefix.size());
      }
    }
  }
  const std::vector<std::string> branches = local_branches(repo_path);
  for (const char* name : {"main", "master", "develop"}) {
    // The order is the preference: with both develop and master present, master is returned.
    if (std::find(branches.begin(), branches.end(), name) != branches.end()) return name;
  }
  // Also reached when the listing failed, so the name may not exist locally.
  return "main";
}

}  // namespace korvane::branch_cleanup
