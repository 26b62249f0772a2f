// One pane of the merge editor: its title bar and its rows, drawn only while in view.

import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { useInTurn } from "@/lib/frames";
import type { TokenLines } from "@/lib/highlight";
import { useSideWords } from "@/lib/sideWords";
import { cn } from "@/lib/utils";
import type { PaneKind, Row } from "./rows";

const OVERSCAN = 8;

interface PaneViewProps {
  kind: PaneKind;
  rows: Row[];
  header: ReactNode;
  scrollRef: RefObject<HTMLDivElement | null>;
  drawRow: (pane: PaneKind, row: Row, tokens: TokenLines | null) => ReactNode;
  /** The syntax colours, taken up `turn` frames after they arrive. */
  tokens: TokenLines | null;
  turn: number;
  extra?: ReactNode;
  /** The longest line's width in characters. */
  widest: number;
  /** Filled with this pane's way to bring a row into view. */
  scrollToRow?: RefObject<((index: number) => void) | null>;
}

// Colouring a screen of rows in all panes at once is a frame of a tenth of a second (most of
// it the browser's style work for the new spans): each pane takes the colours in its own frame,
// the result pane first.
export const PANE_TURN: Record<PaneKind, number> = { result: 0, ours: 1, theirs: 2, base: 3 };

export function PaneView({ kind, rows, header, scrollRef, drawRow, tokens, turn, extra, widest, scrollToRow }: PaneViewProps) {
  const shownTokens = useInTurn(tokens, turn);
  // eslint-disable-next-line react-hooks/incompatible-library -- read while drawing, never memoised
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => rows[i].h,
    overscan: OVERSCAN,
    // Three panes move on every frame of a scroll: their rows are drawn together in one
    // render per frame, not one synchronous render per pane and scroll event.
    useFlushSync: false,
  });
  // New rows have new heights; the first ones were measured when the virtualizer was made, and
  // measuring again at mount would draw every pane a second time before the first frame.
  // Nor when the file's rows first come into the waiting panes: nothing was measured yet.
  const measuredRows = useRef(rows);
  useLayoutEffect(() => {
    if (measuredRows.current === rows) return;
    const first = measuredRows.current.length === 0;
    measuredRows.current = rows;
    if (!first) virtualizer.measure();
  }, [virtualizer, rows]);
  useEffect(() => {
    if (!scrollToRow) return;
    scrollToRow.current = (index) => virtualizer.scrollToIndex(index, { align: "auto" });
    return () => {
      scrollToRow.current = null;
    };
  }, [scrollToRow, virtualizer]);
  const [visibleWidth, setVisibleWidth] = useState(0);
  useEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    const observer = new ResizeObserver(() => setVisibleWidth(scroller.clientWidth));
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [scrollRef]);

  const items = virtualizer.getVirtualItems();
  return (
    <div className="flex h-full min-h-0 flex-col" data-pane={kind}>
      <div className="flex h-7 shrink-0 items-center gap-1.5 border-b border-border bg-muted/40 px-3 text-xs">{header}</div>
      <div className="relative min-h-0 flex-1">
        <div ref={scrollRef} className={cn("h-full overflow-auto", extra && "mr-3")} data-testid={`merge-pane-${kind}`}>
          <div
            className="relative min-w-full font-mono text-xs"
            // Rows are placed absolutely: the content is made as wide as the longest line, so long lines scroll.
            style={
              {
                height: virtualizer.getTotalSize(),
                width: `calc(${widest}ch + 3.5rem)`,
                "--pane-w": visibleWidth > 0 ? `${visibleWidth}px` : "100%",
              } as CSSProperties
            }
          >
            {items.map((item) => (
              <div
                key={item.key}
                data-index={item.index}
                className="absolute left-0 w-full hover:z-20"
                style={{ top: item.start, height: item.size }}
              >
                {drawRow(kind, rows[item.index], shownTokens)}
              </div>
            ))}
          </div>
        </div>
        {extra}
      </div>
    </div>
  );
}


/**
 * A pane's title: which side it shows, named by what it holds in the operation under way (in a
 * rebase the ours pane is upstream and the theirs pane the user's own commit), and, for the
 * result, whether it is saved or has problems.
 */
export function PaneTitle({ kind, oursEmpty, resolved, issueCount }: { kind: PaneKind; oursEmpty: boolean; resolved: boolean; issueCount: number }) {
  const words = useSideWords();
  switch (kind) {
    case "base":
      return (
        <>
          <span className="font-semibold text-slate-600 dark:text-slate-300">Base</span>
          <span className="text-muted-foreground">(ancestor)</span>
        </>
      );
    case "ours":
      return (
        <>
          <span className="font-semibold text-blue-600 dark:text-blue-400">{words.ours.name}</span>
          <span className="truncate text-muted-foreground">{oursEmpty ? "()" : `(${words.ours.note})`}</span>
        </>
      );
    case "result":
      return (
        <>
          <span className="font-semibold text-amber-600 dark:text-amber-400">Result</span>
          {resolved ? (
            <span className="text-muted-foreground">(saved)</span>
          ) : issueCount > 0 ? (
            <span className="text-amber-600 dark:text-amber-400">
              ({issueCount} issue{issueCount === 1 ? "" : "s"})
            </span>
          ) : null}
        </>
      );
    case "theirs":
      return (
        <>
          <span className="font-semibold text-green-600 dark:text-green-400">{words.theirs.name}</span>
          <span className="truncate text-muted-foreground">({words.theirs.note})</span>
        </>
      );
  }
}
