import { useCallback, useEffect, useMemo, useRef, type RefObject } from "react";
import { useShortcuts, type Shortcut } from "@/lib/shortcuts";
import type { CommitRow } from "@/lib/types";
import type { RowHandlers } from "./LogRow";
import { stepSelection } from "./model";
import type { LogVirtualizer } from "./useLogList";

/** What the rows' handlers and the scroll listener read at the time they run. */
export interface LiveList {
  setSelectedCommitHash: (hash: string | null) => void;
  offset: number;
  shown: CommitRow[];
  searchShown: boolean;
  activate: (commit: CommitRow) => void;
}

export interface LogNavigationInput extends LiveList {
  virtualizer: LogVirtualizer;
  /** The loaded history, which the selection moves through. */
  commits: CommitRow[];
  selectedIndex: number;
  /** Whether the uncommitted-changes row stands above the history. */
  dirty: boolean;
  hasMore: boolean;
  loadMore: () => Promise<boolean>;
  toggleSearch: () => void;
}

export interface LogNavigation {
  live: RefObject<LiveList>;
  scrollToHash: (hash: string, align: "auto" | "center" | "end", smooth?: boolean) => void;
  /** The same object for the life of the list, so the memoised rows keep it. */
  handlers: RowHandlers;
  move: (direction: -1 | 1) => void;
}

/**
 * Selecting and moving through the rows: clicks, the list's arrow keys and the window's
 * shortcuts (to the top or the end, a row at a time, the search). A move past the last loaded
 * row goes on into the next page.
 */
export function useLogNavigation(input: LogNavigationInput): LogNavigation {
  const { virtualizer, commits, selectedIndex, dirty, hasMore, loadMore, toggleSearch } = input;
  const { setSelectedCommitHash, offset, shown, searchShown, activate } = input;

  // Refs for handlers that must stay the same objects while the rows are memoised.
  const live = useRef<LiveList>({ setSelectedCommitHash, offset, shown, searchShown, activate });
  useEffect(() => {
    live.current = { setSelectedCommitHash, offset, shown, searchShown, activate };
  });

  const scrollToHash = useCallback(
    (hash: string, align: "auto" | "center" | "end", smooth = false) => {
      const { shown: rows, offset: off } = live.current;
      const i = rows.findIndex((c) => c.hash === hash);
      if (i < 0) return;
      virtualizer.scrollToIndex(i + off, { align, behavior: smooth ? "smooth" : "auto" });
    },
    [virtualizer],
  );

  const handlers = useMemo<RowHandlers>(
    () => ({
      select: (hash) => live.current.setSelectedCommitHash(hash),
      activate: (hash) => {
        const commit = live.current.shown.find((c) => c.hash === hash);
        if (commit) live.current.activate(commit);
      },
    }),
    [],
  );

  const selectIndex = useCallback(
    (index: number, align: "auto" | "end" = "auto") => {
      if (index < 0) {
        setSelectedCommitHash(null);
        virtualizer.scrollToOffset(0);
        return;
      }
      const hash = commits[index]?.hash;
      if (!hash) return;
      setSelectedCommitHash(hash);
      scrollToHash(hash, align);
    },
    [commits, setSelectedCommitHash, virtualizer, scrollToHash],
  );

  // Moving past the last loaded row goes on into the history: the next page is asked, and the
  // move finishes when it is in. A page that fails (or a reload that replaces the list) ends it.
  const afterPage = useRef<{ kind: "end" | "next"; from: number } | null>(null);
  const moveIntoNextPage = useCallback(
    (kind: "end" | "next") => {
      const pending = { kind, from: commits.length };
      afterPage.current = pending;
      void loadMore().then((added) => {
        if (!added && afterPage.current === pending) afterPage.current = null;
      });
    },
    [commits.length, loadMore],
  );
  useEffect(() => {
    const pending = afterPage.current;
    if (!pending || commits.length <= pending.from) return;
    afterPage.current = null;
    if (pending.kind === "end") selectIndex(commits.length - 1, "end");
    else selectIndex(pending.from);
  }, [commits.length, selectIndex]);

  const move = useCallback(
    (direction: -1 | 1) => {
      if (commits.length === 0) return;
      if (direction > 0 && selectedIndex === commits.length - 1 && hasMore && !searchShown) {
        moveIntoNextPage("next");
        return;
      }
      selectIndex(stepSelection(selectedIndex, direction, commits.length, dirty));
    },
    [commits.length, selectedIndex, dirty, selectIndex, hasMore, searchShown, moveIntoNextPage],
  );

  const shortcuts: Shortcut[] = [
    {
      key: "ArrowUp",
      meta: true,
      handler: () => {
        if (dirty || commits.length === 0) selectIndex(-1);
        else selectIndex(0);
        virtualizer.scrollToOffset(0);
      },
    },
    {
      key: "ArrowDown",
      meta: true,
      handler: () => {
        // The end of what is loaded, then (where the history goes on) the end of the next page.
        selectIndex(commits.length - 1, "end");
        if (hasMore && !searchShown) moveIntoNextPage("end");
      },
    },
    { key: "ArrowUp", shift: true, handler: () => move(-1) },
    { key: "ArrowDown", shift: true, handler: () => move(1) },
    { key: "f", meta: true, handler: () => toggleSearch() },
  ];
  useShortcuts(shortcuts);

  return { live, scrollToHash, handlers, move };
}
