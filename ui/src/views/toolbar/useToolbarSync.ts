// The toolbar's quick push, pull, fetch and stash of the current branch, and the marks it
// shares with the sidebar. Bus events and menu actions are heard only while the tab is
// active, so a trigger acts on the repository the user sees.

import { useCallback, useEffect, useRef, useState } from "react";
import { pushBranch } from "@/data/toolbar";
import { errorCode, errorMessage, notifySuccess, notifyWarning, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { emit, listen, type EventName, type Unlisten } from "@/lib/ipc";
import { useMenuItems } from "@/lib/menu";
import { runMutation, useCommandMutation } from "@/lib/mutation";
import { pushRefusalOf, type PushRefusal } from "@/lib/pushRefusal";
import { announcePushMutation } from "@/lib/refresh";
import { useRepoTab } from "@/state/repoTab";
import { AutoFetchIndicator } from "./autoFetch";
import { fetchApplies, NO_REMOTE } from "./model";

const noop = () => {};

function send(event: EventName, payload?: unknown): void {
  emit(event, payload as never).catch(noop);
}

/** Listens to `events` while `enabled`; handlers always see the latest render. */
function useBus(enabled: boolean, handlers: Record<string, (payload: unknown) => void>): void {
  const ref = useRef(handlers);
  useEffect(() => {
    ref.current = handlers;
  });
  const names = Object.keys(handlers).sort().join("\n");
  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    const offs: Unlisten[] = [];
    for (const name of names.split("\n")) {
      listen(name as EventName, ({ payload }) => {
        if (alive) ref.current[name]?.(payload);
      }).then(
        (off) => (alive ? offs.push(off) : off()),
        noop,
      );
    }
    return () => {
      alive = false;
      for (const off of offs.splice(0)) off();
    };
  }, [enabled, names]);
}

function repoOf(payload: unknown): string | null {
  if (typeof payload !== "object" || payload === null) return null;
  const repoPath = (payload as { repoPath?: unknown }).repoPath;
  return typeof repoPath === "string" ? repoPath : null;
}

export interface StashAndPullState {
  branch: string;
  running: boolean;
}

