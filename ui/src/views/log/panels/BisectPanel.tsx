import { Copy, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { cn } from "@/lib/utils";
import {
  bisectStateOf,
  culpritShort,
  remainingLine,
  stepsEstimate,
  type BisectMark,
  type BisectPhase,
  type BisectState,
  type MarkEntry,
} from "./bisect";
import { bisectMark, bisectReset, bisectStart } from "@/data/logPanels";

const MARK_CLASS: Record<BisectMark, string> = {
  good: "border-green-500/40 bg-green-500/10 text-green-700 dark:text-green-400",
  bad: "border-red-500/40 bg-red-500/10 text-red-700 dark:text-red-400",
  skip: "border-border bg-muted text-muted-foreground",
};

export interface BisectPanelProps {
  repoPath: string;
  onClose: () => void;
}

/** A binary search of the history for the commit that brought a bug, one mark at a time. */
export function BisectPanel({ repoPath, onClose }: BisectPanelProps) {
  const [phase, setPhase] = useState<BisectPhase>("select");
  const [bad, setBad] = useState("HEAD");
  const [good, setGood] = useState("");
  const [state, setState] = useState<BisectState | null>(null);
  const [history, setHistory] = useState<MarkEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const guarded = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      if (mounted.current) setError(errorMessage(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const start = () =>
    guarded(async () => {
      const answer = await bisectStart(repoPath, bad.trim(), good.trim());
      setState(bisectStateOf(answer));
      setHistory([]);
      setPhase("running");
      void announceRefresh(repoPath, "mutation", ["status"]);
    });

  const mark = (m: BisectMark) =>
    guarded(async () => {
      setHistory((h) => [...h, { mark: m, shortHash: state?.currentShortHash ?? "", message: state?.currentMessage ?? "" }]);
      const next = bisectStateOf(await bisectMark(repoPath, m));
      setState(next);
      if (next.done) setPhase("done");
    });

  const abort = () =>
    guarded(async () => {
      await bisectReset(repoPath);
      void announceRefresh(repoPath, "mutation", ["status"]);
      onClose();
    });

  const finish = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await bisectReset(repoPath);
      void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
    } catch {
      // Done closes whatever the reset says: the result is already known.
    } finally {
      if (mounted.current) setBusy(false);
      onClose();
    }
  };

  const canStart = bad.trim() !== "" && good.trim() !== "" && !busy;
  const estimate = stepsEstimate(state?.remaining);

  return (
    <div className="flex h-full min-h-0 flex-col" data-panel="bisect" data-phase={phase}>
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3">
        <span className="text-sm font-semibold">Git Bisect</span>
        {busy && <Spinner className="size-3" />}
        <span className="flex-1" />
        {phase === "done" ? (
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void finish()}>
            Done
          </Button>
        ) : (
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void abort()}>
            Abort &amp; Close
          </Button>
        )}
      </div>
      {error && (
        <div role="alert" className="flex shrink-0 items-start gap-2 border-b border-red-500/30 bg-red-500/10 px-3 py-1.5 text-xs text-red-700 dark:text-red-400">
          <span className="flex-1 whitespace-pre-wrap">{error}</span>
          <button type="button" aria-label="Dismiss" onClick={() => setError(null)} className="rounded-sm p-0.5 hover:bg-red-500/20">
            <X className="size-3" />
          </button>
        </div>
      )}
      <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3 text-sm">
        {phase === "select" && (
          <>
            <div className="rounded-md border border-border bg-muted/40 p-3">
              <div className="font-medium">Binary search for a bug</div>
              <p className="mt-1 text-xs text-muted-foreground">
                Specify a known bad commit (has the bug) and a known good commit (before the bug). Git will binary search
                between them to find the exact commit that introduced the issue.
              </p>
            </div>
            <label className="block space-y-1">
              <span className="text-xs font-medium">Bad commit (has the bug)</span>
              <Input
                value={bad}
                placeholder="HEAD, commit hash, or branch name"
                onChange={(e) => setBad(e.target.value)}
                disabled={busy}
              />
            </label>
            <label className="block space-y-1">
              <span className="text-xs font-medium">Good commit (before the bug)</span>
              <Input
                value={good}
                placeholder="Commit hash, tag, or branch name"
                onChange={(e) => setGood(e.target.value)}
                disabled={busy}
              />
            </label>
            <Button size="sm" variant="brand" disabled={!canStart} onClick={() => void start()}>
              Start Bisect
            </Button>
          </>
        )}
        {phase === "running" && state && (
          <>
            <div>
              <span className="font-medium">{remainingLine(state.remaining)}</span>
              {estimate && (
                <>
                  {" "}
                  <span className="text-xs text-muted-foreground">{estimate}</span>
                </>
              )}
            </div>
            <div className="rounded-md border border-border p-3">
              <div className="text-xs text-muted-foreground">Current commit:</div>
              <div className="mt-1 flex gap-2">
                <span className="font-mono text-xs" data-current={state.currentShortHash}>
                  {state.currentShortHash}
                </span>
                <span className="truncate text-xs">{state.currentMessage}</span>
              </div>
            </div>
            <div className="text-xs font-medium">Is this commit good or bad?</div>
            <div className="flex gap-2">
              <Button size="sm" variant="outline" className="border-green-500/50 text-green-700 dark:text-green-400" disabled={busy} onClick={() => void mark("good")}>
                Good
              </Button>
              <Button size="sm" variant="outline" className="border-red-500/50 text-red-700 dark:text-red-400" disabled={busy} onClick={() => void mark("bad")}>
                Bad
              </Button>
              <Button size="sm" variant="outline" disabled={busy} onClick={() => void mark("skip")}>
                Skip
              </Button>
            </div>
            <MarkHistory title="History:" history={history} />
          </>
        )}
        {phase === "done" && state && (
          <>
            <div className="text-base font-semibold text-green-700 dark:text-green-400">Bisect Complete</div>
            <div className="rounded-md border border-border p-3">
              <div className="text-xs text-muted-foreground">First bad commit:</div>
              <div className="mt-1 flex items-center gap-2">
                <span className="font-mono text-sm font-semibold" data-culprit={state.culprit ?? ""}>
                  {culpritShort(state.culprit)}
                </span>
                <Button
                  size="sm"
                  variant="ghost"
                  disabled={!state.culprit}
                  onClick={() => void navigator.clipboard?.writeText(state.culprit ?? "").catch(() => {})}
                >
                  <Copy className="size-3" />
                  Copy hash
                </Button>
              </div>
              {state.message && <pre className="mt-2 text-xs whitespace-pre-wrap text-muted-foreground">{state.message}</pre>}
            </div>
            <MarkHistory title="Bisect history:" history={history} />
          </>
        )}
      </div>
    </div>
  );
}

function MarkHistory({ title, history }: { title: string; history: readonly MarkEntry[] }) {
  if (history.length === 0) return null;
  return (
    <div>
      <div className="text-xs font-medium">{title}</div>
      <ul className="mt-1 space-y-1" aria-label="Bisect marks">
        {history.map((h, i) => (
          <li key={i} className="flex items-center gap-2 text-xs" data-mark={h.mark}>
            <span className={cn("w-10 rounded-sm border px-1 text-center text-[10px] font-medium uppercase", MARK_CLASS[h.mark])}>
              {h.mark}
            </span>
            <span className="font-mono text-muted-foreground">{h.shortHash}</span>
            <span className="truncate">{h.message}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
