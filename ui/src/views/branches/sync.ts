// The sidebar's branch flows: checkout with its optimistic update, push, pull, pulling a
// remote branch into the current one, and the stash-and-pull retry. Each takes what it
// changes as a small context, so the rules can be followed without drawing anything.

import { toast } from "sonner";
import { errorCode, errorMessage, offerStaleLockRemoval, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { checkoutBranchTo, pullBranch, pullRemoteIntoCurrent as readPullRemote, pushBranchNamed } from "@/data/branches";
import { emit } from "@/lib/ipc";
import { pushRefusalOf, type PushRefusal } from "@/lib/pushRefusal";
import { announceMutation, announcePushMutation, announceRefresh } from "@/lib/refresh";
import type { BranchRow, RepoStatus } from "@/lib/types";
import type { SyncRequest } from "./pushPullQueue";

/** A toast without qualifier. */
export function notify(title: string, description?: string): void {
  toast(title, { description });
}

const text = (value: unknown) => (typeof value === "string" ? value : undefined);
const elapsed = (started: number) => Math.round(performance.now() - started);

// ---- checkout ------------------------------------------------------------------------------

/** The rows with `target` current and `previous` not; a target not listed is put on top. */
export function markCheckedOut(
  rows: readonly BranchRow[],
  target: string,
  previous: string | null,
): { rows: BranchRow[]; inserted: boolean } {
  const listed = rows.some((r) => r.name === target);
  const next = rows.map((r) =>
    r.name === target ? { ...r, current: true } : r.name === previous ? { ...r, current: false } : r,
  );
  if (listed) return { rows: next, inserted: false };
  const row: BranchRow = {
    name: target,
    current: true,
    ahead: 0,
    behind: 0,
    hasRemote: true,
    trackingRemote: null,
    remoteBranch: target,
  };
  return { rows: [row, ...next], inserted: true };
}

/** Undoes `markCheckedOut`: the inserted row goes, `previous` is current again. */
export function unmarkCheckedOut(
  rows: readonly BranchRow[],
  target: string,
  previous: string | null,
  inserted: boolean,
): BranchRow[] {
  return rows
    .filter((r) => !(inserted && r.name === target))
    .map((r) => (r.name === target ? { ...r, current: false } : r.name === previous ? { ...r, current: true } : r));
}

export interface CheckoutContext {
  repoPath: string;
  /** The status record's branch now. */
  statusBranch: () => string | null;
  patchStatus: (fields: Partial<RepoStatus>) => void;
  updateRows: (update: (rows: BranchRow[]) => BranchRow[]) => void;
  setCheckingOut: (branch: string | null) => void;
  /** The tab's configuration error line; null clears it. */
  setConfigError: (message: string | null) => void;
}

/** The sidebar's checkout: one at a time, shown at once, undone when the core refuses. */
export function createCheckout(ctx: () => CheckoutContext): (branch: string) => Promise<void> {
  let running = false;
  const checkout = async (branch: string): Promise<void> => {
    if (running) return;
    running = true;
    const c = ctx();
    const repo = repoNameOf(c.repoPath);
    uiLog("git", "Checking out branch", { repo, branch });
    const started = performance.now();
    c.setCheckingOut(branch);
    c.setConfigError(null);

    const previous = c.statusBranch();
    let inserted = false;
    c.patchStatus({ branch });
    if (previous) void emit("branch-patch", { branch: previous, current: false }).catch(() => {});
    c.updateRows((rows) => {
      const marked = markCheckedOut(rows, branch, previous);
      inserted = marked.inserted;
      return marked.rows;
    });

    try {
      await checkoutBranchTo(c.repoPath, branch);
      uiLog("git", "Branch checked out", { repo, branch, ms: elapsed(started) });
      void announceMutation(c.repoPath);
    } catch (error) {
      if (previous) {
        c.patchStatus({ branch: previous });
        void emit("branch-patch", { branch: previous, current: true }).catch(() => {});
      }
      void emit("branch-patch", { branch, current: false }).catch(() => {});
      c.updateRows((rows) => unmarkCheckedOut(rows, branch, previous, inserted));
      if (errorCode(error) === "STALE_INDEX_LOCK") {
        offerStaleLockRemoval(error, c.repoPath, () => checkout(branch));
      } else {
        c.setConfigError(errorMessage(error));
      }
    } finally {
      c.setCheckingOut(null);
      running = false;
    }
  };
  return checkout;
}

// ---- push and pull ---------------------------------------------------------------------------

export type PendingStashPull =
  | { kind: "branch"; branch: string }
  | { kind: "remote"; remote: string; remoteBranch: string; branch: string | null };

export interface SyncContext {
  repoPath: string;
  setPushing: (branch: string | null) => void;
  setPulling: (branch: string | null) => void;
  pauseQueue: () => void;
  openStashPull: (pending: PendingStashPull) => void;
  enqueue: (request: SyncRequest) => void;
  /** Answers a push the remote refused (pull, or push again with a lease). */
  offerPushRefusal: (refusal: PushRefusal) => void;
}

/** A push of `branch`; with `forceWithLease`, the one the user confirmed after a refusal. */
export async function performPush(ctx: SyncContext, branch: string, forceWithLease = false): Promise<void> {
  const repo = repoNameOf(ctx.repoPath);
  uiLog("git", "Pushing branch", { repo, branch, ...(forceWithLease ? { forceWithLease } : {}) });
  const started = performance.now();
  ctx.setPushing(branch);
  void emit("sidebar-push-loading", branch).catch(() => {});
  try {
    const result = await pushBranchNamed(ctx.repoPath, branch, forceWithLease);
    uiLog("git", "Branch pushed", { repo, branch, ms: elapsed(started) });
    notify("Pushed", text(result));
    void emit("branch-patch", { branch, ahead: 0, hasRemote: true }).catch(() => {});
    void announcePushMutation(ctx.repoPath);
  } catch (error) {
    const refusal = pushRefusalOf(error);
    if (refusal) ctx.offerPushRefusal(refusal);
    else reportError("Push failed", error, { repoName: repo });
  } finally {
    ctx.setPushing(null);
    void emit("sidebar-push-loading", null).catch(() => {});
  }
}

export async function performPull(ctx: SyncContext, branch: string): Promise<void> {
  const repo = repoNameOf(ctx.repoPath);
  uiLog("git", "Pulling branch", { repo, branch });
  const started = performance.now();
  ctx.setPulling(branch);
  void emit("sidebar-pull-loading", branch).catch(() => {});
  try {
    const result = await pullBranch(ctx.repoPath, branch);
    uiLog("git", "Branch pulled", { repo, branch, ms: elapsed(started) });
    notify("Pulled", text(result));
    void emit("branch-patch", { branch, behind: 0 }).catch(() => {});
    void announceRefresh(ctx.repoPath, "mutation", ["sidebar-core", "log", "status"]);
  } catch (error) {
    uiLog("git", "Pull failed", { repo, branch, error: errorMessage(error) });
    const code = errorCode(error);
    if (code === "DIRTY_WORKING_TREE") {
      ctx.pauseQueue();
      ctx.openStashPull({ kind: "branch", branch });
    } else if (code === "STALE_INDEX_LOCK") {
      offerStaleLockRemoval(error, ctx.repoPath, () => ctx.enqueue({ kind: "pull", branch }));
    } else {
      reportError("Pull failed", error, { repoName: repo });
    }
  } finally {
    ctx.setPulling(null);
    void emit("sidebar-pull-loading", null).catch(() => {});
  }
}

/** Outside the queue: a pull of another branch's remote copy into the current branch. */
export async function pullRemoteIntoCurrent(
  ctx: SyncContext,
  remote: string,
  remoteBranch: string,
  currentBranch: string | null,
): Promise<void> {
  const repo = repoNameOf(ctx.repoPath);
  uiLog("git", "Pulling remote into current", { repo, remote, remoteBranch });
  try {
    const result = await readPullRemote(ctx.repoPath, remote, remoteBranch);
    uiLog("git", "Pulled remote into current", { repo, remote, remoteBranch });
    notify("Pulled", text(result));
    void announceRefresh(ctx.repoPath, "mutation", ["sidebar-core", "log", "status"]);
  } catch (error) {
    uiLog("git", "Pull remote into current failed", { repo, remote, remoteBranch, error: errorMessage(error) });
    if (errorCode(error) === "DIRTY_WORKING_TREE") {
      ctx.pauseQueue();
      ctx.openStashPull({ kind: "remote", remote, remoteBranch, branch: currentBranch });
    } else {
      reportError("Pull failed", error, { repoName: repo });
    }
  }
}

/**
 * The dialog's confirmation: the same pull with an automatic stash. `close` runs before the
 * refresh on success and before the report on failure; the queue carries on either way.
 */
export async function confirmStashPull(
  repoPath: string,
  pending: PendingStashPull,
  close: () => void,
  resumeQueue: () => void,
): Promise<void> {
  try {
    const result =
      pending.kind === "branch"
        ? await pullBranch(repoPath, pending.branch, true)
        : await readPullRemote(repoPath, pending.remote, pending.remoteBranch, true);
    notify("Pulled", text(result));
    if (pending.kind === "branch") void emit("branch-patch", { branch: pending.branch, behind: 0 }).catch(() => {});
    close();
    void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status", "stashes"]);
  } catch (error) {
    close();
    reportError("Pull failed", error, { repoName: repoNameOf(repoPath) });
  } finally {
    resumeQueue();
  }
}
