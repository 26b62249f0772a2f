// The pull request's CI checks: one row per check run, expandable to its steps, with an inline
// log viewer.

import { useEffect, useRef, useState } from "react";
import { CheckCircle2, Circle, Clock, ExternalLink, Loader2, OctagonX, XCircle } from "lucide-react";
import { errorMessage } from "@/lib/errors";
import { readJobLogs, readJobSteps } from "@/data/prDetail";
import { openUrl } from "@/lib/ipc";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { checksSummary, formatDuration, isOpenableUrl, isPlannedRun, logLineTone, runIcon, runIsFailed, type RunIcon } from "./rules";

const POLL_MS = 10_000;

function StatusIcon({ icon }: { icon: RunIcon }) {
  switch (icon) {
    case "planned":
      return <Circle className="size-3.5 text-muted-foreground/40" aria-label="planned" />;
    case "queued":
      return <Clock className="size-3.5 animate-pulse text-amber-500" aria-label="in progress" />;
    case "success":
      return <CheckCircle2 className="size-3.5 text-green-500" aria-label="success" />;
    case "failure":
      return <XCircle className="size-3.5 text-red-500" aria-label="failure" />;
    case "stopped":
      return <OctagonX className="size-3.5 text-muted-foreground" aria-label="stopped" />;
    case "neutral":
      return <Circle className="size-2.5 fill-muted-foreground text-muted-foreground" aria-label="neutral" />;
    default:
      return <Loader2 className="size-3.5 animate-spin text-amber-500" aria-label="running" />;
  }
}

/** Seconds since `start`, counting while shown. */
function LiveCounter({ start }: { start: string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);
  return <span className="tabular-nums">{formatDuration(now - Date.parse(start))}</span>;
}

function Timing({ item }: { item: { startedAt: string | null; completedAt: string | null; conclusion: string | null } }) {
  if (item.startedAt && item.completedAt) {
    return <span className="tabular-nums">{formatDuration(Date.parse(item.completedAt) - Date.parse(item.startedAt))}</span>;
  }
  if (!item.conclusion && item.startedAt) return <LiveCounter start={item.startedAt} />;
  if (!item.startedAt && !item.conclusion) return <span>Queued</span>;
  return null;
}

export function CiChecksBox({ ci, repoPath }: { ci: T.CiStatus; repoPath: string }) {
  const headerIcon: RunIcon =
    ci.state === "success" ? "success" : ci.state === "failure" ? "failure" : ci.state === "pending" ? "running" : "neutral";
  return (
    <section className="rounded-md border border-border" aria-label="CI checks">
      <header className="flex items-center gap-2 border-b border-border px-3 py-2 text-[12px] font-medium">
        <StatusIcon icon={headerIcon} />
        {checksSummary(ci)}
      </header>
      <ul>
        {ci.checkRuns.map((run, index) => (
          <CheckRow key={isPlannedRun(run) ? `planned-${index}-${run.name}` : run.id} run={run} repoPath={repoPath} />
        ))}
      </ul>
    </section>
  );
}

