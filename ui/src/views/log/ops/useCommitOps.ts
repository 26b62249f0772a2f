// The log's operations on one commit: checkout, cherry-pick, revert, reset, tag and branch.
// Each runs once at a time; its dialog closes when its call ends, and its result lands in a
// banner (the cherry-pick's inside the log, the others' under it), a toast and the refresh
// announcements of what it made stale.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage, notifySuccess, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { branchCreatedBeforeFailure, createBranch } from "@/data/branches";
import {
  checkoutRef,
  cherryPickCommit,
  countCommitsLeaving,
  createTagAt,
  isLastCommitPushed,
  isMergeCommit,
  readRepoStatus,
  resetOverwrites,
  resetToCommit,
  revertCommit,
} from "@/data/commitOps";
import { emit, listen, type EventName } from "@/lib/ipc";
import { announceMutation, announceRefresh } from "@/lib/refresh";
import type { CommitRow, RepoStatus, ResetOverwrites } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import {
  activation,
  bannerText,
  pickOutcome,
  resetCounts,
  resetDoneText,
  resetStashesUntracked,
  revertParentNumber,
  type Banner,
  type ResetMode,
} from "./rules";
import { useResultBanner } from "./useResultBanner";

/** The commit a dialog acts on: a loaded row, or a bare hash (from the reflog). */
export interface OpTarget {
  hash: string;
  shortHash: string;
  message: string;
}

export interface ResetDialogState {
  target: OpTarget;
  mode: ResetMode;
  /** Commits that would leave the branch; null when the count could not be had. */
  count: number | null;
  pushed: boolean;
  /** Untracked and ignored files a hard reset would write over; null when the question failed. */
  overwrites: ResetOverwrites | null;
}

export interface TagRequest {
  name: string;
  annotated: boolean;
  message: string;
  push: boolean;
}

export interface BranchRequest {
  name: string;
  checkout: boolean;
}

export interface CommitOpsInput {
  repoPath: string;
  commits: readonly CommitRow[];
  headHash: string | null;
  localBranches: ReadonlySet<string>;
  /** The tab's selected commit, the target of the menu bar's commit actions. */
  selectedHash: string | null;
  tagCreated: (name: string, hash: string, pushed: boolean) => void;
}

const CHANGED_BY_COMMIT = ["status", "log", "sidebar-core"] as const;

function targetOf(commit: CommitRow): OpTarget {
  return { hash: commit.hash, shortHash: commit.shortHash, message: commit.message };
}

function currentBranchOf(status: RepoStatus | null): string | null {
  if (!status || status.detachedAt) return null;
  return status.branch || null;
}

