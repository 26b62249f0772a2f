import { useCallback, useMemo, useRef, useState } from "react";
import { clampLogGraphWidth } from "@/frame/repo/layout";
import type { RepoLayout } from "@/state/repoTab";
import { fitGraphColumn, gridColumns, TEXT_MIN_WIDTH, type GraphColumn } from "./graphColumn";
import type { ColumnResize } from "./LogHeader";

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

export interface GraphColumnLayout {
  graphColumn: GraphColumn;
  /** The rows' and the header's grid template. */
  columns: string;
  /** Below this the rows scroll sideways, header and rows together. */
  minRowWidth: number;
  /** The list's scrollbar width, left free at the header's right. */
  gutter: number;
  /** To be given the list element, whose width the column is fitted to. */
  observeList: (el: HTMLDivElement | null) => void;
  resize: ColumnResize;
}

/**
 * The graph column: the user's width (followed live while the handle is dragged), never wider
 * than the lanes need nor than the text columns leave.
 */
export function useGraphColumn(
  maxLane: number,
  searchShown: boolean,
  savedWidth: number,
  updateLayout: (fields: Partial<RepoLayout>) => void,
): GraphColumnLayout {
  const listWidth = useListWidth();
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const preferredWidth = dragWidth ?? savedWidth;
  // One object per width, so the memoised rows see the same column from frame to frame.
  const graphColumn = useMemo(
    () => (searchShown ? NO_GRAPH : fitGraphColumn(maxLane, preferredWidth, listWidth.inner)),
    [searchShown, maxLane, preferredWidth, listWidth.inner],
  );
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
  return {
    graphColumn,
    columns: gridColumns(graphColumn.width),
    minRowWidth: graphColumn.width + TEXT_MIN_WIDTH,
    gutter: listWidth.gutter,
    observeList: listWidth.ref,
    resize,
  };
}