function CheckRow({ run, repoPath }: { run: T.CiCheckRun; repoPath: string }) {
  const planned = isPlannedRun(run);
  const [expanded, setExpanded] = useState(false);
  const [steps, setSteps] = useState<T.WorkflowStep[] | null>(null);
  const [stepsLoading, setStepsLoading] = useState(false);
  const [logsOpen, setLogsOpen] = useState(false);

  const loadSteps = async () => {
    setStepsLoading(true);
    try {
      const job = await readJobSteps(repoPath, run.id);
      setSteps(job.steps ?? []);
    } catch {
      // Nothing to show: the row stays as it is.
    } finally {
      setStepsLoading(false);
    }
  };

  // Steps of a running job move on their own: fetch them again while it runs, and once at its end.
  const hadConclusion = useRef(run.conclusion !== null);
  useEffect(() => {
    if (!expanded) return;
    if (run.conclusion) {
      if (!hadConclusion.current) {
        hadConclusion.current = true;
        void loadSteps();
      }
      return;
    }
    hadConclusion.current = false;
    const id = setInterval(() => void loadSteps(), POLL_MS);
    return () => clearInterval(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [expanded, run.conclusion, run.id, repoPath]);

  const toggle = () => {
    if (planned) return;
    const next = !expanded;
    setExpanded(next);
    if (next && steps === null) void loadSteps();
  };

  return (
    <li className={cn("border-b border-border last:border-b-0", runIsFailed(run) && "bg-red-500/5")}>
      <div
        className={cn("flex items-center gap-2 px-3 py-1.5 text-[12px]", !planned && "cursor-pointer hover:bg-muted/40")}
        onClick={toggle}
        data-testid="pr-check-row"
      >
        <StatusIcon icon={runIcon(run)} />
        <span className={cn("min-w-0 flex-1 truncate", planned && "text-muted-foreground/50")}>{run.name}</span>
        <span className="text-[11px] text-muted-foreground">
          <Timing item={run} />
        </span>
        {!planned && (
          <>
            <button
              type="button"
              className="text-[11px] text-brand hover:underline"
              onClick={(e) => {
                e.stopPropagation();
                setLogsOpen((o) => !o);
              }}
            >
              View logs
            </button>
            {isOpenableUrl(run.htmlUrl) && (
              <button
                type="button"
                className="inline-flex items-center gap-1 text-[11px] text-muted-foreground hover:text-foreground"
                onClick={(e) => {
                  e.stopPropagation();
                  void openUrl(run.htmlUrl!).catch(() => {});
                }}
              >
                <ExternalLink className="size-3" /> View on GitHub
              </button>
            )}
          </>
        )}
      </div>
      {expanded && (
        <div className="px-8 pb-2 text-[11px]">
          {stepsLoading && steps === null ? (
            <div className="text-muted-foreground">Loading steps…</div>
          ) : steps === null ? null : steps.length === 0 ? (
            <div className="text-muted-foreground">No step details available</div>
          ) : (
            <ul>
              {steps.map((step) => {
                const c = step.conclusion?.toLowerCase();
                return (
                  <li key={step.number} className="flex items-center gap-2 py-0.5">
                    <StatusIcon icon={runIcon({ status: step.status, conclusion: step.conclusion })} />
                    <span
                      className={cn(
                        "flex-1 truncate",
                        c === "failure" && "font-bold text-red-500",
                        c === "skipped" && "text-muted-foreground/50",
                      )}
                    >
                      {step.name}
                    </span>
                    <span className="text-muted-foreground">
                      {step.startedAt && step.completedAt ? (
                        formatDuration(Date.parse(step.completedAt) - Date.parse(step.startedAt))
                      ) : step.startedAt && !step.conclusion ? (
                        <LiveCounter start={step.startedAt} />
                      ) : null}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
      {logsOpen && <InlineLog repoPath={repoPath} jobId={run.id} />}
    </li>
  );
}

const LOG_TONES = { red: "text-red-400", amber: "text-amber-400", green: "text-green-400" } as const;
const FONT_SIZES = [10, 11, 12, 13, 14, 16];

function InlineLog({ repoPath, jobId }: { repoPath: string; jobId: number }) {
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [size, setSize] = useState(2);
  useEffect(() => {
    let live = true;
    readJobLogs(repoPath, jobId)
      .then((t) => live && setText(t))
      .catch((e: unknown) => live && setError(errorMessage(e)));
    return () => {
      live = false;
    };
  }, [repoPath, jobId]);
  const onKey = (e: React.KeyboardEvent) => {
    if ((e.metaKey || e.ctrlKey) && (e.key === "=" || e.key === "+")) setSize((s) => Math.min(FONT_SIZES.length - 1, s + 1));
    else if ((e.metaKey || e.ctrlKey) && e.key === "-") setSize((s) => Math.max(0, s - 1));
    else if ((e.metaKey || e.ctrlKey) && e.key === "0") setSize(2);
  };
  return (
    <div
      tabIndex={0}
      onKeyDown={onKey}
      className="mx-3 mb-2 h-[360px] overflow-auto rounded bg-zinc-950 p-2 font-mono text-zinc-200 outline-none"
      style={{ fontSize: FONT_SIZES[size] }}
      data-testid="pr-check-log"
    >
      {text === null && !error && <div className="text-zinc-400">Loading logs…</div>}
      {error && <div className="text-red-400">{error}</div>}
      {text?.split("\n").map((line, i) => {
        const tone = logLineTone(line);
        return (
          <div key={i} className={cn("whitespace-pre", tone && LOG_TONES[tone])}>
            {line || " "}
          </div>
        );
      })}
    </div>
  );
}
