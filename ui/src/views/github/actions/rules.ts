// The rules by which runs, jobs, steps and checks are drawn: one state per record, labels,
// colours, durations, the run list's filters and the CI panel's row order. Pure, so the views
// and the pull-request views agree on them.

import type { BranchRow, CiState, WorkflowRun } from "@/lib/types";

const PENDING_STATUSES = new Set(["in_progress", "InProgress", "queued", "Queued", "waiting", "Waiting"]);
const FAILED_CONCLUSIONS = new Set(["failure", "Failure", "timed_out", "TimedOut", "cancelled", "Cancelled"]);
const NEUTRAL_CONCLUSIONS = new Set(["skipped", "Skipped", "neutral", "Neutral"]);

/** The one state of a run, job, step or check, from its status and conclusion (REST or GraphQL spelling). */
export function ciStateOf(status: string | null | undefined, conclusion: string | null | undefined): CiState {
  const c = conclusion ?? "";
  if (c === "success" || c === "Success") return "success";
  if (FAILED_CONCLUSIONS.has(c)) return "failure";
  if (NEUTRAL_CONCLUSIONS.has(c)) return "neutral";
  if (status && PENDING_STATUSES.has(status)) return "pending";
  return c ? "neutral" : "unknown";
}

/** The shorter rule for a check run of the plain list (no run details). */
export function checkRunState(status: string | null | undefined, conclusion: string | null | undefined): CiState {
  if (conclusion === "success") return "success";
  if (conclusion === "failure" || conclusion === "timed_out" || conclusion === "cancelled") return "failure";
  if (status === "in_progress" || status === "queued") return "pending";
  if (conclusion === "neutral" || conclusion === "skipped") return "neutral";
  return "unknown";
}

export type JobIconKind = "planned" | "running" | "success" | "failure" | "stopped" | "other";

/** The icon of a job or step of the Actions tab. */
export function jobIconKind(status: string, conclusion: string | null): JobIconKind {
  if (status === "planned") return "planned";
  if (["in_progress", "queued", "waiting", "InProgress", "Queued"].includes(status)) return "running";
  const c = (conclusion ?? "").toLowerCase();
  if (c === "success") return "success";
  if (c === "failure" || c === "timed_out") return "failure";
  if (c === "cancelled" || c === "skipped" || c === "neutral") return "stopped";
  return "other";
}

/** The words a run's status badge shows. */
export function runStatusLabel(status: string, conclusion: string | null): string {
  if (status === "planned") return "Planned";
  if (status === "in_progress" || status === "InProgress") return "In progress";
  if (status === "queued" || status === "Queued") return "Queued";
  if (status === "waiting" || status === "Waiting") return "Waiting";
  if (conclusion) {
    const words = conclusion.replace(/_/g, " ");
    return words.charAt(0).toUpperCase() + words.slice(1);
  }
  return status;
}

export type RunColour = "green" | "red" | "grey" | "amber" | "light";

export function runColour(status: string, conclusion: string | null): RunColour {
  if (conclusion === "success") return "green";
  if (conclusion === "failure" || conclusion === "timed_out") return "red";
  if (conclusion === "cancelled") return "grey";
  if (isRunning(status)) return "amber";
  return "light";
}

/** REST statuses of something not yet finished. */
export function isRunning(status: string): boolean {
  return status === "in_progress" || status === "queued" || status === "waiting";
}

/** "<s>s", "<m>m <s>s", "<h>h <m>m" for the seconds between two times; null when either is unknown. */
export function formatDuration(from: string | null | undefined, to: string | null | undefined, dropZeroSeconds = false): string | null {
  if (!from || !to) return null;
  const a = Date.parse(from);
  const b = Date.parse(to);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  return formatSeconds(Math.round(Math.abs(b - a) / 1000), dropZeroSeconds);
}

