import {
  AlertTriangle,
  ArrowDown,
  ArrowLeft,
  ArrowUp,
  Check,
  CheckCircle2,
  Clock,
  GitBranch,
  GripVertical,
  Layers,
  Plus,
  RefreshCw,
  Trash2,
  X,
  XCircle,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { checkoutBranchTo } from "@/data/branches";
import { errorMessage, notifySuccess, notifyWarning, repoNameOf, reportError, uiLog } from "@/lib/errors";
import {
  checkMergeWaterfall,
  deleteStack as deleteStackDefinition,
  executeMergeWaterfall,
  listStacks,
  stackStatus,
  stackStatusFull,
  submitStackPrs,
  syncDryRun,
  syncStack,
  updateStack,
  updateStackPrDescriptions,
} from "@/data/stacks";
import { openUrl } from "@/lib/ipc";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import type { StackRow, StackStatus, StackSyncPlan, StackSyncResult, WaterfallCheck } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { notify } from "@/views/branches/sync";
import { MergeDialog } from "@/views/operations";
import { StackCreateDialog } from "./StackCreateDialog";
import {
  branchBadge,
  dropMark,
  healthDisplay,
  keepShownPrs,
  plural,
  previewSummary,
  prTone,
  reorderRows,
  shortName,
  submitLabel,
  syncStoppedText,
} from "./rules";

/** The repository tab's Stacks view. */
export interface StackViewProps {
  repoPath: string;
  onClose: () => void;
}

const clock = () => performance.now();

type Screen = "intro" | "list" | "detail" | "sync-preview";

/** A sync that stopped: the branch left as it was and the one it should go onto. */
interface StoppedSync {
  branch: string;
  parent: string;
  text: string;
}

export function StackView({ repoPath, onClose }: StackViewProps) {
  const [screen, setScreen] = useState<Screen>("list");
  const [stacks, setStacks] = useState<StackRow[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [open, setOpen] = useState<string | null>(null);
  const [status, setStatus] = useState<StackStatus | null>(null);
  const [statusLoading, setStatusLoading] = useState(false);
  const [waterfall, setWaterfall] = useState<WaterfallCheck | null>(null);
  const [preview, setPreview] = useState<StackSyncPlan | null>(null);
  const [justSynced, setJustSynced] = useState(false);
  const [stopped, setStopped] = useState<StoppedSync | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [describing, setDescribing] = useState(false);
  const [cascading, setCascading] = useState(false);
  const [rebaseOnto, setRebaseOnto] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const openRef = useRef<string | null>(null);
  const lastHealth = useRef<string | null>(null);
  const repo = repoNameOf(repoPath);
  const tab = useRepoTab();
  const currentBranch = tab.status?.branch ?? null;
  const [createOpen, setCreateOpen] = useState(false);
  const [drag, setDrag] = useState<{ source: number; target: number | null } | null>(null);

  const showStacks = useCallback((rows: StackRow[]) => {
    setStacks(rows);
    if (openRef.current === null) setScreen(rows.length > 0 ? "list" : "intro");
  }, []);

  const loadList = useCallback(async () => {
    setListLoading(true);
    try {
      showStacks((await listStacks(repoPath)).stacks);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setListLoading(false);
    }
  }, [repoPath, showStacks]);

  // The first load: the List screen shows with a spinning refresh until it answers.
  useEffect(() => {
    let live = true;
    listStacks(repoPath)
      .then(
        ({ stacks: rows }) => live && showStacks(rows),
        (e: unknown) => live && setError(errorMessage(e)),
      )
      .finally(() => live && setListLoading(false));
    return () => {
      live = false;
    };
  }, [repoPath, showStacks]);

  /** Full status with pull requests, falling back to the plain one; `quiet` keeps what is shown and ignores failures. */
  const loadStatus = useCallback(
    async (name: string, quiet: boolean) => {
      setStatusLoading(true);
      try {
        const next = await stackStatusFull(repoPath, name);
        if (openRef.current !== name) return;
        setStatus(next);
        lastHealth.current = next.health;
      } catch (e) {
        if (!quiet && openRef.current === name) setError(errorMessage(e));
      } finally {
        setStatusLoading(false);
      }
      checkMergeWaterfall(repoPath, name).then(
        (check) => openRef.current === name && setWaterfall(check),
        () => {},
      );
    },
    [repoPath],
  );

  const openStack = (name: string) => {
    openRef.current = name;
    setOpen(name);
    setStatus(null);
    setWaterfall(null);
    setStopped(null);
    setJustSynced(false);
    setError(null);
    setScreen("detail");
    void loadStatus(name, false);
  };

  const backToList = () => {
    openRef.current = null;
    setOpen(null);
    setStatus(null);
    setStopped(null);
    setScreen(stacks.length > 0 ? "list" : "intro");
  };

  // The plain status for bus-driven reloads: quick, but without pull requests.
  const quietStatus = useCallback(
    async (name: string) => {
      try {
        const next = await stackStatus(repoPath, name);
        if (openRef.current !== name) return;
        if (lastHealth.current === "synced" && next.health === "needs_rebase") {
          notifyWarning(`Stack '${name}' needs sync`, "The base branch has been updated. Open the stack to sync.");
        }
        lastHealth.current = next.health;
        setStatus((shown) => keepShownPrs(shown, next));
      } catch {
        // A background reload keeps what is shown.
      }
    },
    [repoPath],
  );

  useRefreshSubscription(repoPath, ["status"], () => {
    if (openRef.current !== null) void quietStatus(openRef.current);
  });
  useRefreshSubscription(repoPath, ["stacks"], () => {
    void loadList();
    if (openRef.current !== null) void quietStatus(openRef.current);
  });

  const reorder = async (from: number, to: number) => {
    if (!status || !open) return;
    const rows = reorderRows(status.branches, from, to);
    setStatus({ ...status, branches: rows });
    try {
      await updateStack(repoPath, open, rows.map((r) => r.name));
      void announceRefresh(repoPath, "mutation", ["stacks"]);
    } catch (e) {
      reportError("Reorder failed", e, { repoName: repo });
    }
    void loadStatus(open, true);
  };

  const removeBranch = async (branch: string) => {
    if (!status || !open) return;
    try {
      await updateStack(
        repoPath,
        open,
        status.branches.filter((b) => b.name !== branch).map((b) => b.name),
      );
      notify("Branch removed", `${branch} removed from stack (branch and PR are untouched)`);
      void announceRefresh(repoPath, "mutation", ["stacks", "sidebar-core"]);
      void loadStatus(open, true);
    } catch (e) {
      reportError("Remove failed", e, { repoName: repo });
    }
  };

  const deleteStack = async () => {
    if (!open) return;
    const name = open;
    try {
      await deleteStackDefinition(repoPath, name);
      notify("Stack deleted", `'${name}' removed (branches and PRs are untouched)`);
      openRef.current = null;
      setOpen(null);
      setStatus(null);
      await loadList();
      void announceRefresh(repoPath, "mutation", ["stacks"]);
    } catch (e) {
      setError(errorMessage(e));
    }
  };

  const previewSync = async () => {
    if (!open) return;
    setListLoading(true);
    try {
      setPreview(await syncDryRun(repoPath, open));
      setError(null);
      setScreen("sync-preview");
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setListLoading(false);
    }
  };

  const runSync = async () => {
    if (!open || syncing) return;
    const plan = preview;
    setSyncing(true);
    setError(null);
    try {
      const result: StackSyncResult = await syncStack(repoPath, open);
      if (result.success) {
        setJustSynced(true);
        setStopped(null);
        notify("Stack synced", `Rebased ${plural(result.branchesRebased.length, "branch", "branches")}`);
      } else {
        const text = syncStoppedText(result);
        const at = result.conflictAt;
        const parent = plan?.branches.find((s) => s.name === at)?.parentBranch ?? null;
        setStopped(at && parent ? { branch: at, parent, text } : null);
        reportError("Sync stopped at conflict", new Error(text), { repoName: repo });
      }
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
      setScreen("detail");
      void loadStatus(open, true);
    } catch (e) {
      setError(errorMessage(e));
      // The tree may have changed since the preview was made: show what blocks the sync now.
      const name = open;
      syncDryRun(repoPath, name).then(
        (plan) => openRef.current === name && setPreview(plan),
        () => {},
      );
    } finally {
      setSyncing(false);
    }
  };

  // After a stopped sync, the user rebases the branch left behind by hand: check it out, then
  // rebase it onto its parent with the merge dialog, which carries any conflict to the editor.
  const manualRebase = async () => {
    if (!stopped) return;
    try {
      await checkoutBranchTo(repoPath, stopped.branch);
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "status", "log"]);
      setRebaseOnto(stopped.parent);
    } catch (e) {
      reportError("Checkout failed", e, { repoName: repo });
    }
  };

  const updateDescriptions = async (afterSubmit: boolean) => {
    if (!open) return;
    const operation = "stack-pr-descriptions";
    const started = clock();
    uiLog("ai", afterSubmit ? "Updating stack PR descriptions (post-submit)" : "Updating stack PR descriptions", {
      repo,
      operation,
      stack: open,
    });
    if (!afterSubmit) setDescribing(true);
    try {
      const result = await updateStackPrDescriptions(repoPath, open);
      if (!afterSubmit) {
        uiLog("ai", "Stack PR descriptions updated", {
          repo,
          operation,
          ms: Math.round(clock() - started),
          updatedCount: result.updated.length,
          errorCount: result.errors.length,
        });
        notifySuccess("PR descriptions updated", `Updated ${plural(result.updated.length, "PR")}`);
      }
    } catch (e) {
      if (afterSubmit) {
        uiLog("ai", "Stack PR description update failed", { repo, error: errorMessage(e) });
      } else {
        uiLog("ai", "Stack PR description update failed", {
          repo,
          operation,
          ms: Math.round(clock() - started),
          error: errorMessage(e),
        });
        reportError("Update failed", e, { repoName: repo });
      }
    } finally {
      if (!afterSubmit) setDescribing(false);
    }
  };

  const submit = async () => {
    if (!open || submitting) return;
    setSubmitting(true);
    try {
      const result = await submitStackPrs(repoPath, open);
      if (result.created.length > 0) {
        const skipped = result.skipped.length > 0 ? `, ${result.skipped.length} already existed` : "";
        notifySuccess("PRs created", `Created ${plural(result.created.length, "PR")}${skipped}`);
      } else if (result.errors.length > 0) {
        reportError("PR creation failed", new Error(result.errors[0].error), { repoName: repo });
      } else {
        notify("All branches already have PRs");
      }
      void announceRefresh(repoPath, "mutation", ["prs", "stacks", "sidebar-core", "status", "github"]);
      await updateDescriptions(true);
      void loadStatus(open, true);
    } catch (e) {
      reportError("Submit PRs failed", e, { repoName: repo });
    } finally {
      setSubmitting(false);
    }
  };

  const cascade = async () => {
    if (!open || cascading) return;
    setCascading(true);
    try {
      const result = await executeMergeWaterfall(repoPath, open);
      const n = result.syncResult.branchesRebased.length;
      notifySuccess("Merge waterfall complete", `Removed ${result.removedBranch} from stack${n > 0 ? `, rebased ${n} branches` : ""}`);
      setWaterfall(null);
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "github"]);
      void loadStatus(open, true);
    } catch (e) {
      reportError("Waterfall failed", e, { repoName: repo });
    } finally {
      setCascading(false);
    }
  };

  const errorBox = error !== null && (
    <div role="alert" className="flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-700 dark:text-red-400">
      <span className="min-w-0 flex-1 whitespace-pre-wrap">{error}</span>
      <button type="button" className="shrink-0 underline" onClick={() => setError(null)}>
        Dismiss
      </button>
    </div>
  );

  const closeButton = (
    <Button variant="ghost" size="icon-sm" aria-label="Close" onClick={onClose}>
      <X className="size-4" />
    </Button>
  );

  const createDialog = (
    <StackCreateDialog
      open={createOpen}
      onOpenChange={setCreateOpen}
      repoPath={repoPath}
      protectedBranches={tab.protectedBranches}
      currentBranch={currentBranch}
      error={error}
      onError={setError}
      onCreated={() => void loadList()}
    />
  );

  if (screen === "intro") {
    return (
      <div className="flex h-full flex-col">
        <Header title="Stacks" onRefresh={() => void loadList()} refreshing={listLoading} close={closeButton} />
        <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center text-sm">
          <Layers className="size-8 text-muted-foreground" />
          <div className="font-semibold">Stacked branches</div>
          <p className="max-w-md text-muted-foreground">
            A stack is a chain of branches that build on each other. When you update any branch, Stack automatically rebases
            everything above it.
          </p>
          {errorBox}
          <Button variant="brand" size="sm" onClick={() => setCreateOpen(true)}>
            <Plus className="size-3.5" />
            Create a Stack
          </Button>
        </div>
        {createDialog}
      </div>
    );
  }

  if (screen === "list") {
    return (
      <div className="flex h-full flex-col">
        <Header title="Stacks" onRefresh={() => void loadList()} refreshing={listLoading} close={closeButton} />
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
          {errorBox}
          <p className="text-muted-foreground">
            A stack is a chain of branches that build on each other. When you update any branch, Stack automatically rebases
            everything above it. <b>Click a stack</b> to see its health and sync it.
          </p>
          {stacks.length === 0 && !listLoading && (
            <div className="text-center text-muted-foreground">
              <div className="font-medium text-foreground">No stacks yet</div>
              Create a stack to group related branches into a reviewable chain.
            </div>
          )}
          {stacks.map((s) => (
            <button
              key={s.name}
              type="button"
              className="flex flex-col gap-1 rounded-md border border-border p-3 text-left hover:bg-accent"
              onClick={() => openStack(s.name)}
            >
              <div className="flex items-center gap-2">
                <Layers className="size-4 text-brand" />
                <span className="font-semibold">{s.name}</span>
                <span className="ml-auto text-xs text-muted-foreground">{plural(s.branches.length, "branch", "branches")}</span>
              </div>
              <div className="text-xs text-muted-foreground">Base: {s.base}</div>
              <div className="flex flex-wrap gap-1">
                {s.branches.map((b, i) => (
                  <span key={b} title={b} className="rounded bg-muted px-1.5 py-0.5 font-mono text-[11px]">
                    {i + 1}. {shortName(b)}
                  </span>
                ))}
              </div>
            </button>
          ))}
          <div>
            <Button variant="outline" size="sm" onClick={() => setCreateOpen(true)}>
              <Plus className="size-3.5" />
              Create new stack
            </Button>
          </div>
        </div>
        {createDialog}
      </div>
    );
  }

  if (screen === "sync-preview" && preview) {
    const summary = previewSummary(preview.branches, preview.blocker);
    return (
      <div className="flex h-full flex-col">
        <Header title="Sync Preview" onBack={() => setScreen("detail")} close={closeButton} />
        <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
          <p className="text-muted-foreground">
            This preview shows what will happen when you sync the stack. Each branch is rebased onto the one below it, starting
            from the bottom. <b>Nothing has changed yet.</b>
          </p>
          <div className="font-semibold">Rebase plan</div>
          <ul className="flex flex-col gap-1">
            {preview.branches.map((step) => (
              <li key={step.name} className="rounded-md border border-border p-2">
                <div className="flex items-center gap-2">
                  <StepIcon action={step.action} />
                  <span className="font-medium">{step.name}</span>
                  <span className="text-xs text-muted-foreground">→ {step.parentBranch}</span>
                </div>
                {step.reason && <div className="pl-6 text-xs text-muted-foreground">{step.reason}</div>}
                {step.action === "conflict" &&
                  step.conflictFiles.map((f) => (
                    <div key={f} className="pl-6 font-mono text-xs text-red-600 dark:text-red-400">
                      {f}
                    </div>
                  ))}
              </li>
            ))}
          </ul>
          <div
            data-testid="sync-preview-summary"
            className={cn(
              "rounded-md border p-2",
              summary.hasConflict || summary.blocked ? "border-red-500/40 bg-red-500/10" : "border-green-500/40 bg-green-500/10",
            )}
          >
            <div className="font-semibold">{summary.title}</div>
            <div className="text-xs">{summary.text}</div>
          </div>
          {/* A sync refused here is reported here, where its button was pressed. */}
          {errorBox}
          <div className="flex gap-2">
            <Button variant="outline" size="sm" onClick={() => setScreen("detail")}>
              Cancel
            </Button>
            <Button
              variant="brand"
              size="sm"
              disabled={syncing || summary.blocked || summary.rebaseCount === 0}
              onClick={() => void runSync()}
            >
              {syncing ? "Syncing..." : summary.syncLabel}
            </Button>
          </div>
          <div className="mt-2 flex flex-col gap-2 text-xs">
            <div className="font-semibold">What does sync do?</div>
            <Faq q="Is this safe?">
              Yes. Sync rebases each branch onto its parent in the stack, starting from the bottom. If a conflict occurs, that
              branch's rebase is aborted: the branches below it stay rebased, and the conflicting branch and those above it are
              left as they were. No work is lost.
            </Faq>
            <Faq q="Will this change my commit history?">
              Rebase rewrites commit hashes (the content stays the same). If you&apos;ve already pushed these branches,
              you&apos;ll need to force-push after syncing. This is normal for stacked PR workflows.
            </Faq>
            <Faq q="What if I get a conflict?">
              The sync stops at the conflicting branch and leaves it unchanged. Rebase that branch by hand from the stack view and
              resolve the conflict in the merge conflict editor, then run sync again to continue with the remaining branches.
            </Faq>
          </div>
        </div>
      </div>
    );
  }

  // Detail
  const health = status ? healthDisplay(status.health) : null;
  const submitState = status ? submitLabel(status.branches, submitting) : null;
  const anyPr = status?.branches.some((b) => b.pr !== null) ?? false;
  return (
    <div className="flex h-full flex-col">
      <Header
        title={open ?? ""}
        icon
        onBack={backToList}
        onRefresh={() => open && void loadStatus(open, true)}
        refreshing={statusLoading}
        close={closeButton}
      />
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
        {errorBox}
        {status === null || health === null || submitState === null ? (
          <div className="flex items-center gap-2 text-muted-foreground">
            <Spinner /> Checking stack health...
          </div>
        ) : (
          <>
            <div className={cn("rounded-md border p-2", health.tone)} data-testid="stack-health">
              <div className="flex items-center gap-2 font-semibold">
                {health.kind === "ok" ? <CheckCircle2 className="size-4" /> : <AlertTriangle className="size-4" />}
                {health.label}
              </div>
              {status.actionNeeded && <div className="text-xs">{status.actionNeeded}</div>}
            </div>
            {justSynced && status.health === "synced" && (
              <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">
                <div className="font-semibold">Force-push required</div>
                Sync rewrote commit history, so your branches have diverged from their remotes. Use <b>Cmd+Shift+P → Push</b> or
                push each branch individually.<b> Do not pull</b> — that would re-introduce the old commits.{" "}
                <button type="button" className="underline" onClick={() => setJustSynced(false)}>
                  Dismiss
                </button>
              </div>
            )}
            {stopped && (
              <div role="status" className="rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs">
                <div className="font-semibold">Sync stopped at {stopped.branch}</div>
                <div>{stopped.text}</div>
                <div className="mt-1 flex gap-2">
                  <Button size="sm" variant="outline" onClick={() => void manualRebase()}>
                    Rebase {stopped.branch} onto {stopped.parent}...
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => setStopped(null)}>
                    Dismiss
                  </Button>
                </div>
              </div>
            )}
            {waterfall && "action" in waterfall && waterfall.action === "waterfall_available" && (
              <div className="rounded-md border border-purple-500/40 bg-purple-500/10 p-2 text-xs">
                <div className="font-semibold">PR merged — cascade available</div>
                PR #{waterfall.mergedPrNumber} for <code>{waterfall.mergedBranch}</code> has been merged. Remove it from the stack
                and rebase remaining branches.
                <div className="mt-1">
                  <Button size="sm" variant="brand" disabled={cascading} onClick={() => void cascade()}>
                    {cascading && <Spinner />}Cascade merge
                  </Button>
                </div>
              </div>
            )}
            {waterfall && "inconsistent" in waterfall && waterfall.inconsistent && (
              <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">
                <div className="font-semibold">Mid-stack merge detected</div>
                {waterfall.message}
              </div>
            )}
            <div className="text-xs text-muted-foreground">
              Base: {status.base} · {plural(status.branches.length, "branch", "branches")}
            </div>
            <div>
              <div className="font-semibold">Branches</div>
              <div className="text-xs text-muted-foreground">Each branch builds on the one above it. Drag to reorder, or hover to remove.</div>
            </div>
            <ul className="flex flex-col gap-1" aria-label="Stack branches" onDragLeave={(e) => {
              if (drag && !e.currentTarget.contains(e.relatedTarget as Node | null)) setDrag({ ...drag, target: null });
            }}>
              {status.branches.map((b, i) => {
                const badge = branchBadge(b);
                const below = i === 0 ? status.base : status.branches[i - 1].name;
                const mark = drag && drag.target === i ? dropMark(drag.source, i) : null;
                const current = b.name === currentBranch;
                return (
                  <li
                    key={b.name}
                    draggable
                    onDragStart={(e) => {
                      e.dataTransfer.effectAllowed = "move";
                      setDrag({ source: i, target: null });
                    }}
                    onDragOver={(e) => {
                      if (!drag) return;
                      e.preventDefault();
                      if (drag.target !== i) setDrag({ ...drag, target: i });
                    }}
                    onDrop={(e) => {
                      e.preventDefault();
                      const from = drag?.source;
                      setDrag(null);
                      if (from !== undefined && from !== i) void reorder(from, i);
                    }}
                    onDragEnd={() => setDrag(null)}
                    className={cn(
                      "group rounded-md border border-border p-2",
                      mark === "above" && "border-t-2 border-t-brand",
                      mark === "below" && "border-b-2 border-b-brand",
                    )}
                  >
                    <div className="flex items-center gap-2">
                      <GripVertical className="size-3.5 cursor-grab text-muted-foreground opacity-0 group-hover:opacity-100" />
                      <span className="flex size-5 items-center justify-center rounded-full bg-muted text-[11px]">{b.position}</span>
                      <GitBranch className="size-3.5 text-muted-foreground" />
                      <span className={cn("min-w-0 flex-1 truncate font-medium", current && "font-bold text-brand")}>
                        {b.name}
                        {current && " (current)"}
                      </span>
                      {b.pr && (
                        <button type="button" className={cn("text-xs hover:underline", prTone(b.pr))} onClick={() => void openUrl(b.pr!.url)}>
                          #{b.pr.number}
                        </button>
                      )}
                      {badge?.kind === "ok" ? (
                        <Check aria-label="up to date" className="size-3.5 text-green-600" />
                      ) : (
                        badge && (
                          <span
                            className={cn(
                              "text-xs",
                              badge.kind === "missing" || badge.kind === "conflict" ? "text-red-600 dark:text-red-400" : "text-amber-600 dark:text-amber-400",
                            )}
                          >
                            {badge.text}
                          </span>
                        )
                      )}
                      <span className="flex gap-0.5 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                        <Button variant="ghost" size="icon-sm" aria-label="Move up" disabled={i === 0} onClick={() => void reorder(i, i - 1)}>
                          <ArrowUp className="size-3.5" />
                        </Button>
                        <Button
                          variant="ghost"
                          size="icon-sm"
                          aria-label="Move down"
                          disabled={i === status.branches.length - 1}
                          onClick={() => void reorder(i, i + 1)}
                        >
                          <ArrowDown className="size-3.5" />
                        </Button>
                        <Button
                          variant="ghost"
                          size="icon-sm"
                          aria-label="Remove from stack"
                          // The last branch is the stack itself: deleting the stack is the way to let it go.
                          disabled={status.branches.length <= 1}
                          title={status.branches.length <= 1 ? "A stack needs at least one branch; delete the stack instead" : undefined}
                          onClick={() => void removeBranch(b.name)}
                        >
                          <X className="size-3.5" />
                        </Button>
                      </span>
                    </div>
                    {b.existsLocally && (
                      <div className="pl-7 text-[11px] text-muted-foreground">
                        <span className="text-green-600">+{b.diffStats.additions}</span>{" "}
                        <span className="text-red-600">-{b.diffStats.deletions}</span> {plural(b.diffStats.files, "file")}
                        {b.commitsAhead > 0 && ` · ${plural(b.commitsAhead, "commit")} ahead of ${below}`}
                      </div>
                    )}
                  </li>
                );
              })}
            </ul>
            <div className="flex flex-wrap gap-2">
              <Button
                size="sm"
                variant="outline"
                disabled={status.health === "synced" || listLoading}
                onClick={() => void previewSync()}
              >
                {listLoading && <Spinner />}
                {status.health === "synced" ? "Stack is already synced" : "Preview sync..."}
              </Button>
              <Button size="sm" variant="brand" disabled={!submitState.enabled} onClick={() => void submit()}>
                {submitState.text}
              </Button>
              {anyPr && (
                <Button size="sm" variant="outline" disabled={describing} onClick={() => void updateDescriptions(false)}>
                  {describing && <Spinner />}Update PR descriptions
                </Button>
              )}
              <Button size="sm" variant="ghost" className="text-red-600" onClick={() => void deleteStack()}>
                <Trash2 className="size-3.5" />
                Delete stack definition
              </Button>
            </div>
            <p className="text-xs text-muted-foreground">
              Deleting the stack only removes the definition. Your branches and PRs are not affected.
            </p>
          </>
        )}
      </div>
      <MergeDialog
        open={rebaseOnto !== null}
        onOpenChange={(o) => !o && setRebaseOnto(null)}
        mode="rebase"
        sourceBranch={rebaseOnto}
        onComplete={() => {
          setRebaseOnto(null);
          setStopped(null);
          if (open) void loadStatus(open, true);
        }}
      />
    </div>
  );
}

