// What the toolbar and the branch header show for a status: the freshness of the last fetch,
// the state chips and the insight cards. Pure, so the screen follows from the record alone.

import { emit } from "@/lib/ipc";
import { relativeTime } from "@/lib/relativeTime";
import type { RepoStatus } from "@/lib/types";

export const STALE_AFTER_MS = 300_000;

export type Freshness = "unknown" | "stale" | "fresh";

export function fetchFreshness(lastFetchAt: number | null | undefined, now: number): Freshness {
  if (lastFetchAt === null || lastFetchAt === undefined || !Number.isFinite(lastFetchAt)) return "unknown";
  return now - lastFetchAt > STALE_AFTER_MS ? "stale" : "fresh";
}

/** "just now", "<m>m ago", "<h>h ago", "<d>d ago": a fetch is never months old, only days. */
export function fetchAgo(thenMs: number, now: number): string {
  return relativeTime(thenMs, now, { largestUnit: "day" });
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export type Operation = NonNullable<RepoStatus["inProgressOp"]>;

const OP_CHIP: Record<Operation, string> = {
  merge: "MERGING",
  rebase: "REBASING",
  "cherry-pick": "CHERRY-PICKING",
  revert: "REVERTING",
  bisect: "BISECTING",
};

export function opChipLabel(op: string | null | undefined): string | null {
  return op && op in OP_CHIP ? OP_CHIP[op as Operation] : null;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1).toLowerCase();
}

/** The operation chip's tooltip: "Merging in progress — 2 conflicts to resolve. Click to open." */
/** What the operation chip, card and badge open: the tab's dialog for the operation under way. */
export function openOperation(): Promise<void> {
  return emit("open-merge-dialog", null);
}

export function opChipTooltip(op: string, conflictCount: number): string {
  const label = opChipLabel(op);
  if (!label) return "";
  let text = `${capitalised(label)} in progress — `;
  if (op === "bisect") text += "mark commits as good/bad";
  else if (conflictCount > 0) text += `${conflictCount} conflict${conflictCount > 1 ? "s" : ""} to resolve`;
  else text += "all conflicts resolved";
  return `${text}. Click to open.`;
}

export type ChipId =
  | "clean"
  | "dirty"
  | "protected"
  | "worktree"
  | "shallow"
  | "lfs"
  | "lfs-setup"
  | "lfs-missing"
  | "ahead"
  | "behind"
  | "unreachable"
  | "no-upstream"
  | "dirty-protected"
  | "detached"
  | "operation";

export interface ChipInput {
  status: RepoStatus;
  protectedBranches: readonly string[];
  remoteUnreachable: boolean;
}

export function isProtected(status: RepoStatus, protectedBranches: readonly string[]): boolean {
  return !status.detachedAt && protectedBranches.includes(status.branch);
}

/**
 * A branch without upstream, which a push gives one (detached HEAD has no branch to push, and
 * a branch with no commit yet has nothing to push).
 */
export function needsUpstream(status: RepoStatus): boolean {
  return !status.hasUpstream && !status.detachedAt && !status.unborn && status.branch !== "HEAD";
}

/**
 * Whether the time of the last fetch means anything: without a remote there is nothing to
 * fetch, so "never fetched" would only ask for a fetch that cannot run. A record that does
 * not say counts as having one.
 */
/** Why the remote actions (fetch, push) cannot run in a repository without a remote. */
export const NO_REMOTE = "No remote configured";

export function fetchApplies(status: Pick<RepoStatus, "hasRemote">): boolean {
  return status.hasRemote !== false;
}

/** The chips the toolbar shows, left to right. */
export function visibleChips({ status, protectedBranches, remoteUnreachable }: ChipInput): ChipId[] {
  const chips: ChipId[] = [status.isClean ? "clean" : "dirty"];
  const prot = isProtected(status, protectedBranches);
  if (prot) chips.push("protected");
  if (status.isLinkedWorktree) chips.push("worktree");
  if (status.isShallow) chips.push("shallow");
  if (status.hasLfs && status.lfsInstalled) chips.push("lfs");
  else if (status.lfsInstalled && !status.hasLfs) chips.push("lfs-setup");
  else if (status.hasLfs && !status.lfsInstalled) chips.push("lfs-missing");
  if (status.aheadCount > 0) chips.push("ahead");
  if (status.behindCount > 0) chips.push("behind");
  if (remoteUnreachable) chips.push("unreachable");
  if (!status.hasUpstream && !status.detachedAt && !status.unborn) chips.push("no-upstream");
  if (!status.isClean && prot) chips.push("dirty-protected");
  if (status.detachedAt) chips.push("detached");
  if (opChipLabel(status.inProgressOp)) chips.push("operation");
  return chips;
}

export interface ShallowFacts {
  /** The depth the user asked of the clone or of the last deepen, when known. */
  asked: number | null;
  /** Commits reachable from HEAD: what actually arrived. */
  commitCount: number | null | undefined;
  /** Length of HEAD's first-parent line; only shown when nothing better is known. */
  firstParentDepth: number | null | undefined;
}

/**
 * "depth 50 · 518 commits": what was asked and what arrived. The first-parent length is not
 * the asked depth (other branches' boundaries reach further), so it is shown as a depth
 * only when neither is known.
 */
export function shallowSummary(f: ShallowFacts): string | null {
  const parts: string[] = [];
  if (f.asked !== null) parts.push(`depth ${f.asked}`);
  if (typeof f.commitCount === "number") parts.push(plural(f.commitCount, "commit"));
  if (parts.length === 0 && typeof f.firstParentDepth === "number") parts.push(`depth ${f.firstParentDepth}`);
  return parts.length > 0 ? parts.join(" · ") : null;
}