export function formatSeconds(total: number, dropZeroSeconds = false): string {
  if (total < 60) return `${total}s`;
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  if (minutes < 60) return dropZeroSeconds && seconds === 0 ? `${minutes}m` : `${minutes}m ${seconds}s`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** The live counter of something still running: seconds since its start. */
export function liveCounter(startedAt: string, nowMs: number): string {
  const start = Date.parse(startedAt);
  const total = Number.isFinite(start) ? Math.max(0, Math.floor((nowMs - start) / 1000)) : 0;
  if (total < 60) return `${total}s`;
  return `${Math.floor(total / 60)}m ${total % 60}s`;
}

// ---- the run list ----------------------------------------------------------------------------

export type CountFilter = "all" | "in_progress" | "failure" | "completed";

const isFailed = (run: WorkflowRun) => run.conclusion === "failure" || run.conclusion === "timed_out";

/** Whether a run belongs under a count filter; cancelled and skipped runs count as passed. */
export function matchesCountFilter(run: WorkflowRun, filter: CountFilter): boolean {
  switch (filter) {
    case "all":
      return true;
    case "in_progress":
      return isRunning(run.status);
    case "failure":
      return isFailed(run);
    case "completed":
      return run.status === "completed" && !isFailed(run);
  }
}

export function countRuns(runs: readonly WorkflowRun[]): Record<CountFilter, number> {
  const counts: Record<CountFilter, number> = { all: 0, in_progress: 0, failure: 0, completed: 0 };
  for (const run of runs) {
    for (const f of ["all", "in_progress", "failure", "completed"] as const) if (matchesCountFilter(run, f)) counts[f]++;
  }
  return counts;
}

/** The distinct, sorted values the branch or actor menu offers. */
export function distinctSorted(values: readonly (string | null | undefined)[]): string[] {
  return [...new Set(values.filter((v): v is string => !!v))].sort((a, b) => a.localeCompare(b));
}

export function canRerun(run: WorkflowRun): boolean {
  return run.conclusion === "failure" || run.conclusion === "timed_out" || run.conclusion === "cancelled";
}

// ---- the CI status panel ---------------------------------------------------------------------

const STATE_ORDER: Record<CiState, number> = { failure: 0, pending: 1, success: 2, neutral: 3, unknown: 4 };

export function summaryState(summary: string | undefined): CiState {
  return summary && summary in STATE_ORDER ? (summary as CiState) : "unknown";
}

/** The panel's rows: branches with a remote, the current one first, then by state (stable). */
export function orderCiRows(branches: readonly BranchRow[], summaries: ReadonlyMap<string, string>): BranchRow[] {
  const withRemote = branches.filter((b) => b.hasRemote);
  return withRemote
    .map((b, index) => ({ b, index }))
    .sort((x, y) => {
      if (x.b.current !== y.b.current) return x.b.current ? -1 : 1;
      const d = STATE_ORDER[summaryState(summaries.get(x.b.name))] - STATE_ORDER[summaryState(summaries.get(y.b.name))];
      return d !== 0 ? d : x.index - y.index;
    })
    .map((e) => e.b);
}

export type StripColour = "running" | "success" | "failure" | "cancelled" | "skipped" | "other";

export function stripColour(run: WorkflowRun): StripColour {
  if (isRunning(run.status)) return "running";
  if (run.conclusion === "success") return "success";
  if (run.conclusion === "failure" || run.conclusion === "timed_out") return "failure";
  if (run.conclusion === "cancelled") return "cancelled";
  if (run.conclusion === "skipped" || run.conclusion === "neutral") return "skipped";
  return "other";
}

/** The history strip: the 30 newest (received newest first), drawn oldest to newest. */
export function stripRuns(runs: readonly WorkflowRun[]): WorkflowRun[] {
  return runs.slice(0, 30).reverse();
}

const SHORT_DATE = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });

export function stripTooltip(run: WorkflowRun): string {
  const when = Date.parse(run.createdAt);
  const date = Number.isFinite(when) ? SHORT_DATE.format(when) : "";
  return `#${run.runNumber} — ${run.conclusion ?? run.status} (${date})`;
}

/** Counts for a panel row from the branch's detailed CI. */
export interface CheckCounts {
  failed: number;
  passed: number;
  running: number;
}

export function checkCounts(detail: unknown): CheckCounts | null {
  if (!detail || typeof detail !== "object") return null;
  const d = detail as { totalCount?: number; checkRuns?: { status: string; conclusion: string | null }[] };
  if (!d.totalCount || d.totalCount <= 0 || !Array.isArray(d.checkRuns)) return null;
  let failed = 0;
  let passed = 0;
  let running = 0;
  for (const c of d.checkRuns) {
    if (c.status !== "completed") running++;
    else if (checkRunState(c.status, c.conclusion) === "failure") failed++;
    else passed++;
  }
  return { failed, passed, running };
}

// ---- addresses from GitHub -------------------------------------------------------------------

export { isWebUrl } from "../links";
