// What one row of the lane graph draws, as plain shapes: the SVG of a row is made from these,
// and the tests read them without a browser.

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

function curve(x1: number, y1: number, cx: number, cy: number, x2: number, y2: number, color: string): Shape {
  return { kind: "curve", x1, y1, cx, cy, x2, y2, color };
}

/** The shapes of a commit row, back to front: grey line, segments, the commit's lane, its node. */
export function commitRowShapes(row: CommitGraphRow, grey: GreyLine = "none"): Shape[] {
  const shapes: Shape[] = [];
  const x = laneX(row.lane);
  if (grey === "through") {
    shapes.push({ kind: "line", x1: laneX(0), y1: 0, x2: laneX(0), y2: ROW_HEIGHT, color: UNCOMMITTED_COLOR });
  } else if (grey === "into-node") {
    if (row.lane === 0) {
      shapes.push({ kind: "line", x1: x, y1: 0, x2: x, y2: MID - NODE_RADIUS, color: UNCOMMITTED_COLOR });
    } else {
      shapes.push(curve(laneX(0), 0, laneX(0), MID, x, MID, UNCOMMITTED_COLOR));
    }
  }
  for (const s of row.segments) {
    const color = laneColor(s.color);
    const from = laneX(s.fromLane);
    const to = laneX(s.toLane);
    if (s.fromLane === s.toLane) {
      shapes.push({ kind: "line", x1: from, y1: 0, x2: from, y2: ROW_HEIGHT, color });
    } else if (s.toLane === row.lane) {
      shapes.push(curve(from, 0, from, MID, x, MID, color));
    } else if (s.fromLane === row.lane) {
      shapes.push(curve(x, MID, to, MID, to, ROW_HEIGHT, color));
    } else {
      shapes.push(curve(from, 0, from, MID, to, ROW_HEIGHT, color));
    }
  }
  const color = laneColor(row.color);
  if (row.hasLineAbove) shapes.push({ kind: "line", x1: x, y1: 0, x2: x, y2: MID - NODE_RADIUS, color });
  if (row.hasLineBelow) shapes.push({ kind: "line", x1: x, y1: MID + NODE_RADIUS, x2: x, y2: ROW_HEIGHT, color });
  shapes.push({ kind: "node", cx: x, cy: MID, color, hollow: false });
  return shapes;
}

/** The uncommitted-changes row: a hollow grey node in lane 0 and a grey line down from it. */
export function uncommittedRowShapes(): Shape[] {
  const x = laneX(0);
  return [
    { kind: "line", x1: x, y1: MID + NODE_RADIUS, x2: x, y2: ROW_HEIGHT, color: UNCOMMITTED_COLOR },
    { kind: "node", cx: x, cy: MID, color: UNCOMMITTED_COLOR, hollow: true },
  ];
}

export { NODE_RADIUS };
