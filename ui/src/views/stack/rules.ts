// How the stack view labels a stack's health, its branches and its pull requests, how a
// reorder rearranges the chain, and what a sync preview or a sync outcome tells the user.
import type { BranchRow, CommandErrorValue, StackBranchStatus, StackPr, StackStatus, StackSyncResult, StackSyncStep } from "@/lib/types";

export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

/**
 * The rebased branches whose remote copy the sync left behind: they have an upstream that now
 * holds commits the branch no longer has, so only a forced push updates it. A branch never
 * pushed, or whose upstream the new tip still contains, needs no force.
 */
export function branchesNeedingForcePush(rebased: readonly string[], rows: readonly BranchRow[]): string[] {
  const moved = new Set(rebased);
  return rows.filter((r) => moved.has(r.name) && r.hasRemote && r.behind > 0).map((r) => r.name);
}

export interface HealthDisplay {
  label: string;
  tone: string;
  kind: "ok" | "warn" | "bad";
}

const HEALTH: Record<string, HealthDisplay> = {
  synced: { label: "All synced", tone: "border-green-500/40 bg-green-500/10 text-green-700 dark:text-green-400", kind: "ok" },
  needs_rebase: { label: "Needs sync", tone: "border-amber-500/40 bg-amber-500/10 text-amber-700 dark:text-amber-400", kind: "warn" },
  conflict: { label: "Conflicts", tone: "border-red-500/40 bg-red-500/10 text-red-700 dark:text-red-400", kind: "bad" },
  error: { label: "Error", tone: "border-red-400/40 bg-red-400/10 text-red-500 dark:text-red-300", kind: "bad" },
};

/** A health the core may add later reads as an error rather than as healthy. */
export function healthDisplay(health: string): HealthDisplay {
  return Object.hasOwn(HEALTH, health) ? HEALTH[health] : HEALTH.error;
}

/** The last "/"-separated part of a branch name, as on the stack cards' chips. */
export function shortName(branch: string): string {
  const parts = branch.split("/");
  return parts[parts.length - 1] || branch;
}

/** `branches` with the one at `from` moved to `to`; out-of-range moves leave the order alone. */
export function moveBranch<T>(branches: readonly T[], from: number, to: number): T[] {
  const next = [...branches];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length || from === to) return next;
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The rows in their new order, numbered again from 1, so the move shows before the core answers. */
export function reorderRows(rows: readonly StackBranchStatus[], from: number, to: number): StackBranchStatus[] {
  return moveBranch(rows, from, to).map((row, i) => ({ ...row, position: i + 1 }));
}

/** Where the drop line goes on the target row: above it when the dragged row comes from below. */
export function dropMark(source: number, target: number): "above" | "below" | null {
  if (source === target) return null;
  return source > target ? "above" : "below";
}

export function prTone(pr: StackPr): string {
  if (pr.state === "merged") return "text-purple-600 dark:text-purple-400";
  if (pr.state === "closed") return "text-red-600 dark:text-red-400";
  if (pr.reviewState === "approved") return "text-green-700 dark:text-green-400";
  if (pr.reviewState === "changes_requested") return "text-amber-600 dark:text-amber-400";
  return "text-blue-600 dark:text-blue-400";
}

export type BranchBadge = { kind: "missing" | "conflict" | "cascade" | "behind"; text: string } | { kind: "ok"; text: "" };

/** The single state badge at the right of a branch row. */
export function branchBadge(b: StackBranchStatus): BranchBadge | null {
  if (!b.existsLocally) return { kind: "missing", text: "missing" };
  if (b.hasConflict) return { kind: "conflict", text: "conflict" };
  if (b.needsRebase) {
    return b.behindReason === "transitive"
      ? { kind: "cascade", text: "needs cascade" }
      : { kind: "behind", text: `${b.commitsBehind} behind` };
  }
  return { kind: "ok", text: "" };
}

/** The submit button's text, and whether there is anything to submit. */
export function submitLabel(branches: readonly StackBranchStatus[], running: boolean): { text: string; enabled: boolean } {
  const k = branches.filter((b) => b.pr === null).length;
  const m = branches.length - k;
  if (running) {
    return { text: `Creating ${k} PR${k === 1 ? "" : "s"}${m > 0 ? `, updating ${m}` : ""}...`, enabled: false };
  }
  if (k === 0) return { text: "All branches have PRs", enabled: false };
  return { text: `Submit ${k} PR${k === 1 ? "" : "s"}${m > 0 ? ` & update ${m}` : ""}`, enabled: true };
}

export interface PreviewSummary {
  rebaseCount: number;
  hasConflict: boolean;
  /** The sync would be refused before its first rebase: the button stays off and the box says why. */
  blocked: boolean;
  title: string;
  text: string;
  syncLabel: string;
}

export function previewSummary(steps: readonly StackSyncStep[], blocker: CommandErrorValue | null = null): PreviewSummary {
  const rebaseCount = steps.filter((s) => s.action === "rebase").length;
  const hasConflict = steps.some((s) => s.action === "conflict");
  const syncLabel = `Sync ${plural(rebaseCount, "branch", "branches")}`;
  if (blocker !== null) {
    return { rebaseCount, hasConflict, blocked: true, title: "Sync blocked", text: blocker.message, syncLabel };
  }
  if (hasConflict) {
    return {
      rebaseCount,
      hasConflict,
      blocked: false,
      title: "Conflicts detected",
      text:
        "The sync will stop at the first conflict. Branches below it are rebased; the conflicting branch and those above it stay as they are. You can then rebase that branch by hand and resolve the conflict in the merge conflict editor.",
      syncLabel,
    };
  }
  return {
    rebaseCount,
    hasConflict,
    blocked: false,
    title: "All clear",
    text:
      rebaseCount > 0
        ? `${plural(rebaseCount, "branch", "branches")} will be rebased. No conflicts expected.`
        : "Everything is already up to date. Nothing to do.",
    syncLabel,
  };
}

