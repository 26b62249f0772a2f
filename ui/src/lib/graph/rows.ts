// The graph rows of a history in compact form, and the full rows rebuilt from them on demand.
//
// A full row repeats one pass-through segment per open lane, so a history with many open
// lanes costs rows × lanes. The compact row keeps only what the lane table cannot tell:
//
//   [lane, color, flags, ...joinLanes, ...(toLane, color) per further parent]
//
// flags = hasLineAbove | hasLineBelow << 1 | joinLanes.length << 2. The colour of a join is
// the colour its lane had, and the lines passing through are the lanes still open besides
// the node's own, so both follow from the lane table (one colour per lane, -1 when the lane
// is free), which every row moves one step. A further parent's segment can go from the node's
// lane to itself (a duplicate parent), which is why joins and parents are kept apart.
//
// Rebuilding a row walks from the nearest checkpoint (the lane table kept every CHECKPOINT
// rows), so a virtualised view pays only for the rows on screen.

import type { CommitGraphRow, GraphSegment } from "./types";

const CHECKPOINT = 64;

/**
 * The pass-through segments of one history, one shared object per lane and colour. They are
 * most of a wide row and never change, so a scrolled screen of new rows costs an array of
 * references per row rather than an object per lane: that garbage was what paused scrolling
 * frames for collection.
 */
class Throughs {
  private readonly byLane: Array<Map<number, GraphSegment>> = [];

  get(lane: number, color: number): GraphSegment {
    const byColor = (this.byLane[lane] ??= new Map());
    let segment = byColor.get(color);
    if (!segment) {
      segment = Object.freeze({ fromLane: lane, toLane: lane, color });
      byColor.set(color, segment);
    }
    return segment;
  }
}

export type CompactRow = readonly number[];

export class CompactRowBuilder {
  row(lane: number, color: number, above: boolean, below: boolean, joins: readonly number[],
    parents: readonly number[]): number[] {
    const flags = (above ? 1 : 0) | (below ? 2 : 0) | (joins.length << 2);
    return [lane, color, flags, ...joins, ...parents];
  }
}

/**
 * Moves the lane table `lanes` past one row; when `segments` is given, fills it with the
 * row's segments in drawing order. Answers the row's maxLane.
 */
function step(lanes: number[], rec: CompactRow, segments: GraphSegment[] | null, throughs?: Throughs): number {
  const lane = rec[0];
  const color = rec[1];
  const flags = rec[2];
  const joinsEnd = 3 + (flags >> 2);
  for (let k = 3; k < joinsEnd; k++) {
    const from = rec[k];
    if (segments) segments.push({ fromLane: from, toLane: lane, color: lanes[from] ?? 0 });
    lanes[from] = -1;
  }
  while (lanes.length <= lane) lanes.push(-1);
  if (segments) {
    for (let i = 0; i < lanes.length; i++) {
      if (i !== lane && lanes[i] >= 0) segments.push(throughs ? throughs.get(i, lanes[i]) : { fromLane: i, toLane: i, color: lanes[i] });
    }
  }
  if (flags & 2) {
    lanes[lane] = color;
    for (let k = joinsEnd; k + 1 < rec.length; k += 2) {
      const to = rec[k];
      const c = rec[k + 1];
      while (lanes.length <= to) lanes.push(-1);
      lanes[to] = c;
      if (segments) segments.push({ fromLane: lane, toLane: to, color: c });
    }
  } else {
    lanes[lane] = -1;
  }
  while (lanes.length > 0 && lanes[lanes.length - 1] < 0) lanes.pop();
  return Math.max(lane, lanes.length - 1, 0);
}

export class GraphRows {
  private readonly compact: CompactRow[] = [];
  /** The lane table before row k × CHECKPOINT. */
  private readonly checkpoints: number[][] = [];
  /** The lane table after the last row, where append continues. */
  private tail: number[] = [];
  private widest = 0;
  /** The lane table before row `cursorRow`, so that walking down the rows is one step each. */
  private cursorRow = -1;
  private cursorLanes: number[] = [];
  private readonly throughs = new Throughs();

  /** Rows in the core's compact form (see the top of this file). */
  static fromWire(rows: readonly CompactRow[]): GraphRows {
    return new GraphRows().append(rows);
  }

  /** Full rows (the page's own layout, or an older answer) turned into the compact form. */
  static fromRows(rows: readonly CommitGraphRow[]): GraphRows {
    const builder = new CompactRowBuilder();
    return GraphRows.fromWire(
      rows.map((r) => {
        const joins: number[] = [];
        const parents: number[] = [];
        for (const s of r.segments) {
          if (s.fromLane === r.lane) parents.push(s.toLane, s.color);
          else if (s.toLane === r.lane) joins.push(s.fromLane);
        }
        return builder.row(r.lane, r.color, r.hasLineAbove, r.hasLineBelow, joins, parents);
      }),
    );
  }

  /** Adds rows that continue the same layout (the next chunk of the same history). */
  append(rows: readonly CompactRow[]): this {
    for (const rec of rows) {
      if (this.compact.length % CHECKPOINT === 0) this.checkpoints.push(this.tail.slice());
      this.compact.push(rec);
      this.widest = Math.max(this.widest, step(this.tail, rec, null));
    }
    return this;
  }

  get length(): number {
    return this.compact.length;
  }

  /** The largest maxLane of all rows. */
  get maxLane(): number {
    return this.widest;
  }

  /** The full row at `index` (with its pass-through segments). */
  row(index: number): CommitGraphRow {
    if (index < 0 || index >= this.compact.length) throw new RangeError(`no graph row ${index}`);
    if (this.cursorRow < 0 || index < this.cursorRow || index - this.cursorRow > CHECKPOINT) {
      const k = Math.floor(index / CHECKPOINT);
      this.cursorLanes = this.checkpoints[k].slice();
      this.cursorRow = k * CHECKPOINT;
    }
    while (this.cursorRow < index) step(this.cursorLanes, this.compact[this.cursorRow++], null);
    const rec = this.compact[index];
    const segments: GraphSegment[] = [];
    const maxLane = step(this.cursorLanes, rec, segments, this.throughs);
    this.cursorRow = index + 1;
    const flags = rec[2];
    return {
      lane: rec[0],
      color: rec[1],
      segments,
      maxLane,
      hasLineAbove: (flags & 1) !== 0,
      hasLineBelow: (flags & 2) !== 0,
    };
  }

  /** The rows in compact form, as append takes them. */
  compactRows(): readonly CompactRow[] {
    return this.compact;
  }

  /** Full rows from `start` up to `end` (the last row when absent). */
  rows(start: number, end = this.compact.length): CommitGraphRow[] {
    const out: CommitGraphRow[] = [];
    for (let i = start; i < end; i++) out.push(this.row(i));
    return out;
  }
}
