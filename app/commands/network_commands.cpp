#include "app/commands/network_commands.hpp"

#include <algorithm>
#include <iterator>

namespace korvane::app::commands {

namespace {

// By family; a name missing from the registry fails the registry's test, and so does a
// command whose name says it reaches a remote without being listed here.
constexpr std::string_view kNetworkCommands[] = {
    // git remotes: fetch, pull, push, ls-remote, clone
    "fetch_remote", "pull_branch", "pull_current_branch",
    "pull_remote_into_current", "push_branch", "push_current_branch", "push_branches",
    "add_remote",            // fetchAfter
    "remote_branch_exists",  // ls-remote
    "delete_remote_branch", "delete_branch", "delete_branches",  // deleteRemote
    "rename_branch",                                             // renames on the remote too
    "check_branch_safety", "check_branches_safety",  // ls-remote of the branch heads
    "get_branch_classification",                     // fetch --prune first
    "get_tags",                                      // which tags the remote has
    "create_tag",                                    // pushAfter
    "push_tag", "push_all_tags", "fetch_tag", "clone_repository", "validate_git_url",
    "ls_remote_refs", "deepen_repository", "unshallow_repository", "add_submodule",
    "update_submodule",
    "init_repository",  // may fetch its .gitignore template from GitHub
    // LFS transfers
    "lfs_fetch", "lfs_pull", "lfs_push",
    // ssh and credential checks against the services
    "test_ssh_github", "list_ssh_keys", "add_ssh_key_to_github", "list_github_ssh_keys",
    "validate_credential", "health_check",
    "send_usage_ping",
    // the AI service
    "generate_commit_message", "test_custom_prompt", "ai_resolve_conflict", "ai_resolve_file",
    "generate_pr", "get_pr_context",  // ls-remote of the head branch
    "release_generate_changelog",     // useAi
    // GitHub
    "get_authenticated_user", "github_api_get_user", "list_github_orgs",
    "list_gitignore_templates", "list_license_templates", "list_prs", "get_pr",
    "list_prs_with_ci", "get_pr_with_ci", "get_pr_detail", "get_ci_status",
    "get_ci_summary_batch", "create_pr", "update_pr_body", "update_pr_state", "merge_pr",
    "enable_pr_auto_merge", "disable_pr_auto_merge", "mark_pr_ready", "request_reviewers",
    "list_reviews", "list_review_comments", "list_issue_comments", "create_issue_comment",
    "reply_to_review_comment", "get_workflow_runs", "get_workflow_run_details",
    "get_workflow_run_detail", "get_job_steps", "get_workflow_dispatch_inputs",
    "trigger_workflow_dispatch", "get_workflow_job_logs", "list_workflows", "rerun_workflow",
    "cancel_workflow", "list_issue_comments_for_issue", "create_comment_on_issue",
    "list_repo_labels", "list_milestones", "list_collaborators", "list_issue_project_data",
    "add_issue_to_project", "remove_issue_from_project", "list_linked_prs", "list_issues",
    "count_issues", "get_issue", "get_issues_batch", "create_branch_from_issue", "create_issue",
    "update_issue", "set_issue_type", "list_issue_types", "list_sub_issues", "get_parent_issue",
    "create_release", "update_release", "get_release", "list_releases", "delete_release_by_id",
    "generate_release_notes", "upload_release_asset", "delete_release_asset",
    "get_branch_protection", "rename_github_branch", "list_notifications",
    "mark_notification_read", "mark_all_notifications_read", "list_repo_events",
    "list_github_repos", "create_github_repository", "fork_github_repository",
    "poll_repo_accessible", "transfer_github_repository", "poll_transfer_complete",
    "delete_github_repository", "get_repo_settings", "update_repo_settings",
    "check_github_repo_available", "check_repo_name_available", "get_overview_stats",
    "get_org_billing",
    // releases and stacks that push or ask GitHub
    "release_check_version_conflicts_remote", "release_create_github_release", "release_push",
    "release_rollback",  // deletes the GitHub release it made
    "stack_status_with_prs", "stack_update_pr_descriptions", "stack_submit_prs",
    "stack_check_merge_waterfall", "stack_execute_merge_waterfall",
};

}  // namespace

bool is_network_command(std::string_view name) noexcept {
  return std::find(std::begin(kNetworkCommands), std::end(kNetworkCommands), name) !=
         std::end(kNetworkCommands);
}

std::span<const std::string_view> network_commands() noexcept { return kNetworkCommands; }

}  // namespace korvane::app::commands
