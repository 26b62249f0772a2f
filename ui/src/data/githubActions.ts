// The calls of the Actions tab and the CI status panel (runs and their lists come through the
// GitHub area's data context).

import { call, type CommandValue } from "@/lib/ipc";

export function workflowRunDetail(repoPath: string, runId: number): Promise<CommandValue<"get_workflow_run_detail">> {
  return call("get_workflow_run_detail", { repoPath, runId });
}

export function workflowJobLogs(repoPath: string, jobId: number): Promise<CommandValue<"get_workflow_job_logs">> {
  return call("get_workflow_job_logs", { repoPath, jobId });
}

export function listWorkflows(repoPath: string): Promise<CommandValue<"list_workflows">> {
  return call("list_workflows", { repoPath });
}

export function workflowDispatchInputs(repoPath: string, workflowPath: string): Promise<CommandValue<"get_workflow_dispatch_inputs">> {
  return call("get_workflow_dispatch_inputs", { repoPath, workflowPath });
}

export function triggerWorkflowDispatch(
  repoPath: string,
  workflowId: number,
  gitRef: string,
  inputs: Record<string, string>,
): Promise<CommandValue<"trigger_workflow_dispatch">> {
  return call("trigger_workflow_dispatch", { repoPath, workflowId, gitRef, inputs });
}

export function rerunWorkflow(repoPath: string, runId: number): Promise<CommandValue<"rerun_workflow">> {
  return call("rerun_workflow", { repoPath, runId });
}

export function cancelWorkflow(repoPath: string, runId: number): Promise<CommandValue<"cancel_workflow">> {
  return call("cancel_workflow", { repoPath, runId });
}
