#include "app/commands/register_all.hpp"

#include <mutex>

#include "app/commands/debug_log.hpp"
#include "app/commands/merge.hpp"
#include "app/commands/push.hpp"
#include "app/commands/pull.hpp"
#include "app/commands/remotes.hpp"
#include "app/commands/branch_ops.hpp"
#include "app/commands/branch_safety.hpp"
#include "app/commands/branch.hpp"
#include "app/commands/ai.hpp"
#include "app/commands/conflict.hpp"
#include "app/commands/commit.hpp"
#include "app/commands/auto_fetch.hpp"
#include "app/commands/watcher.hpp"
#include "app/commands/diff.hpp"
#include "app/commands/log.hpp"
#include "app/commands/stash.hpp"
#include "app/commands/staging.hpp"
#include "app/commands/status.hpp"
#include "app/commands/workspace.hpp"
#include "app/commands/binaries.hpp"
#include "app/commands/config.hpp"
#include "app/commands/inspect.hpp"
#include "app/commands/revert_reset.hpp"
#include "app/commands/bisect.hpp"
#include "app/commands/grep.hpp"
#include "app/commands/rebase.hpp"
#include "app/commands/cherry_pick.hpp"
#include "app/commands/tags.hpp"
#include "app/commands/merge_validate.hpp"
#include "app/commands/conflict_prepare.hpp"
#include "app/commands/branch_cleanup.hpp"
#include "app/commands/radar.hpp"
#include "app/commands/gitflow_ops.hpp"
#include "app/commands/release_finish.hpp"
#include "app/commands/clone.hpp"
#include "app/commands/repo_create.hpp"
#include "app/commands/lfs_ops.hpp"
#include "app/commands/github.hpp"
#include "app/commands/pull_requests.hpp"
#include "app/commands/timemachine.hpp"
#include "app/commands/restore.hpp"
#include "app/commands/maintenance.hpp"
#include "app/commands/environment.hpp"
#include "app/commands/stacks.hpp"
#include "app/commands/release_local.hpp"
#include "app/commands/release_project.hpp"
#include "app/commands/prompts.hpp"
#include "app/commands/commit_stats.hpp"
#include "app/commands/projects.hpp"
#include "app/commands/issue_meta.hpp"
#include "app/commands/issues.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/pr_conversation.hpp"
#include "app/commands/pr_changes.hpp"
#include "app/commands/github_overview.hpp"
#include "app/commands/github_repos.hpp"
#include "app/commands/github_activity.hpp"
#include "app/commands/github_branches.hpp"
#include "app/commands/github_releases.hpp"
#include "app/commands/release_github.hpp"
#include "app/commands/stack_prs.hpp"
#include "app/menu.hpp"
#include "app/watchdog.hpp"

namespace korvane::app {

void register_all_commands(Registry& registry) {
  // One line per command family.
  register_menu_commands(registry);
  register_watchdog_commands(registry);
  commands::register_debug_log_commands(registry);
  commands::register_merge_commands(registry);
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

void register_all_commands() {
  static std::once_flag once;
  std::call_once(once, [] { register_all_commands(registry()); });
}

}  // namespace korvane::app
