/*
 * Sorts local branches into safe, unsafe and kept ones for the clean-up view. The path is plan,
 * assess, place: plan_classification picks the branches to assess, a parallel loop judges each one
 * against the plan's shared batch, and place turns the reports into the classification that
 * becomes the JSON answer. Progress events go out on the way, so listeners can fill in rows before
 * the answer arrives.
 */
#include "app/commands/branches/branch_cleanup.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/branch_cleanup.hpp"
#include "core/branches/branch_safety.hpp"

namespace korvane::app::commands {
namespace {

namespace bc = korvane::branch_cleanup;
namespace bs = korvane::branch_safety;
using nlohmann::json;  // std::map underneath: keys come out sorted, as the page expects

json entry_json(const bs::BranchSafetyReport& r) {
  json out = json::object();
  out["branch"] = r.branch;
  out["hasUpstream"] = r.has_upstream;
  out["localOnlyCommitCount"] = r.local_only_commits;
  out["mergedInto"] = r.merged_into;
  // A branch of this name on the remote is not enough: its tip must match or the local branch must
  // have an upstream. With a different tip and no upstream the answer is false, even though
  // exists_on_remote is true.
  out["onRemote"] = r.exists_on_remote && (r.remote_tip_matches || r.has_upstream);
  out["remoteTipMatches"] = r.remote_tip_matches;
  out["riskLevel"] = std::string(bs::to_string(r.risk_level));
  out["risks"] = r.risks;
  out["safe"] = r.risk_level == bs::RiskLevel::Safe;
  out["safeReasons"] = r.safe_reasons;
  out["squashMergedInto"] = r.squash_merged_into;
  out["unpushedCommitCount"] = r.unpushed_commits;
  return out;
}

json classification_json(const bc::Classification& c) {
  json kept = json::array();
  for (const auto& k : c.kept) {
    json entry = {{"name", k.name}, {"reason", k.reason}};
    // A kept branch may come without a report; its entry then has only name and reason, and the
    // three keys below are absent.
    if (k.report) {
      entry["riskLevel"] = std::string(bs::to_string(k.report->risk_level));
      entry["risks"] = k.report->risks;
      entry["safeReasons"] = k.report->safe_reasons;
    }
    kept.push_back(std::move(entry));
  }
  json safe = json::array();
  for (const auto& r : c.safe) safe.push_back(entry_json(r));
  json unsafe = json::array();
  for (const auto& r : c.unsafe) unsafe.push_back(entry_json(r));
  json out = json::object();
  out["currentBranch"] = c.current_branch;
  out["kept"] = std::move(kept);
  out["protected"] = c.protected_branches;
  out["safe"] = std::move(safe);
  out["unsafe"] = std::move(unsafe);
  return out;
}

}  // namespace

Expected<nlohmann::json, CommandError> get_branch_classification_inner(
    const std::string& repo_path, bool refresh_remote) {
  auto plan = bc::plan_classification(repo_path, refresh_remote);
  if (!plan) return unexpected(CommandError::from_git_error(plan.error()));
  // Sized up front so that worker i can write slot i without a lock. The reports keep the order of
  // to_assess, whatever order the workers finish in.
  std::vector<bs::BranchSafetyReport> reports(plan->to_assess.size());
  // The branches to assess, then each verdict as it is reached: the clean-up view draws the
  // list before the last assessment ends.
  const std::size_t total = reports.size();
  emit("branch-classification-progress",
       json{{"repoPath", repo_path}, {"done", 0}, {"total", total},
            {"pending", plan->to_assess}, {"protected", plan->protected_branches},
            {"currentBranch", plan->current_branch}});
  // Shared by the workers: each pre-increment yields a different value, so three branches give 1,
  // 2 and 3. Counting and emitting are two steps, so the event with 3 may go out before the one
  // with 2.
  std::atomic<std::size_t> done{0};
  // As for check_branches_safety: a few assessments at a time.
  const std::size_t limit = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  parallel_for(reports.size(), limit, [&](std::size_t i) {
    reports[i] = bs::assess_in_batch(repo_path, plan->batch, plan->to_assess[i]);
    emit("branch-classification-progress",
         json{{"repoPath", repo_path}, {"done", ++done}, {"total", total},
              {"branch", reports[i].branch},
              {"riskLevel", std::string(bs::to_string(reports[i].risk_level))}});
  });
  // The workers use the plan and the reports by reference, so both may be moved from only after
  // the loop has returned.
  return classification_json(bc::place(std::move(*plan), std::move(reports)));
}

void register_branch_cleanup_commands(Registry& registry) {
  register_branch_cleanup_commands(registry, repo_pool());
}

void register_branch_cleanup_commands(Registry& registry, RepoPool& pool) {
  RepoPool* const pp = &pool;
  registry.add_async("get_branch_classification", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // A missing refreshRemote counts as false further down; an error from reading it ends the
    // command here.
    auto refresh = args.optional<bool>("refreshRemote");
    if (!refresh) return unexpected(refresh.error());
    // The classification runs git directly; the pool names a folder without a repository
    // first, as git's words would not.
    if (auto backend = pp->get(*repo); !backend) return unexpected(std::move(backend).error());
    auto result = off_main_cmd([repo = *repo, refresh = refresh->value_or(false)]() {
      return get_branch_classification_inner(repo, refresh);
    });
    if (!result) return unexpected(std::move(result.error()));
    return std::move(*result);
  });
}


}  // namespace korvane::app::commands
