import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readCommitContext } from "@/data/changes";
import { errorMessage } from "@/lib/errors";
import { listen } from "@/lib/ipc";
import type { CommitContext } from "@/lib/types";
import type { ListPaths } from "./selection";
import { useLatest } from "./useLatest";

export const FS_DEBOUNCE_MS = 500;

export interface LoadOptions {
  /** Show "Loading..." (only while no context exists yet). */
  showLoading?: boolean;
  /** Keep a banner that a failure has just set. */
  keepBanner?: boolean;
}

/**
 * The working tree's staged and unstaged files, read again when the status changes or files
 * change on disk, and the banner that a failed read (or any action of the panel) sets.
 * `fileChanges` counts the settled bursts of file events, for readers that follow the disk too.
 */
export function useWorkingTree(repoPath: string, statusKey: string) {
  const [context, setContext] = useState<CommitContext | null>(null);
  const [firstLoad, setFirstLoad] = useState(true);
  const [banner, setBanner] = useState<string | null>(null);
  const [fileChanges, setFileChanges] = useState(0);
  const latestContext = useLatest(context);

  const staged = useMemo(() => context?.staged ?? [], [context]);
  const unstaged = useMemo(() => context?.unstaged ?? [], [context]);
  const lists: ListPaths = useMemo(
    () => ({ staged: staged.map((r) => r.file), unstaged: unstaged.map((r) => r.file) }),
    [staged, unstaged],
  );

  const contextSeq = useRef(0);
  const loadContext = useCallback(
    async ({ showLoading = false, keepBanner = false }: LoadOptions = {}) => {
      const number = ++contextSeq.current;
      if (!keepBanner) setBanner(null);
      if (showLoading) setFirstLoad(true);
      try {
        const answer = await readCommitContext(repoPath);
        if (number === contextSeq.current) setContext({ staged: answer.staged ?? [], unstaged: answer.unstaged ?? [] });
      } catch (e) {
        if (number === contextSeq.current) setBanner(errorMessage(e));
      } finally {
        if (number === contextSeq.current) setFirstLoad(false);
      }
    },
    [repoPath],
  );

  // The first status after the mount says nothing the mount's own read, made alongside it,
  // does not have: only a later change of it reads again.
  const contextKey = useRef<{ loader: typeof loadContext; key: string } | null>(null);
  useEffect(() => {
    const previous = contextKey.current;
    contextKey.current = { loader: loadContext, key: statusKey };
    if (previous !== null && previous.loader === loadContext && previous.key === "" && statusKey !== "") return;
    void loadContext({ showLoading: latestContext.current === null });
  }, [loadContext, statusKey, latestContext]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let ended = false;
    const pending = listen("repo-fs-changed", ({ payload }) => {
      if (ended || payload?.repoPath !== repoPath) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        setFileChanges((n) => n + 1);
        void loadContext();
      }, FS_DEBOUNCE_MS);
    });
    return () => {
      ended = true;
      if (timer !== null) clearTimeout(timer);
      pending.then((unlisten) => unlisten(), () => {});
    };
  }, [repoPath, loadContext]);

  return { context, setContext, firstLoad, banner, setBanner, fileChanges, loadContext, staged, unstaged, lists };
}

export type WorkingTree = ReturnType<typeof useWorkingTree>;
