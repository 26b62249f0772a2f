// The commands of the GitHub area's issues tab (list counts, one issue, comments, edits, types,
// relationships, projects, branch from an issue, creation), as its views reach them.

import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import { readCommand } from "@/lib/query";

export type IssueCommand =
  | "list_issues"
  | "get_issue"
  | "create_issue"
  | "update_issue"
  | "list_issue_comments_for_issue"
  | "create_comment_on_issue"
  | "list_issue_types"
  | "set_issue_type"
  | "get_parent_issue"
  | "list_sub_issues"
  | "list_linked_prs"
  | "list_issue_project_data"
  | "add_issue_to_project"
  | "remove_issue_from_project"
  | "create_branch_from_issue"
  | "get_default_base_branch"
  | "get_authenticated_user";

export function issueCall<K extends IssueCommand>(command: K, args: CommandArgs<K>): Promise<CommandValue<K>> {
  return (call as (command: K, args: CommandArgs<K>) => Promise<CommandValue<K>>)(command, args);
}

/**
 * The issues of one state and filter through the query cache: the list's own read and the
 * counts of both states ask for the same thing after a filter change, and share one request.
 */
export function readIssues(args: CommandArgs<"list_issues">): Promise<CommandValue<"list_issues">> {
  return readCommand("list_issues", args);
}
