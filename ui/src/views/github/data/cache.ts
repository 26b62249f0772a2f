// Where the area keeps the last answer of each data set, so an opened area paints at once.

import { readJson } from "@/lib/storage";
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
