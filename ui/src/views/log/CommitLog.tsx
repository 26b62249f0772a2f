import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { GraphRowCache } from "@/lib/graph";
import { useShortcuts, type Shortcut } from "@/lib/shortcuts";
import { useRepoTab } from "@/state/repoTab";
import { clampLogGraphWidth } from "@/frame/repo/layout";
import { fitGraphColumn, gridColumns, TEXT_MIN_WIDTH, type GraphColumn } from "./graphColumn";
import { ROW_HEIGHT, type GreyLine } from "./graphDraw";
import { LogRow, UncommittedRow, type RowHandlers } from "./LogRow";
import { findHeadIndex, localBranchNames, PAGE_SIZE, sidebarMatchIndex, stepSelection } from "./model";
import { BranchDialog, DetachDialog, ResetDialog, ResultBanner as OpsBanner, RevertDialog, TagDialog } from "./ops/OpsDialogs";
import { CommitMenuItems } from "./CommitMenu";
import { LogHeader } from "./LogHeader";
import { useCommitOps } from "./ops/useCommitOps";
import { SearchBar } from "./SearchBar";
import { useLogSettled } from "@/state/firstPaint";
import { useLogData } from "./useLogData";
import { useLogSearch } from "./useLogSearch";
import { BisectPanel, rebaseRows, RebaseEditor, ReflogPanel, ShallowFooter, type RebaseRow } from "./panels";

const OVERSCAN = 10;
/**
 * Paging starts when the last drawn row comes this close to the end of the list: two pages
 * ahead, so the next rows are in before a fast scroll reaches the end of what is loaded.
 */
const PAGE_AHEAD = 2 * PAGE_SIZE;

/**
 * The React key of the drawn row at `index` among `drawn` consecutive rows. A wheel notch
 * can bring a whole screen of new rows; keyed by commit, each would be a new set of elements
 * and the old ones garbage, and over a long scroll that garbage comes back as collector pauses
 * of many frames. Keyed by slot, a row that scrolls out hands its elements to the one that
 * scrolls in. Consecutive indices modulo their count never collide.
 */
function rowSlot(index: number, drawn: number): string {
  return `slot-${index % Math.max(1, drawn)}`;
}

/**
 * The upper pane of the repository view: the history newest first with its lane graph, a row
 * for uncommitted changes, and the search over the history. Selecting a row drives the
 * commit shown below.
 */
export function CommitLog() {
  const { repoPath } = useRepoTab();
  if (!repoPath) return null;
  return <CommitLogBody key={repoPath} repoPath={repoPath} />;
}

/** No graph while search results are shown. */
const NO_GRAPH: GraphColumn = { width: 0, natural: 0, cut: false };

/**
 * The list's inner width (null until measured) and the width of its vertical scrollbar, which
 * the header leaves free so that its columns stand over the rows' columns.
 */
function useListWidth() {
  const [size, setSize] = useState<{ inner: number | null; gutter: number }>({ inner: null, gutter: 0 });
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((el: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const next = { inner: el.clientWidth, gutter: Math.max(0, el.offsetWidth - el.clientWidth) };
      setSize((prev) => (prev.inner === next.inner && prev.gutter === next.gutter ? prev : next));
    };
    observer.current = new ResizeObserver(measure);
    observer.current.observe(el);
    measure();
  }, []);
  return { ...size, ref };
}

