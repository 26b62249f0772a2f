// The Overview tab's CI status panel: one card per branch with a remote, its state from the
// repository tab's CI summary watcher, a strip of its recent runs, and on expanding its runs
// with their jobs and steps (or the plain check runs).

import { ChevronDown, ChevronRight, ExternalLink } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { useRefreshSubscription } from "@/lib/refresh";
import type { CiCheckRun, CiStatus, WorkflowJob, WorkflowRun, WorkflowRunDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";
import { JobIcon, STATE_CARD, StateIcon, openOnGithub } from "./ciVisuals";
import {
  checkCounts,
  checkRunState,
  ciStateOf,
  formatDuration,
  jobIconKind,
  orderCiRows,
  stripColour,
  stripRuns,
  stripTooltip,
  summaryState,
  type StripColour,
} from "./rules";
import { useInterval } from "./useNow";

const HISTORY_BRANCHES = 5;
const POLL_MS = 10_000;

const STRIP: Record<StripColour, string> = {
  running: "bg-amber-500 animate-pulse",
  success: "bg-green-500",
  failure: "bg-red-500",
  cancelled: "bg-zinc-500",
  skipped: "bg-zinc-300 dark:bg-zinc-600",
  other: "bg-zinc-200 dark:bg-zinc-700",
};

const DATE_TIME = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
const formatWhen = (iso: string | null | undefined) => {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(ms) ? DATE_TIME.format(ms) : "";
};

const needsDetail = (state: string | undefined) => state === "pending" || state === "failure";

export function CiStatusPanel() {
  const data = useGithubData();
  const tab = useRepoTab();
  const { repoPath, ciSummaryByBranch, detailedCiByRef, fetchDetailedCi, summaryLoading, hasPendingCi } = tab;
  const { fetchBranches, fetchOverviewStats, fetchEvents, fetchBranchHistory, fetchRunDetails } = data;
  const [expanded, setExpanded] = useState<string | null>(null);
  const currentBranch = tab.status?.branch ?? null;

  const rows = useMemo(() => orderCiRows(data.branches, ciSummaryByBranch), [data.branches, ciSummaryByBranch]);
  const firstFive = useMemo(
    () => data.branches.filter((b) => b.hasRemote).slice(0, HISTORY_BRANCHES).map((b) => b.name),
    [data.branches],
  );

  useEffect(() => {
    void fetchBranches();
    void fetchOverviewStats();
    void fetchEvents();
  }, [fetchBranches, fetchOverviewStats, fetchEvents]);

  const detailAsked = useRef(new Set<string>());
  const currentState = currentBranch ? ciSummaryByBranch.get(currentBranch) : undefined;
  useEffect(() => {
    if (currentBranch && needsDetail(currentState)) {
      detailAsked.current.add(currentBranch);
      void fetchDetailedCi(currentBranch);
    }
  }, [currentBranch, currentState, fetchDetailedCi]);

  // The history of the first branches, once, when the branches first arrive.
  const historyAsked = useRef(false);
  useEffect(() => {
    if (historyAsked.current || firstFive.length === 0) return;
    historyAsked.current = true;
    void fetchBranchHistory(firstFive);
  }, [firstFive, fetchBranchHistory]);

  // Details for every failing or pending branch that has none yet.
  useEffect(() => {
    for (const b of rows) {
      if (needsDetail(ciSummaryByBranch.get(b.name)) && !detailedCiByRef.has(b.name) && !detailAsked.current.has(b.name)) {
        detailAsked.current.add(b.name);
        void fetchDetailedCi(b.name);
      }
    }
  }, [rows, ciSummaryByBranch, detailedCiByRef, fetchDetailedCi]);

  // The branches' CI states are the tab's watcher's to read on these announcements: asked
  // here as well, every refresh sent them twice at once.
  useRefreshSubscription(repoPath, ["github", "sidebar-core", "prs"], () => {
    void fetchBranches();
    void fetchOverviewStats();
    if (firstFive.length) void fetchBranchHistory(firstFive);
    if (currentBranch && needsDetail(ciSummaryByBranch.get(currentBranch))) void fetchDetailedCi(currentBranch);
  });

  const refreshLive = () => {
    if (firstFive.length) void fetchBranchHistory(firstFive);
    if (expanded) void fetchRunDetails(expanded, true);
    for (const ref of detailedCiByRef.keys()) void fetchDetailedCi(ref);
  };
  useRefreshSubscription(repoPath, ["ci-changed"], refreshLive);
  useInterval(hasPendingCi, POLL_MS, refreshLive);

  const toggle = (branch: string) => {
    if (expanded === branch) {
      setExpanded(null);
      return;
    }
    setExpanded(branch);
    if (!data.historyByBranch[branch]) void fetchBranchHistory([branch]);
    if (!data.runDetailsByBranch[branch]) void fetchRunDetails(branch);
  };

  return (
    <section className="grid gap-2 text-[12px]" aria-label="CI Status">
      <h3 className="text-[13px] font-semibold">CI Status</h3>
      {rows.length === 0 &&
        (summaryLoading || data.branchesLoading ? (
          <div className="flex items-center gap-2 text-muted-foreground">
            <Spinner /> Loading CI status...
          </div>
        ) : (
          <div className="text-muted-foreground">No branches found</div>
        ))}
      {rows.map((b) => {
        const state = summaryState(ciSummaryByBranch.get(b.name));
        const counts = checkCounts(detailedCiByRef.get(b.name));
        const isOpen = expanded === b.name;
        return (
          <div key={b.name} className={cn("rounded-md border", STATE_CARD[state])} data-branch={b.name} data-state={state}>
            <div
              role="button"
              tabIndex={0}
              aria-expanded={isOpen}
              className="flex items-center gap-2 px-2 py-1.5"
              onClick={() => toggle(b.name)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  toggle(b.name);
                }
              }}
            >
              <StateIcon state={state} />
              <span className={cn("truncate font-medium", state === "unknown" && "text-muted-foreground")}>{b.name}</span>
              <HistoryStrip runs={data.historyByBranch[b.name] ?? []} />
              <span className="ml-auto flex items-center gap-2">
                {counts && counts.failed > 0 && <span className="text-red-600 dark:text-red-400">{counts.failed} failed</span>}
                {counts && counts.failed === 0 && counts.passed > 0 && <span className="text-green-600 dark:text-green-400">{counts.passed} passed</span>}
                {counts && counts.running > 0 && <span className="animate-pulse text-amber-600 dark:text-amber-400">{counts.running} running</span>}
                {b.name === currentBranch && <span className="rounded bg-brand/15 px-1.5 text-[11px] text-brand">current</span>}
                {isOpen ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
              </span>
            </div>
            {isOpen && (
              <BranchDetails
                details={data.runDetailsByBranch[b.name]}
                checks={(detailedCiByRef.get(b.name) as CiStatus | undefined)?.checkRuns ?? []}
              />
            )}
          </div>
        );
      })}
    </section>
  );
}

