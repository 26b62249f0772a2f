import type { VirtualItem } from "@tanstack/react-virtual";
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import type { GraphRowCache } from "@/lib/graph";
import type { CommitRow } from "@/lib/types";
import { CommitMenuItems } from "./CommitMenu";
import type { GraphColumn } from "./graphColumn";
import type { GreyLine } from "./graphDraw";
import { LogRow, UncommittedRow, type RowHandlers } from "./LogRow";
import type { TagSets } from "./model";
import type { CommitOps } from "./ops/useCommitOps";
import { ShallowFooter } from "./panels";
import type { RowMenu } from "./useRowMenu";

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

const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

export function LoadingCommits() {
  return (
    <div className="flex h-full items-center justify-center">
      <Spinner label="Loading commits" />
    </div>
  );
}

export function NoCommits() {
  return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">No commits</div>;
}

export function NoMatchingCommits({ onClear }: { onClear: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
      No commits match your filters
      <button
        type="button"
        onClick={onClear}
        className="rounded-sm border border-border px-2 py-0.5 text-xs text-foreground hover:bg-accent"
      >
        Clear filters
      </button>
    </div>
  );
}

export interface CommitListProps {
  /** The rows in view, as the virtualizer drew them, and the height of all the rows. */
  items: VirtualItem[];
  totalSize: number;
  /** The time the rows' relative dates are counted from. */
  now: number;
  setListElement: (el: HTMLDivElement | null) => void;
  /** One row up or down, from the list's own arrow keys. */
  move: (direction: -1 | 1) => void;
  /** The commits drawn (the history or the search results) after `offset` uncommitted rows. */
  shown: CommitRow[];
  offset: number;
  searchShown: boolean;
  graphRows: GraphRowCache;
  graphLength: number;
  headIndex: number;
  /** HEAD's row in the history, -1 when it is not loaded. */
  headFound: number;
  maxLane: number;
  graphColumn: GraphColumn;
  columns: string;
  minRowWidth: number;
  selectedCommitHash: string | null;
  setSelectedCommitHash: (hash: string | null) => void;
  matchHash: string | null;
  tags: TagSets;
  handlers: RowHandlers;
  /** The history loaded, for the footers. */
  commits: CommitRow[];
  loadingMore: boolean;
  loadingAll: boolean;
  hasMore: boolean;
  loadAll: () => void;
  isShallow: boolean;
  menu: RowMenu;
  ops: CommitOps;
  onInteractiveRebase: (hash: string) => void;
}

/**
 * The list of rows, with the row menu and, below the history, its loading, load-all and
 * shallow-clone footers.
 */
export function CommitList({
  items,
  totalSize,
  now,
  setListElement,
  move,
  shown,
  offset,
  searchShown,
  graphRows,
  graphLength,
  headIndex,
  headFound,
  maxLane,
  graphColumn,
  columns,
  minRowWidth,
  selectedCommitHash,
  setSelectedCommitHash,
  matchHash,
  tags,
  handlers,
  commits,
  loadingMore,
  loadingAll,
  hasMore,
  loadAll,
  isShallow,
  menu,
  ops,
  onInteractiveRebase,
}: CommitListProps) {
  const { menuCommit } = menu;
  return (
    <ContextMenu onOpenChange={menu.setMenuOpen}>
      <ContextMenuTrigger asChild>
        <div
          ref={setListElement}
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
            menu.setMenuHash(row.dataset.hash ?? null);
          }}
        >
          <div className="relative w-full" style={{ height: totalSize, minWidth: minRowWidth }}>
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
              if (!searchShown && i < graphLength) {
                graphRow = graphRows.row(i);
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
                  menuTarget={menu.menuOpen && commit.hash === menu.menuHash}
                  isHead={!searchShown && i === headFound}
                  grey={grey}
                  tags={tags}
                  columns={columns}
                  now={now}
                  handlers={handlers}
                />
              );
            })}
          </div>
          {!searchShown && (loadingMore || loadingAll) && (
            <div className="flex h-8 items-center justify-center gap-2 text-xs text-muted-foreground">
              <Spinner />
              Loading more commits...
            </div>
          )}
          {!searchShown && !loadingMore && !loadingAll && hasMore && (
            <div className="flex h-8 items-center justify-center">
              <button
                type="button"
                onClick={loadAll}
                className="rounded-sm px-2 py-0.5 text-xs text-muted-foreground hover:bg-accent hover:text-accent-foreground"
              >
                Load all history
              </button>
            </div>
          )}
          {!searchShown && isShallow && !hasMore && commits.length > 0 && (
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
            onInteractiveRebase={() => onInteractiveRebase(menuCommit.hash)}
          />
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
}
