import { useVirtualizer } from "@tanstack/react-virtual";
import { forwardRef, memo, useEffect, useMemo, useRef, useState } from "react";
import { History } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { blameTooLargeDetails, errorMessage } from "@/lib/errors";
import type { BlameLine } from "@/lib/types";
import { cn } from "@/lib/utils";
import { readBlame } from "@/data/detail";
import { blameRows, blameScrollIndex, LoadCounter, relativeAge, type BlameRow } from "./rules";

export const BLAME_ROW_HEIGHT = 20;
const OVERSCAN = 20;

export interface BlameViewProps {
  repoPath: string;
  filePath: string;
  /** The commit to blame at; none blames the working tree. */
  commitHash?: string | null;
  /** A 1-based line to bring to the middle once the blame is there. */
  scrollToLine?: number | null;
  onSelectCommit?: (hash: string) => void;
  /** Opens the file's history, offered when the file is too large to blame. */
  onShowHistory?: () => void;
}

interface Loaded {
  key: string;
  lines: BlameLine[] | null;
  error: string | null;
  /** The core refused the file for its size: the history is offered in its place. */
  tooLarge: boolean;
}

/** Whether a blame failure is the refusal of a file too large to blame. */
export function isTooLargeToBlame(error: unknown): boolean {
  return blameTooLargeDetails(error) !== null;
}

/** Who last changed each line of a file, a block of tinted rows per commit. */
export const BlameView = forwardRef<HTMLDivElement, BlameViewProps>(function BlameView(
  { repoPath, filePath, commitHash = null, scrollToLine = null, onSelectCommit, onShowHistory },
  ref,
) {
  const key = `${repoPath}\n${filePath}\n${commitHash ?? ""}`;
  const [loaded, setLoaded] = useState<Loaded>({ key: "", lines: null, error: null, tooLarge: false });
  const counter = useRef(new LoadCounter());

  useEffect(() => {
    const current = counter.current.begin();
    readBlame(repoPath, filePath, commitHash).then(
      (lines) => current() && setLoaded({ key, lines, error: null, tooLarge: false }),
      (e: unknown) =>
        current() && setLoaded({ key, lines: null, error: errorMessage(e), tooLarge: isTooLargeToBlame(e) }),
    );
  }, [key, repoPath, filePath, commitHash]);

  // What another file or commit answered is never shown under this one's name.
  const mine = loaded.key === key ? loaded : null;
  const rows = useMemo(() => (mine?.lines ? blameRows(mine.lines) : []), [mine?.lines]);

  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => BLAME_ROW_HEIGHT,
    overscan: OVERSCAN,
  });

  // Scrolled once per file, commit and line: a reload of the same blame leaves the reader's place.
  const scrolledFor = useRef<string | null>(null);
  useEffect(() => {
    if (scrollToLine === null || scrollToLine === undefined || rows.length === 0) return;
    const mark = `${key}\n${scrollToLine}`;
    if (scrolledFor.current === mark) return;
    scrolledFor.current = mark;
    const index = blameScrollIndex(scrollToLine, rows.length);
    const frame = requestAnimationFrame(() => virtualizer.scrollToIndex(index, { align: "center" }));
    return () => cancelAnimationFrame(frame);
  }, [key, scrollToLine, rows.length, virtualizer]);

  if (!mine) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-xs text-muted-foreground">
        <Spinner />
        Loading blame...
      </div>
    );
  }
  if (mine.error !== null && mine.tooLarge) {
    return (
      <div role="status" className="flex h-full flex-col items-center justify-center gap-3 p-3 text-center text-xs text-muted-foreground">
        <span>{mine.error}</span>
        {onShowHistory && (
          <Button variant="outline" size="sm" onClick={onShowHistory}>
            <History />
            Show file history
          </Button>
        )}
      </div>
    );
  }
  if (mine.error !== null) {
    return <div className="p-3 text-xs text-red-600 dark:text-red-500">{mine.error}</div>;
  }
  if (rows.length === 0) {
    return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">No blame data</div>;
  }

  const digits = String(rows.length).length;
  return (
    <div
      ref={(el) => {
        scrollRef.current = el;
        if (typeof ref === "function") ref(el);
        else if (ref) ref.current = el;
      }}
      role="table"
      aria-label={`Blame of ${filePath}`}
      className="h-full overflow-auto font-mono text-xs"
    >
      <div className="relative min-w-full w-max" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <BlameRowView
            key={item.index}
            row={rows[item.index]}
            top={item.start}
            digits={digits}
            onSelectCommit={onSelectCommit}
          />
        ))}
      </div>
    </div>
  );
});

interface BlameRowProps {
  row: BlameRow;
  top: number;
  digits: number;
  onSelectCommit?: (hash: string) => void;
}

const BlameRowView = memo(function BlameRowView({ row, top, digits, onSelectCommit }: BlameRowProps) {
  const { line, blockStart, tint } = row;
  return (
    <div
      role="row"
      data-line={line.lineNum}
      className={cn("absolute left-0 flex min-w-full items-center whitespace-pre", tint, blockStart && "border-t border-border/60")}
      style={{ top, height: BLAME_ROW_HEIGHT }}
    >
      <div className="flex w-[200px] shrink-0 items-center gap-1.5 overflow-hidden px-2 font-sans text-[11px]">
        {blockStart && (
          <>
            <button
              type="button"
              title={line.summary}
              className="shrink-0 font-mono text-sky-600 hover:underline dark:text-sky-400"
              onClick={() => onSelectCommit?.(line.hash)}
            >
              {line.hash.slice(0, 7)}
            </button>
            <span className="min-w-0 flex-1 truncate text-muted-foreground">{line.author}</span>
            <span className="shrink-0 text-muted-foreground">{relativeAge(line.date)}</span>
          </>
        )}
      </div>
      <span
        className="shrink-0 select-none pr-3 text-right text-muted-foreground"
        style={{ width: `${digits + 2}ch` }}
      >
        {line.lineNum}
      </span>
      <span className="pr-4">{line.content}</span>
    </div>
  );
});
