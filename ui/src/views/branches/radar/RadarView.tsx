import { AlertTriangle, ArrowLeft, CheckCircle2, ChevronDown, ChevronRight, GitCompare, Radar } from "lucide-react";
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { radarCompare, radarScan } from "@/data/branches";
import { listen } from "@/lib/ipc";
import type { RadarCompare, RadarPair, RadarScan } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { FeatureIntro } from "./FeatureIntro";
import { groupPairs, overlapLabel, plural, SEVERITIES, severityBar, severityOf, type Severity } from "./rules";

export interface RadarViewHandle {
  runScan: () => void;
  scanning: boolean;
}

export interface RadarViewProps {
  ref?: Ref<RadarViewHandle>;
  onBusyChange?: (busy: boolean) => void;
}

type Phase = "intro" | "scan" | "detail" | "compare";

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** The current branch against every other branch: who touches the same code. */
export function RadarView({ ref, onBusyChange }: RadarViewProps) {
  const { repoPath } = useRepoTab();
  const [phase, setPhase] = useState<Phase>("intro");
  const [result, setResult] = useState<RadarScan | null>(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [entry, setEntry] = useState<RadarPair | null>(null);
  const [comparison, setComparison] = useState<RadarCompare | null>(null);
  const [comparing, setComparing] = useState(false);
  const scanningRef = useRef(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);

  useEffect(() => {
    if (!repoPath) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void listen("radar-scan-progress", ({ payload }) => {
      if (payload.repoPath === repoPath) setProgress({ done: payload.done, total: payload.total });
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [repoPath]);

  const runScan = useCallback(() => {
    if (!repoPath || scanningRef.current) return;
    scanningRef.current = true;
    setScanning(true);
    setError(null);
    setProgress(null);
    setPhase("scan");
    radarScan(repoPath)
      .then(setResult, (e: unknown) => setError(messageOf(e)))
      .finally(() => {
        scanningRef.current = false;
        setScanning(false);
      });
  }, [repoPath]);

  useImperativeHandle(ref, () => ({ runScan, scanning }), [runScan, scanning]);
  const busy = scanning || comparing;
  useEffect(() => onBusyChange?.(busy), [busy, onBusyChange]);

  const compare = (pair: RadarPair) => {
    if (!repoPath || !result) return;
    setPhase("compare");
    setComparing(true);
    radarCompare(repoPath, result.currentBranch, pair.branch)
      .then(setComparison, () => setPhase("detail"))
      .finally(() => setComparing(false));
  };

  const back = () => {
    if (phase === "compare" && entry) {
      setComparison(null);
      setPhase("detail");
    } else {
      setEntry(null);
      setComparison(null);
      setPhase("scan");
    }
  };

  if (phase === "intro") {
    return (
      <FeatureIntro
        icon={<Radar className="size-6" />}
        title="Conflict Radar"
        lead="Detect merge conflicts before they happen. Scan all branches to find overlapping changes."
        features={[
          "Find function-level collisions across branches",
          "See which files overlap and how severely",
          "Compare branches side by side with commit details",
          "Merge with confidence — know what's safe",
        ]}
        action={{ label: "Scan for Conflicts", onClick: runScan }}
      />
    );
  }

  if (phase === "detail" && entry) return <Detail pair={entry} onBack={back} onCompare={() => compare(entry)} />;
  if (phase === "compare") {
    return (
      <div className="flex h-full min-h-0 flex-col text-[12px]">
        <SubHeader title="Branch Comparison" onBack={back} />
        {comparing || !comparison ? (
          <Waiting title="Comparing branches…" text="Analysing commits and file changes" />
        ) : (
          <Comparison c={comparison} />
        )}
      </div>
    );
  }

  return (
    <div className="h-full min-h-0 overflow-auto p-3 text-[12px]" data-testid="radar-view">
      {scanning && !result && (
        <Waiting title="Scanning branches…" text="Checking for overlapping changes across all branches" progress={progress} />
      )}
      {error && (
        <div role="alert" className="mb-3 rounded-md border border-destructive/40 bg-destructive/10 px-2.5 py-2">
          <p className="font-semibold text-destructive">Scan failed</p>
          <p className="text-destructive">{error}</p>
        </div>
      )}
      {result && <ScanResult result={result} scanning={scanning} onPick={(p) => { setEntry(p); setPhase("detail"); }} />}
    </div>
  );
}

function ScanResult({ result, scanning, onPick }: { result: RadarScan; scanning: boolean; onPick: (p: RadarPair) => void }) {
  const [cleanOpen, setCleanOpen] = useState(false);
  const groups = groupPairs(result.branches);
  const n = result.branches.length;
  return (
    <div className="space-y-3">
      <div className="rounded-md border border-border p-3">
        <div className="flex items-center gap-2 font-semibold">
          {result.currentBranch}
          {scanning && <Spinner />}
        </div>
        <p className="text-muted-foreground">
          Scanned {n} {n === 1 ? "branch" : "branches"} for conflicts
        </p>
        <div className="mt-2 grid grid-cols-4 gap-1.5">
          {(["high", "medium", "low", "clean"] as Severity[]).map((s) => (
            <div key={s} className="rounded-md bg-muted/60 p-1.5 text-center">
              <div className={cn("text-[15px] font-semibold tabular-nums", SEVERITIES[s].tone)}>{groups[s].length}</div>
              <div className="text-[10px] text-muted-foreground">{SEVERITIES[s].label}</div>
            </div>
          ))}
        </div>
      </div>
      {n === 0 && (
        <div className="flex flex-col items-center gap-1 py-6 text-center">
          <CheckCircle2 className="size-6 text-green-600" />
          <p className="font-semibold">All clear</p>
          <p className="text-muted-foreground">No other branches to compare against</p>
        </div>
      )}
      {(["high", "medium", "low"] as Severity[]).map(
        (s) =>
          groups[s].length > 0 && (
            <section key={s} aria-label={SEVERITIES[s].label} className="space-y-1">
              <h3 className={cn("flex items-center gap-1.5 font-semibold", SEVERITIES[s].tone)}>
                <AlertTriangle className="size-3.5" />
                {SEVERITIES[s].label} <span className="text-muted-foreground">({groups[s].length})</span>
              </h3>
              <p className="text-muted-foreground">{SEVERITIES[s].description}</p>
              {groups[s].map((p) => (
                <PairRow key={p.branch} pair={p} onClick={() => onPick(p)} />
              ))}
            </section>
          ),
      )}
      {groups.clean.length > 0 && (
        <section aria-label="Clean" className="space-y-1">
          <button type="button" aria-expanded={cleanOpen} onClick={() => setCleanOpen((o) => !o)} className="flex items-center gap-1.5 font-semibold text-green-700 dark:text-green-400">
            {cleanOpen ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
            Clean <span className="text-muted-foreground">({groups.clean.length})</span>
            <span className="font-normal text-muted-foreground">No overlapping changes</span>
          </button>
          {cleanOpen &&
            groups.clean.map((p) => (
              <div key={p.branch} className="flex gap-2 pl-5">
                <span className="min-w-0 flex-1 truncate">{p.branch}</span>
                <span className="text-muted-foreground">{p.lastCommitAuthor}</span>
              </div>
            ))}
        </section>
      )}
    </div>
  );
}

function PairRow({ pair, onClick }: { pair: RadarPair; onClick: () => void }) {
  const s = severityOf(pair);
  const files = pair.overlappingFiles;
  return (
    <button type="button" onClick={onClick} className="w-full space-y-1 rounded-md border border-border p-2 text-left hover:bg-accent" data-branch={pair.branch}>
      <div className="flex items-center gap-1.5">
        <span className={cn("size-2 shrink-0 rounded-full", SEVERITIES[s].dot)} />
        <span className="min-w-0 flex-1 truncate font-medium">{pair.branch}</span>
        <span className="rounded bg-muted px-1.5 text-[10px]">{plural(pair.overlapCount, "file")}</span>
        {pair.functionCollisions > 0 && (
          <span className="rounded bg-red-500/15 px-1.5 text-[10px] text-red-600 dark:text-red-400">{plural(pair.functionCollisions, "collision")}</span>
        )}
      </div>
      <p className="text-[11px] text-muted-foreground">
        {pair.lastCommitAuthor} · {pair.lastCommitDate} · {plural(pair.commitCount, "commit")}
      </p>
      {files.slice(0, 3).map((f) => (
        <div key={f.path} className="flex items-center gap-1.5 text-[11px]">
          <span className="min-w-0 flex-1 truncate font-mono">{f.path}</span>
          <OverlapTag type={f.overlapType} />
        </div>
      ))}
      {files.length > 3 && <p className="text-[11px] text-muted-foreground">+{files.length - 3} more</p>}
    </button>
  );
}

function OverlapTag({ type }: { type: string }) {
  const t = overlapLabel(type);
  return <span className={cn("shrink-0 rounded px-1.5 text-[10px]", t.tone)}>{t.label}</span>;
}

function SubHeader({ title, onBack }: { title: string; onBack: () => void }) {
  return (
    <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-2">
      <button type="button" aria-label="Back" onClick={onBack} className="inline-flex size-6 items-center justify-center rounded-sm hover:bg-accent">
        <ArrowLeft className="size-3.5" />
      </button>
      <span className="truncate font-semibold">{title}</span>
    </div>
  );
}

function Waiting({ title, text, progress }: { title: string; text: string; progress?: { done: number; total: number } | null }) {
  return (
    <div className="flex flex-col items-center gap-1.5 py-10 text-center" role="status">
      <Spinner />
      <p className="font-medium">{title}</p>
      <p className="text-muted-foreground">{text}</p>
      {progress && progress.total > 0 && (
        <div className="mt-1 w-48 space-y-1">
          <div className="h-1.5 overflow-hidden rounded bg-muted">
            <div className="h-full bg-primary transition-[width]" style={{ width: `${Math.round((progress.done / progress.total) * 100)}%` }} />
          </div>
          <p className="text-[11px] tabular-nums text-muted-foreground">
            {progress.done} / {progress.total}
          </p>
        </div>
      )}
    </div>
  );
}

function Tile({ value, label }: { value: ReactNode; label: string }) {
  return (
    <div className="rounded-md bg-muted/60 p-1.5 text-center">
      <div className="text-[15px] font-semibold tabular-nums">{value}</div>
      <div className="text-[10px] text-muted-foreground">{label}</div>
    </div>
  );
}

function Detail({ pair, onBack, onCompare }: { pair: RadarPair; onBack: () => void; onCompare: () => void }) {
  const s = severityOf(pair);
  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]">
      <SubHeader title={pair.branch} onBack={onBack} />
      <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
        <div className="rounded-md border border-border p-3">
          <p className={cn("flex items-center gap-1.5 font-semibold", SEVERITIES[s].tone)}>
            <AlertTriangle className="size-3.5" />
            {SEVERITIES[s].label}
          </p>
          <p className="text-muted-foreground">{SEVERITIES[s].description}</p>
          <div className="mt-2 grid grid-cols-3 gap-1.5">
            <Tile value={pair.overlapCount} label="Overlapping files" />
            <Tile value={pair.functionCollisions} label="Collisions" />
            <Tile value={pair.commitCount} label="Commits" />
          </div>
        </div>
        <section className="space-y-1">
          <h3 className="font-semibold">Branch Details</h3>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
            <dt className="text-muted-foreground">Last commit by</dt>
            <dd>{pair.lastCommitAuthor}</dd>
            <dt className="text-muted-foreground">Last activity</dt>
            <dd>{pair.lastCommitDate}</dd>
            <dt className="text-muted-foreground">Files changed</dt>
            <dd>
              {pair.filesChangedA} yours · {pair.filesChangedB} theirs
            </dd>
          </dl>
        </section>
        <section className="space-y-1.5">
          <h3 className="font-semibold">Overlapping Files ({pair.overlappingFiles.length})</h3>
          {pair.overlappingFiles.map((f) => {
            const bar = severityBar(f.severityScore);
            return (
              <div key={f.path} className="space-y-1 rounded-md border border-border p-2">
                <div className="flex items-center gap-1.5">
                  <span className="min-w-0 flex-1 truncate font-mono text-[11px]">{f.path}</span>
                  <OverlapTag type={f.overlapType} />
                </div>
                <div className="h-1.5 overflow-hidden rounded bg-muted">
                  <div className={cn("h-full", bar.tone)} style={{ width: bar.width }} />
                </div>
                <p className="text-[11px] text-muted-foreground">
                  {f.hunksA} vs {f.hunksB} hunks
                </p>
                <div className="flex flex-wrap gap-1">
                  {f.overlappingRanges.map((r, i) => (
                    <span
                      key={i}
                      className={cn(
                        "rounded px-1 font-mono text-[10px]",
                        r.type === "direct" ? "bg-red-500/15 text-red-600" : "bg-amber-500/15 text-amber-700",
                      )}
                    >
                      L{r.startLine}–{r.endLine}
                    </span>
                  ))}
                </div>
              </div>
            );
          })}
        </section>
        <Button size="sm" onClick={onCompare}>
          <GitCompare />
          Compare Branches
        </Button>
      </div>
    </div>
  );
}

function Comparison({ c }: { c: RadarCompare }) {
  const lists: [string, ReactNode[]][] = [
    [`Commits on ${c.branchA}`, c.commitsA.map((x) => <CommitLine key={x.hash} hash={x.hash} message={x.message} />)],
    [`Commits on ${c.branchB}`, c.commitsB.map((x) => <CommitLine key={x.hash} hash={x.hash} message={x.message} />)],
    ["Modified on both sides", c.filesOnBoth.map((f) => <FileLine key={f} path={f} />)],
    [`Only on ${c.branchA}`, c.filesOnlyA.map((f) => <FileLine key={f} path={f} />)],
    [`Only on ${c.branchB}`, c.filesOnlyB.map((f) => <FileLine key={f} path={f} />)],
  ];
  return (
    <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
      <p className="font-semibold">
        {c.branchA} <span className="font-normal text-muted-foreground">vs</span> {c.branchB}
      </p>
      <p className="text-muted-foreground">Diverged from common ancestor {c.mergeBase.slice(0, 8)}</p>
      <div className="grid grid-cols-3 gap-1.5">
        <Tile value={`+${c.stat.added}`} label="Insertions" />
        <Tile value={`−${c.stat.removed}`} label="Deletions" />
        <Tile value={c.stat.modified} label="Files" />
      </div>
      {lists.map(
        ([title, items]) =>
          items.length > 0 && (
            <section key={title} className="space-y-0.5">
              <h3 className="font-semibold">
                {title} <span className="text-muted-foreground">({items.length})</span>
              </h3>
              {items}
            </section>
          ),
      )}
    </div>
  );
}

function CommitLine({ hash, message }: { hash: string; message: string }) {
  return (
    <p className="flex gap-2">
      <span className="font-mono text-muted-foreground">{hash.slice(0, 7)}</span>
      <span className="min-w-0 flex-1 truncate">{message}</span>
    </p>
  );
}

function FileLine({ path }: { path: string }) {
  return <p className="truncate font-mono text-[11px]">{path}</p>;
}