/**
 * What a stopped sync did. The core aborts the conflicting rebase, so nothing is left in
 * conflict: the branches below were rebased, and the conflicting one is as it was.
 */
export function syncStoppedText(result: StackSyncResult): string {
  const at = result.conflictAt ?? "a branch";
  const files = result.conflictFiles.length > 0 ? `: ${result.conflictFiles.join(", ")}` : "";
  const rebased =
    result.branchesRebased.length > 0
      ? `${result.branchesRebased.join(", ")} ${result.branchesRebased.length === 1 ? "was" : "were"} rebased. `
      : "No branch below it was rebased. ";
  return `Conflict in ${at}${files}. ${rebased}${at} is unchanged.`;
}

// ---- create dialog -----------------------------------------------------------------------

/** What the dialog knows of the repository's branches when it offers bases. */
export interface BaseInput {
  protectedBranches: readonly string[];
  current: string | null;
  /** The local branch names, as loaded (empty while they load). */
  local: readonly string[];
  /** The repository's default branch, when known. */
  defaultBranch: string | null;
}

/**
 * The base an empty field stands for: "develop" where it exists, else the repository's
 * default branch, else the first protected branch that exists, else the checked-out one. A
 * name that is not a local branch is never offered: a stack on it could not be synced.
 */
export function defaultBase({ protectedBranches, current, local, defaultBranch }: BaseInput): string | null {
  const exists = new Set(local);
  if (exists.has("develop")) return "develop";
  if (defaultBranch && exists.has(defaultBranch)) return defaultBranch;
  return protectedBranches.find((b) => exists.has(b)) ?? current ?? null;
}

/**
 * The base chips: the protected branches and the default branch that exist locally, plus the
 * checked-out one, once each; the default base first, the others alphabetically.
 */
export function baseChoices(input: BaseInput): string[] {
  const exists = new Set(input.local);
  const names = new Set([...input.protectedBranches, ...(input.defaultBranch ? [input.defaultBranch] : [])].filter((b) => exists.has(b)));
  if (input.current) names.add(input.current);
  const first = defaultBase(input);
  const rest = [...names].filter((b) => b !== first).sort((a, b) => a.localeCompare(b));
  return first !== null && names.has(first) ? [first, ...rest] : rest;
}

/**
 * Branches that can still be added: not chosen, not the base, not protected (the trunks a
 * stack grows from, never a link in it) and matching the filter.
 */
export function availableBranches<T extends { name: string }>(
  branches: readonly T[],
  chosen: readonly string[],
  base: string,
  filter: string,
  protectedBranches: readonly string[] = [],
): T[] {
  const taken = new Set([...chosen, ...protectedBranches]);
  const needle = filter.trim().toLowerCase();
  const baseName = base.trim();
  return branches.filter(
    (b) => !taken.has(b.name) && b.name !== baseName && (needle === "" || b.name.toLowerCase().includes(needle)),
  );
}

/** `get_branches` answers either a list or {branches}; rows without a name are dropped. */
export function branchRowsOf(answer: unknown): { name: string; current: boolean }[] {
  const list = Array.isArray(answer)
    ? answer
    : answer && typeof answer === "object" && Array.isArray((answer as { branches?: unknown }).branches)
      ? (answer as { branches: unknown[] }).branches
      : [];
  return list.flatMap((b) => {
    if (!b || typeof b !== "object") return [];
    const { name, current } = b as { name?: unknown; current?: unknown };
    return typeof name === "string" && name !== "" ? [{ name, current: current === true }] : [];
  });
}

export type CreateRequest = { ok: true; name: string; base: string; branches: string[] } | { ok: false; error: string };

/** What the create button sends: trimmed name and base, `fallback` (the default base) when no base was given. */
export function createRequest(name: string, base: string, branches: readonly string[], fallback: string | null): CreateRequest {
  if (branches.length === 0) return { ok: false, error: "Add at least one branch" };
  const chosen = base.trim() || fallback;
  if (!chosen) return { ok: false, error: "Choose a base branch" };
  return { ok: true, name: name.trim(), base: chosen, branches: [...branches] };
}

/** The create button may be pressed: not running, a name given and at least one branch chosen. */
export function canCreate(name: string, branches: readonly string[], creating: boolean): boolean {
  return !creating && name.trim() !== "" && branches.length > 0;
}

/**
 * A status from a background reload carries no pull requests; each branch keeps the pull
 * request the shown status had for it, so the badges and the submit count do not fall back
 * to "no PR" until the next full load.
 */
export function keepShownPrs(shown: StackStatus | null, next: StackStatus): StackStatus {
  if (!shown || shown.name !== next.name) return next;
  const prs = new Map(shown.branches.filter((b) => b.pr !== null).map((b) => [b.name, b.pr]));
  if (prs.size === 0) return next;
  return { ...next, branches: next.branches.map((b) => (b.pr === null && prs.has(b.name) ? { ...b, pr: prs.get(b.name)! } : b)) };
}
