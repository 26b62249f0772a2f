// How wide the graph column of the log is. A history with many branches alive at once wants
// a lane per branch, hundreds on a large project; the text columns come first, so the graph
// takes the smallest of what its lanes need, what the user set, and what the pane leaves
// once the text columns have their share. Lanes past that width are cut at the column's
// edge, where the drawing fades out and a commit that sits in a hidden lane shows a marker.

import { clampLogGraphWidth } from "@/frame/repo/layout";
import { graphColumnWidth, graphDrawingWidth, laneX, NODE_RADIUS } from "./graphDraw";

// The text columns, in pixels at the page's root size (16 px to the rem).
const HASH_COLUMN = 72; // 4.5rem
const AUTHOR_COLUMN = 112; // 7rem
const DATE_COLUMN = 168; // 10.5rem
/** Below this the message cell stops shrinking and the row scrolls sideways instead. */
export const MESSAGE_MIN_WIDTH = 160; // 10rem

/** What the hash, message, author and date cells need at the least. */
export const TEXT_MIN_WIDTH = HASH_COLUMN + MESSAGE_MIN_WIDTH + AUTHOR_COLUMN + DATE_COLUMN;

/** Two lanes: the first lane's node and, past it, the edge marker of a cut column. */
export const MIN_GRAPH_WIDTH = graphColumnWidth(1);

/** The cut edge's fade, in pixels: lines run into it, nodes stay clear of it. */
export const CUT_FADE_WIDTH = 14;

export function gridColumns(graphWidth: number): string {
  return `${graphWidth}px 4.5rem minmax(${MESSAGE_MIN_WIDTH / 16}rem, 1fr) 7rem 10.5rem`;
}

export interface GraphColumn {
  /** The column's width in pixels. */
  width: number;
  /** What the lanes alone would need. */
  natural: number;
  /** Some lanes are past the column's edge. */
  cut: boolean;
}

/**
 * The graph column for a history whose highest lane is `maxLane`, given the width the user
 * set and the pane's inner width (null while it is not known). The column never grows past
 * its lanes, never takes room the text columns need, and keeps at least two lanes.
 */
export function fitGraphColumn(maxLane: number, preferred: number, available: number | null): GraphColumn {
  const natural = graphColumnWidth(Math.max(0, maxLane));
  let width = Math.min(natural, clampLogGraphWidth(preferred));
  if (available !== null && Number.isFinite(available)) width = Math.min(width, available - TEXT_MIN_WIDTH);
  width = Math.min(natural, Math.max(MIN_GRAPH_WIDTH, Math.floor(width)));
  return { width, natural, cut: width < natural };
}

/** The drawing's width inside a column `columnWidth` wide. */
export function drawingWidth(maxLane: number, columnWidth: number): number {
  return Math.min(graphDrawingWidth(maxLane), columnWidth);
}

/**
 * Past this x a row of a cut column draws nothing: lines run up to the edge (they fade into
 * it), nothing wholly beyond is drawn. Infinity when nothing is cut.
 */
export function lineLimit(column: GraphColumn): number {
  return column.cut ? column.width : Infinity;
}

/** A node centred past this x would sit in the fade or beyond: the row shows the edge marker instead. */
export function nodeLimit(column: GraphColumn): number {
  return column.cut ? Math.max(laneX(0), column.width - CUT_FADE_WIDTH - NODE_RADIUS) : Infinity;
}
