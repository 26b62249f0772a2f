// What the palette offers besides the tab's actions, and the text each row is searched by.
// The kind word in front lets a query such as "branch" list every branch.

import { readJson } from "@/lib/storage";
import type { BranchRow, CommitRow } from "@/lib/types";

/** How many commits are read, and how many of them are offered. */
export const COMMIT_LOG_COUNT = 50;
export const COMMIT_ROW_LIMIT = 20;
/** Only this many tracked files are offered and ranked, whatever the repository holds. */
export const FILE_ROW_LIMIT = 200;

export function actionSearchText(label: string, keywords?: string): string {
  return keywords ? `action ${label} ${keywords}` : `action ${label}`;
}

export function branchSearchText(branch: Pick<BranchRow, "name">): string {
  return `branch ${branch.name}`;
}

export function commitSearchText(commit: Pick<CommitRow, "shortHash" | "message" | "author">): string {
  return `commit ${commit.shortHash} ${commit.message} ${commit.author}`;
}

export function fileSearchText(path: string): string {
  return `file ${path}`;
}

export const storedBranchesKey = (repoPath: string) => `korvane:sidebar:branches:${repoPath}`;

function isBranchRow(value: unknown): value is BranchRow {
  return typeof value === "object" && value !== null && typeof (value as BranchRow).name === "string";
}

/**
 * The branches the sidebar last stored for the repository (a list, or an object holding
 * `branches`), without the current branch. The tab's status names the current branch; the
 * stored flag, which may predate the last switch, only counts when the status does not.
 * Anything unreadable gives no rows.
 */
export function readSwitchableBranches(repoPath: string, currentBranch: string | null): BranchRow[] {
  const stored = readJson<unknown>(storedBranchesKey(repoPath), null);
  const list = Array.isArray(stored)
    ? stored
    : typeof stored === "object" && stored !== null && Array.isArray((stored as { branches?: unknown }).branches)
      ? ((stored as { branches: unknown[] }).branches)
      : [];
  const isCurrent = (b: BranchRow) => (currentBranch !== null ? b.name === currentBranch : b.current === true);
  return list.filter(isBranchRow).filter((b) => !isCurrent(b));
}