export function useCommitOps(input: CommitOpsInput) {
  const { repoPath } = input;
  const { status, patchStatus, active } = useRepoTab();
  const repo = repoNameOf(repoPath);

  // What the handlers read when they run, not when they were made.
  const live = useRef({ input, status, patchStatus });
  useEffect(() => {
    live.current = { input, status, patchStatus };
  });

  const [checkingOut, setCheckingOut] = useState<string | null>(null);
  const [detachTarget, setDetachTarget] = useState<OpTarget | null>(null);
  const [pickingHash, setPickingHash] = useState<string | null>(null);
  const [revertTarget, setRevertTarget] = useState<OpTarget | null>(null);
  const [reset, setReset] = useState<ResetDialogState | null>(null);
  const [tagTarget, setTagTarget] = useState<OpTarget | null>(null);
  const [branchTarget, setBranchTarget] = useState<OpTarget | null>(null);
  const [running, setRunning] = useState<"revert" | "reset" | "tag" | "branch" | null>(null);
  const { inner: innerBanner, outer: outerBanner, show: showBanner, clear: clearBanner } = useResultBanner();
  const setInnerBanner = useCallback((b: Banner) => showBanner("inner", b), [showBanner]);
  const setOuterBanner = useCallback((b: Banner) => showBanner("outer", b), [showBanner]);

  // Synchronous guards: two clicks in one frame must not start two runs.
  const busy = useRef({ checkout: false, pick: false, revert: false, reset: false, tag: false, branch: false });
  const resetAsk = useRef(0);

  const changedByCommit = useCallback(() => void announceRefresh(repoPath, "mutation", [...CHANGED_BY_COMMIT]), [repoPath]);

  /** One more commit on the current branch: ahead grows by one. */
  const oneMoreAhead = useCallback(() => {
    const { status: s, patchStatus: patch } = live.current;
    const branch = currentBranchOf(s);
    if (!s) return;
    const ahead = s.aheadCount + 1;
    patch({ aheadCount: ahead });
    if (branch) void emit("branch-patch", { branch, ahead }).catch(() => {});
  }, []);

  // ---- checkout --------------------------------------------------------------------------

  const checkout = useCallback(
    async (ref: string) => {
      if (busy.current.checkout) return;
      busy.current.checkout = true;
      clearBanner();
      setCheckingOut(ref);
      uiLog("git", "Checking out from commit log", { repo, ref });
      const started = performance.now();
      try {
        await checkoutRef(repoPath, ref);
        uiLog("git", "Checked out from commit log", { repo, ref, ms: Math.round(performance.now() - started) });
        const previous = currentBranchOf(live.current.status);
        live.current.patchStatus({ branch: ref });
        if (previous) void emit("branch-patch", { branch: previous, current: false }).catch(() => {});
        void emit("branch-patch", { branch: ref, current: true }).catch(() => {});
        void announceMutation(repoPath);
        notifySuccess("Checked out", ref);
      } catch (error) {
        reportError("Checkout failed", error, { repoName: repo });
      } finally {
        busy.current.checkout = false;
        setCheckingOut(null);
      }
    },
    [repo, repoPath, clearBanner],
  );

  const activate = useCallback(
    (commit: CommitRow) => {
      const { input: i, status: s } = live.current;
      const next = activation(commit, {
        headHash: i.headHash,
        currentBranch: currentBranchOf(s),
        localBranches: i.localBranches,
        checkoutRunning: busy.current.checkout,
      });
      if (next.kind === "branch") void checkout(next.branch);
      else if (next.kind === "detach") setDetachTarget(targetOf(commit));
    },
    [checkout],
  );

  const confirmDetach = useCallback(() => {
    const target = detachTarget;
    setDetachTarget(null);
    if (target) void checkout(target.hash);
  }, [detachTarget, checkout]);

  // ---- cherry-pick -----------------------------------------------------------------------

  const cherryPick = useCallback(
    async (commit: CommitRow) => {
      if (busy.current.pick || commit.hash === live.current.input.headHash) return;
      busy.current.pick = true;
      clearBanner();
      setPickingHash(commit.hash);
      try {
        const outcome = pickOutcome(await cherryPickCommit(repoPath, commit.hash));
        if (outcome.success) {
          setInnerBanner({ success: true, message: bannerText.cherryPicked(commit.shortHash, commit.message) });
          oneMoreAhead();
          changedByCommit();
        } else {
          setInnerBanner({ success: false, message: outcome.message || "Cherry-pick stopped" });
          // Stopped on conflicts: the status shows the operation in progress.
          void announceRefresh(repoPath, "mutation", ["status"]);
        }
      } catch (error) {
        setInnerBanner({ success: false, message: errorMessage(error) });
      } finally {
        busy.current.pick = false;
        setPickingHash(null);
      }
    },
    [repoPath, oneMoreAhead, changedByCommit, clearBanner, setInnerBanner],
  );

  // ---- revert ----------------------------------------------------------------------------

  const openRevert = useCallback((commit: CommitRow) => setRevertTarget(targetOf(commit)), []);

  const confirmRevert = useCallback(async () => {
    const target = revertTarget;
    if (!target || busy.current.revert) return;
    busy.current.revert = true;
    clearBanner();
    setRunning("revert");
    const fail = (error: unknown) => {
      setOuterBanner({ success: false, message: bannerText.revertFailed(errorMessage(error)) });
      reportError("Revert failed", error, { repoName: repo });
    };
    try {
      const isMerge = await isMergeCommit(repoPath, target.hash);
      const outcome = pickOutcome(
        await revertCommit(repoPath, target.hash, revertParentNumber(isMerge)),
      );
      if (outcome.success) {
        setOuterBanner({ success: true, message: bannerText.reverted(target.shortHash, target.message) });
        notifySuccess("Reverted", `${target.shortHash}: ${target.message}`);
        oneMoreAhead();
        changedByCommit();
      } else {
        fail(outcome.message || "Revert stopped");
        void announceRefresh(repoPath, "mutation", ["status"]);
      }
    } catch (error) {
      fail(error);
    } finally {
      busy.current.revert = false;
      setRunning(null);
      setRevertTarget(null);
    }
  }, [revertTarget, repo, repoPath, oneMoreAhead, changedByCommit, clearBanner, setOuterBanner]);

  // ---- reset -----------------------------------------------------------------------------

  const openReset = useCallback(
    async (target: OpTarget) => {
      const ask = ++resetAsk.current;
      const [count, pushed, overwrites] = await Promise.all([
        countCommitsLeaving(repoPath, target.hash).then(
          (n) => (typeof n === "number" ? n : null),
          () => null,
        ),
        isLastCommitPushed(repoPath, target.hash).then(
          (p) => p === true,
          () => false,
        ),
        // Without the list the core still refuses a hard reset that would write over any.
        resetOverwrites(repoPath, target.hash).then(
          (o) => o,
          () => null,
        ),
      ]);
      // A later request (another row, or the menu again) wins.
      if (ask !== resetAsk.current) return;
      setReset({ target, mode: "mixed", count, pushed, overwrites });
    },
    [repoPath],
  );

  const setResetMode = useCallback((mode: ResetMode) => setReset((r) => (r ? { ...r, mode } : r)), []);

  const cancelReset = useCallback(() => {
    resetAsk.current++;
    setReset(null);
  }, []);

  const confirmReset = useCallback(async () => {
    const r = reset;
    if (!r || busy.current.reset) return;
    busy.current.reset = true;
    clearBanner();
    setRunning("reset");
    try {
      const stash = resetStashesUntracked(r.overwrites?.total ?? null, r.mode);
      const answer = await resetToCommit(repoPath, r.target.hash, r.mode, stash);
      const text = resetDoneText(r.target.shortHash, r.mode, answer, stash);
      setOuterBanner({ success: true, message: text });
      notifySuccess("Reset complete", text);
      const { status: s, patchStatus: patch } = live.current;
      const branch = currentBranchOf(s);
      // A first guess for the tab's own counts until its status reloads; the sidebar's patch
      // outlives the reload that follows, so it carries the core's counts, not the guess
      // (which assumes every commit left was on the upstream).
      if (s) {
        const counts = resetCounts(s.aheadCount, s.behindCount, r.count ?? 0);
        patch({ aheadCount: counts.ahead, behindCount: counts.behind });
      }
      changedByCommit();
      if (branch) {
        readRepoStatus(repoPath).then(
          (now) => {
            if (now.branch !== branch) return;
            const counts = { ahead: now.aheadCount ?? 0, behind: now.behindCount ?? 0 };
            live.current.patchStatus({ aheadCount: counts.ahead, behindCount: counts.behind });
            void emit("branch-patch", { branch, ...counts }).catch(() => {});
          },
          () => {},
        );
      }
    } catch (error) {
      setOuterBanner({ success: false, message: bannerText.resetFailed(errorMessage(error)) });
      reportError("Reset failed", error, { repoName: repo });
    } finally {
      busy.current.reset = false;
      setRunning(null);
      setReset(null);
    }
  }, [reset, repo, repoPath, changedByCommit, clearBanner, setOuterBanner]);

  // ---- tag and branch --------------------------------------------------------------------

  const openTag = useCallback((commit: CommitRow) => setTagTarget(targetOf(commit)), []);

  const confirmTag = useCallback(
    async (request: TagRequest) => {
      const target = tagTarget;
      const name = request.name.trim();
      if (!target || !name || busy.current.tag) return;
      busy.current.tag = true;
      clearBanner();
      setRunning("tag");
      try {
        await createTagAt({
          repoPath,
          name,
          commit: target.hash,
          annotated: request.annotated,
          message: request.annotated ? request.message : "",
          pushAfter: request.push,
        });
        setOuterBanner({ success: true, message: bannerText.tagCreated(name, target.shortHash) });
        notifySuccess("Tag created", `${name} at ${target.shortHash}`);
        live.current.input.tagCreated(name, target.hash, request.push);
        void emit("tag-created", { name, pushed: request.push, oid: target.hash }).catch(() => {});
        void announceRefresh(repoPath, "mutation", ["sidebar-core", "log"]);
      } catch (error) {
        setOuterBanner({ success: false, message: bannerText.tagFailed(errorMessage(error)) });
        reportError("Tag creation failed", error, { repoName: repo });
      } finally {
        busy.current.tag = false;
        setRunning(null);
        setTagTarget(null);
      }
    },
    [tagTarget, repo, repoPath, clearBanner, setOuterBanner],
  );

  const openBranch = useCallback((target: OpTarget) => setBranchTarget(target), []);

  const confirmBranch = useCallback(
    async (request: BranchRequest) => {
      const target = branchTarget;
      const name = request.name.trim();
      if (!target || !name || busy.current.branch) return;
      busy.current.branch = true;
      clearBanner();
      setRunning("branch");
      try {
        await createBranch({ repoPath, name, source: target.hash, checkout: request.checkout });
        setOuterBanner({ success: true, message: bannerText.branchCreated(name, target.shortHash, request.checkout) });
        notifySuccess("Branch created", `${name} at ${target.shortHash}`);
        void announceMutation(repoPath);
      } catch (error) {
        if (branchCreatedBeforeFailure(error) !== null) {
          // The branch was made; the core's message says that only the switch to it failed, and why.
          setOuterBanner({ success: false, message: errorMessage(error) });
          reportError("Checkout failed", error, { repoName: repo });
          void announceMutation(repoPath);
        } else {
          setOuterBanner({ success: false, message: bannerText.branchFailed(errorMessage(error)) });
          reportError("Branch creation failed", error, { repoName: repo });
        }
      } finally {
        busy.current.branch = false;
        setRunning(null);
        setBranchTarget(null);
      }
    },
    [branchTarget, repo, repoPath, clearBanner, setOuterBanner],
  );

  // ---- the menu bar's commit actions, for the selected commit ---------------------------

  const actions = useRef({ openTag, cherryPick, openRevert, openReset });
  useEffect(() => {
    actions.current = { openTag, cherryPick, openRevert, openReset };
  });
  useEffect(() => {
    if (!active) return;
    const selected = (): CommitRow | null => {
      const { selectedHash, commits } = live.current.input;
      if (!selectedHash) return null;
      return commits.find((c) => c.hash === selectedHash) ?? null;
    };
    const handlers: Record<string, (commit: CommitRow) => void> = {
      "menu-create-tag": (c) => actions.current.openTag(c),
      "menu-cherry-pick": (c) => void actions.current.cherryPick(c),
      "menu-revert-commit": (c) => actions.current.openRevert(c),
      "menu-reset-to-commit": (c) => void actions.current.openReset(targetOf(c)),
    };
    let ended = false;
    const pending = Object.entries(handlers).map(([event, handler]) =>
      listen(event as EventName, () => {
        if (ended) return;
        const commit = selected();
        if (commit) handler(commit);
      }),
    );
    return () => {
      ended = true;
      for (const p of pending) p.then((unlisten) => unlisten(), () => {});
    };
  }, [active]);

  return {
    checkingOut,
    activate,
    detachTarget,
    confirmDetach,
    cancelDetach: () => setDetachTarget(null),
    pickingHash,
    cherryPick,
    revertTarget,
    openRevert,
    confirmRevert,
    cancelRevert: () => setRevertTarget(null),
    reset,
    openReset,
    setResetMode,
    confirmReset,
    cancelReset,
    tagTarget,
    openTag,
    confirmTag,
    cancelTag: () => setTagTarget(null),
    branchTarget,
    openBranch,
    confirmBranch,
    cancelBranch: () => setBranchTarget(null),
    running,
    innerBanner,
    dismissInner: clearBanner,
    outerBanner,
    dismissOuter: clearBanner,
    /** The outer banner for an operation run elsewhere in the view (the rebase editor's). */
    showOuter: setOuterBanner,
    targetOf,
  };
}

export type CommitOps = ReturnType<typeof useCommitOps>;