function CommitLogBody({ repoPath }: { repoPath: string }) {
  const { status, selectedBranch, selectedCommitHash, setSelectedCommitHash, layout, updateLayout } = useRepoTab();
  const statusKey = status ? `${status.branch}:${status.aheadCount}:${status.behindCount}` : null;
  const data = useLogData(repoPath, statusKey);
  const logSettled = useLogSettled();
  useEffect(() => {
    if (data.settled) logSettled();
  }, [data.settled, logSettled]);
  const search = useLogSearch(repoPath);
  const { commits, graph } = data;

  const dirty = status ? !status.isClean : false;
  const results = search.results;
  const searchShown = results !== null;
  const shown = searchShown ? results.commits : commits;
  const offset = dirty && !searchShown && commits.length > 0 ? 1 : 0;

  const headFound = useMemo(() => findHeadIndex(commits), [commits]);
  const headIndex = headFound < 0 ? 0 : headFound;
  const graphLength = graph.length;
  const headLane = useMemo(
    () => (graphLength > headIndex ? graph.row(headIndex).lane : 0),
    [graph, graphLength, headIndex],
  );
  const maxLane = graph.maxLane;
  // Rows that stay on screen keep their objects from frame to frame, so a scrolled frame builds
  // only the rows that came into view and the others pass the row's memo at once. The rows of
  // a history never change once laid out (a longer history only adds rows below).
  const graphRowCache = useMemo(() => new GraphRowCache(graph, headLane), [graph, headLane]);

  // The graph column: the user's width (followed live while the handle is dragged), never
  // wider than the lanes need nor than the text columns leave.
  const listWidth = useListWidth();
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const preferredWidth = dragWidth ?? layout.logGraphWidth;
  // One object per width, so the memoised rows see the same column from frame to frame.
  const graphColumn = useMemo(
    () => (searchShown ? NO_GRAPH : fitGraphColumn(maxLane, preferredWidth, listWidth.inner)),
    [searchShown, maxLane, preferredWidth, listWidth.inner],
  );
  const columns = gridColumns(graphColumn.width);
  // Below this the rows scroll sideways, header and rows together.
  const minRowWidth = graphColumn.width + TEXT_MIN_WIDTH;
  const resize = useMemo(
    () => ({
      follow: (width: number) => setDragWidth(clampLogGraphWidth(width)),
      commit: (width: number) => {
        setDragWidth(null);
        updateLayout({ logGraphWidth: clampLogGraphWidth(width) });
      },
    }),
    [updateLayout],
  );

  // Worked out when the list or the selection changes, not on every scrolled frame: the list
  // may hold the whole history.
  const selectedIndex = useMemo(
    () => (selectedCommitHash ? commits.findIndex((c) => c.hash === selectedCommitHash) : -1),
    [commits, selectedCommitHash],
  );

  const scrollRef = useRef<HTMLDivElement | null>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const observeList = listWidth.ref;
  const setScrollElement = useCallback(
    (el: HTMLDivElement | null) => {
      scrollRef.current = el;
      observeList(el);
    },
    [observeList],
  );
  // The virtualizer hands back functions that React's compiler must not memoise.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: shown.length + offset,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    // A new key function makes the virtualizer measure every row again: keep it per list.
    getItemKey: useCallback((i: number) => (i < offset ? "uncommitted" : shown[i - offset].hash), [offset, shown]),
  });

  const localBranches = useMemo(() => localBranchNames(commits), [commits]);
  const ops = useCommitOps({
    repoPath,
    commits,
    headHash: headFound >= 0 ? commits[headFound].hash : null,
    localBranches,
    selectedHash: selectedCommitHash,
    tagCreated: data.tagCreated,
  });

  // Refs for handlers that must stay the same objects while the rows are memoised.
  const live = useRef({ setSelectedCommitHash, offset, shown, searchShown, activate: ops.activate });
  useEffect(() => {
    live.current = { setSelectedCommitHash, offset, shown, searchShown, activate: ops.activate };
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
  const { hasMore, loadMore } = data;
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
    { key: "f", meta: true, handler: () => search.toggle() },
  ];
  useShortcuts(shortcuts);

  // Results of a new search open at their first row. The list element is the log's own, so
  // without this they would keep the log's scroll position, at or near their last row.
  const resultsFor = searchShown ? JSON.stringify(search.fields) : null;
  useLayoutEffect(() => {
    if (resultsFor === null) return;
    virtualizer.scrollToOffset(0);
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [resultsFor, virtualizer]);

  // Following the sidebar: a newly pointed-at commit becomes the selection, scrolled to the middle.
  const matchIndex = useMemo(() => sidebarMatchIndex(commits, selectedBranch), [commits, selectedBranch]);
  const matchHash = matchIndex >= 0 ? commits[matchIndex].hash : null;
  // When the pointed-at branch's tip moves (a reload after a commit, a revert, a fetch), the
  // selection follows it only if it still stands where the sidebar put it: a row the user has
  // chosen since is kept.
  const followed = useRef<{ branch: string | null; hash: string | null }>({ branch: null, hash: null });
  const selectedNow = useRef(selectedCommitHash);
  useEffect(() => {
    selectedNow.current = selectedCommitHash;
  });
  useEffect(() => {
    const last = followed.current;
    if (matchHash === last.hash && selectedBranch === last.branch) return;
    followed.current = { branch: selectedBranch, hash: matchHash };
    if (!matchHash) return;
    const sameBranch = selectedBranch === last.branch && last.hash !== null;
    if (sameBranch && selectedNow.current !== null && selectedNow.current !== last.hash) return;
    setSelectedCommitHash(matchHash);
    scrollToHash(matchHash, "center", true);
  }, [matchHash, selectedBranch, setSelectedCommitHash, scrollToHash]);

  // Paging: watch the last drawn row as the list scrolls, and again when a page it asked for
  // lands (the end may still be within reach, and no scroll comes to say so).
  const pageIfNearEnd = useRef<() => void>(() => {});
  const readingAhead = useRef(false);
  useEffect(() => {
    pageIfNearEnd.current = () => {
      const items = virtualizer.getVirtualItems();
      const last = items[items.length - 1];
      if (live.current.searchShown || !last || last.index - live.current.offset < commits.length - PAGE_AHEAD) {
        readingAhead.current = false;
        return;
      }
      readingAhead.current = true;
      void loadMore().then((added) => {
        if (!added) readingAhead.current = false;
      });
    };
  }, [virtualizer, commits.length, loadMore]);
  useEffect(() => {
    if (readingAhead.current) pageIfNearEnd.current();
  }, [commits.length]);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const onScroll = () => {
      // The header is not in the scrolled element: it follows the rows sideways.
      if (headerRef.current && headerRef.current.scrollLeft !== el.scrollLeft) headerRef.current.scrollLeft = el.scrollLeft;
      pageIfNearEnd.current();
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [virtualizer, commits.length, loadMore]);

  // The context menu acts on the row it was opened over.
  const [menuHash, setMenuHash] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuCommit = useMemo(() => (menuHash !== null ? (shown.find((c) => c.hash === menuHash) ?? null) : null), [menuHash, shown]);
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

  // The side panels, which stand in for the log while open, and what they leave behind.
  const [reflogOpen, setReflogOpen] = useState(false);
  const [bisectOpen, setBisectOpen] = useState(false);
  const [rebase, setRebase] = useState<{ onto: string; rows: RebaseRow[] } | null>(null);
  const openRebase = (hash: string) => {
    const rows = rebaseRows(commits, headFound, hash);
    if (rows.length > 0) setRebase({ onto: hash, rows });
  };

  let body: React.ReactNode;
  if (!data.settled && commits.length === 0) {
    body = (
      <div className="flex h-full items-center justify-center">
        <Spinner label="Loading commits" />
      </div>
    );
  } else if (!searchShown && commits.length === 0) {
    body = <div className="flex h-full items-center justify-center text-sm text-muted-foreground">No commits</div>;
  } else if (searchShown && results.commits.length === 0) {
    body = (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
        No commits match your filters
        <button
          type="button"
          onClick={search.closeKeepingFields}
          className="rounded-sm border border-border px-2 py-0.5 text-xs text-foreground hover:bg-accent"
        >
          Clear filters
        </button>
      </div>
    );
  } else {
    const now = Date.now();
    const items = virtualizer.getVirtualItems();
    body = (
      <ContextMenu onOpenChange={setMenuOpen}>
        <ContextMenuTrigger asChild>
          <div
            ref={setScrollElement}
            className="h-full overflow-auto outline-none"
            role="listbox"
            aria-label="Commits"
            tabIndex={0}
            onKeyDown={(e) => {
              if (e.altKey || e.metaKey || e.ctrlKey || e.shiftKey) return;
              if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
              e.preventDefault();
              move(e.key === "ArrowUp" ? -1 : 1);
            }}
            onContextMenu={(e) => {
              const row = e.target instanceof Element ? e.target.closest<HTMLElement>("[data-hash]") : null;
              if (!row) {
                e.preventDefault();
                return;
              }
              setMenuHash(row.dataset.hash ?? null);
            }}
          >
            <div className="relative w-full" style={{ height: virtualizer.getTotalSize(), minWidth: minRowWidth }}>
              {items.map((item) => {
                if (item.index < offset) {
                  return (
                    <UncommittedRow
                      key={item.key}
                      selected={selectedCommitHash === null}
                      maxLane={maxLane}
                      graphColumn={graphColumn}
                      columns={columns}
                      onSelect={() => setSelectedCommitHash(null)}
                    />
                  );
                }
                const i = item.index - offset;
                const commit = shown[i];
                let graphRow = null;
                let grey: GreyLine = "none";
                if (!searchShown && i < graph.length) {
                  graphRow = graphRowCache.row(i);
                  if (offset > 0) grey = i < headIndex ? "through" : i === headIndex ? "into-node" : "none";
                }
                return (
                  <LogRow
                    key={rowSlot(item.index, items.length)}
                    commit={commit}
                    start={item.start}
                    graphRow={graphRow}
                    maxLane={maxLane}
                    graphColumn={graphColumn}
                    selected={commit.hash === selectedCommitHash}
                    highlighted={commit.hash === matchHash}
                    menuTarget={menuOpen && commit.hash === menuHash}
                    isHead={!searchShown && i === headFound}
                    grey={grey}
                    tags={data.tags}
                    columns={columns}
                    now={now}
                    handlers={handlers}
                  />
                );
              })}
            </div>
            {!searchShown && (data.loadingMore || data.loadingAll) && (
              <div className="flex h-8 items-center justify-center gap-2 text-xs text-muted-foreground">
                <Spinner />
                Loading more commits...
              </div>
            )}
            {!searchShown && !data.loadingMore && !data.loadingAll && data.hasMore && (
              <div className="flex h-8 items-center justify-center">
                <button
                  type="button"
                  onClick={data.loadAll}
                  className="rounded-sm px-2 py-0.5 text-xs text-muted-foreground hover:bg-accent hover:text-accent-foreground"
                >
                  Load all history
                </button>
              </div>
            )}
            {!searchShown && status?.isShallow && !data.hasMore && commits.length > 0 && (
              <ShallowFooter loadedCount={commits.length} />
            )}
          </div>
        </ContextMenuTrigger>
        <ContextMenuContent className="min-w-[14rem]">
          {menuCommit && (
            <CommitMenuItems
              commit={menuCommit}
              copy={copy}
              ops={ops}
              isHead={headFound >= 0 && commits[headFound].hash === menuCommit.hash}
              onInteractiveRebase={() => openRebase(menuCommit.hash)}
            />
          )}
        </ContextMenuContent>
      </ContextMenu>
    );
  }

  // The outer banner and the dialogs belong to the view whichever panel stands in for the log.
  const opsDialogs = (
    <>
      <OpsBanner banner={ops.outerBanner} onDismiss={ops.dismissOuter} label="Operation result" />
      <DetachDialog ops={ops} />
      <RevertDialog ops={ops} />
      <ResetDialog ops={ops} branch={status && !status.detachedAt ? status.branch : null} />
      <TagDialog ops={ops} />
      <BranchDialog ops={ops} />
    </>
  );
  let panel: React.ReactNode = null;
  if (reflogOpen) {
    panel = (
      <ReflogPanel
        repoPath={repoPath}
        onBack={() => setReflogOpen(false)}
        onResetTo={(hash) => {
          const loaded = commits.find((c) => c.hash === hash);
          void ops.openReset(loaded ? ops.targetOf(loaded) : { hash, shortHash: hash.slice(0, 7), message: "" });
          setReflogOpen(false);
        }}
        onCreateBranch={(hash, shortHash) => ops.openBranch({ hash, shortHash, message: "" })}
      />
    );
  } else if (bisectOpen) {
    panel = <BisectPanel repoPath={repoPath} onClose={() => setBisectOpen(false)} />;
  } else if (rebase) {
    panel = (
      <RebaseEditor
        key={rebase.onto}
        repoPath={repoPath}
        onto={rebase.onto}
        initialRows={rebase.rows}
        onCancel={() => setRebase(null)}
        onDone={() => {
          setRebase(null);
          ops.showOuter({ success: true, message: "Interactive rebase completed" });
        }}
      />
    );
  }
  if (panel) {
    return (
      <div className="flex h-full min-h-0 flex-col">
        <div className="min-h-0 flex-1">{panel}</div>
        {opsDialogs}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      {search.open && <SearchBar search={search} />}
      {searchShown && results.commits.length > 0 && (
        <div className="shrink-0 border-b border-border px-3 py-1 text-[11px] text-muted-foreground">
          {results.totalCount.toLocaleString()} matching commits{" "}
          <span className="opacity-80">(of {results.repoTotalCount.toLocaleString()} total)</span>
        </div>
      )}
      <LogHeader
        ref={headerRef}
        columns={columns}
        minWidth={minRowWidth}
        gutter={listWidth.gutter}
        graphColumn={graphColumn}
        resize={resize}
        onSearch={search.toggle}
        onBisect={() => setBisectOpen(true)}
        onReflog={() => setReflogOpen(true)}
      />
      <div className="relative flex min-h-0 flex-1 flex-col">
        <div className="min-h-0 flex-1">{body}</div>
        <OpsBanner banner={ops.innerBanner} onDismiss={ops.dismissInner} label="Cherry-pick result" />
      </div>
      {opsDialogs}
    </div>
  );
}
