// How the panes move: together while the user scrolls, the active conflict brought to the middle
// when it changes from outside the panes, and the current search match into view in the result.

import { useEffect, useMemo, useRef, type MutableRefObject } from "react";
import type { RegionSpan } from "../model/search";
import { resultRowIndex } from "./paneLayout";
import type { PaneRows } from "./rows";
import { useLinkedScroll } from "./useLinkedScroll";

interface Args {
  showBase: boolean;
  rows: PaneRows;
  spans: readonly RegionSpan[];
  activeConflict: number;
  file: string;
  /** Set by the panes when they change the active conflict themselves. */
  fromPanesRef: MutableRefObject<number | null>;
  currentMatch: { line: number } | undefined;
}

export function usePaneScroll({ showBase, rows, spans, activeConflict, file, fromPanesRef, currentMatch }: Args) {
  const oursRef = useRef<HTMLDivElement>(null);
  const resultRef = useRef<HTMLDivElement>(null);
  const theirsRef = useRef<HTMLDivElement>(null);
  const baseRef = useRef<HTMLDivElement>(null);
  const linked = useMemo(() => [oursRef, resultRef, theirsRef], []);
  useLinkedScroll(linked, showBase);

  // The active conflict, moved from outside the panes: its Ours block to the middle.
  const blockTop = rows.blockTop[activeConflict];
  const blockHeight = rows.blockHeight[activeConflict];
  const firstScroll = useRef(true);
  useEffect(() => {
    if (fromPanesRef.current === activeConflict) {
      fromPanesRef.current = null;
      return;
    }
    fromPanesRef.current = null;
    const pane = oursRef.current;
    if (!pane || blockTop === undefined) return;
    const top = Math.max(0, blockTop - (pane.clientHeight - blockHeight) / 2);
    pane.scrollTo({ top, behavior: firstScroll.current ? "auto" : "smooth" });
    firstScroll.current = false;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of the active conflict, or the file's rows arriving, moves the view
  }, [activeConflict, file, blockTop === undefined]);

  // The current match in view in the result.
  const resultRowOf = useMemo(() => resultRowIndex(rows.result, spans), [rows.result, spans]);
  const resultScroll = useRef<((index: number) => void) | null>(null);
  useEffect(() => {
    if (!currentMatch || !resultScroll.current) return;
    const index = resultRowOf(currentMatch.line);
    if (index >= 0) resultScroll.current(index);
  }, [currentMatch, resultRowOf]);

  return { oursRef, resultRef, theirsRef, baseRef, resultScroll };
}
