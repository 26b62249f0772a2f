/*
 * Answers four commands that measure how the changes of branches overlap, as JSON for the page.
 * Each handler first asks the pool for the repository's backend and stops if that fails, then runs
 * its `_inner` function through `off_main_cmd`, and `answer` turns the outcome into the command's
 * result. The two scans take their branches from `plan_scan`, spread them over `parallel_for` and
 * gather the results once the workers are done. The two commands that name both branches check
 * these operands before analysing them.
 */
#include "app/commands/branches/radar.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/parallel_for.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/branches/radar.hpp"
#include "core/git/commit_resolve.hpp"
#include "core/git/git_args.hpp"

namespace korvane::app::commands {
namespace {

using nlohmann::json;

// The score is computed from the overlap type alone, not from the number of ranges. `ranges`
// starts as an array, so a file without line ranges gives [] and not null.
json file_json(const radar::FileOverlap& f) {
  json ranges = json::array();
  for (const auto& r : f.ranges) {
    ranges.push_back({{"startLine", r.start_line},
                      {"endLine", r.end_line},
                      {"type", std::string(radar::to_string(r.kind))}});
  }
  return {{"path", f.path},
          {"overlapType", std::string(radar::to_string(f.overlap_type))},
          {"severityScore", radar::severity_score(f.overlap_type)},
          {"hunksA", f.hunks_a},
          {"hunksB", f.hunks_b},
          {"overlappingRanges", std::move(ranges)}};
}

// Used for a single pair and for each row of the full scan, so a key changed here changes both
// answers.
json pair_json(const radar::PairResult& p) {
  json files = json::array();
  for (const auto& f : p.files) files.push_back(file_json(f));
  return {{"branch", p.branch},
          {"severity", p.severity},
          {"overlapCount", p.overlap_count},
          {"functionCollisions", p.function_collisions},
          {"overlappingFiles", std::move(files)},
          {"lastCommitAuthor", p.meta.author},
          {"lastCommitDate", p.meta.date},
          {"commitCount", p.meta.commit_count},
          {"filesChangedA", p.files_changed_a},
          {"filesChangedB", p.files_changed_b}};
}

// Keeps the commits in the order received; no commits gives [] rather than null.
json commits_json(const std::vector<radar::CommitLine>& commits) {
  json out = json::array();
  for (const auto& c : commits) out.push_back({{"hash", c.hash}, {"message", c.message}});
  return out;
}

// Branch operands reach git as revisions: one that git would read as an option is refused
// before anything runs.
std::optional<CommandError> refuse_revisions(const std::string& a, const std::string& b) {
  // Pointers let the loop walk both names without copying them. `a` goes first, so it is the one
  // named when both are bad.
  for (const auto* rev : {&a, &b}) {
    if (auto refusal = git::check_revision(*rev)) {
      return CommandError::structured(ErrorCode::BranchNotFound,
                                      "Invalid branch name: " + *rev);
    }
  }
  return std::nullopt;
}

// Both operands refused as above, or either one naming no commit ("Unknown revision: {}"),
// before the analysis runs.
std::optional<CommandError> check_operands(const GitBackend& backend, const std::string& a,
                                           const std::string& b) {
  // Order matters: the lookup below already hands these names to the git backend, so the option
  // check has to be over by then.
  if (auto refusal = refuse_revisions(a, b)) return refusal;
  for (const auto* rev : {&a, &b}) {
    // Only the success of the lookup counts; the commit found is dropped and the analysis is given
    // the branch names again.
    if (auto found = commit_resolve::resolve_commit(backend, *rev); !found) {
      return CommandError::from_git_error(found.error());
    }
  }
  return std::nullopt;
}

// Pairs are independent read-only analyses of a few git runs each: several at a time keep
// the cores busy without flooding the machine with processes.
CommandResult answer(Expected<json, CommandError> result) {
  if (!result) return unexpected(std::move(result.error()));
  return std::move(*result);
}

// `hardware_concurrency` may return 0 when the count is unknown, and the lower bound turns that
// into one worker. With 4 hardware threads the result is 4, with 16 it is 6.
std::size_t pair_parallelism() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
}

// Asks only for a number of shared files per branch, with no remote branches and no progress
// events; `radar_scan_inner` does the full pair analysis.
Expected<json, CommandError> radar_quick_scan_inner(const std::string& repo) {
  auto plan = radar::plan_scan(repo, /*with_remotes=*/false);
  if (!plan) return unexpected(CommandError::from_git_error(plan.error()));
  const auto& branches = plan->local_branches;
  // One slot per branch: a worker writes only its own index, so the vector needs no lock as long
  // as it is not resized while they run.
  std::vector<std::optional<std::size_t>> shared(branches.size());
  // One cache serves all workers at once, so it has to allow concurrent use.
  radar::ChangedFilesCache cache;
  parallel_for(branches.size(), pair_parallelism(), [&](std::size_t i) {
    shared[i] = radar::shared_file_count(repo, plan->current_branch, branches[i], cache);
  });
  radar::QuickScan scan;
  for (const auto& k : shared) {
    // An empty slot is skipped, while a count of 0 is still handed to `tally`, which decides what
    // it means.
    if (k) radar::tally(scan, *k);
  }
  return json{{"currentBranch", plan->current_branch},
              {"totalConflicts", scan.total_conflicts},
              {"highCount", scan.high_count},
              {"mediumCount", scan.medium_count}};
}

Expected<json, CommandError> radar_scan_inner(const std::string& repo) {
  auto plan = radar::plan_scan(repo);
  if (!plan) return unexpected(CommandError::from_git_error(plan.error()));
  // Local branches come first, remote ones after. An index means the same branch in `others` and
  // in `slots`.
  std::vector<std::string> others = plan->local_branches;
  others.insert(others.end(), plan->remote_branches.begin(), plan->remote_branches.end());
  std::vector<std::optional<radar::PairResult>> slots(others.size());
  // How far the scan is, for the view to show while it waits: one event per branch done.
  const std::size_t total = others.size();
  // Workers finish in any order, so progress is an atomic count and not the loop index.
  std::atomic<std::size_t> done{0};
  // Sent before any work so the total is known at once; with no other branches it is the only
  // event, 0 of 0.
  emit("radar-scan-progress", json{{"repoPath", repo}, {"done", 0}, {"total", total}});
  parallel_for(others.size(), pair_parallelism(), [&](std::size_t i) {
    // A branch that cannot be analysed (no common history) is left out of the scan.
    if (auto pair = radar::scan_branch_pair(repo, plan->current_branch, others[i])) {
      slots[i] = std::move(*pair);
    }
    // Sent for a branch that failed too, so `done` reaches `total`. Each increment gives a
    // different number, but two workers may emit in the other order, for instance 5 before 4, so
    // the last event to arrive need not be the highest.
    emit("radar-scan-progress", json{{"repoPath", repo}, {"done", ++done}, {"total", total}});
  });
  std::vector<radar::PairResult> results;
  for (auto& s : slots) {
    if (s) results.push_back(std::move(*s));
  }
  // The slots are in plan order, so the ranking has to be made here, after the empty ones are gone
  // and before the rows become JSON.
  radar::order_by_severity(results);
  json branches = json::array();
  for (const auto& r : results) branches.push_back(pair_json(r));
  return json{{"currentBranch", plan->current_branch}, {"branches", std::move(branches)}};
}

Expected<json, CommandError> radar_scan_pair_inner(const GitBackend& backend, const std::string& repo,
                                                   const std::string& branch_a,
                                                   const std::string& branch_b) {
  if (auto refusal = check_operands(backend, branch_a, branch_b)) return unexpected(std::move(*refusal));
  auto pair = radar::scan_branch_pair(repo, branch_a, branch_b);
  // A pair that cannot be analysed is an error here, since it is all that was asked for.
  if (!pair) return unexpected(CommandError::from_git_error(pair.error()));
  return pair_json(*pair);
}

Expected<json, CommandError> radar_compare_inner(const GitBackend& backend, const std::string& repo,
                                                 const std::string& branch_a,
                                                 const std::string& branch_b) {
  if (auto refusal = check_operands(backend, branch_a, branch_b)) return unexpected(std::move(*refusal));
  auto c = radar::compare_branches(repo, branch_a, branch_b);
  if (!c) return unexpected(CommandError::from_git_error(c.error()));
  return json{{"branchA", c->branch_a},
              {"branchB", c->branch_b},
              {"mergeBase", c->merge_base},
              {"commitsA", commits_json(c->commits_a)},
              {"commitsB", commits_json(c->commits_b)},
              {"filesOnlyA", c->files_only_a},
              {"filesOnlyB", c->files_only_b},
              {"filesOnBoth", c->files_on_both},
              {"stat",
               {{"added", c->stat.added},
                {"removed", c->stat.removed},
                {"modified", c->stat.modified}}}};
}

}  // namespace