/** The deepen toast's line: what was asked, and what is there now. */
export function deepenedText(asked: number, commitCount: number | null | undefined): string {
  return `depth ${asked} · ${typeof commitCount === "number" ? plural(commitCount, "commit") : "? commits"} now available`;
}

/** "Shallow", or "Shallow · depth 50 · 518 commits". */
export function shallowChipText(f: ShallowFacts): string {
  const summary = shallowSummary(f);
  return summary ? `Shallow · ${summary}` : "Shallow";
}

/** The depth field's text as a depth: 50 when it is not a number. */
export function parseDepth(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? 50 : n;
}

// ---- the branch header -------------------------------------------------------------------------

/** "Clean", or the non-zero counts: "2 staged, 3 unstaged", "3 unstaged". */
export function changesText(staged: number, unstaged: number): string {
  const parts: string[] = [];
  if (staged > 0) parts.push(`${staged} staged`);
  if (unstaged > 0) parts.push(`${unstaged} unstaged`);
  return parts.length === 0 ? "Clean" : parts.join(", ");
}

export type Severity = "info" | "warning" | "danger";
export type CardAction = "view-ci" | "pull" | "push" | "commit" | "fetch" | "open-operation";

export interface InsightCard {
  id: string;
  title: string;
  description: string;
  severity: Severity;
  action?: { label: string; run: CardAction };
}

export interface CardInput {
  status: RepoStatus;
  ciState: string | null | undefined;
  now: number;
}

function operationCardLabel(op: string): string {
  return op === "cherry-pick" ? "Cherry-pick" : op.charAt(0).toUpperCase() + op.slice(1);
}

/** The insight cards for a status, in the order the header shows them. */
export function insightCards({ status, ciState, now }: CardInput): InsightCard[] {
  const cards: InsightCard[] = [];
  const branch = status.branch;
  if (ciState === "failure") {
    cards.push({
      id: "ci-failure",
      title: "CI failing",
      description: `Checks are failing on ${branch}`,
      severity: "danger",
      action: { label: "View", run: "view-ci" },
    });
  } else if (ciState === "success") {
    cards.push({ id: "ci-success", title: "CI passing", description: `All checks passing on ${branch}`, severity: "info" });
  } else if (ciState === "pending") {
    cards.push({
      id: "ci-pending",
      title: "CI running",
      description: `Checks in progress on ${branch}`,
      severity: "warning",
      action: { label: "View", run: "view-ci" },
    });
  }
  if (status.inProgressOp) {
    const label = operationCardLabel(status.inProgressOp);
    cards.push({
      id: "operation",
      title: `${label} in progress`,
      description:
        status.conflictCount > 0
          ? `${plural(status.conflictCount, "conflict")} to resolve`
          : `${label} is active — continue or abort`,
      severity: "danger",
      // The same resolver the toolbar's operation chip opens.
      action: { label: "Open", run: "open-operation" },
    });
  }
  if (status.detachedAt) {
    cards.push({
      id: "detached",
      title: `Detached HEAD at ${status.detachedAt}`,
      description: "You are not on any branch — commits may be lost",
      severity: "warning",
    });
  }
  if (status.isProtectedBranch && !status.isClean) {
    cards.push({
      id: "protected-dirty",
      title: "Working on protected branch",
      description: `${branch} is protected — consider creating a feature branch`,
      severity: "warning",
    });
  }
  if (status.behindCount > 0) {
    cards.push({
      id: "behind",
      title: `${plural(status.behindCount, "commit")} behind`,
      description: "Pull to update your local branch",
      severity: "warning",
      action: { label: "Pull", run: "pull" },
    });
  }
  // Without a remote a push has nowhere to go, so no card offers one; without an upstream the
  // commits are ahead of nothing the branch tracks, only not pushed yet.
  const canPush = fetchApplies(status);
  const noUpstream = needsUpstream(status);
  if (status.aheadCount > 0) {
    cards.push({
      id: "ahead",
      title: noUpstream ? plural(status.aheadCount, "unpushed commit") : `${plural(status.aheadCount, "commit")} ahead`,
      description: !canPush ? NO_REMOTE : noUpstream ? "Push to send them and set the upstream" : "Ready to push to remote",
      severity: "info",
      ...(canPush && { action: { label: "Push", run: "push" } as const }),
    });
  }
  if (status.stagedCount > 0) {
    cards.push({
      id: "staged",
      title: `${plural(status.stagedCount, "file")} staged`,
      description: "Ready to commit",
      severity: "info",
      action: { label: "Commit", run: "commit" },
    });
  }
  if (noUpstream) {
    cards.push({
      id: "no-upstream",
      title: "No tracking branch",
      description: canPush ? `${branch} has no upstream — push to set one` : NO_REMOTE,
      severity: "info",
      ...(canPush && { action: { label: "Push", run: "push" } as const }),
    });
  }
  if (status.hasLfs && !status.lfsInstalled) {
    cards.push({
      id: "lfs-missing",
      title: "Git LFS not installed",
      description: "This repo uses LFS but git-lfs is not available — large files may not work correctly",
      severity: "warning",
    });
  }
  const freshness = fetchApplies(status) ? fetchFreshness(status.lastFetchAt, now) : "fresh";
  if (freshness === "unknown") {
    cards.push({
      id: "never-fetched",
      title: "Remote never fetched",
      description: "Fetch to check for remote changes",
      severity: "info",
      action: { label: "Fetch", run: "fetch" },
    });
  } else if (freshness === "stale") {
    cards.push({
      id: "stale",
      title: "Remote data is stale",
      description: `Last fetched ${fetchAgo(status.lastFetchAt as number, now)}`,
      severity: "info",
      action: { label: "Fetch", run: "fetch" },
    });
  }
  return cards;
}
