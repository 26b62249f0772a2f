import { AlertTriangle, HardDrive, Layers } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { deepenRepository, lfsInfo, lfsInit, lfsPull, unshallowRepository } from "@/data/toolbar";
import { lfsTrack } from "@/data/changes";
import { notifySuccess, reportError } from "@/lib/errors";
import { listen, type EventName, type Unlisten } from "@/lib/ipc";
import { plural } from "@/lib/plural";
import { announceRefresh } from "@/lib/refresh";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { lfsTransferFailure, splitLfsPatterns } from "@/views/lfs/model";
import { rememberAskedDepth, useAskedDepth } from "@/state/shallowAsked";
import { deepenedText, parseDepth, shallowChipText, shallowSummary } from "./model";

const CHIP =
  "inline-flex h-6 shrink-0 items-center gap-1 rounded-full border px-2 text-[11px] font-medium leading-none outline-none focus-visible:ring-2 focus-visible:ring-ring";

export const LFS_SITE = "https://git-lfs.com";

/** The shallow-clone chip and its popover: deepen by a depth, or fetch the whole history. */
export function ShallowChip() {
  const { repoPath, status, patchStatus } = useRepoTab();
  const asked = useAskedDepth(repoPath);
  const facts = { asked, commitCount: status?.shallowCommitCount, firstParentDepth: status?.shallowDepth };
  const summary = shallowSummary(facts);
  const [open, setOpen] = useState(false);
  const [depth, setDepth] = useState<string | null>(null);
  const [deepening, setDeepening] = useState(false);
  const [unshallowing, setUnshallowing] = useState(false);
  // What was asked last, not the first-parent length: asking that again would fetch far more.
  const depthText = depth ?? String(asked ?? 50);

  const deepen = async () => {
    if (!repoPath || deepening) return;
    setDeepening(true);
    try {
      const wanted = parseDepth(depthText);
      const result = await deepenRepository(repoPath, wanted);
      rememberAskedDepth(repoPath, result.isShallow ? wanted : null);
      patchStatus({
        isShallow: result.isShallow,
        shallowCommitCount: result.shallowCommitCount,
        shallowDepth: result.shallowDepth,
      });
      void announceRefresh(repoPath, "mutation", ["log", "status"]);
      notifySuccess("History deepened", deepenedText(wanted, result.shallowCommitCount));
      if (!result.isShallow) setOpen(false);
    } catch (error) {
      reportError("Failed to deepen", error);
    } finally {
      setDeepening(false);
    }
  };

  const unshallow = async () => {
    if (!repoPath || unshallowing) return;
    setUnshallowing(true);
    try {
      await unshallowRepository(repoPath);
      rememberAskedDepth(repoPath, null);
      patchStatus({ isShallow: false, shallowCommitCount: null });
      void announceRefresh(repoPath, "mutation", ["log", "status", "sidebar-core"]);
      notifySuccess("Converted to full clone");
      setOpen(false);
    } catch (error) {
      reportError("Failed to unshallow", error);
    } finally {
      setUnshallowing(false);
    }
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tooltip>
        <TooltipTrigger asChild>
          <PopoverTrigger asChild>
            <button type="button" className={cn(CHIP, "border-sky-500/30 bg-sky-500/10 text-sky-600 dark:text-sky-400")}>
              <Layers className="size-3" />
              {shallowChipText(facts)}
            </button>
          </PopoverTrigger>
        </TooltipTrigger>
        <TooltipContent side="bottom">Shallow clone</TooltipContent>
      </Tooltip>
      <PopoverContent className="w-80 space-y-3 text-[12px]" align="start">
        <p>
          <span className="font-semibold">Shallow clone</span>
          {summary !== null && ` (${summary})`}. Blame and log may be truncated.
        </p>
        <div className="space-y-1.5">
          <div className="font-medium">Set clone depth</div>
          <div className="flex items-center gap-2">
            <label className="flex items-center gap-2">
              Depth:
              <Input
                type="number"
                min={1}
                className="h-7 w-20"
                value={depthText}
                onChange={(e) => setDepth(e.target.value)}
              />
            </label>
            <Button size="sm" onClick={() => void deepen()} disabled={deepening}>
              {deepening && <Spinner />}
              Fetch
            </Button>
          </div>
          <p className="text-muted-foreground">Sets the number of levels of history to fetch from branch tips.</p>
        </div>
        <div className="space-y-1.5 border-t border-border pt-2">
          <div className="font-medium">Convert to full clone</div>
          <p className="text-muted-foreground">
            Downloads all remaining history. This may take a while for large repositories.
          </p>
          <Button size="sm" variant="outline" onClick={() => void unshallow()} disabled={unshallowing}>
            {unshallowing ? (
              <>
                <Spinner /> Converting...
              </>
            ) : (
              "Convert to full clone"
            )}
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

interface LfsProgress {
  phase?: string;
  percent?: number;
  current?: number;
  total?: number;
}

function progressOf(payload: unknown): LfsProgress | null {
  return typeof payload === "object" && payload !== null ? (payload as LfsProgress) : null;
}

function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The chip of a repository that uses Git LFS: object counts and pulling the missing ones. */
export function LfsChip({ onOpenDetails }: { onOpenDetails?: () => void }) {
  const { repoPath } = useRepoTab();
  const [open, setOpen] = useState(false);
  const [counts, setCounts] = useState<{ total: number; downloaded: number } | null>(null);
  const [operation, setOperation] = useState<string | null>(null);
  const [progress, setProgress] = useState<LfsProgress | null>(null);

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (next && repoPath) {
      lfsInfo(repoPath).then(
        (info) => setCounts({ total: info.totalTrackedFiles, downloaded: info.downloadedFiles }),
        () => {},
      );
    }
  };

  const transfer = async () => {
    if (!repoPath || operation) return;
    const op = "pull";
    setOperation(op);
    let off: Unlisten | null = null;
    let ended = false;
    listen("lfs-progress" as EventName, ({ payload }) => {
      if (!ended) setProgress(progressOf(payload));
    }).then(
      (u) => (ended ? u() : (off = u)),
      () => {},
    );
    try {
      await lfsPull(repoPath);
      notifySuccess(`LFS ${op} complete`);
      void announceRefresh(repoPath, "mutation", ["status"]);
    } catch (error) {
      reportError(`LFS ${op} failed`, lfsTransferFailure(error, "pull"));
    } finally {
      ended = true;
      (off as Unlisten | null)?.();
      setOperation(null);
      setProgress(null);
    }
  };

  const pct = counts && counts.total > 0 ? Math.round((counts.downloaded / counts.total) * 100) : 0;

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label="Git LFS"
          className={cn(CHIP, "border-violet-500/30 bg-violet-500/10 text-violet-600 dark:text-violet-400")}
        >
          {operation ? <Spinner className="size-3" /> : <HardDrive className="size-3" />}
          LFS
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-72 space-y-2 text-[12px]" align="start">
        <div className="font-semibold">Git LFS</div>
        {operation ? (
          progress ? (
            <div className="space-y-1">
              <div>{capitalise(progress.phase ?? operation)}...</div>
              <div className="h-1.5 overflow-hidden rounded bg-muted">
                <div className="h-full bg-sky-500" style={{ width: `${progress.percent ?? 0}%` }} />
              </div>
              <div className="text-muted-foreground tabular-nums">
                {progress.current ?? 0}/{progress.total ?? 0} ({progress.percent ?? 0}%)
              </div>
            </div>
          ) : (
            <div className="flex items-center gap-2">
              <Spinner /> {operation}ing...
            </div>
          )
        ) : (
          <>
            {counts && counts.total > 0 && (
              <div className="space-y-1">
                <div className="flex justify-between tabular-nums">
                  <span>
                    {counts.downloaded} of {plural(counts.total, "object")}
                  </span>
                  <span>{pct}%</span>
                </div>
                <div className="h-1.5 overflow-hidden rounded bg-muted">
                  <div
                    className={cn("h-full", counts.downloaded >= counts.total ? "bg-emerald-500" : "bg-sky-500")}
                    style={{ width: `${pct}%` }}
                  />
                </div>
              </div>
            )}
            <Button size="sm" variant="outline" onClick={() => void transfer()}>
              Pull Objects
            </Button>
          </>
        )}
        <button
          type="button"
          className="block text-brand hover:underline disabled:opacity-50"
          disabled={!onOpenDetails}
          onClick={() => {
            setOpen(false);
            onOpenDetails?.();
          }}
        >
          View details →
        </button>
      </PopoverContent>
    </Popover>
  );
}

