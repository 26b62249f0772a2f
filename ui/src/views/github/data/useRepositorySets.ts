// What the area reads of the repository as a whole: its branches, statistics, settings, billing
// and recent events.

import { useCallback, useMemo } from "react";
import { githubAreaCalls as api, githubAreaKeys as keyOf } from "@/data/githubArea";
import { setQueryData } from "@/lib/query";
import type * as T from "@/lib/types";
import { NONE, shownOf, useHeld, type Alive, type ReadSet, type Shown } from "./sets";

/** The rows of a branch answer (a list, from older cores, or the list's record). */
export function branchRows(answer: unknown): T.BranchRow[] {
  if (Array.isArray(answer)) return answer as T.BranchRow[];
  const branches = (answer as { branches?: unknown } | null | undefined)?.branches;
  return Array.isArray(branches) ? (branches as T.BranchRow[]) : NONE;
}

export interface RepositorySets {
  branches: T.BranchRow[];
  branchesLoading: boolean;
  stats: Shown<T.OverviewStats>;
  events: Shown<T.RepoEvent[]>;
  billing: Shown<T.OrgBilling | null>;
  settings: Shown<T.GithubRepoSettings>;
  /** Either settings read is under way and neither has answered yet. */
  settingsLoading: boolean;
  fetchBranches: () => Promise<void>;
  fetchOverviewStats: () => Promise<void>;
  fetchEvents: () => Promise<void>;
  fetchRepoSettings: (force?: boolean) => Promise<void>;
  fetchBilling: () => Promise<void>;
}

export function useRepositorySets(repoPath: string, read: ReadSet, alive: Alive): RepositorySets {
  const keys = useMemo(
    () => ({
      branches: keyOf.branches(repoPath),
      stats: keyOf.overviewStats(repoPath),
      events: keyOf.events(repoPath),
      settings: keyOf.repoSettings(repoPath, false),
      forcedSettings: keyOf.repoSettings(repoPath, true),
      billing: keyOf.billing(repoPath),
    }),
    [repoPath],
  );
  const held = useHeld(Object.values(keys));
  const branches = shownOf(held<unknown>(keys.branches));
  const stats = shownOf(held<T.OverviewStats>(keys.stats));
  const events = shownOf(held<T.RepoEvent[]>(keys.events));
  const billing = shownOf(held<T.OrgBilling | null>(keys.billing));
  // A forced read of the settings is copied into the plain one; before either answered, the
  // forced one shows.
  const settingsPlain = held<T.GithubRepoSettings>(keys.settings);
  const settingsForced = held<T.GithubRepoSettings>(keys.forcedSettings);
  const settings = shownOf(settingsPlain.data !== undefined ? settingsPlain : settingsForced);
  const settingsLoading = (settingsPlain.loading || settingsForced.loading) && settings.data === undefined;

  const fetchBranches = useCallback(() => read("branches", () => api.branches(repoPath)), [read, repoPath]);
  const fetchOverviewStats = useCallback(() => read("stats", () => api.overviewStats(repoPath)), [read, repoPath]);
  const fetchEvents = useCallback(() => read("events", () => api.events(repoPath)), [read, repoPath]);
  const fetchRepoSettings = useCallback(
    (force = false) =>
      read("settings", async () => {
        const value = await api.repoSettings(repoPath, force);
        // The plain read shows what the forced one found.
        if (force && alive.current) setQueryData(keyOf.repoSettings(repoPath, false), () => value);
        return value;
      }),
    [read, repoPath, alive],
  );
  const fetchBilling = useCallback(() => read("billing", () => api.billing(repoPath)), [read, repoPath]);

  const branchList = useMemo(() => branchRows(branches.data), [branches.data]);
  return {
    branches: branchList,
    branchesLoading: branches.loading,
    stats,
    events,
    billing,
    settings,
    settingsLoading,
    fetchBranches,
    fetchOverviewStats,
    fetchEvents,
    fetchRepoSettings,
    fetchBilling,
  };
}
