// What the push view shows and sends, from the branch rows, the remotes and the user's choices.
import type { BranchRow, PushBranchesResult } from "@/lib/types";

export const remoteKey = (repoPath: string) => `korvane:push:remote:${repoPath}`;
export const tagsKey = (repoPath: string) => `korvane:push:tags:${repoPath}`;

/** `get_branches` answers {branches, …}; a bare list is taken as the branches themselves. */
export function branchRowsOf(value: unknown): BranchRow[] {
  if (Array.isArray(value)) return value as BranchRow[];
  const rows = (value as { branches?: unknown } | null)?.branches;
  return Array.isArray(rows) ? (rows as BranchRow[]) : [];
}

/** The current branch, then those with commits to push, then the rest; by name within each. */
export function orderBranches(rows: readonly BranchRow[]): BranchRow[] {
  const rank = (r: BranchRow) => (r.current ? 0 : r.ahead > 0 ? 1 : 2);
  return [...rows].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

/**
 * The remote to push to once the remotes are known: the stored one while it still exists,
 * else origin, else the first. `store` says the choice differs from what was stored.
 */
export function chooseRemote(names: readonly string[], stored: string | null): { remote: string | null; store: boolean } {
  if (names.length === 0) return { remote: stored ?? "origin", store: false };
  if (stored !== null && names.includes(stored)) return { remote: stored, store: false };
  return { remote: names.includes("origin") ? "origin" : names[0], store: true };
}

export type HeaderCheck = "all" | "some" | "none";

export function headerCheck(selected: number, total: number): HeaderCheck {
  if (selected === 0 || total === 0) return "none";
  return selected >= total ? "all" : "some";
}

export function selectionLabel(selected: number, total: number): string {
  return selected === 0 ? "Select branches to push" : `${selected} of ${total} selected`;
}

export function canPush(selected: number, pushTags: boolean, pushing: boolean): boolean {
  return !pushing && (selected > 0 || pushTags);
}

/** "Push 2 branches + tags to origin", "Force push 1 branch to origin", "Push + tags to origin". */
export function pushButtonLabel(o: { force: boolean; selected: number; pushTags: boolean; remote: string | null }): string {
  let label = o.force ? "Force push" : "Push";
  if (o.selected > 0) label += ` ${o.selected} ${o.selected === 1 ? "branch" : "branches"}`;
  if (o.pushTags) label += " + tags";
  if (o.remote) label += ` to ${o.remote}`;
  return label;
}

export interface PushReport {
  kind: "complete" | "partial" | "failed";
  title: string;
  description: string;
}

/** The toast after `push_branches` answered; every failure is in the result list as well. */
export function pushReport(result: PushBranchesResult, remote: string): PushReport {
  const pushed = result.pushed.length;
  if (result.errors.length === 0) {
    return { kind: "complete", title: "Push complete", description: `Pushed ${pushed} ${pushed === 1 ? "item" : "items"} to ${remote}` };
  }
  if (pushed > 0) {
    return { kind: "partial", title: "Push partially complete", description: `${pushed} succeeded, ${result.errors.length} failed` };
  }
  return { kind: "failed", title: "Push failed", description: result.errors[0] };
}

/** The branches named in `pushed` (not the "(all tags)" entry), marked pushed and tracked. */
export function markPushed(rows: readonly BranchRow[], pushed: readonly string[]): BranchRow[] {
  const done = new Set(pushed);
  return rows.map((r) => (done.has(r.name) ? { ...r, ahead: 0, hasRemote: true } : r));
}