export function useToolbarSync() {
  const tab = useRepoTab();
  const { repoPath, status, active, patchStatus, startLoading, stopLoading, burstPoll } = tab;
  const branch = status && !status.detachedAt ? status.branch : null;

  const [pushing, setPushing] = useState(false);
  const pushRef = useRef(false);
  const [pulling, setPulling] = useState(false);
  const pullRef = useRef(false);
  const [ownFetch, setOwnFetch] = useState(false);
  const fetchRef = useRef(false);
  const [autoFetching, setAutoFetching] = useState(false);
  const [remoteUnreachable, setRemoteUnreachable] = useState(false);
  const [stashAndPull, setStashAndPull] = useState<StashAndPullState | null>(null);
  const [refusal, setRefusal] = useState<PushRefusal | null>(null);
  const stashAndPullRef = useRef<StashAndPullState | null>(null);
  useEffect(() => {
    stashAndPullRef.current = stashAndPull;
  });

  const [indicator] = useState(() => new AutoFetchIndicator(setAutoFetching));
  useEffect(() => () => indicator.dispose(), [indicator]);
  const lastFetchAt = status?.lastFetchAt ?? null;
  useEffect(() => {
    indicator.lastFetchChanged();
  }, [indicator, lastFetchAt]);

  const noRemote = status ? !fetchApplies(status) : false;
  const latest = useRef({ repoPath, branch, active, noRemote, patchStatus, startLoading, stopLoading, burstPoll });
  useEffect(() => {
    latest.current = { repoPath, branch, active, noRemote, patchStatus, startLoading, stopLoading, burstPoll };
  });

  const stash = useCommandMutation({
    command: "create_stash",
    repoPath: repoPath ?? undefined,
    invalidate: ["stashes", "status", "log"],
    errorTitle: "Stash failed",
    successToast: () => ({ title: "Changes stashed" }),
    onSuccess: () => latest.current.burstPoll(),
  });

  // A refusal the remote gave is answered in a dialog (pull, or push again with a lease);
  // other failures are reported.
  const runPush = useCallback(async (forceWithLease: boolean) => {
    const { repoPath, branch, active, patchStatus } = latest.current;
    if (!repoPath || !branch || !active || pushRef.current) return;
    pushRef.current = true;
    const repo = repoNameOf(repoPath);
    uiLog("git", "Pushing branch", { repo, branch, source: "toolbar", ...(forceWithLease ? { forceWithLease } : {}) });
    setPushing(true);
    send("sidebar-push-loading", branch);
    const started = performance.now();
    try {
      const text = await pushBranch(repoPath, branch, forceWithLease);
      uiLog("git", "Branch pushed", { repo, branch, ms: Math.round(performance.now() - started) });
      setRefusal(null);
      notifySuccess("Pushed", typeof text === "string" ? text : undefined);
      patchStatus({ aheadCount: 0 });
      const patch = { branch, ahead: 0, hasRemote: true };
      send("branch-patch", patch);
      void announcePushMutation(repoPath);
    } catch (error) {
      uiLog("git", "Push failed", { repo, branch, error: errorMessage(error) });
      const refused = pushRefusalOf(error);
      setRefusal(refused);
      if (!refused) reportError("Push failed", error, { repoName: repo });
    } finally {
      pushRef.current = false;
      setPushing(false);
      send("sidebar-push-loading", null);
    }
  }, []);

  const quickPush = useCallback(() => runPush(false), [runPush]);
  const leasePush = useCallback(() => runPush(true), [runPush]);
  const cancelRefusal = useCallback(() => setRefusal(null), []);

  const runPull = useCallback(async (autostash: boolean): Promise<boolean> => {
    const { repoPath, branch, startLoading, stopLoading } = latest.current;
    if (!repoPath) return false;
    pullRef.current = true;
    setPulling(true);
    startLoading();
    send("sidebar-pull-loading", branch);
    try {
      await runMutation(
        {
          command: "pull_current_branch",
          repoPath,
          invalidate: ["sidebar-core", "log", "status"],
          errorTitle: "Pull failed",
          suppressErrorToast: (error) => errorCode(error) === "DIRTY_WORKING_TREE",
          successToast: (text) => ({ title: "Pulled", description: typeof text === "string" ? text : undefined }),
          onSuccess: () => latest.current.burstPoll(),
        },
        autostash ? { repoPath, autostash: true } : { repoPath },
      );
      latest.current.patchStatus({ behindCount: 0 });
      if (branch) {
        const patch = { branch, behind: 0 };
        send("branch-patch", patch);
      }
      return true;
    } catch (error) {
      if (!autostash && errorCode(error) === "DIRTY_WORKING_TREE" && branch) {
        setStashAndPull({ branch, running: false });
      }
      throw error;
    } finally {
      pullRef.current = false;
      setPulling(false);
      stopLoading();
      send("sidebar-pull-loading", null);
    }
  }, []);

  const quickPull = useCallback(async () => {
    const { repoPath, active } = latest.current;
    if (!repoPath || !active || pullRef.current) return;
    const repo = repoNameOf(repoPath);
    uiLog("git", "Pulling current branch", { repo });
    try {
      await runPull(false);
      uiLog("git", "Current branch pulled", { repo });
    } catch (error) {
      uiLog("git", "Pull current branch failed", { repo, error: errorMessage(error) });
    }
  }, [runPull]);

  const confirmStashAndPull = useCallback(async () => {
    const pending = stashAndPullRef.current;
    if (!pending || pending.running) return;
    stashAndPullRef.current = { ...pending, running: true };
    setStashAndPull(stashAndPullRef.current);
    try {
      await runPull(true);
    } catch (error) {
      uiLog("git", "Auto-stash pull retry failed", {
        repo: repoNameOf(latest.current.repoPath),
        error: errorMessage(error),
      });
    } finally {
      setStashAndPull(null);
    }
  }, [runPull]);

  const cancelStashAndPull = useCallback(() => setStashAndPull(null), []);

  const pullAfterRefusal = useCallback(() => {
    setRefusal(null);
    void quickPull();
  }, [quickPull]);

  const fetchNow = useCallback(async () => {
    const { repoPath, active, startLoading, stopLoading } = latest.current;
    if (!repoPath || !active || fetchRef.current) return;
    fetchRef.current = true;
    setOwnFetch(true);
    startLoading();
    try {
      await runMutation(
        {
          command: "fetch_remote",
          repoPath,
          reason: "remote-fetched",
          invalidate: ["sidebar-core", "log", "prs", "status"],
          errorTitle: "Fetch failed",
        },
        { repoPath },
      );
      setRemoteUnreachable(false);
      latest.current.burstPoll();
    } catch {
      setRemoteUnreachable(true);
    } finally {
      fetchRef.current = false;
      setOwnFetch(false);
      stopLoading();
    }
  }, []);

  const stashNow = useCallback(() => {
    const { repoPath } = latest.current;
    if (!repoPath || stash.isLoading) return;
    stash.mutate({ repoPath, message: "", includeUntracked: true, stagedOnly: false }).catch(noop);
  }, [stash]);

  useBus(active, {
    "sidebar-push-loading": (payload) => setPushing(typeof payload === "string" || pushRef.current),
    // The shortcuts reach here even where the buttons are disabled: with no remote there is
    // nothing git could do but fail in its own words.
    "trigger-quick-push": () => (latest.current.noRemote ? notifyWarning("Cannot push", NO_REMOTE) : void quickPush()),
    "trigger-quick-pull": () => (latest.current.noRemote ? notifyWarning("Cannot pull", NO_REMOTE) : void quickPull()),
    "lfs-stale-pointers": (payload) => {
      const count = Number((payload as { count?: unknown } | null)?.count ?? 0);
      notifyWarning(`${count} LFS file${count === 1 ? "" : "s"} need downloading`, "Run LFS Pull to download missing objects");
    },
  });

  // Background fetches are followed whatever the tab's state, so the spinner is right when it
  // becomes active again; events of other repositories are not ours.
  useBus(true, {
    "auto-fetch-started": (payload) => {
      if (repoOf(payload) === latest.current.repoPath) indicator.started();
    },
    "auto-fetch-complete": (payload) => {
      if (repoOf(payload) === latest.current.repoPath) indicator.complete();
    },
    "auto-fetch-error": (payload) => {
      if (repoOf(payload) === latest.current.repoPath) indicator.failed();
    },
  });

  useMenuItems(
    {
      pull: () => void quickPull(),
      fetch: () => void fetchNow(),
      refresh: () => void fetchNow(),
      "refresh-all": () => send("request-refresh-all-tabs"),
    },
    active,
  );

  return {
    branch,
    pushing,
    pulling,
    fetching: ownFetch || autoFetching,
    stashing: stash.isLoading,
    remoteUnreachable,
    stashAndPull,
    refusal,
    quickPush,
    leasePush,
    pullAfterRefusal,
    cancelRefusal,
    quickPull,
    fetchNow,
    stashNow,
    confirmStashAndPull,
    cancelStashAndPull,
  };
}