/** The muted chip of a repository without LFS: initialise it and add a first pattern. */
export function LfsSetupChip() {
  const { repoPath } = useRepoTab();
  const [open, setOpen] = useState(false);
  const [initialising, setInitialising] = useState(false);
  const [initialised, setInitialised] = useState(false);
  const [pattern, setPattern] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const focusTimer = useRef<number | null>(null);
  useEffect(() => () => void (focusTimer.current !== null && window.clearTimeout(focusTimer.current)), []);

  const init = async () => {
    if (!repoPath || initialising) return;
    setInitialising(true);
    try {
      await lfsInit(repoPath);
      setInitialised(true);
      notifySuccess("Git LFS initialized", "Now add a tracking pattern");
      void announceRefresh(repoPath, "mutation", ["status"]);
      focusTimer.current = window.setTimeout(() => field.current?.focus(), 100);
    } catch (error) {
      reportError("LFS init failed", error);
    } finally {
      setInitialising(false);
    }
  };

  const track = async () => {
    const list = splitLfsPatterns(pattern);
    if (!repoPath || list.length === 0) return;
    try {
      await lfsTrack(repoPath, list);
      notifySuccess("Tracked with LFS", list.join(", "));
      setPattern("");
      setOpen(false);
      void announceRefresh(repoPath, "mutation", ["status"]);
    } catch (error) {
      reportError("Failed to track", error);
    }
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label="Set up Git LFS"
          className={cn(CHIP, "border-border bg-muted/50 text-muted-foreground")}
        >
          <HardDrive className="size-3" />
          LFS
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-80 space-y-2 text-[12px]" align="start">
        <div className="font-semibold">Set up Git LFS</div>
        <p className="text-muted-foreground">Track large binary files with Git Large File Storage</p>
        {initialised ? (
          <p className="text-emerald-600 dark:text-emerald-400">LFS initialized — add a pattern below</p>
        ) : (
          <Button size="sm" variant="outline" onClick={() => void init()} disabled={initialising}>
            {initialising ? "Initializing..." : "1. Initialize LFS"}
          </Button>
        )}
        <div className="space-y-1">
          <div>{initialised ? "Add a tracking pattern:" : "2. Add a tracking pattern:"}</div>
          <div className="flex gap-2">
            <Input
              ref={field}
              className="h-7"
              placeholder="*.psd, *.mp4, assets/**"
              aria-label="LFS tracking pattern"
              value={pattern}
              onChange={(e) => setPattern(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void track();
              }}
            />
            <Button size="sm" onClick={() => void track()} disabled={splitLfsPatterns(pattern).length === 0}>
              Track
            </Button>
          </div>
        </div>
      </PopoverContent>
    </Popover>
  );
}

/** A repository that uses LFS on a machine without git-lfs. */
export function LfsMissingChip() {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span
          tabIndex={0}
          data-no-drag
          className={cn(CHIP, "border-amber-500/40 bg-amber-500/10 text-amber-600 dark:text-amber-400")}
        >
          <AlertTriangle className="size-3" />
          LFS
        </span>
      </TooltipTrigger>
      <TooltipContent side="bottom">
        <div>Git LFS not installed</div>
        <div className="text-muted-foreground">Install it from {LFS_SITE}</div>
      </TooltipContent>
    </Tooltip>
  );
}

export { CHIP };
