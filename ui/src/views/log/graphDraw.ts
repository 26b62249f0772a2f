// What one row of the lane graph draws, handed to a painter piece by piece: the list writes
// the pieces straight into SVG path text, and the tests read them as plain shapes without a
// browser.

import type { CommitGraphRow } from "@/lib/types";

export const ROW_HEIGHT = 24;
export const LANE_WIDTH = 16;
const MID = ROW_HEIGHT / 2;
const NODE_RADIUS = 4;

export const LANE_COLORS = [
  "hsl(210, 80%, 55%)",
  "hsl(340, 75%, 55%)",
  "hsl(150, 65%, 45%)",
  "hsl(30, 85%, 55%)",
  "hsl(270, 65%, 60%)",
  "hsl(180, 60%, 45%)",
  "hsl(50, 80%, 50%)",
  "hsl(0, 70%, 55%)",
] as const;

/** The working tree's own line and node. */
export const UNCOMMITTED_COLOR = "hsl(0, 0%, 55%)";

export function laneColor(index: number): string {
  const n = LANE_COLORS.length;
  return LANE_COLORS[((index % n) + n) % n];
}

export const laneX = (lane: number) => lane * LANE_WIDTH + LANE_WIDTH / 2;
/** The graph column: one lane more than the highest, and a little air. */
export const graphColumnWidth = (maxLane: number) => (maxLane + 1) * LANE_WIDTH + 8;
export const graphDrawingWidth = (maxLane: number) => (maxLane + 1) * LANE_WIDTH + 4;

export type Shape =
  | { kind: "line"; x1: number; y1: number; x2: number; y2: number; color: string }
  /** A quadratic curve from (x1, y1) to (x2, y2) with the control point (cx, cy). */
  | { kind: "curve"; x1: number; y1: number; cx: number; cy: number; x2: number; y2: number; color: string }
  | { kind: "node"; cx: number; cy: number; color: string; hollow: boolean };

/** Where the grey line of uncommitted changes runs on a commit row. */
export type GreyLine = "none" | "through" | "into-node";

/**
 * Takes a row's drawing, back to front. The list draws straight into path text through one of
 * these, without a shape object per lane; the tests collect the shapes.
 */
export interface RowPainter {
  line(x1: number, y1: number, x2: number, y2: number, color: string): void;
  curve(x1: number, y1: number, cx: number, cy: number, x2: number, y2: number, color: string): void;
  node(cx: number, cy: number, color: string, hollow: boolean): void;
}

/** A commit row, back to front: grey line, segments, the commit's lane, its node. */
export function paintCommitRow(row: CommitGraphRow, grey: GreyLine, p: RowPainter): void {
  const x = laneX(row.lane);
  if (grey === "through") {
    p.line(laneX(0), 0, laneX(0), ROW_HEIGHT, UNCOMMITTED_COLOR);
  } else if (grey === "into-node") {
    if (row.lane === 0) p.line(x, 0, x, MID - NODE_RADIUS, UNCOMMITTED_COLOR);
    else p.curve(laneX(0), 0, laneX(0), MID, x, MID, UNCOMMITTED_COLOR);
  }
  for (const s of row.segments) {
    const color = laneColor(s.color);
    const from = laneX(s.fromLane);
    const to = laneX(s.toLane);
    if (s.fromLane === s.toLane) p.line(from, 0, from, ROW_HEIGHT, color);
    else if (s.toLane === row.lane) p.curve(from, 0, from, MID, x, MID, color);
    else if (s.fromLane === row.lane) p.curve(x, MID, to, MID, to, ROW_HEIGHT, color);
    else p.curve(from, 0, from, MID, to, ROW_HEIGHT, color);
  }
  const color = laneColor(row.color);
  if (row.hasLineAbove) p.line(x, 0, x, MID - NODE_RADIUS, color);
  if (row.hasLineBelow) p.line(x, MID + NODE_RADIUS, x, ROW_HEIGHT, color);
  p.node(x, MID, color, false);
}

/** The uncommitted-changes row: a hollow grey node in lane 0 and a grey line down from it. */
export function paintUncommittedRow(p: RowPainter): void {
  const x = laneX(0);
  p.line(x, MID + NODE_RADIUS, x, ROW_HEIGHT, UNCOMMITTED_COLOR);
  p.node(x, MID, UNCOMMITTED_COLOR, true);
}

function collectShapes(shapes: Shape[]): RowPainter {
  return {
    line: (x1, y1, x2, y2, color) => shapes.push({ kind: "line", x1, y1, x2, y2, color }),
    curve: (x1, y1, cx, cy, x2, y2, color) => shapes.push({ kind: "curve", x1, y1, cx, cy, x2, y2, color }),
    node: (cx, cy, color, hollow) => shapes.push({ kind: "node", cx, cy, color, hollow }),
  };
}

/** The shapes of a commit row, back to front: grey line, segments, the commit's lane, its node. */
export function commitRowShapes(row: CommitGraphRow, grey: GreyLine = "none"): Shape[] {
  const shapes: Shape[] = [];
  paintCommitRow(row, grey, collectShapes(shapes));
  return shapes;
}

/** The uncommitted-changes row: a hollow grey node in lane 0 and a grey line down from it. */
export function uncommittedRowShapes(): Shape[] {
  const shapes: Shape[] = [];
  paintUncommittedRow(collectShapes(shapes));
  return shapes;
}

export { NODE_RADIUS };
