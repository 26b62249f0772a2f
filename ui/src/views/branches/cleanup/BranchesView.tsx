import { ArrowLeft, Check, ChevronDown, ChevronRight, GitBranch, Plus, Scissors, Shield } from "lucide-react";
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { deleteRemoteBranch, readDefaultRemote } from "@/data/branches";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { useCommandMutation } from "@/lib/mutation";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import { readText, removeKey, writeText } from "@/lib/storage";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { FeatureIntro } from "../radar/FeatureIntro";
import {
  allSafeNames,
  cleanupCounts,
  confirmText,
  deleteButtonText,
  deletionOutcome,
  differingCopies,
  keptNotPromoted,
  promotable,
  remoteCopies,
  remoteDeletionOutcome,
  remoteOptionText,
  safeEntryLabel,
  toggled,
  unsafeEntryLabel,
  type PendingScan,
} from "./rules";

export interface BranchesViewHandle {
  refresh: () => void;
  loading: boolean;
  showInfo: () => void;
}

export interface BranchesViewProps {
  ref?: Ref<BranchesViewHandle>;
  onBusyChange?: (busy: boolean) => void;
}

const skipKey = (repoPath: string) => `korvane:skipBranchIntro:${repoPath}`;
// Dismissed once in this window: the introduction is not shown again until the page reloads.
const dismissedIntro = new Set<string>();

