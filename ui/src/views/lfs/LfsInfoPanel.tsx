import { CheckCircle2, Download, Plus, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { lfsFetch, lfsInfo, lfsPrune, lfsPullPaths, lfsPushAll, lfsSetSmudge, lfsTrackPatterns, lfsUntrackPattern } from "@/data/lfs";
import { notifySuccess, reportError } from "@/lib/errors";
import { formatFileSize } from "@/lib/highlight/fileTypes";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import type { LfsInfo } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { fileName, lfsTransferFailure, pruneToast, splitLfsPatterns, type LfsTransfer } from "./model";

export interface LfsInfoPanelProps {
  onClose: () => void;
}

const TRANSFERS: Record<LfsTransfer, (repoPath: string) => Promise<unknown>> = {
  pull: (repoPath) => lfsPullPaths(repoPath),
  push: lfsPushAll,
  fetch: lfsFetch,
};

/** The Git LFS state of the repository and its operations. */
export function LfsInfoPanel(_props: LfsInfoPanelProps) {
  const { repoPath } = useRepoTab();
  const [info, setInfo] = useState<LfsInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [pattern, setPattern] = useState("");
  const [transfer, setTransfer] = useState<LfsTransfer | null>(null);
  const [pruning, setPruning] = useState(false);
  const [downloading, setDownloading] = useState<ReadonlySet<string>>(new Set());
  const loadNo = useRef(0);
  const downloadingRef = useRef(new Set<string>());

  const load = useCallback(
    (quiet = false): Promise<void> => {
      if (!repoPath) return Promise.resolve();
      // Only the first load is loud (the panel starts out loading); later ones keep what is shown.
      const no = ++loadNo.current;
      return lfsInfo(repoPath).then(
        (next) => {
          if (no !== loadNo.current) return;
          setInfo(next);
          setLoading(false);
        },
        (error: unknown) => {
          if (no !== loadNo.current) return;
          setLoading(false);
          if (!quiet) reportError("Failed to load LFS info", error);
        },
      );
    },
    [repoPath],
  );

  useEffect(() => {
    void load();
  }, [load]);
  useRefreshSubscription(repoPath, ["status"], () => void load(true));

  const announce = () => {
    if (repoPath) void announceRefresh(repoPath, "mutation", ["status"]);
  };

  const setSmudge = async (enabled: boolean) => {
    if (!repoPath || !info) return;
    const before = info.smudgeFilterEnabled;
    setInfo({ ...info, smudgeFilterEnabled: enabled });
    try {
      await lfsSetSmudge(repoPath, enabled);
      if (enabled) notifySuccess("Auto-download enabled", "LFS objects will download on pull and checkout");
      else notifySuccess("Auto-download disabled", "Only pointer files will be checked out");
      void load(true);
    } catch (error) {
      setInfo((current) => (current ? { ...current, smudgeFilterEnabled: before } : current));
      reportError("Failed to update filter", error);
    }
  };

  const addPattern = async () => {
    const list = splitLfsPatterns(pattern);
    if (!repoPath || list.length === 0) return;
    try {
      await lfsTrackPatterns(repoPath, list);
      notifySuccess("Pattern tracked", list.join(", "));
      setPattern("");
      setAdding(false);
      void load(true);
      announce();
    } catch (error) {
      reportError("Failed to track pattern", error);
    }
  };

  const removePattern = async (glob: string) => {
    if (!repoPath) return;
    try {
      await lfsUntrackPattern(repoPath, glob);
      notifySuccess("Pattern untracked", glob);
      void load(true);
      announce();
    } catch (error) {
      reportError("Failed to untrack pattern", error);
    }
  };

  const download = async (path: string) => {
    if (!repoPath || downloadingRef.current.has(path)) return;
    downloadingRef.current.add(path);
    setDownloading(new Set(downloadingRef.current));
    try {
      await lfsPullPaths(repoPath, [path]);
      notifySuccess("Downloaded", fileName(path));
      void load(true);
      announce();
    } catch (error) {
      reportError("Failed to download", error);
    } finally {
      downloadingRef.current.delete(path);
      setDownloading(new Set(downloadingRef.current));
    }
  };

  const transferRef = useRef<LfsTransfer | null>(null);
  const runTransfer = async (op: LfsTransfer) => {
    if (!repoPath || transferRef.current) return;
    transferRef.current = op;
    setTransfer(op);
    try {
      await TRANSFERS[op](repoPath);
      notifySuccess(`LFS ${op} complete`);
      void load(true);
      announce();
    } catch (error) {
      reportError(`LFS ${op} failed`, lfsTransferFailure(error, op));
    } finally {
      transferRef.current = null;
      setTransfer(null);
    }
  };

  const prune = async () => {
    if (!repoPath || pruning || transferRef.current) return;
    setPruning(true);
    try {
      const answer = await lfsPrune(repoPath);
      const toast = pruneToast(answer?.output);
      notifySuccess(toast.title, toast.description);
      void load(true);
    } catch (error) {
      reportError("LFS prune failed", error);
    } finally {
      setPruning(false);
    }
  };

  if (loading && !info) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-[12px] text-muted-foreground">
        <Spinner /> Loading LFS info...
      </div>
    );
  }
  if (!info) {
    return <div className="p-6 text-center text-[12px] text-muted-foreground">No LFS information available</div>;
  }

  const busy = transfer !== null;
  const missing = info.missingFiles;

  return (
    <div className="h-full space-y-4 overflow-auto p-3 text-[12px]">
      <section className="rounded-md border border-border p-3" aria-label="Storage">
        <div className="mb-2 flex items-center gap-2 font-semibold">
          Storage {loading && <Spinner />}
        </div>
        <div className="grid grid-cols-3 gap-2 text-center">
          <Figure value={String(info.totalTrackedFiles)} label="Tracked files" />
          <Figure value={String(info.downloadedFiles)} label="Downloaded" />
          <Figure value={formatFileSize(info.localCacheBytes)} label="Local cache" />
        </div>
      </section>

      <section className="flex items-center justify-between gap-3 rounded-md border border-border p-3">
        <div>
          <div className="font-semibold">Auto-download objects</div>
          <div className="text-[11px] text-muted-foreground">
            {info.smudgeFilterEnabled ? "LFS objects download on pull and checkout" : "Only pointer files are checked out"}
          </div>
        </div>
        <Switch aria-label="Auto-download objects" checked={info.smudgeFilterEnabled} onCheckedChange={(on) => void setSmudge(on)} />
      </section>

      <section aria-label="Tracked Patterns">
        <div className="mb-1.5 flex items-center justify-between">
          <div className="font-semibold">Tracked Patterns</div>
          <button
            type="button"
            aria-label="Add pattern"
            className="inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent"
            onClick={() => setAdding(true)}
          >
            <Plus className="size-3.5" />
          </button>
        </div>
        {adding && (
          <div className="mb-2 flex items-center gap-1.5">
            <input
              autoFocus
              value={pattern}
              onChange={(e) => setPattern(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  void addPattern();
                } else if (e.key === "Escape") {
                  e.preventDefault();
                  e.stopPropagation();
                  setAdding(false);
                }
              }}
              placeholder="*.psd, *.mp4, assets/**"
              aria-label="LFS pattern"
              spellCheck={false}
              className="h-7 min-w-0 flex-1 rounded-sm border border-input bg-background px-2 font-mono text-[11px] outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            <Button size="sm" className="h-7" disabled={splitLfsPatterns(pattern).length === 0} onClick={() => void addPattern()}>
              Add
            </Button>
            <button
              type="button"
              aria-label="Close"
              className="inline-flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent"
              onClick={() => setAdding(false)}
            >
              <X className="size-3.5" />
            </button>
          </div>
        )}
        {info.trackedPatterns.length === 0 ? (
          <div className="text-muted-foreground">No patterns in .gitattributes</div>
        ) : (
          <div className="flex flex-wrap gap-1.5">
            {info.trackedPatterns.map((p) => (
              <span key={p} className="group inline-flex items-center gap-1 rounded-full border border-border bg-muted px-2 py-0.5 font-mono text-[11px]">
                {p}
                <button
                  type="button"
                  aria-label={`Untrack ${p}`}
                  className="hidden text-muted-foreground hover:text-destructive group-hover:inline-flex"
                  onClick={() => void removePattern(p)}
                >
                  <X className="size-3" />
                </button>
              </span>
            ))}
          </div>
        )}
      </section>

      {missing.length > 0 ? (
        <section aria-label="Missing Objects">
          <div className="mb-1.5 flex items-center justify-between">
            <div className="font-semibold">Missing Objects ({missing.length})</div>
            <Button size="sm" variant="outline" className="h-7 gap-1" disabled={busy} onClick={() => void runTransfer("pull")}>
              {transfer === "pull" ? <Spinner /> : <Download className="size-3.5" />}
              {transfer === "pull" ? "Pulling..." : "Pull All"}
            </Button>
          </div>
          <div className="max-h-48 overflow-auto rounded-md border border-border">
            {missing.map((path) => (
              <div key={path} className="flex items-center gap-2 border-b border-border px-2 py-1 last:border-b-0">
                <span className="min-w-0 flex-1 truncate font-mono text-[11px]" title={path}>
                  {path}
                </span>
                <button
                  type="button"
                  aria-label={`Download ${path}`}
                  className="inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent"
                  onClick={() => void download(path)}
                >
                  {downloading.has(path) ? <Spinner /> : <Download className="size-3.5" />}
                </button>
              </div>
            ))}
          </div>
        </section>
      ) : (
        info.totalTrackedFiles > 0 && (
          <div className="flex items-center gap-1.5 text-emerald-600 dark:text-emerald-400">
            <CheckCircle2 className="size-3.5" /> All LFS objects are downloaded
          </div>
        )
      )}

      <section aria-label="Operations">
        <div className="mb-1.5 font-semibold">Operations</div>
        <div className="grid grid-cols-4 gap-1.5">
          {(["pull", "push", "fetch"] as const).map((op) => (
            <Button key={op} size="sm" variant="outline" className="h-7 gap-1" disabled={busy} onClick={() => void runTransfer(op)}>
              {transfer === op && <Spinner />}
              {op[0].toUpperCase() + op.slice(1)}
            </Button>
          ))}
          <Button size="sm" variant="outline" className={cn("h-7 gap-1")} disabled={busy || pruning} onClick={() => void prune()}>
            {pruning && <Spinner />}
            Prune
          </Button>
        </div>
        <p className="mt-2 text-[11px] text-muted-foreground">
          Pull downloads missing objects. Push uploads all to remote. Fetch pre-downloads without checkout. Prune removes old cached
          objects to free disk space.
        </p>
      </section>
    </div>
  );
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div>
      <div className="text-[15px] font-semibold tabular-nums">{value}</div>
      <div className="text-[10.5px] text-muted-foreground">{label}</div>
    </div>
  );
}