function Header({
  title,
  icon,
  onBack,
  onRefresh,
  refreshing,
  close,
}: {
  title: string;
  icon?: boolean;
  onBack?: () => void;
  onRefresh?: () => void;
  refreshing?: boolean;
  close: ReactNode;
}) {
  return (
    <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">
      {onBack && (
        <Button variant="ghost" size="icon-sm" aria-label="Back" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </Button>
      )}
      {icon && <Layers className="size-4 text-brand" />}
      <h2 className="min-w-0 flex-1 truncate text-sm font-semibold">{title}</h2>
      {onRefresh && (
        <Button variant="ghost" size="icon-sm" aria-label="Refresh" onClick={onRefresh}>
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} />
        </Button>
      )}
      {close}
    </div>
  );
}

function StepIcon({ action }: { action: string }) {
  if (action === "skip") return <CheckCircle2 className="size-4 text-green-600" />;
  if (action === "rebase") return <RefreshCw className="size-4 text-blue-600" />;
  if (action === "conflict") return <XCircle className="size-4 text-red-600" />;
  if (action === "waiting") return <Clock className="size-4 text-muted-foreground" />;
  return <span className="size-4" />;
}

function Faq({ q, children }: { q: string; children: ReactNode }) {
  return (
    <div>
      <div className="font-medium">{q}</div>
      <div className="text-muted-foreground">{children}</div>
    </div>
  );
}
