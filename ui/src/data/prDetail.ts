// The commands of the pull request detail (load, merge, state, comments, reviewers, projects,
// checks and their logs), as the detail and its sidebar reach them.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";

export type PrDetailCommand =
  | "get_pr_detail"
  | "remote_branch_exists"
  | "list_issue_project_data"
  | "update_issue"
  | "merge_pr"
  | "fetch_remote"
  | "enable_pr_auto_merge"
  | "disable_pr_auto_merge"
  | "update_pr_state"
  | "mark_pr_ready"
  | "delete_remote_branch"
  | "create_issue_comment"
  | "list_issue_comments"
  | "get_job_steps"
  | "get_workflow_job_logs"
  | "request_reviewers"
  | "list_reviews"
  | "update_pr_body"
  | "add_issue_to_project"
  | "remove_issue_from_project";

export function prDetailCall<K extends PrDetailCommand>(command: K, args: CommandArgs<K>): Promise<CommandValue<K>> {
  return (call as (command: K, args: CommandArgs<K>) => Promise<CommandValue<K>>)(command, args);
}
