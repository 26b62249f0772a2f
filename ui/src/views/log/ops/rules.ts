// The rules of the log's commit operations that need no screen: what activating a row does,
// how a reset moves the ahead/behind counts, and the texts of the dialogs and banners.

import type { CommitRow } from "@/lib/types";

const HEAD_ARROW = "HEAD -> ";
const TAG_PREFIX = "tag: ";

export type ResetMode = "soft" | "mixed" | "hard";

/** What a double-click (or "Checkout this commit") on a row leads to. */
export type Activation =
  | { kind: "none" }
  /** A local branch other than the current one sits on the commit: switch to it at once. */
  | { kind: "branch"; branch: string }
  /** Anything else detaches HEAD, after the user agreed. */
  | { kind: "detach" };

export interface ActivationContext {
  /** The commit HEAD points at, when loaded. */
  headHash: string | null;
  currentBranch: string | null;
  localBranches: ReadonlySet<string>;
  checkoutRunning: boolean;
}

export function activation(commit: CommitRow, ctx: ActivationContext): Activation {
  if (ctx.checkoutRunning || commit.hash === ctx.headHash) return { kind: "none" };
  for (const raw of commit.refs ?? []) {
    const ref = raw.startsWith(HEAD_ARROW) ? raw.slice(HEAD_ARROW.length) : raw;
    if (ref === "HEAD" || ref.startsWith(TAG_PREFIX)) continue;
    if (ctx.localBranches.has(ref) && ref !== ctx.currentBranch) return { kind: "branch", branch: ref };
  }
  return { kind: "detach" };
}

/**
 * The counts after resetting the current branch `moved` commits back: those commits leave
 * what was ahead first; the rest were on the upstream too, so the branch falls behind by them.
 */
export function resetCounts(ahead: number, behind: number, moved: number): { ahead: number; behind: number } {
  return { ahead: Math.max(0, ahead - moved), behind: behind + Math.max(0, moved - ahead) };
}

/** A revert of a merge commit undoes it against its first parent (the branch it was merged into). */
export function revertParentNumber(isMerge: boolean): number | null {
  return isMerge ? 1 : null;
}

// ---- texts -------------------------------------------------------------------------------

export function detachText(shortHash: string): string {
  return `Checking out commit ${shortHash} will put you in a detached HEAD state. Any new commits you make won't belong to a branch unless you create one.`;
}

export function revertText(shortHash: string): string {
  return `This creates a new commit that undoes the changes from ${shortHash}. It does not rewrite history.`;
}

export function resetTitleText(branch: string | null, shortHash: string): string {
  return `Reset ${branch || "current branch"} to commit ${shortHash}`;
}

/** The warning about commits leaving the branch, or null when none would. */
export function resetMoveWarning(count: number | null, mode: ResetMode): string | null {
  if (count === null || count <= 0) return null;
  const base = `⚠️ This will move ${count} commit${count === 1 ? "" : "s"} out of the branch.`;
  return mode === "hard" ? `${base} Hard reset permanently discards those changes.` : base;
}

export const RESET_PUSHED_WARNING = "⚠️ Commits have been pushed to remote. Resetting will require a force push.";

/**
 * The warning over the list of untracked files a hard reset would write over, or null when
 * none would be (or the mode leaves the work tree alone).
 */
export function resetOverwriteWarning(total: number, mode: ResetMode): string | null {
  if (mode !== "hard" || total <= 0) return null;
  return total === 1
    ? "⚠️ 1 untracked file would be overwritten by the commit's version. It will be moved to the stash first:"
    : `⚠️ ${total} untracked files would be overwritten by the commit's version. They will be moved to the stash first:`;
}

/** Whether the reset must carry the user's leave to move such files to the stash. */
export function resetStashesUntracked(total: number | null, mode: ResetMode): boolean {
  return mode === "hard" && total !== null && total > 0;
}

/**
 * What a finished reset says. When files were moved to the stash, the core's answer names
 * them and the entry, so it is shown instead of the plain line.
 */
export function resetDoneText(shortHash: string, mode: ResetMode, answer: unknown, stashed: boolean): string {
  if (stashed && typeof answer === "string" && answer !== "") return answer;
  return bannerText.reset(shortHash, mode);
}

export const RESET_MODES: ReadonlyArray<{ mode: ResetMode; label: string; hint: string }> = [
  { mode: "soft", label: "Soft", hint: "Keep all changes staged" },
  { mode: "mixed", label: "Mixed", hint: "Keep all changes unstaged (default)" },
  { mode: "hard", label: "Hard", hint: "Discard all changes ⚠️" },
];

export function cherryPickMenuLabel(shortHash: string, picking: boolean): string {
  return picking ? "Cherry-picking..." : `Cherry-pick ${shortHash}`;
}

/** Shown under an annotated tag's empty message: git keeps no annotated tag without one. */
export const TAG_MESSAGE_NEEDED = "An annotated tag needs a message";

/** Why the tag form cannot be sent yet, or null: a name, and a message for an annotated tag. */
export function tagFormBlocker(name: string, annotated: boolean, message: string): "name" | "message" | null {
  if (name.trim() === "") return "name";
  if (annotated && message.trim() === "") return "message";
  return null;
}

export const bannerText = {
  cherryPicked: (shortHash: string, message: string) => `Cherry-picked ${shortHash}: ${message}`,
  reverted: (shortHash: string, message: string) => `Reverted ${shortHash}: ${message}`,
  revertFailed: (message: string) => `Revert failed: ${message}`,
  reset: (shortHash: string, mode: ResetMode) => `Reset to ${shortHash} (${mode})`,
  resetFailed: (message: string) => `Reset failed: ${message}`,
  tagCreated: (name: string, shortHash: string) => `Created tag ${name} at ${shortHash}`,
  tagFailed: (message: string) => `Tag creation failed: ${message}`,
  branchCreated: (name: string, shortHash: string, switched: boolean) =>
    `Created branch ${name} at ${shortHash}${switched ? " (checked out)" : ""}`,
  branchFailed: (message: string) => `Branch creation failed: ${message}`,
};

/** A result banner: green for success, red for failure. */
export interface Banner {
  success: boolean;
  message: string;
}

/**
 * What a cherry-pick or revert answered: `success` false (git stopped on conflicts) is a
 * failure with the answer's message, never a success.
 */
export function pickOutcome(answer: unknown): { success: boolean; message: string } {
  if (typeof answer === "object" && answer !== null) {
    const a = answer as { success?: unknown; message?: unknown };
    const message = typeof a.message === "string" ? a.message : "";
    return { success: a.success !== false, message };
  }
  return { success: true, message: "" };
}