void register_radar_commands(Registry& registry) { register_radar_commands(registry, repo_pool()); }

void register_radar_commands(Registry& registry, RepoPool& pool) {
  // The handlers keep this pointer and run after this function has returned, so it must not dangle
  // while they are registered.
  RepoPool* const pp = &pool;
  registry.add_async("radar_quick_scan", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    // The backend serves only as a check here and is dropped; the scan works from the path.
    if (auto backend = pp->get(*repo); !backend) return unexpected(backend.error());
    return answer(off_main_cmd([repo = *repo]() { return radar_quick_scan_inner(repo); }));
  });
  registry.add_async("radar_scan", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    if (auto backend = pp->get(*repo); !backend) return unexpected(backend.error());
    return answer(off_main_cmd([repo = *repo]() { return radar_scan_inner(repo); }));
  });
  registry.add_async("radar_scan_pair", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(a, std::string, "branchA");
    KORVANE_ARG(b, std::string, "branchB");
    auto backend = pp->get(*repo);
    if (!backend) return unexpected(backend.error());
    // The closure owns what it needs: the backend handle is moved in and the strings are copied,
    // so nothing in it refers to `args`. The move has to come after the error check above.
    return answer(off_main_cmd([backend = std::move(*backend), repo = *repo, a = *a, b = *b]() {
      return radar_scan_pair_inner(*backend, repo, a, b);
    }));
  });
  registry.add_async("radar_compare", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(a, std::string, "branchA");
    KORVANE_ARG(b, std::string, "branchB");
    auto backend = pp->get(*repo);
    if (!backend) return unexpected(backend.error());
    return answer(off_main_cmd([backend = std::move(*backend), repo = *repo, a = *a, b = *b]() {
      return radar_compare_inner(*backend, repo, a, b);
    }));
  });
}

}  // namespace korvane::app::commands
