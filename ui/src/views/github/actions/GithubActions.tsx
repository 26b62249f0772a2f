// The Actions tab of the GitHub area, and the Overview tab's CI status panel.

import { ChevronDown, ChevronRight, ExternalLink, Filter, Play, RotateCw, Square, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { Spinner } from "@/components/ui/spinner";
import { reportError } from "@/lib/errors";
import { cancelWorkflow, rerunWorkflow, workflowRunDetail } from "@/data/githubActions";
import { announceRefresh } from "@/lib/refresh";
import { relativeTime } from "@/lib/relativeTime";
import type { WorkflowJob, WorkflowRun, WorkflowRunDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";
import { JobIcon, RUN_BADGE, RUN_BORDER, StateIcon, openOnGithub } from "./ciVisuals";
import { DispatchForm } from "./DispatchForm";
import { JobLogViewer } from "./JobLogViewer";
import {
  canRerun,
  ciStateOf,
  countRuns,
  distinctSorted,
  formatDuration,
  isRunning,
  jobIconKind,
  liveCounter,
  matchesCountFilter,
  runColour,
  runStatusLabel,
  type CountFilter,
} from "./rules";
import { useInterval, useNow } from "./useNow";
import { ReadFailure } from "../ReadFailure";

export { CiStatusPanel } from "./CiStatusPanel";

const POLL_MS = 10_000;

interface LogPane {
  jobId: number;
  jobName: string;
}

export function GithubActions() {
  const data = useGithubData();
  const { repoPath } = useRepoTab();
  const [countFilter, setCountFilter] = useState<CountFilter>("all");
  const [branchFilter, setBranchFilter] = useState<string | null>(null);
  const [actorFilter, setActorFilter] = useState<string | null>(null);
  const [expandedRun, setExpandedRun] = useState<number | null>(null);
  const [actionRun, setActionRun] = useState<number | null>(null);
  // Two clicks in one tick both see the old state; the ref keeps it to one action at a time.
  const actionBusy = useRef(false);
  const [logPane, setLogPane] = useState<LogPane | null>(null);
  const [dispatchOpen, setDispatchOpen] = useState(false);
  const { fetchWorkflowRuns, fetchRepoSettings } = data;
  const archived = data.repoSettings?.archived ?? false;

  useEffect(() => {
    void fetchWorkflowRuns(branchFilter, null, actorFilter);
  }, [fetchWorkflowRuns, branchFilter, actorFilter]);

  useEffect(() => {
    void fetchRepoSettings();
  }, [fetchRepoSettings]);

  const runs = data.workflowRuns;
  const anyRunning = runs.some((r) => isRunning(r.status));
  useInterval(anyRunning, POLL_MS, () => void fetchWorkflowRuns(branchFilter, null, actorFilter));

  const counts = useMemo(() => countRuns(runs), [runs]);
  const shown = useMemo(() => runs.filter((r) => matchesCountFilter(r, countFilter)), [runs, countFilter]);
  const branchNames = useMemo(() => distinctSorted(runs.map((r) => r.branch)), [runs]);
  const actorNames = useMemo(() => distinctSorted(runs.map((r) => r.actor)), [runs]);

  const runAction = async (run: WorkflowRun, kind: "rerun" | "cancel") => {
    if (!repoPath || actionBusy.current) return;
    actionBusy.current = true;
    setActionRun(run.id);
    try {
      if (kind === "rerun") {
        await rerunWorkflow(repoPath, run.id);
        toast("Workflow re-run triggered");
        data.invalidateWorkflowRuns();
        void announceRefresh(repoPath, "mutation", ["github"]);
      } else {
        await cancelWorkflow(repoPath, run.id);
        toast("Workflow cancelled");
        data.upsertWorkflowRun({ ...run, status: "completed", conclusion: "cancelled" });
        data.invalidateWorkflowRuns();
      }
    } catch (e) {
      reportError(kind === "rerun" ? "Failed to re-run workflow" : "Failed to cancel workflow", e);
    } finally {
      actionBusy.current = false;
      setActionRun(null);
    }
  };

  if (!repoPath) return null;

  const list = (
    <div className="flex min-h-0 flex-1 flex-col overflow-auto p-3">
      {dispatchOpen && <DispatchForm repoPath={repoPath} archived={archived} onClose={() => setDispatchOpen(false)} />}
      {data.workflowRunsError && (
        <ReadFailure reason={data.workflowRunsError} onRetry={() => void fetchWorkflowRuns(branchFilter, null, actorFilter)} />
      )}
      {!data.workflowRunsError && !data.workflowRunsLoading && shown.length === 0 && (
        <div className="py-6 text-center text-[12px] text-muted-foreground">No workflow runs found</div>
      )}
      <div className="grid gap-1.5" role="list" aria-label="Workflow runs">
        {shown.map((run) => (
          <RunRow
            key={run.id}
            repoPath={repoPath}
            run={run}
            expanded={expandedRun === run.id}
            onToggle={() => setExpandedRun((id) => (id === run.id ? null : run.id))}
            busy={actionRun === run.id}
            actionsLocked={actionRun !== null || archived}
            archived={archived}
            onRerun={() => void runAction(run, "rerun")}
            onCancel={() => void runAction(run, "cancel")}
            onViewLogs={(job) => setLogPane({ jobId: job.id, jobName: job.name })}
          />
        ))}
      </div>
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
        <h2 className="text-[13px] font-semibold">Workflow Runs</h2>
        {data.workflowRunsLoading && <Spinner />}
        <div className="flex items-center gap-1" role="group" aria-label="Run filter">
          <CountButton label="All" n={counts.all} active={countFilter === "all"} onClick={() => setCountFilter("all")} />
          <CountButton label="Running" n={counts.in_progress} active={countFilter === "in_progress"} onClick={() => setCountFilter("in_progress")} />
          <CountButton label="Failed" n={counts.failure} active={countFilter === "failure"} onClick={() => setCountFilter("failure")} />
          <CountButton label="Passed" n={counts.completed} active={countFilter === "completed"} onClick={() => setCountFilter("completed")} />
        </div>
        <FilterMenu name="Branch" title="Filter by branch" values={branchNames} chosen={branchFilter} onChoose={setBranchFilter} />
        {actorNames.length > 0 && (
          <FilterMenu name="Actor" title="Filter by actor" values={actorNames} chosen={actorFilter} onChoose={setActorFilter} />
        )}
        <Button variant="outline" size="sm" className="ml-auto h-7" onClick={() => setDispatchOpen((o) => !o)}>
          <Play className="size-3.5" /> Dispatch
        </Button>
      </div>
      {(branchFilter || actorFilter) && (
        <div className="flex items-center gap-1.5 border-b border-border px-3 py-1 text-muted-foreground">
          Filtered:
          {branchFilter && <Chip text={`branch:${branchFilter}`} onClick={() => setBranchFilter(null)} />}
          {actorFilter && <Chip text={`actor:${actorFilter}`} onClick={() => setActorFilter(null)} />}
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        {/* The list keeps its place in the tree, so opening the log pane keeps its expanded runs and jobs. */}
        <div className={cn("flex min-h-0 flex-col", logPane ? "w-1/2" : "w-full")}>{list}</div>
        {logPane && (
          <div className="min-h-0 w-1/2">
            <JobLogViewer key={logPane.jobId} repoPath={repoPath} jobId={logPane.jobId} jobName={logPane.jobName} onClose={() => setLogPane(null)} />
          </div>
        )}
      </div>
    </div>
  );
}

function CountButton({ label, n, active, onClick }: { label: string; n: number; active: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn("rounded px-2 py-0.5 hover:bg-accent", active ? "font-bold text-foreground" : "text-muted-foreground")}
    >
      {n} {label}
    </button>
  );
}

function Chip({ text, onClick }: { text: string; onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className="flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-foreground hover:bg-accent">
      {text} <X className="size-3" />
    </button>
  );
}

function FilterMenu(props: { name: string; title: string; values: string[]; chosen: string | null; onChoose: (v: string | null) => void }) {
  const { name, title, values, chosen, onChoose } = props;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" className="h-7" title={title}>
          <Filter className="size-3.5" />
          {chosen ? `${name}: ${chosen}` : name}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="max-h-80 overflow-auto">
        {values.map((v) => (
          <DropdownMenuItem key={v} onSelect={() => onChoose(v === chosen ? null : v)} className={cn(v === chosen && "font-semibold")}>
            {v}
          </DropdownMenuItem>
        ))}
        {chosen && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem onSelect={() => onChoose(null)}>Clear filter</DropdownMenuItem>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

interface RunRowProps {
  repoPath: string;
  run: WorkflowRun;
  expanded: boolean;
  onToggle: () => void;
  busy: boolean;
  actionsLocked: boolean;
  archived: boolean;
  onRerun: () => void;
  onCancel: () => void;
  onViewLogs: (job: WorkflowJob) => void;
}

function RunRow({ repoPath, run, expanded, onToggle, busy, actionsLocked, archived, onRerun, onCancel, onViewLogs }: RunRowProps) {
  const colour = runColour(run.status, run.conclusion);
  const running = isRunning(run.status);
  return (
    <div role="listitem" data-run-id={run.id} className={cn("rounded-md border border-l-4 border-border", RUN_BORDER[colour])}>
      <div className="flex items-center gap-2 px-2 py-1.5">
        <button type="button" onClick={onToggle} className="flex min-w-0 flex-1 items-center gap-2 text-left" aria-expanded={expanded}>
          {expanded ? <ChevronDown className="size-3.5 shrink-0" /> : <ChevronRight className="size-3.5 shrink-0" />}
          <StateIcon state={ciStateOf(run.status, run.conclusion)} />
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-1.5">
              <span className="truncate font-medium">{run.name}</span>
              <span className="rounded bg-muted px-1.5 font-mono text-[11px]">{run.branch}</span>
              <span className={cn("rounded px-1.5 text-[11px]", RUN_BADGE[colour])}>{runStatusLabel(run.status, run.conclusion)}</span>
            </div>
            <div className="truncate text-[11px] text-muted-foreground">
              #{run.runNumber} · {run.commitSha.slice(0, 7)}
              {run.actor ? ` · ${run.actor}` : ""} · {relativeTime(Date.parse(run.createdAt))}
            </div>
          </div>
        </button>
        {busy && <Spinner />}
        {canRerun(run) && (
          <Button
            variant="ghost"
            size="icon-sm"
            disabled={actionsLocked}
            onClick={onRerun}
            title={archived ? "Repository is archived" : "Re-run workflow"}
            aria-label="Re-run workflow"
          >
            <RotateCw className="size-3.5" />
          </Button>
        )}
        {running && (
          <Button variant="ghost" size="icon-sm" disabled={actionsLocked} onClick={onCancel} title="Cancel workflow" aria-label="Cancel workflow">
            <Square className="size-3.5" />
          </Button>
        )}
        <Button variant="ghost" size="icon-sm" onClick={() => openOnGithub(run.htmlUrl)} title="View on GitHub" aria-label="View on GitHub">
          <ExternalLink className="size-3.5" />
        </Button>
      </div>
      {expanded && <RunJobs repoPath={repoPath} run={run} onViewLogs={onViewLogs} />}
    </div>
  );
}

/** The jobs of an expanded run: fetched on expanding, kept fresh while the run runs, dropped on collapse. */
function RunJobs({ repoPath, run, onViewLogs }: { repoPath: string; run: WorkflowRun; onViewLogs: (job: WorkflowJob) => void }) {
  const [detail, setDetail] = useState<WorkflowRunDetail | null>(null);
  const [loading, setLoading] = useState(true);
  const running = isRunning(run.status);
  const live = useRef(true);

  const load = useCallback(() => {
    workflowRunDetail(repoPath, run.id)
      .then((d) => live.current && setDetail(d))
      .catch(() => {})
      .finally(() => live.current && setLoading(false));
  }, [repoPath, run.id]);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  // Once more when the run stops running, so the jobs show how they ended.
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) load();
    wasRunning.current = running;
  }, [running, load]);
  useInterval(running, POLL_MS, load);

  const jobs = detail?.jobs ?? [];
  const now = useNow(jobs.some((j) => isRunning(j.status) || j.steps.some((s) => s.startedAt && !s.completedAt && !s.conclusion)));

  if (loading && !detail) {
    return (
      <div className="flex items-center gap-2 border-t border-border px-3 py-2 text-muted-foreground">
        <Spinner /> Loading jobs...
      </div>
    );
  }
  if (!detail) return null;
  return (
    <div className="grid gap-1 border-t border-border p-2" aria-label="Jobs">
      {jobs.length === 0 && <div className="text-muted-foreground">No job details available</div>}
      {jobs.map((job, index) => (
        <JobCard key={job.status === "planned" ? `planned-${index}-${job.name}` : job.id} job={job} now={now} onViewLogs={() => onViewLogs(job)} />
      ))}
    </div>
  );
}

function JobCard({ job, now, onViewLogs }: { job: WorkflowJob; now: number; onViewLogs: () => void }) {
  const [open, setOpen] = useState(false);
  const planned = job.status === "planned";
  const c = (job.conclusion ?? "").toLowerCase();
  const tint = c === "failure" || c === "timed_out" ? "border-red-500/30 bg-red-500/5" : c === "success" ? "border-green-500/30 bg-green-500/5" : "border-border";
  const duration = formatDuration(job.startedAt, job.completedAt);
  const inProgress = job.status === "in_progress" || job.status === "InProgress";
  let timing: string | null = duration;
  if (!timing && inProgress) timing = job.startedAt ? liveCounter(job.startedAt, now) : "queued";
  return (
    <div className={cn("rounded border", tint, planned && "opacity-50")} data-job={job.name}>
      <div className="flex items-center gap-2 px-2 py-1">
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-2 text-left"
          disabled={planned}
          onClick={() => setOpen((o) => !o)}
          aria-expanded={planned ? undefined : open}
        >
          {open ? <ChevronDown className="size-3.5 shrink-0" /> : <ChevronRight className="size-3.5 shrink-0" />}
          <JobIcon kind={jobIconKind(job.status, job.conclusion)} />
          <span className="truncate">{job.name}</span>
          {timing && <span className="text-muted-foreground">{timing}</span>}
        </button>
        {!planned && (
          <>
            <Button variant="ghost" size="sm" className="h-6 px-2" onClick={onViewLogs}>
              View logs
            </Button>
            <Button variant="ghost" size="icon-sm" className="size-6" onClick={() => openOnGithub(job.htmlUrl)} title="View on GitHub" aria-label="View job on GitHub">
              <ExternalLink className="size-3.5" />
            </Button>
          </>
        )}
      </div>
      {open && !planned && (
        <div className="grid gap-0.5 border-t border-border px-7 py-1">
          {job.steps.map((step) => {
            const sc = (step.conclusion ?? "").toLowerCase();
            const stepTime =
              formatDuration(step.startedAt, step.completedAt) ??
              (step.startedAt && !step.completedAt && !step.conclusion ? liveCounter(step.startedAt, now) : null);
            return (
              <div key={step.number} className="flex items-center gap-2" data-step={step.name}>
                <JobIcon kind={jobIconKind(step.status, step.conclusion)} className="size-3" />
                <span className={cn("truncate", sc === "failure" && "font-bold text-red-600 dark:text-red-400", sc === "skipped" && "opacity-50")}>
                  {step.name}
                </span>
                {stepTime && <span className="ml-auto text-muted-foreground">{stepTime}</span>}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
