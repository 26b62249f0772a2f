// What the pull-request view keeps between visits and restarts: the list and its CI per
// repository (memory first, so reopening draws at once), the sub-view, and one creation draft per
// branch, written 300 ms after the last keystroke.

import { readJson, removeKey, writeJson } from "@/lib/storage";
import type { PullRequestRow } from "@/lib/types";
import type { PrDraft, StoredSubview } from "./prRules";

const listKey = (repo: string) => `korvane:prList:${repo}`;
const ciKey = (repo: string) => `korvane:prCiByBranch:${repo}`;
const subviewKey = (repo: string) => `korvane:prSubview:${repo}`;
const draftKey = (repo: string, branch: string) => `korvane:prDraft:${repo}:${branch}`;
const indexKey = (repo: string) => `korvane:prDraftIndex:${repo}`;

const lists = new Map<string, PullRequestRow[]>();
const cis = new Map<string, Map<string, string>>();

export function cachedList(repo: string): PullRequestRow[] {
  let list = lists.get(repo);
  if (!list) {
    const stored = readJson<unknown>(listKey(repo), []);
    list = Array.isArray(stored) ? (stored as PullRequestRow[]).filter((pr) => pr && typeof pr.number === "number") : [];
    lists.set(repo, list);
  }
  return list;
}

export function storeList(repo: string, list: PullRequestRow[]): void {
  lists.set(repo, list);
  writeJson(listKey(repo), list);
}

export function cachedCi(repo: string): Map<string, string> {
  let ci = cis.get(repo);
  if (!ci) {
    const stored = readJson<unknown>(ciKey(repo), []);
    const pairs = Array.isArray(stored)
      ? stored.filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === "string" && typeof p[1] === "string")
      : [];
    ci = new Map(pairs);
    cis.set(repo, ci);
  }
  return ci;
}

export function storeCi(repo: string, ci: Map<string, string>): void {
  cis.set(repo, ci);
  writeJson(ciKey(repo), [...ci]);
}

export function readSubview(repo: string): StoredSubview | null {
  const stored = readJson<unknown>(subviewKey(repo), null);
  return stored && typeof stored === "object" ? (stored as StoredSubview) : null;
}

export function storeSubview(repo: string, view: string, prNumber: number | null): void {
  writeJson(subviewKey(repo), view === "detail" && prNumber !== null ? { view, prNumber } : { view });
}

// ---- drafts ----------------------------------------------------------------------------

const draftMemory = new Map<string, PrDraft | null>();
const draftTimers = new Map<string, ReturnType<typeof setTimeout>>();

function addToIndex(repo: string, branch: string): void {
  const index = readJson<unknown>(indexKey(repo), []);
  const names = Array.isArray(index) ? index.filter((n): n is string => typeof n === "string") : [];
  if (!names.includes(branch)) writeJson(indexKey(repo), [...names, branch]);
}

function removeFromIndex(repo: string, branch: string): void {
  const index = readJson<unknown>(indexKey(repo), []);
  const names = Array.isArray(index) ? index.filter((n): n is string => typeof n === "string") : [];
  if (names.includes(branch)) writeJson(indexKey(repo), names.filter((n) => n !== branch));
}

export function saveDraft(repo: string, branch: string, draft: PrDraft): void {
  const key = draftKey(repo, branch);
  draftMemory.set(key, draft);
  const old = draftTimers.get(key);
  if (old !== undefined) clearTimeout(old);
  draftTimers.set(
    key,
    setTimeout(() => {
      draftTimers.delete(key);
      writeJson(key, draft);
      addToIndex(repo, branch);
    }, 300),
  );
}

export function restoreDraft(repo: string, branch: string): PrDraft | null {
  const key = draftKey(repo, branch);
  if (draftMemory.has(key)) return draftMemory.get(key) ?? null;
  const stored = readJson<unknown>(key, null);
  const draft = stored && typeof stored === "object" ? (stored as PrDraft) : null;
  draftMemory.set(key, draft);
  return draft;
}

export function clearDraft(repo: string, branch: string): void {
  const key = draftKey(repo, branch);
  draftMemory.delete(key);
  const timer = draftTimers.get(key);
  if (timer !== undefined) clearTimeout(timer);
  draftTimers.delete(key);
  removeKey(key);
  removeFromIndex(repo, branch);
}

/** The view goes away: its pending write is dropped; the memory copy serves this session. */
export function dropPendingDraftWrite(repo: string, branch: string): void {
  const key = draftKey(repo, branch);
  const timer = draftTimers.get(key);
  if (timer !== undefined) clearTimeout(timer);
  draftTimers.delete(key);
}

/** Tests start from nothing. */
export function resetPrStoreForTests(): void {
  lists.clear();
  cis.clear();
  draftMemory.clear();
  for (const t of draftTimers.values()) clearTimeout(t);
  draftTimers.clear();
}