function HistoryStrip({ runs }: { runs: WorkflowRun[] }) {
  if (runs.length === 0) return null;
  return (
    <span className="flex items-center gap-px" aria-label="Run history">
      {stripRuns(runs).map((run) => (
        <button
          key={run.id}
          type="button"
          title={stripTooltip(run)}
          className={cn("h-[14px] w-[6px] rounded-[1px]", STRIP[stripColour(run)])}
          onClick={(e) => {
            e.stopPropagation();
            openOnGithub(run.htmlUrl);
          }}
        />
      ))}
    </span>
  );
}

function BranchDetails({ details, checks }: { details: WorkflowRunDetail[] | undefined; checks: CiCheckRun[] }) {
  if (!details) {
    return (
      <div className="flex items-center gap-2 border-t border-border px-3 py-2 text-muted-foreground">
        <Spinner /> Loading workflow details...
      </div>
    );
  }
  if (details.length > 0) {
    return (
      <div className="grid gap-1 border-t border-border p-2">
        {details.map((run) => (
          <DetailRun key={run.id} run={run} />
        ))}
      </div>
    );
  }
  if (checks.length > 0) {
    return (
      <div className="grid gap-1 border-t border-border p-2">
        {checks.map((c) => (
          <div key={c.id} className="flex items-center gap-2">
            <StateIcon state={checkRunState(c.status, c.conclusion)} />
            <span className="truncate">{c.name}</span>
            <span className="ml-auto text-muted-foreground">{formatWhen(c.completedAt)}</span>
            <LinkButton url={c.htmlUrl} title="View on GitHub" />
          </div>
        ))}
      </div>
    );
  }
  return <div className="border-t border-border px-3 py-2 text-muted-foreground">No check runs found</div>;
}

