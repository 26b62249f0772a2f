// The branch settings a tab reads from the repository's configuration: which branches are
// protected, which one is the default base, and how often the background fetch runs.

import type { ConfigListEntry } from "@/lib/types";

export const DEFAULT_PROTECTED_BRANCHES: readonly string[] = ["main", "master", "develop"];
export const DEFAULT_AUTO_FETCH_MINUTES = 5;

function entryValue(entries: readonly ConfigListEntry[] | null | undefined, key: string): unknown {
  if (!Array.isArray(entries)) return undefined;
  return entries.find((e) => e && e.key === key)?.value;
}

/** The `protectedBranches` entry when it is a list (its text items), else the defaults. */
export function protectedBranchesOf(entries: readonly ConfigListEntry[] | null | undefined): string[] {
  const value = entryValue(entries, "protectedBranches");
  if (!Array.isArray(value)) return [...DEFAULT_PROTECTED_BRANCHES];
  return value.filter((v): v is string => typeof v === "string");
}

/** Minutes between background fetches: the entry when it is a finite number, else 5. */
export function autoFetchIntervalOf(entries: readonly ConfigListEntry[] | null | undefined): number {
  const value = entryValue(entries, "autoFetchInterval");
  return typeof value === "number" && Number.isFinite(value) ? value : DEFAULT_AUTO_FETCH_MINUTES;
}

/**
 * The default branch: the one the GitHub settings of the repository name (as last cached),
 * else the detected one, else none.
 */
export function defaultBranchOf(cachedGithubSettings: unknown, detected: string | null): string | null {
  if (typeof cachedGithubSettings === "object" && cachedGithubSettings !== null) {
    const fromGithub = (cachedGithubSettings as { defaultBranch?: unknown }).defaultBranch;
    if (typeof fromGithub === "string" && fromGithub !== "") return fromGithub;
  }
  return detected !== null && detected !== "" ? detected : null;
}

/** The stored protected-branch list, or the defaults when it is missing or not a text list. */
export function storedProtectedBranches(stored: unknown): string[] {
  if (Array.isArray(stored) && stored.every((v) => typeof v === "string")) return stored as string[];
  return [...DEFAULT_PROTECTED_BRANCHES];
}