/** Local branches classified for clean-up, and the deletion of the chosen ones. */
export function BranchesView({ ref, onBusyChange }: BranchesViewProps) {
  const { repoPath, classification, classificationLoading, classificationScan, fetchClassification } = useRepoTab();
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [promoted, setPromoted] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [keptOpen, setKeptOpen] = useState(false);
  const [unsafeOpen, setUnsafeOpen] = useState(false);
  const [intro, setIntro] = useState(() => !!repoPath && readText(skipKey(repoPath), null) !== "1" && !dismissedIntro.has(repoPath));
  const [skip, setSkip] = useState(() => !!repoPath && readText(skipKey(repoPath), null) === "1");
  const fetchedOnce = useRef(false);
  // Deleting the remote copies too is asked for each time, never assumed.
  const [alsoRemote, setAlsoRemote] = useState(false);
  const [remote, setRemote] = useState("origin");
  const [removingRemote, setRemovingRemote] = useState(false);

  useEffect(() => {
    if (!repoPath) return;
    let gone = false;
    void readDefaultRemote(repoPath).then((name) => {
      if (!gone) setRemote(name);
    });
    return () => {
      gone = true;
    };
  }, [repoPath]);

  const deletion = useCommandMutation({
    command: "delete_branches",
    repoPath: repoPath ?? undefined,
    invalidate: ["sidebar-core", "log", "classification", "status", "stacks"],
    errorTitle: "Delete branches failed",
  });

  useEffect(() => {
    if (!repoPath || intro || fetchedOnce.current) return;
    fetchedOnce.current = true;
    fetchClassification();
  }, [repoPath, intro, fetchClassification]);

  useRefreshSubscription(repoPath, ["sidebar-core"], () => fetchClassification({ force: true }));

  // Only a classification under way shows its streamed verdicts.
  const shownScan = classificationLoading ? classificationScan : null;

  const deleting = deletion.isLoading || removingRemote;
  const busy = classificationLoading || deleting;
  useEffect(() => onBusyChange?.(busy), [busy, onBusyChange]);

  const refresh = useCallback(() => fetchClassification({ refreshRemote: true, force: true }), [fetchClassification]);
  useImperativeHandle(ref, () => ({ refresh, loading: classificationLoading, showInfo: () => setIntro(true) }), [
    refresh,
    classificationLoading,
  ]);

  if (!repoPath) return <p className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</p>;

  if (intro) {
    return (
      <FeatureIntro
        icon={<Scissors className="size-6" />}
        title="Branch Pruning"
        lead="Safely identify and remove local branches that have been merged or are no longer needed."
        features={[
          "Detects branches merged via regular merge or squash-merge",
          "Finds stale branches with no unpushed work",
          "Protects important branches — never deletes unsafely",
        ]}
        action={{
          label: "Scan Branches",
          title: "Analyze branches for safe deletion",
          onClick: () => {
            setIntro(false);
            dismissedIntro.add(repoPath);
            fetchedOnce.current = true;
            fetchClassification({ refreshRemote: true, force: true });
          },
        }}
        skip={{
          checked: skip,
          onChange: (on) => {
            setSkip(on);
            if (on) writeText(skipKey(repoPath), "1");
            else removeKey(skipKey(repoPath));
          },
        }}
      />
    );
  }

  if (!classification) {
    return classificationLoading ? <ScanProgress scan={shownScan} /> : null;
  }

  const c = classification;
  const counts = cleanupCounts(c, promoted);
  const kept = keptNotPromoted(c, promoted);
  const promotedEntries = c.kept.filter((k) => promoted.has(k.name));
  const safeNames = allSafeNames(c, promoted);
  const selectedSafe = safeNames.filter((n) => selected.has(n));
  const copies = remoteCopies(c, selectedSafe);
  const differing = differingCopies(c, selectedSafe);

  const openConfirm = (open: boolean) => {
    setConfirming(open);
    if (!open) setAlsoRemote(false);
  };

  // The remote copies go only after their local branch is gone: a branch that stays locally
  // keeps its copy too.
  const deleteRemoteCopies = async (names: string[]) => {
    const deleted: string[] = [];
    const failed: { branch: string; error: string }[] = [];
    const repo = repoNameOf(repoPath);
    for (const branch of names) {
      uiLog("git", "Deleting remote branch", { repo, remote, branch, source: "cleanup" });
      try {
        await deleteRemoteBranch({ repoPath, remote, branch, force: false });
        deleted.push(branch);
        void emit("remote-branch-removed", { remote, branch }).catch(() => {});
      } catch (e) {
        uiLog("git", "Remote branch deletion failed", { repo, remote, branch, error: errorMessage(e) });
        failed.push({ branch, error: errorMessage(e) });
      }
    }
    if (deleted.length > 0) void announceRefresh(repoPath, "mutation", ["sidebar", "status", "github"]);
    return remoteDeletionOutcome(remote, deleted, failed);
  };

  const runDelete = async () => {
    const branches = selectedSafe;
    const remoteNames = alsoRemote ? copies : [];
    try {
      const result = await deletion.mutate({ repoPath, branches });
      const outcome = deletionOutcome(result, branches.length);
      const gone = new Set(result.deleted);
      let success: string | null = outcome.success;
      let failure = outcome.error;
      const onRemote = remoteNames.filter((n) => gone.has(n));
      if (onRemote.length > 0) {
        setRemovingRemote(true);
        try {
          const more = await deleteRemoteCopies(onRemote);
          if (more.success) success = `${success} ${more.success}`;
          if (more.error) failure = failure ? `${failure} ${more.error}` : more.error;
        } finally {
          setRemovingRemote(false);
        }
      }
      setSuccess(success);
      setError(failure);
      openConfirm(false);
      setSelected((s) => new Set([...s].filter((n) => !gone.has(n))));
      setPromoted((s) => new Set([...s].filter((n) => !gone.has(n))));
      fetchClassification({ force: true });
    } catch (e) {
      setError(e instanceof Error ? e.message : String((e as { message?: string })?.message ?? e));
      openConfirm(false);
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]" data-testid="branches-view">
      <div className="min-h-0 flex-1 space-y-3 overflow-auto p-3">
        {shownScan && <ScanProgress scan={shownScan} compact />}
        <div className="flex flex-wrap gap-1.5">
          {counts.protected > 0 && <SummaryBadge tone="blue">{counts.protected} protected</SummaryBadge>}
          {counts.kept > 0 && <SummaryBadge tone="muted">{counts.kept} kept</SummaryBadge>}
          <SummaryBadge tone="green">{counts.safe} safe to delete</SummaryBadge>
          {counts.unsafe > 0 && <SummaryBadge tone="amber">{counts.unsafe} unsafe</SummaryBadge>}
        </div>
        {error && (
          <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-2.5 py-2 text-destructive">
            {error}
          </div>
        )}
        {success && (
          <div role="status" className="flex items-center gap-1.5 rounded-md border border-green-600/40 bg-green-600/10 px-2.5 py-2 text-green-700 dark:text-green-400">
            <Check className="size-3.5" />
            {success}
          </div>
        )}

        <Section title="Kept Branches" count={counts.protected + kept.length} open={keptOpen} onToggle={() => setKeptOpen((o) => !o)}>
          <p className="text-muted-foreground">Protected branches and branches still active on the remote. These will not be deleted.</p>
          {c.protected.map((name) => (
            <Row key={`p:${name}`}>
              <Shield className="size-3.5 text-blue-500" />
              <span className="min-w-0 flex-1 truncate">{name}</span>
              <Tag>protected</Tag>
            </Row>
          ))}
          {kept.map((k) => (
            <Row key={`k:${k.name}`}>
              <GitBranch className="size-3.5 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate" title={k.name}>
                {k.name}
              </span>
              <Tag>{k.reason}</Tag>
              {promotable(k) && (
                <IconAction title="Include in safe-to-delete list" onClick={() => setPromoted((s) => new Set(s).add(k.name))}>
                  <Plus className="size-3.5" />
                </IconAction>
              )}
            </Row>
          ))}
        </Section>

        <section aria-label="Safe to Delete" className="space-y-1.5">
          <div className="flex items-center gap-2">
            <h3 className="flex-1 font-semibold">
              Safe to Delete <span className="text-muted-foreground">({counts.safe})</span>
            </h3>
            {counts.safe > 0 && (
              <Button size="sm" variant="ghost" className="h-6 px-2 text-[11px]" title="Select all safe-to-delete branches" onClick={() => setSelected(new Set(safeNames))}>
                Select All
              </Button>
            )}
          </div>
          <p className="text-muted-foreground">Branches that have been fully merged or squash-merged into a protected branch and can be safely removed.</p>
          {counts.safe === 0 && <p className="py-2 text-muted-foreground">No branches are safe to delete.</p>}
          {c.safe.map((b) => (
            <Row key={`s:${b.branch}`} onClick={() => setSelected((s) => toggled(s, b.branch))} selected={selected.has(b.branch)}>
              <input
                type="checkbox"
                aria-label={b.branch}
                checked={selected.has(b.branch)}
                onChange={() => setSelected((s) => toggled(s, b.branch))}
                onClick={(e) => e.stopPropagation()}
                className="size-3.5 accent-primary"
              />
              <span className="min-w-0 flex-1 truncate" title={b.branch}>
                {b.branch}
              </span>
              <span className="shrink-0 text-[11px] text-green-700 dark:text-green-400">{safeEntryLabel(b, c.protected)}</span>
            </Row>
          ))}
          {promotedEntries.map((k) => (
            <Row key={`pr:${k.name}`} onClick={() => setSelected((s) => toggled(s, k.name))} selected={selected.has(k.name)}>
              <input
                type="checkbox"
                aria-label={k.name}
                checked={selected.has(k.name)}
                onChange={() => setSelected((s) => toggled(s, k.name))}
                onClick={(e) => e.stopPropagation()}
                className="size-3.5 accent-primary"
              />
              <span className="min-w-0 flex-1 truncate">{k.name}</span>
              <span className="text-[11px] text-muted-foreground">on remote</span>
              <IconAction
                title="Move back to kept"
                onClick={() => {
                  setPromoted((s) => new Set([...s].filter((n) => n !== k.name)));
                  setSelected((s) => new Set([...s].filter((n) => n !== k.name)));
                }}
              >
                <ArrowLeft className="size-3.5" />
              </IconAction>
            </Row>
          ))}
        </section>

        {counts.unsafe > 0 && (
          <Section title="Unsafe — Keeping" count={counts.unsafe} open={unsafeOpen} onToggle={() => setUnsafeOpen((o) => !o)}>
            <p className="text-muted-foreground">These branches have unpushed commits, local-only work, or unmerged changes that would be lost if deleted.</p>
            {c.unsafe.map((b) => (
              <Row key={`u:${b.branch}`}>
                <GitBranch className="size-3.5 text-amber-500" />
                <span className="min-w-0 flex-1 truncate" title={b.branch}>
                  {b.branch}
                </span>
                <span className="shrink-0 text-[11px] text-amber-600 dark:text-amber-400">{unsafeEntryLabel(b)}</span>
              </Row>
            ))}
          </Section>
        )}
      </div>

      {counts.safe > 0 && (
        <footer className="flex shrink-0 items-center gap-2 border-t border-border px-3 py-2">
          <span className="flex-1 text-muted-foreground">
            {selectedSafe.length} of {counts.safe} selected
          </span>
          <Button
            size="sm"
            variant="outline"
            title="Delete all branches marked safe"
            onClick={() => {
              setSelected(new Set(safeNames));
              setConfirming(true);
            }}
          >
            Prune All Safe
          </Button>
          <Button size="sm" variant="destructive" title="Delete selected branches" disabled={selectedSafe.length === 0} onClick={() => setConfirming(true)}>
            Prune Selected ({selectedSafe.length})
          </Button>
        </footer>
      )}

      <Dialog open={confirming} onOpenChange={(open) => !deleting && openConfirm(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete branches?</DialogTitle>
            <DialogDescription>{confirmText(selectedSafe.length)}</DialogDescription>
          </DialogHeader>
          <ul className="max-h-48 overflow-auto rounded-md border border-border p-2 font-mono text-[11px]">
            {selectedSafe.map((n) => (
              <li key={n} className="flex items-center gap-2">
                <span className="min-w-0 flex-1 truncate">{n}</span>
                {copies.includes(n) && <span className="shrink-0 font-sans text-[10px] text-muted-foreground">on {remote}</span>}
                {differing.includes(n) && (
                  <span
                    className="shrink-0 font-sans text-[10px] text-amber-600 dark:text-amber-400"
                    title={`The copy on ${remote} holds other commits; it is not deleted`}
                  >
                    differs on {remote}
                  </span>
                )}
              </li>
            ))}
          </ul>
          {copies.length > 0 && (
            <label className="flex items-center gap-2 text-[12px]">
              <Checkbox checked={alsoRemote} disabled={deleting} onCheckedChange={(v) => setAlsoRemote(v === true)} />
              {remoteOptionText(copies.length, remote)}
            </label>
          )}
          <DialogFooter>
            <Button variant="outline" onClick={() => openConfirm(false)} disabled={deleting}>
              Cancel
            </Button>
            <Button variant="destructive" onClick={() => void runDelete()} disabled={deleting}>
              {deleting && <Spinner />}
              {deleteButtonText(selectedSafe.length)}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

const LEVEL_TONE: Record<string, string> = {
  safe: "text-green-700 dark:text-green-400",
  caution: "text-amber-600 dark:text-amber-400",
  unsafe: "text-red-600 dark:text-red-400",
  protected: "text-blue-600 dark:text-blue-400",
};

/** The branches being assessed, each verdict filled in as it arrives. */
function ScanProgress({ scan, compact = false }: { scan: PendingScan | null; compact?: boolean }) {
  return (
    <div className={cn("space-y-2", !compact && "p-3")} aria-label="Scan progress">
      <div className="flex items-center gap-2 text-muted-foreground">
        <Spinner />
        <span>Scanning branches...</span>
        {scan && scan.total > 0 && (
          <span className="ml-auto tabular-nums">
            {scan.done} / {scan.total}
          </span>
        )}
      </div>
      {scan && !compact && (
        <ul className="space-y-0.5">
          {scan.branches.map((b) => (
            <li key={b} className="flex items-center gap-2 rounded px-1.5 py-0.5">
              <GitBranch className="size-3.5 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate">{b}</span>
              <span className={cn("text-[11px]", LEVEL_TONE[scan.verdicts[b] ?? ""] ?? "text-muted-foreground")}>
                {scan.verdicts[b] ?? "checking…"}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SummaryBadge({ tone, children }: { tone: "blue" | "muted" | "green" | "amber"; children: ReactNode }) {
  const tones = {
    blue: "bg-blue-500/10 text-blue-600 dark:text-blue-400",
    muted: "bg-muted text-muted-foreground",
    green: "bg-green-600/10 text-green-700 dark:text-green-400",
    amber: "bg-amber-500/10 text-amber-700 dark:text-amber-400",
  };
  return <span className={cn("rounded-full px-2 py-0.5 text-[11px] font-medium", tones[tone])}>{children}</span>;
}

function Section({ title, count, open, onToggle, children }: { title: string; count: number; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-1.5">
      <button type="button" onClick={onToggle} aria-expanded={open} className="flex w-full items-center gap-1 font-semibold">
        {open ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
        {title} <span className="text-muted-foreground">({count})</span>
      </button>
      {open && <div className="space-y-1 pl-4">{children}</div>}
    </section>
  );
}

function Row({ children, onClick, selected }: { children: ReactNode; onClick?: () => void; selected?: boolean }) {
  return (
    <div
      role={onClick ? "button" : undefined}
      onClick={onClick}
      className={cn("flex items-center gap-2 rounded px-1.5 py-1", onClick && "hover:bg-accent", selected && "bg-accent/60")}
    >
      {children}
    </div>
  );
}

function Tag({ children }: { children: ReactNode }) {
  return <span className="shrink-0 rounded bg-muted px-1.5 py-px text-[10px] text-muted-foreground">{children}</span>;
}

function IconAction({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className="inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent"
    >
      {children}
    </button>
  );
}