function LinkButton({ url, title }: { url: string | null | undefined; title: string }) {
  return (
    <Button variant="ghost" size="icon-sm" className="size-6" title={title} aria-label={title} onClick={() => openOnGithub(url)}>
      <ExternalLink className="size-3.5" />
    </Button>
  );
}

function DetailRun({ run }: { run: WorkflowRunDetail }) {
  const [open, setOpen] = useState(false);
  const duration = run.conclusion ? formatDuration(run.createdAt, run.updatedAt, true) : null;
  return (
    <div>
      <div className="flex items-center gap-2">
        <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
          {open ? <ChevronDown className="size-3.5 shrink-0" /> : <ChevronRight className="size-3.5 shrink-0" />}
          <StateIcon state={ciStateOf(run.status, run.conclusion)} />
          <span className="truncate">{run.name}</span>
          <span className="text-muted-foreground">
            {formatWhen(run.createdAt)}
            {duration ? ` (${duration})` : ""}
          </span>
          <span className="text-muted-foreground">#{run.runNumber}</span>
        </button>
        <LinkButton url={run.htmlUrl} title="View run on GitHub" />
      </div>
      {open && (
        <div className="ml-5 grid gap-0.5">
          {run.jobs.map((job, i) => (
            <DetailJob key={job.status === "planned" ? `planned-${i}-${job.name}` : job.id} job={job} />
          ))}
        </div>
      )}
    </div>
  );
}

function DetailJob({ job }: { job: WorkflowJob }) {
  const [open, setOpen] = useState(false);
  const duration = formatDuration(job.startedAt, job.completedAt, true);
  return (
    <div>
      <div className="flex items-center gap-2">
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-2 text-left"
          onClick={() => setOpen((o) => !o)}
          disabled={job.steps.length === 0}
          aria-expanded={job.steps.length ? open : undefined}
        >
          {job.steps.length > 0 ? open ? <ChevronDown className="size-3 shrink-0" /> : <ChevronRight className="size-3 shrink-0" /> : <span className="w-3" />}
          <StateIcon state={ciStateOf(job.status, job.conclusion)} className="size-3" />
          <span className="truncate">{job.name}</span>
          <span className="text-muted-foreground">{formatWhen(job.startedAt)}</span>
          {duration && <span className="text-muted-foreground">{duration}</span>}
        </button>
        <LinkButton url={job.htmlUrl} title="View job on GitHub" />
      </div>
      {open && (
        <div className="ml-6 grid gap-0.5">
          {job.steps.map((s) => {
            const start = s.startedAt ? Date.parse(s.startedAt) : NaN;
            const end = s.completedAt ? Date.parse(s.completedAt) : NaN;
            const secs = Number.isFinite(start) && Number.isFinite(end) ? Math.round(Math.abs(end - start) / 1000) : 0;
            return (
              <div key={s.number} className="flex items-center gap-2">
                <JobIcon kind={jobIconKind(s.status, s.conclusion)} className="size-3" />
                <span className="truncate">{s.name}</span>
                {secs > 0 && <span className="ml-auto text-muted-foreground">{secs}s</span>}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
