/*
 * Answers three commands about moving a repository back to an earlier commit: judging the risk,
 * listing the steps and carrying them out. Each handler reads its arguments, then hands the work
 * to the repository pool's off-main helper, which supplies the repository path. The core restore
 * functions do the work; the code here turns their results into JSON and their git errors into
 * command errors. Execution does not depend on an earlier analysis or preview call.
 */
#include "app/commands/timemachine/restore.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/wire/conflict_result.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/timemachine/restore.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Answer = Expected<json, CommandError>;

// Builds the safety object that both the analysis and the preview send, so a key changed here
// changes both answers. Text that may hold bytes outside UTF-8, such as paths and remote names,
// goes through `utf8_lossy`, because nlohmann's default serialisation throws on invalid UTF-8.
json report_json(const restore::SafetyReport& r) {
  json commits = json::array();
  for (const auto& c : r.commits_after) {
    commits.push_back(json{{"author", c.author},
                           {"date", c.date},
                           {"hash", c.hash},
                           {"message", c.message},
                           {"shortHash", c.short_hash}});
  }
  json reasons = json::array();
  for (const auto& reason : r.reasons) {
    reasons.push_back(json{{"level", restore::to_string(reason.level)},
                           {"message", text::utf8_lossy(reason.message)}});
  }
  json replaced = json::array();
  for (const auto& f : r.replaced) {
    replaced.push_back(json{{"ignored", f.ignored}, {"path", text::utf8_lossy(f.path)}});
  }
  json pushed_to = json::array();
  for (const auto& name : r.pushed_to) pushed_to.push_back(text::utf8_lossy(name));
  // `canUndo` is constant, not a finding of the analysis. The lists are moved in, so they are
  // empty from here on. A missing upstream is sent as a string, not as null.
  return json{{"canUndo", true},
              {"commitsAfter", std::move(commits)},
              {"commitsAfterCount", r.commits_after_count},
              {"currentHead", r.current_head},
              {"hasPushedCommits", r.pushed},
              {"hasUncommittedChanges", r.dirty},
              {"isProtectedBranch", r.protected_branch},
              {"level", restore::to_string(r.level)},
              {"origHeadAvailable", r.orig_head},
              {"pushedTo", std::move(pushed_to)},
              {"reasons", std::move(reasons)},
              {"replacedFiles", std::move(replaced)},
              {"targetHash", r.target},
              {"targetInHistory", r.target_in_history},
              {"unpushedCount", r.unpushed_count},
              {"upstream", text::utf8_lossy(r.upstream.value_or(""))}};
}

Answer analyze(const std::string& repo, const std::string& target,
               const std::string& switch_to) {
  auto report = restore::analyze_safety(repo, target, switch_to);
  if (!report) return unexpected(CommandError::from_git_error(report.error()));
  return report_json(*report);
}

Answer preview(const std::string& repo, const std::string& target,
               const std::string& switch_to) {
  auto p = restore::preview_restore(repo, target, switch_to);
  if (!p) return unexpected(CommandError::from_git_error(p.error()));
  // Keeps the order of the plan's steps; `reversible` is the same for each and is not read from
  // the step.
  json steps = json::array();
  for (const auto& step : p->steps) {
    steps.push_back(
        // Cut at seven bytes, a description may end inside a character of a branch name.
        json{{"command", text::utf8_lossy(step.command)},
             {"description", text::utf8_lossy(step.description)},
             {"reversible", true}});
  }
  // `workingTree` is derived from the safety report's dirty flag: with `dirty` true the page gets
  // "stashed", otherwise "clean".
  return json{{"resultingState",
               json{{"branch", text::utf8_lossy(p->resulting_branch)},
                    {"head", p->resulting_head},
                    {"workingTree", p->safety.dirty ? "stashed" : "clean"}}},
              {"safety", report_json(p->safety)},
              {"steps", std::move(steps)}};
}

Answer execute(const std::string& repo, const std::string& target,
               const std::string& switch_to) {
  // Restoring stashes the work tree, which git refuses with unmerged files; an operation
  // under way is finished or aborted first, as for every command that moves HEAD.
  if (auto busy = refuse_if_in_progress(repo)) return unexpected(std::move(*busy));
  // Must come after the check above, which returns before anything is changed.
  auto r = restore::execute_restore(repo, target, switch_to);
  if (!r) return unexpected(CommandError::from_git_error(r.error()));
  json answer{{"previousHead", r->previous_head},
              {"restoredTo", r->restored_to},
              {"stashApplied", r->stash_applied},
              {"success", true}};
  // The key is present only when there is a warning, and `success` stays true beside it: a restore
  // with a warning is still answered as done.
  if (r->warning) answer["warning"] = *r->warning;
  return answer;
}

// The three commands take the same arguments. `switchTo`,
// the branch a step left (the timeline's `fromBranch`), makes going back to before that
// step check the branch out again instead of moving the current one.
template <class Work>
void add(Registry& registry, const char* name, Work work) {
  // `work` is captured by value because the handler outlives this call to `add`.
  registry.add_async(name, [work](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(target, std::string, "targetHash");
    auto switch_to = args.optional<std::string>("switchTo");
    // Only a failed read of the argument is refused here; an absent `switchTo` passes and becomes
    // an empty string below.
    if (!switch_to) return unexpected(switch_to.error());
    // The pool answers a folder without a repository first, naming it.
    return off_main_on_backend(
        repo_pool(), *repo,
        [work, target = std::move(*target), switch_to = switch_to->value_or("")](
            const RepoPool::Backend&, const std::string& repo) {
          // The `repo` here is the path the pool helper passes in, hiding the outer argument of
          // that name.
          return work(repo, target, switch_to);
        });
  });
}

}  // namespace

void register_restore_commands(Registry& registry) {
  add(registry, "tm_analyze_safety", analyze);
  add(registry, "tm_preview_restore", preview);
  add(registry, "tm_execute_restore", execute);
}

}  // namespace korvane::app::commands
