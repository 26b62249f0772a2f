// What the clean-up view shows and deletes, from a classification and the user's choices.
import { pluralNoun } from "@/lib/plural";
import type { BranchClassification, BranchFailure, ClassifiedBranch, ClassifiedKept, DeleteBranchesResult } from "@/lib/types";

/**
 * Whether the user may move a kept branch into the safe list. The core keeps a branch whose
 * copy on the remote differs from it as "on remote (behind)", "(ahead)" or "(diverged)";
 * only a copy the local branch is behind holds every local commit. Ahead or diverged, the
 * local commits missing there would go with the (forced) delete. The plain "on remote" a tab
 * gives the branch just switched away from says nothing of its remote until the reload.
 */
export function promotable(k: ClassifiedKept): boolean {
  return k.reason === "on remote (behind)";
}

export interface CleanupCounts {
  protected: number;
  kept: number;
  safe: number;
  unsafe: number;
}

/** Kept entries still kept: the promoted ones count as safe instead. */
export function keptNotPromoted(c: BranchClassification, promoted: ReadonlySet<string>): ClassifiedKept[] {
  return c.kept.filter((k) => !promoted.has(k.name));
}

export function cleanupCounts(c: BranchClassification, promoted: ReadonlySet<string>): CleanupCounts {
  const kept = keptNotPromoted(c, promoted).length;
  const promotedCount = c.kept.length - kept;
  return { protected: c.protected.length, kept, safe: c.safe.length + promotedCount, unsafe: c.unsafe.length };
}

/** Every branch "Select All" and "Prune All Safe" choose: the safe ones, then the promoted. */
export function allSafeNames(c: BranchClassification, promoted: ReadonlySet<string>): string[] {
  const names = c.safe.map((b) => b.branch);
  for (const k of c.kept) if (promoted.has(k.name)) names.push(k.name);
  return names;
}

/** Flips one name in a selection (a click on the row or its check box). */
export function toggled(selection: ReadonlySet<string>, name: string): Set<string> {
  const next = new Set(selection);
  if (next.has(name)) next.delete(name);
  else next.add(name);
  return next;
}

/**
 * Where a safe branch went, naming a protected branch wherever one holds it: "merged → main"
 * (git's list of containing branches is alphabetical, so "bugfix/typo" would otherwise come
 * first), else "squash → main" when git found no merge into one but a patch-equal commit on
 * it, else the first branch that contains it. A branch safe for another reason (every
 * commit pushed, identical to its remote copy) says so.
 */
export function safeEntryLabel(b: ClassifiedBranch, protectedNames: readonly string[]): string {
  const isProtected = new Set(protectedNames);
  const intoProtected = b.mergedInto.find((name) => isProtected.has(name));
  if (intoProtected !== undefined) return `merged → ${intoProtected}`;
  if (b.squashMergedInto.length > 0) return `squash → ${b.squashMergedInto[0]}`;
  if (b.mergedInto.length > 0) return `merged → ${b.mergedInto[0]}`;
  return b.safeReasons[0] ?? "safe";
}

/** "2 unpushed, 1 local-only", zero counts left out; "unmerged work" when both are zero. */
export function unsafeEntryLabel(b: ClassifiedBranch): string {
  const parts: string[] = [];
  if (b.unpushedCommitCount > 0) parts.push(`${b.unpushedCommitCount} unpushed`);
  if (b.localOnlyCommitCount > 0) parts.push(`${b.localOnlyCommitCount} local-only`);
  return parts.length > 0 ? parts.join(", ") : "unmerged work";
}

export function confirmText(n: number): string {
  return `This will permanently delete ${n} ${n === 1 ? "local branch" : "local branches"}. This action cannot be undone.`;
}

export function deleteButtonText(n: number): string {
  return `Delete ${n} ${n === 1 ? "Branch" : "Branches"}`;
}

/** The success and error texts after `delete_branches` answered. */
export function deletionOutcome(
  result: DeleteBranchesResult,
  asked: number,
): { success: string; error: string | null } {
  const deleted = result.deleted.length;
  if (result.failed.length === 0) {
    return { success: `Deleted ${deleted} ${deleted === 1 ? "branch" : "branches"}.`, error: null };
  }
  const shown = result.failed.slice(0, 3).map((f) => `${f.branch}: ${f.error}`);
  const more = result.failed.length - shown.length;
  return {
    success: `Deleted ${deleted}/${asked} ${pluralNoun(asked, "branch", "branches")}.`,
    error: `Some branches could not be deleted: ${shown.join(" | ")}${more > 0 ? ` (+${more} more)` : ""}`,
  };
}

// The tab keeps the verdicts of a classification under way (they stream in before it answers),
// so a view opened after the classification began still draws them.
export { foldProgress, type PendingScan, type ProgressEvent } from "@/frame/repo/classification";

/**
 * The chosen branches whose copy on the remote may go too: only where the remote holds
 * exactly the local tip, so that no commit that exists only on the remote is lost.
 */
export function remoteCopies(c: BranchClassification, names: readonly string[]): string[] {
  const same = new Set(c.safe.filter((b) => b.onRemote && b.remoteTipMatches).map((b) => b.branch));
  return names.filter((n) => same.has(n));
}

/** The chosen branches whose copy on the remote differs from the local tip: those copies stay. */
export function differingCopies(c: BranchClassification, names: readonly string[]): string[] {
  const moved = new Set(c.safe.filter((b) => b.onRemote && !b.remoteTipMatches).map((b) => b.branch));
  return names.filter((n) => moved.has(n));
}

export function remoteOptionText(n: number, remote: string): string {
  return `Also delete ${n === 1 ? "its copy" : `their ${n} copies`} on ${remote}`;
}

/** What the deletions on the remote add to the success and error texts. */
export function remoteDeletionOutcome(
  remote: string,
  deleted: readonly string[],
  failed: readonly BranchFailure[],
): { success: string | null; error: string | null } {
  const success = deleted.length > 0 ? `Also deleted ${deleted.length} on ${remote}.` : null;
  if (failed.length === 0) return { success, error: null };
  const shown = failed.slice(0, 3).map((f) => `${f.branch}: ${f.error}`);
  const more = failed.length - shown.length;
  return { success, error: `Some branches could not be deleted on ${remote}: ${shown.join(" | ")}${more > 0 ? ` (+${more} more)` : ""}` };
}
