/*
 * Fills a command registry by handing it to one registration function per command family. The
 * overload that takes a registry does the work on whichever one it is given; the overload without
 * arguments applies it to the shared registry and makes sure that a completed registration is not
 * repeated. A new family needs both its include and its line here, or its commands cannot be
 * reached by name.
 */
#include "app/commands/register_all.hpp"

#include <mutex>

#include "app/commands/ai/ai.hpp"
#include "app/commands/ai/prompts.hpp"
#include "app/commands/branches/auto_fetch.hpp"
#include "app/commands/branches/branch.hpp"
#include "app/commands/branches/branch_cleanup.hpp"
#include "app/commands/branches/branch_ops.hpp"
#include "app/commands/branches/branch_safety.hpp"
#include "app/commands/branches/gitflow_ops.hpp"
#include "app/commands/branches/pull.hpp"
#include "app/commands/branches/push.hpp"
#include "app/commands/branches/radar.hpp"
#include "app/commands/branches/remotes.hpp"
#include "app/commands/github/actions.hpp"
#include "app/commands/github/github.hpp"
#include "app/commands/github/github_activity.hpp"
#include "app/commands/github/github_branches.hpp"
#include "app/commands/github/github_overview.hpp"
#include "app/commands/github/github_releases.hpp"
#include "app/commands/github/github_repos.hpp"
#include "app/commands/github/issue_meta.hpp"
#include "app/commands/github/issues.hpp"
#include "app/commands/github/pr_changes.hpp"
#include "app/commands/github/pr_conversation.hpp"
#include "app/commands/github/projects.hpp"
#include "app/commands/github/pull_requests.hpp"
#include "app/commands/history/bisect.hpp"
#include "app/commands/history/cherry_pick.hpp"
#include "app/commands/history/commit_stats.hpp"
#include "app/commands/history/inspect.hpp"
#include "app/commands/history/log.hpp"
#include "app/commands/history/rebase.hpp"
#include "app/commands/history/revert_reset.hpp"
#include "app/commands/history/tags.hpp"
#include "app/commands/merge/conflict.hpp"
#include "app/commands/merge/conflict_prepare.hpp"
#include "app/commands/merge/merge.hpp"
#include "app/commands/merge/merge_validate.hpp"
#include "app/commands/release/release_finish.hpp"
#include "app/commands/release/release_github.hpp"
#include "app/commands/release/release_local.hpp"
#include "app/commands/release/release_project.hpp"
#include "app/commands/settings/binaries.hpp"
#include "app/commands/settings/config.hpp"
#include "app/commands/settings/debug_log.hpp"
#include "app/commands/settings/workspace.hpp"
#include "app/commands/setup/clone.hpp"
#include "app/commands/setup/environment.hpp"
#include "app/commands/setup/repo_create.hpp"
#include "app/commands/stacks/stack_prs.hpp"
#include "app/commands/stacks/stacks.hpp"
#include "app/commands/timemachine/restore.hpp"
#include "app/commands/timemachine/timemachine.hpp"
#include "app/commands/worktree/commit.hpp"
#include "app/commands/worktree/diff.hpp"
#include "app/commands/worktree/grep.hpp"
#include "app/commands/worktree/lfs_ops.hpp"
#include "app/commands/worktree/maintenance.hpp"
#include "app/commands/worktree/staging.hpp"
#include "app/commands/worktree/stash.hpp"
#include "app/commands/worktree/status.hpp"
#include "app/commands/worktree/watcher.hpp"
#include "app/services/menu.hpp"
#include "app/services/watchdog.hpp"

namespace korvane::app {

// Has no guard against repetition: each call runs every registration again on the registry it is
// given, so a caller with its own registry should pass a fresh one and call this once. Results are
// not collected here, so a registration can report trouble to the caller only by throwing.
void register_all_commands(Registry& registry) {
  // One line per command family.
  register_menu_commands(registry);
  // This family and the menu one are declared in korvane::app itself, so they are called without
  // the commands:: prefix that the others need.
  register_watchdog_commands(registry);
  commands::register_debug_log_commands(registry);
  commands::register_merge_commands(registry);
  // The one-argument forms of the push and pull registrations call repo_pool() right here, so the
  // shared pool is obtained during registration and not when the first command runs. Their
  // handlers then keep a pointer to it.
  commands::register_push_commands(registry);
  commands::register_pull_commands(registry);
  commands::register_remote_commands(registry);
  commands::register_branch_ops_commands(registry);
  commands::register_branch_safety_commands(registry);
  commands::register_branch_commands(registry);
  commands::register_ai_commands(registry);
  commands::register_conflict_commands(registry);
  commands::register_commit_commands(registry);
  commands::register_auto_fetch_commands(registry);
  commands::register_watcher_commands(registry);
  commands::register_diff_commands(registry);
  commands::register_log_commands(registry);
  commands::register_stash_commands(registry);
  commands::register_staging_commands(registry);
  commands::register_status_commands(registry);
  commands::register_workspace_commands(registry);
  commands::register_binaries_commands(registry);
  commands::register_config_commands(registry);
  commands::register_inspect_commands(registry);
  commands::register_revert_reset_commands(registry);
  commands::register_bisect_commands(registry);
  commands::register_grep_commands(registry);
  // Leaves the registry as it is, so this line's place among the others has no effect.
  commands::register_rebase_commands(registry);
  commands::register_cherry_pick_commands(registry);
  commands::register_tags_commands(registry);
  commands::register_merge_validate_commands(registry);
  commands::register_conflict_prepare_commands(registry);
  commands::register_branch_cleanup_commands(registry);
  commands::register_radar_commands(registry);
  commands::register_gitflow_ops_commands(registry);
  commands::register_release_finish_commands(registry);
  commands::register_clone_commands(registry);
  commands::register_repo_create_commands(registry);
  commands::register_lfs_ops_commands(registry);
  commands::register_github_commands(registry);
  commands::register_pull_requests_commands(registry);
  commands::register_timemachine_commands(registry);
  commands::register_restore_commands(registry);
  commands::register_maintenance_commands(registry);
  commands::register_environment_commands(registry);
  commands::register_stacks_commands(registry);
  commands::register_release_local_commands(registry);
  commands::register_release_project_commands(registry);
  commands::register_prompts_commands(registry);
  commands::register_commit_stats_commands(registry);
  commands::register_github_releases_commands(registry);
  commands::register_stack_prs_commands(registry);
  commands::register_release_github_commands(registry);
  commands::register_github_branches_commands(registry);
  commands::register_github_activity_commands(registry);
  commands::register_github_repos_commands(registry);
  commands::register_github_overview_commands(registry);
  commands::register_pr_changes_commands(registry);
  commands::register_pr_conversation_commands(registry);
  commands::register_actions_commands(registry);
  commands::register_issues_commands(registry);
  commands::register_issue_meta_commands(registry);
  commands::register_projects_commands(registry);
}

// For callers that want the shared registry ready and may not know whether someone has filled it
// already; repeated calls are harmless once the first has completed.
void register_all_commands() {
  // A function-local static, so one flag serves every caller in the process.
  static std::once_flag once;
  // Threads that arrive during the first run wait until it has finished, so none of them returns
  // to a half-filled registry. If a registration throws, the exception reaches the caller and the
  // flag stays unset, so the next call starts over from the first family.
  std::call_once(once, [] { register_all_commands(registry()); });
}

}  // namespace korvane::app
