import { useEffect, useMemo, useRef } from "react";
import { GraphRowCache } from "@/lib/graph";
import { pluralNoun } from "@/lib/plural";
import { useRepoTab } from "@/state/repoTab";
import { useLogSettled } from "@/state/firstPaint";
import { CommitList, LoadingCommits, NoCommits, NoMatchingCommits } from "./CommitList";
import { LogHeader } from "./LogHeader";
import { LogSidePanel } from "./LogSidePanel";
import { findHeadIndex, localBranchNames } from "./model";
import { BranchDialog, DetachDialog, ResetDialog, ResultBanner as OpsBanner, RevertDialog, TagDialog } from "./ops/OpsDialogs";
import { useCommitOps } from "./ops/useCommitOps";
import { SearchBar } from "./SearchBar";
import { useGraphColumn } from "./useGraphColumn";
import { useListScroll } from "./useListScroll";
import { useLogData } from "./useLogData";
import { useLogList } from "./useLogList";
import { useLogNavigation } from "./useLogNavigation";
import { useLogPanels } from "./useLogPanels";
import { selectionAfterResults, useLogSearch } from "./useLogSearch";
import { useRowMenu } from "./useRowMenu";
import { useSidebarFollow } from "./useSidebarFollow";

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
  // Each new set of results checks the selection once; moving through the loaded log while
  // results are shown may still select a commit outside them.
  const selectedRef = useRef(selectedCommitHash);
  useEffect(() => {
    selectedRef.current = selectedCommitHash;
  });
  useEffect(() => {
    const kept = selectionAfterResults(results, selectedRef.current);
    if (kept !== selectedRef.current) setSelectedCommitHash(kept);
  }, [results, setSelectedCommitHash]);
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

  const column = useGraphColumn(maxLane, searchShown, layout.logGraphWidth, updateLayout);

  // Worked out when the list or the selection changes, not on every scrolled frame: the list
  // may hold the whole history.
  const selectedIndex = useMemo(
    () => (selectedCommitHash ? commits.findIndex((c) => c.hash === selectedCommitHash) : -1),
    [commits, selectedCommitHash],
  );

  const resultsFor = searchShown ? JSON.stringify(search.fields) : null;
  const { scrollRef, setScrollElement, virtualizer } = useLogList(shown, offset, column.observeList, resultsFor);

  const localBranches = useMemo(() => localBranchNames(commits), [commits]);
  const ops = useCommitOps({
    repoPath,
    commits,
    headHash: headFound >= 0 ? commits[headFound].hash : null,
    localBranches,
    selectedHash: selectedCommitHash,
    tagCreated: data.tagCreated,
  });

  const { hasMore, loadMore } = data;
  const { live, scrollToHash, handlers, move } = useLogNavigation({
    virtualizer,
    commits,
    selectedIndex,
    dirty,
    hasMore,
    loadMore,
    toggleSearch: search.toggle,
    setSelectedCommitHash,
    offset,
    shown,
    searchShown,
    activate: ops.activate,
  });
  const matchHash = useSidebarFollow(commits, selectedBranch, selectedCommitHash, setSelectedCommitHash, scrollToHash);
  const headerRef = useListScroll(virtualizer, scrollRef, live, commits.length, loadMore);

  const menu = useRowMenu(shown);
  const panels = useLogPanels(commits, headFound);

  let body: React.ReactNode;
  if (!data.settled && commits.length === 0) {
    body = <LoadingCommits />;
  } else if (!searchShown && commits.length === 0) {
    body = <NoCommits />;
  } else if (searchShown && results.commits.length === 0) {
    body = <NoMatchingCommits onClear={search.closeKeepingFields} />;
  } else {
    body = (
      <CommitList
        // The rows' relative dates count from each drawing (a row's memo compares the minute).
        // eslint-disable-next-line react-hooks/purity
        now={Date.now()}
        items={virtualizer.getVirtualItems()}
        totalSize={virtualizer.getTotalSize()}
        setListElement={setScrollElement}
        move={move}
        shown={shown}
        offset={offset}
        searchShown={searchShown}
        graphRows={graphRowCache}
        graphLength={graph.length}
        headIndex={headIndex}
        headFound={headFound}
        maxLane={maxLane}
        graphColumn={column.graphColumn}
        columns={column.columns}
        minRowWidth={column.minRowWidth}
        selectedCommitHash={selectedCommitHash}
        setSelectedCommitHash={setSelectedCommitHash}
        matchHash={matchHash}
        tags={data.tags}
        handlers={handlers}
        commits={commits}
        loadingMore={data.loadingMore}
        loadingAll={data.loadingAll}
        hasMore={data.hasMore}
        loadAll={data.loadAll}
        isShallow={status?.isShallow ?? false}
        menu={menu}
        ops={ops}
        onInteractiveRebase={panels.openRebase}
      />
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
  if (panels.open) {
    return (
      <div className="flex h-full min-h-0 flex-col">
        <div className="min-h-0 flex-1">
          <LogSidePanel repoPath={repoPath} panels={panels} commits={commits} ops={ops} />
        </div>
        {opsDialogs}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      {search.open && <SearchBar search={search} />}
      {searchShown && results.commits.length > 0 && (
        <div className="shrink-0 border-b border-border px-3 py-1 text-[11px] text-muted-foreground">
          {`${results.totalCount.toLocaleString()} matching ${pluralNoun(results.totalCount, "commit")}`}{" "}
          <span className="opacity-80">(of {results.repoTotalCount.toLocaleString()} total)</span>
        </div>
      )}
      <LogHeader
        ref={headerRef}
        columns={column.columns}
        minWidth={column.minRowWidth}
        gutter={column.gutter}
        graphColumn={column.graphColumn}
        resize={column.resize}
        onSearch={search.toggle}
        onBisect={() => panels.setBisectOpen(true)}
        onReflog={() => panels.setReflogOpen(true)}
      />
      <div className="relative flex min-h-0 flex-1 flex-col">
        <div className="min-h-0 flex-1">{body}</div>
        <OpsBanner banner={ops.innerBanner} onDismiss={ops.dismissInner} label="Cherry-pick result" />
      </div>
      {opsDialogs}
    </div>
  );
}
