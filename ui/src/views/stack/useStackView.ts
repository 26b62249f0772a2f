// The stack view's state and what it does: the list of stacks, the open stack's status and
// merge-waterfall check, the sync preview and its outcome, and the actions on the open stack.
// The view's parts only show this and call back into it.

import { useCallback, useEffect, useRef, useState } from "react";
import { checkoutBranchTo, readBranchList } from "@/data/branches";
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
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import type { StackRow, StackStatus, StackSyncPlan, StackSyncResult, WaterfallCheck } from "@/lib/types";
import { notify } from "@/views/branches/sync";
import { branchesNeedingForcePush, keepShownPrs, plural, reorderRows, syncStoppedText } from "./rules";

const clock = () => performance.now();

export type Screen = "intro" | "list" | "detail" | "sync-preview";

/** A sync that stopped: the branch left as it was and the one it should go onto. */
export interface StoppedSync {
  branch: string;
  parent: string;
  text: string;
}

/** A branch being dragged in the open stack's list, and the row it is over. */
export interface BranchDrag {
  source: number;
  target: number | null;
}

export function useStackView(repoPath: string) {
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
  const [createOpen, setCreateOpen] = useState(false);
  const [drag, setDrag] = useState<BranchDrag | null>(null);
  const openRef = useRef<string | null>(null);
  const lastHealth = useRef<string | null>(null);
  const repo = repoNameOf(repoPath);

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
        // The warning is for remote copies the rebase moved away from; when the branch list
        // cannot be read, warn rather than stay silent about a push that would be refused.
        const forced = await readBranchList(repoPath).then(
          (list) => branchesNeedingForcePush(result.branchesRebased, list.branches).length > 0,
          () => result.branchesRebased.length > 0,
        );
        setJustSynced(forced);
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
      notifySuccess("Merge waterfall complete", `Removed ${result.removedBranch} from stack${n > 0 ? `, rebased ${plural(n, "branch", "branches")}` : ""}`);
      setWaterfall(null);
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "github"]);
      void loadStatus(open, true);
    } catch (e) {
      reportError("Waterfall failed", e, { repoName: repo });
    } finally {
      setCascading(false);
    }
  };

  /** The merge dialog's rebase finished: the stopped sync is over, and the status shows what it left. */
  const rebaseDone = () => {
    setRebaseOnto(null);
    setStopped(null);
    if (open) void loadStatus(open, true);
  };

  return {
    screen,
    stacks,
    listLoading,
    open,
    status,
    statusLoading,
    waterfall,
    preview,
    justSynced,
    stopped,
    syncing,
    submitting,
    describing,
    cascading,
    rebaseOnto,
    error,
    createOpen,
    drag,
    setScreen,
    setError,
    setJustSynced,
    setStopped,
    setRebaseOnto,
    setCreateOpen,
    setDrag,
    loadList,
    loadStatus,
    openStack,
    backToList,
    reorder,
    removeBranch,
    deleteStack,
    previewSync,
    runSync,
    manualRebase,
    updateDescriptions,
    submit,
    cascade,
    rebaseDone,
  };
}

export type StackViewState = ReturnType<typeof useStackView>;
