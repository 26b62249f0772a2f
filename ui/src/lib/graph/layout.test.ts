import { describe, expect, it } from "vitest";

import { GraphRowCache } from "./cache";
import { computeGraphLayout, layoutCompact, swapHeadLane } from "./layout";
import { GraphRows } from "./rows";
import { generatedHistory } from "./testHistory";
import type { CommitGraphRow, GraphInput } from "./types";

interface GraphCase {
  name: string;
  commits: GraphInput[];
  rows: CommitGraphRow[];
}

// The worked histories; the core's tests read the same file.
const shared = import.meta.glob<{ cases: GraphCase[] }>("../../../../tests/fixtures/graph/cases.json", {
  eager: true,
  import: "default",
});
const cases = Object.values(shared)[0]?.cases ?? [];

describe("computeGraphLayout", () => {
  it("finds the shared cases", () => {
    expect(cases.length).toBeGreaterThan(5);
  });

  for (const c of cases) {
    it(`lays out: ${c.name}`, () => {
      expect(computeGraphLayout(c.commits)).toEqual(c.rows);
    });
  }
});

describe("GraphRows", () => {
  for (const c of cases) {
    it(`rebuilds the full rows of the compact form: ${c.name}`, () => {
      const rows = GraphRows.fromWire(layoutCompact(c.commits));
      expect(rows.length).toBe(c.rows.length);
      // Backwards, so every row is rebuilt from a checkpoint rather than the row above.
      for (let i = c.rows.length - 1; i >= 0; i--) expect(rows.row(i)).toEqual(c.rows[i]);
      expect(rows.maxLane).toBe(Math.max(0, ...c.rows.map((r) => r.maxLane)));
      expect(GraphRows.fromRows(c.rows).compactRows()).toEqual(rows.compactRows());
    });
  }

  it("answers the same row whichever way the view reaches it, on a long history with many lanes", () => {
    const history = generatedHistory(3000, 30, 7);
    const graph = GraphRows.fromWire(layoutCompact(history));
    const sequential = graph.rows(0);
    expect(Math.max(...sequential.map((r) => r.segments.length))).toBeGreaterThan(10);
    const order = [2999, 0, 1500, 64, 63, 65, 1, 2998, 700, 701, 640, 128];
    for (const i of order) expect(graph.row(i)).toEqual(sequential[i]);
    // Grown chunk by chunk, at sizes that do not meet the checkpoints.
    const compact = graph.compactRows();
    const grown = new GraphRows();
    for (let at = 0; at < compact.length; at += 777) grown.append(compact.slice(at, at + 777));
    expect(grown.rows(0)).toEqual(sequential);
    expect(grown.maxLane).toBe(graph.maxLane);
    expect(GraphRows.fromRows(sequential).compactRows()).toEqual(compact);
  });

  it("hands a cached row out again as the same object, also after the history grew below it", () => {
    const history = generatedHistory(2000, 12, 3);
    const whole = GraphRows.fromWire(layoutCompact(history)).rows(0);
    const compact = GraphRows.fromWire(layoutCompact(history)).compactRows();
    const growing = new GraphRows().append(compact.slice(0, 900));
    const cache = new GraphRowCache(growing, 2);
    const seen = [0, 63, 64, 899].map((i) => cache.row(i));
    growing.append(compact.slice(900));
    [0, 63, 64, 899].forEach((i, k) => expect(cache.row(i)).toBe(seen[k]));
    for (const i of [0, 64, 899, 900, 1999, 1000]) expect(cache.row(i)).toEqual(swapHeadLane(whole[i], 2));
  });

  it("refuses an index outside the rows", () => {
    const graph = GraphRows.fromWire(layoutCompact([{ hash: "A", parents: [] }]));
    expect(() => graph.row(1)).toThrow(RangeError);
    expect(() => graph.row(-1)).toThrow(RangeError);
  });
});

describe("swapHeadLane", () => {
  const row: CommitGraphRow = {
    lane: 2,
    color: 5,
    segments: [
      { fromLane: 0, toLane: 0, color: 1 },
      { fromLane: 1, toLane: 2, color: 3 },
      { fromLane: 2, toLane: 3, color: 4 },
    ],
    maxLane: 3,
    hasLineAbove: true,
    hasLineBelow: true,
  };
  const cases: { name: string; headLane: number; lane: number; lanes: [number, number][] }[] = [
    { name: "HEAD already in lane 0 changes nothing", headLane: 0, lane: 2, lanes: [[0, 0], [1, 2], [2, 3]] },
    { name: "HEAD's lane and lane 0 trade places", headLane: 2, lane: 0, lanes: [[2, 2], [1, 0], [0, 3]] },
    { name: "a row that holds neither keeps its other lanes", headLane: 3, lane: 2, lanes: [[3, 3], [1, 2], [2, 0]] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const swapped = swapHeadLane(row, c.headLane);
      expect(swapped.lane).toBe(c.lane);
      expect(swapped.segments.map((s) => [s.fromLane, s.toLane])).toEqual(c.lanes);
      expect(swapped.segments.map((s) => s.color)).toEqual([1, 3, 4]);
      expect(swapped.maxLane).toBe(3);
      expect(row.lane).toBe(2);
    });
  }
});
