// The sidebar's lists over its life: painted from the caches, loaded when a status first
// arrives, reloaded by refresh scopes, and changed by the bus events of other views.

import { useCallback, useEffect, useRef, useState } from "react";
import { watchStacks } from "@/data/stacks";
import { listen, type Unlisten } from "@/lib/ipc";
import { useRefreshSubscription, useSingleFlight } from "@/lib/refresh";
import type { BranchRow, RepoStatus, StackRow, Submodule, WorktreeRow } from "@/lib/types";
import type { GitflowConfig } from "@/views/branches/naming";
import {
  applySidebarEvent,
  loadBranchData,
  loadStacks,
  loadStashes,
  loadWorkspace,
  readCaches,
  SIDEBAR_EVENTS,
  SidebarTrackers,
  stackRows,
  wellFormed,
  type SidebarLists,
} from "./data";

export function useSidebarData(repoPath: string, status: RepoStatus | null) {
  const [initial] = useState(() => readCaches(repoPath));
  const [lists, setListsState] = useState<SidebarLists>(initial.lists);
  const [gitflow, setGitflow] = useState<GitflowConfig | null>(initial.gitflow);
  const [branchesLoading, setBranchesLoading] = useState(!initial.hasBranchCache);
  const [stacks, setStacks] = useState<StackRow[] | null>(null);
  const [worktrees, setWorktrees] = useState<WorktreeRow[]>([]);
  const [submodules, setSubmodules] = useState<Submodule[]>([]);
  const [trackers] = useState(() => new SidebarTrackers());
  const listsRef = useRef(lists);

  const setLists = useCallback((update: (lists: SidebarLists) => SidebarLists) => {
    listsRef.current = update(listsRef.current);
    setListsState(listsRef.current);
  }, []);

  const reloadBranches = useSingleFlight(async () => {
    setBranchesLoading(true);
    try {
      const loaded = await loadBranchData(repoPath, () => listsRef.current, trackers);
      if (loaded) {
        setLists((l) => ({ ...l, branches: loaded.branches, remotes: loaded.remotes, tags: loaded.tags }));
        setGitflow(loaded.gitflow);
      }
    } finally {
      setBranchesLoading(false);
    }
  });

  // Stash loads may overlap: an answer that lands after a later load's answer is older than
  // what is shown, and the inserts that later answer ended no longer guard against it.
  const stashLoads = useRef({ begun: 0, shown: 0 });
  const reloadStashes = useCallback(async () => {
    const load = ++stashLoads.current.begun;
    const rows = await loadStashes(repoPath, () => listsRef.current.stashes, trackers);
    if (!rows || load < stashLoads.current.shown) return;
    stashLoads.current.shown = load;
    setLists((l) => ({ ...l, stashes: rows }));
  }, [repoPath, trackers, setLists]);

  const reloadStacks = useCallback(() => loadStacks(repoPath).then(setStacks), [repoPath]);
  // What the stack view reads (after creating or deleting a stack, or on opening) shows here too.
  useEffect(() => watchStacks(repoPath, (value) => setStacks(stackRows(value))), [repoPath]);

  const reloadWorkspace = useSingleFlight(async () => {
    const loaded = await loadWorkspace(repoPath);
    setWorktrees(loaded.worktrees);
    setSubmodules(loaded.submodules);
  });

  // The sidebar exists only while its tab is active: a first status (or one present at
  // mount) loads the branches; every new status record reloads stashes and stacks.
  const hasStatus = status !== null;
  useEffect(() => {
    if (hasStatus) reloadBranches();
  }, [hasStatus, reloadBranches]);
  useEffect(() => {
    if (status === null) return;
    void reloadStashes();
    void reloadStacks();
  }, [status, reloadStashes, reloadStacks]);

  // Worktrees and submodules change rarely: read once, shortly after the first status, then
  // only when their scope is announced.
  useEffect(() => {
    if (!hasStatus) return;
    const t = window.setTimeout(() => reloadWorkspace(), 200);
    return () => window.clearTimeout(t);
  }, [hasStatus, reloadWorkspace]);

  useRefreshSubscription(repoPath, ["sidebar-core"], () => reloadBranches(), 150);
  useRefreshSubscription(repoPath, ["workspace"], () => reloadWorkspace(), 500);
  useRefreshSubscription(repoPath, ["stashes"], () => void reloadStashes(), 350);
  useRefreshSubscription(repoPath, ["stacks"], () => void reloadStacks(), 350);

  useEffect(() => {
    let ended = false;
    const unlisteners: Unlisten[] = [];
    for (const event of SIDEBAR_EVENTS) {
      listen(event, (message) => {
        const e = { event, payload: message.payload as unknown };
        if (!ended && wellFormed(e)) setLists((l) => applySidebarEvent(l, e, trackers));
      }).then(
        (u) => (ended ? u() : unlisteners.push(u)),
        () => {},
      );
    }
    return () => {
      ended = true;
      for (const u of unlisteners.splice(0)) u();
    };
  }, [trackers, setLists]);

  const updateBranches = useCallback(
    (update: (rows: BranchRow[]) => BranchRow[]) => setLists((l) => ({ ...l, branches: update(l.branches) })),
    [setLists],
  );

  return {
    lists,
    gitflow,
    stacks,
    worktrees,
    submodules,
    branchesLoading,
    reloadBranches,
    reloadStacks,
    reloadWorkspace,
    updateBranches,
    setLists,
    trackers,
  };
}
