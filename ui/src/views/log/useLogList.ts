import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useRef } from "react";
import type { CommitRow } from "@/lib/types";
import { ROW_HEIGHT } from "./graphDraw";

const OVERSCAN = 10;

/**
 * The scrolled list of rows: its element and the virtualizer that draws only the rows in view.
 * `offset` rows (the uncommitted changes) stand before `shown`. `resultsFor` names the search
 * whose results are shown (null for the history).
 */
export function useLogList(
  shown: CommitRow[],
  offset: number,
  observeList: (el: HTMLDivElement | null) => void,
  resultsFor: string | null,
) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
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

  // Results of a new search open at their first row. The list element is the log's own, so
  // without this they would keep the log's scroll position, at or near their last row.
  useLayoutEffect(() => {
    if (resultsFor === null) return;
    virtualizer.scrollToOffset(0);
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [resultsFor, virtualizer]);

  return { scrollRef, setScrollElement, virtualizer };
}

export type LogVirtualizer = ReturnType<typeof useLogList>["virtualizer"];
