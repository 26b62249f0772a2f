// Where the area keeps the last answer of each data set, so an opened area paints at once.
// The copies are bounded: every repository opened once leaves its sets behind, so without a
// limit they would fill local storage and push out the page's own keys (tabs, session). The
// repositories written longest ago give way first.

import { readJson, readText, removeKey, storedKeys, writeText } from "@/lib/storage";
import type * as T from "@/lib/types";

export const cacheKeys = {
  runs: (repo: string) => `korvane:gh:runs:${repo}`,
  issues: (repo: string) => `korvane:gh:issues:${repo}`,
  releases: (repo: string) => `korvane:gh:releases:${repo}`,
  branches: (repo: string) => `korvane:gh:branches:${repo}`,
  stats: (repo: string) => `korvane:gh:stats:${repo}`,
  labels: (repo: string) => `korvane:gh:labels:${repo}`,
  milestones: (repo: string) => `korvane:gh:milestones:${repo}`,
  collaborators: (repo: string) => `korvane:gh:collaborators:${repo}`,
  settings: (repo: string) => `korvane:gh:settings:${repo}`,
  repoBilling: (repo: string) => `korvane:gh:billing:${repo}`,
  orgBilling: (org: string) => `korvane:gh:billing:org:${org}`,
  tab: (repo: string) => `korvane:githubTab:${repo}`,
};

const PREFIX = "korvane:gh:";
/** Per repository (or organisation, for billing), when its cached sets were last written. */
export const CACHE_INDEX_KEY = `${PREFIX}index`;
/** Characters all GitHub caches may take together (local storage holds about 5 million). */
export const GITHUB_CACHE_BUDGET = 1_500_000;
/** A single answer larger than this is not kept at all. */
export const GITHUB_CACHE_ENTRY_LIMIT = 250_000;

/** The repository (or "org:<org>") a cache key belongs to; null for the index itself. */
export function cacheGroupOf(key: string): string | null {
  if (!key.startsWith(PREFIX) || key === CACHE_INDEX_KEY) return null;
  const rest = key.slice(PREFIX.length);
  if (rest.startsWith("billing:org:")) return `org:${rest.slice("billing:org:".length)}`;
  const colon = rest.indexOf(":");
  return colon < 0 ? null : rest.slice(colon + 1);
}

function readIndex(): Record<string, number> {
  const index = readJson<unknown>(CACHE_INDEX_KEY, {});
  return typeof index === "object" && index !== null && !Array.isArray(index) ? (index as Record<string, number>) : {};
}

/**
 * Keeps `value` as the cached copy under `key` (a key of `cacheKeys`), first giving up the
 * caches of the repositories written longest ago until all of them fit the budget. An answer
 * that cannot fit is not kept (nor is its older copy, which would paint stale data).
 */
export function writeGithubCache(key: string, value: unknown, now: number = Date.now()): void {
  const group = cacheGroupOf(key);
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  if (group === null) return;
  if (key.length + text.length > GITHUB_CACHE_ENTRY_LIMIT) {
    removeKey(key);
    return;
  }
  const index = readIndex();
  const sizes = new Map<string, { chars: number; keys: string[] }>();
  let total = key.length + text.length;
  for (const stored of storedKeys(PREFIX)) {
    const owner = cacheGroupOf(stored);
    if (owner === null || stored === key) continue;
    const chars = stored.length + readText(stored, "").length;
    total += chars;
    const entry = sizes.get(owner) ?? { chars: 0, keys: [] };
    entry.chars += chars;
    entry.keys.push(stored);
    sizes.set(owner, entry);
  }
  // Oldest first; entries written before the index existed count as oldest of all.
  const others = [...sizes.keys()].filter((g) => g !== group).sort((a, b) => (index[a] ?? 0) - (index[b] ?? 0));
  for (const owner of others) {
    if (total <= GITHUB_CACHE_BUDGET) break;
    const entry = sizes.get(owner)!;
    for (const stored of entry.keys) removeKey(stored);
    total -= entry.chars;
    delete index[owner];
  }
  if (total > GITHUB_CACHE_BUDGET) {
    removeKey(key);
    return;
  }
  if (!writeText(key, text)) return;
  index[group] = now;
  for (const owner of Object.keys(index)) if (owner !== group && !sizes.has(owner)) delete index[owner];
  writeText(CACHE_INDEX_KEY, JSON.stringify(index));
}

function isBilling(value: unknown): value is T.OrgBilling {
  return typeof value === "object" && value !== null && typeof (value as { org?: unknown }).org === "string";
}

/**
 * The cached billing of the repository's organisation: billing is stored per organisation, so
 * the organisation is taken from the repository's entry, else from the cached statistics' owner.
 */
export function cachedBilling(repo: string): T.OrgBilling | null {
  const repoEntry = readJson<unknown>(cacheKeys.repoBilling(repo), null);
  const fallback = isBilling(repoEntry) ? repoEntry : null;
  let org: string | null = fallback && fallback.org !== "" ? fallback.org : null;
  if (org === null) {
    const stats = readJson<T.OverviewStats | null>(cacheKeys.stats(repo), null);
    const fullName = stats?.repo?.fullName;
    if (typeof fullName === "string" && fullName.includes("/")) org = fullName.slice(0, fullName.indexOf("/"));
  }
  if (org === null) return fallback;
  const orgEntry = readJson<unknown>(cacheKeys.orgBilling(org), null);
  return isBilling(orgEntry) ? orgEntry : fallback;
}
