import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef } from "react";
import { useCommitLog } from "@/data/log";
import { errorMessage } from "@/lib/errors";
import type { CommitRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { relativeTime } from "./relativeTime";

export const COMMIT_LIST_COUNT = 300;
const ROW_HEIGHT = 26;

/**
 * The newest commits of the tab's repository as a plain list. Clicking a row selects that
 * commit for the view below it; clicking the selected row again lets the working tree show.
 */
export function CommitList() {
  const { repoPath, selectedCommitHash, setSelectedCommitHash } = useRepoTab();
  const log = useCommitLog(repoPath, COMMIT_LIST_COUNT, { scopes: ["log"], repoPath });
  const commits = log.data?.commits ?? [];

  if (!log.settled && commits.length === 0) return <Centered>Loading...</Centered>;
  if (log.error !== undefined && commits.length === 0) {
    return <Centered>Failed to load commits: {errorMessage(log.error)}</Centered>;
  }
  if (commits.length === 0) return <Centered>No commits yet</Centered>;

  return (
    <Rows
      commits={commits}
      selected={selectedCommitHash}
      onSelect={(hash) => setSelectedCommitHash(hash === selectedCommitHash ? null : hash)}
    />
  );
}

function Rows({
  commits,
  selected,
  onSelect,
}: {
  commits: CommitRow[];
  selected: string | null;
  onSelect: (hash: string) => void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // The virtualizer hands back functions that React's compiler must not memoise.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: commits.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    getItemKey: (index) => commits[index].hash,
  });
  const now = Date.now();

  return (
    <div ref={scrollRef} className="h-full overflow-auto" role="listbox" aria-label="Commits">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const commit = commits[item.index];
          const isSelected = commit.hash === selected;
          return (
            <div
              key={item.key}
              role="option"
              aria-selected={isSelected}
              title={commit.message}
              onClick={() => onSelect(commit.hash)}
              className={cn(
                "absolute left-0 flex w-full cursor-default items-center gap-3 px-3 text-[12px]",
                isSelected ? "bg-brand/15 text-foreground" : "hover:bg-accent/60",
              )}
              style={{ top: item.start, height: ROW_HEIGHT }}
            >
              <span className="w-16 shrink-0 font-mono text-[11px] text-muted-foreground">
                {commit.isStash ? "stash" : commit.shortHash}
              </span>
              <span className="min-w-0 flex-1 truncate">{commit.message}</span>
              <span className="w-36 shrink-0 truncate text-muted-foreground">{commit.author}</span>
              <span className="w-16 shrink-0 text-right text-muted-foreground tabular-nums">
                {relativeTime(commit.date, now)}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function Centered({ children }: { children: React.ReactNode }) {
  return (
    <div className="flex h-full items-center justify-center px-6 text-center text-sm text-muted-foreground">
      {children}
    </div>
  );
}
