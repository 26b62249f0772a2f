import { describe, expect, it } from "vitest";
import type { CommitGraphRow } from "@/lib/types";
import {
  commitRowShapes,
  graphColumnWidth,
  graphDrawingWidth,
  laneColor,
  UNCOMMITTED_COLOR,
  uncommittedRowShapes,
  type Shape,
} from "./graphDraw";

function row(fields: Partial<CommitGraphRow>): CommitGraphRow {
  return { lane: 1, color: 0, segments: [], maxLane: 2, hasLineAbove: false, hasLineBelow: false, ...fields };
}

const describeShape = (s: Shape) =>
  s.kind === "line" ? `line ${s.x1},${s.y1} ${s.x2},${s.y2}` : s.kind === "curve" ? `curve M ${s.x1} ${s.y1} Q ${s.cx} ${s.cy} ${s.x2} ${s.y2}` : `node ${s.cx},${s.cy}${s.hollow ? " hollow" : ""}`;

describe("segments of a row whose commit sits in lane 1 (centre x 24)", () => {
  it.each<[string, { fromLane: number; toLane: number }, string]>([
    ["pass-through in its own lane: a full-height line", { fromLane: 2, toLane: 2 }, "line 40,0 40,24"],
    ["a lane joining the commit: from the top of its lane into the node", { fromLane: 2, toLane: 1 }, "curve M 40 0 Q 40 12 24 12"],
    ["out to a further parent: from the node to the bottom of that lane", { fromLane: 1, toLane: 3 }, "curve M 24 12 Q 56 12 56 24"],
    ["a lane shifting across, not touching the commit", { fromLane: 3, toLane: 2 }, "curve M 56 0 Q 56 12 40 24"],
  ])("%s", (_, seg, shape) => {
    const shapes = commitRowShapes(row({ segments: [{ ...seg, color: 1 }] }));
    expect(describeShape(shapes[0])).toBe(shape);
    expect(shapes[0].color).toBe(laneColor(1));
  });
});

describe("the commit's own lane", () => {
  it.each<[string, Partial<CommitGraphRow>, string[]]>([
    ["a tip with parents", { hasLineBelow: true }, ["line 24,16 24,24", "node 24,12"]],
    ["a root reached from above", { hasLineAbove: true }, ["line 24,0 24,8", "node 24,12"]],
    ["a lone commit", {}, ["node 24,12"]],
  ])("%s", (_, fields, shapes) => {
    expect(commitRowShapes(row(fields)).map(describeShape)).toEqual(shapes);
  });

  it("fills the node with the lane colour and draws it last, over the lines", () => {
    const shapes = commitRowShapes(row({ color: 9, hasLineAbove: true, segments: [{ fromLane: 0, toLane: 0, color: 3 }] }));
    const node = shapes.at(-1)!;
    expect(node).toMatchObject({ kind: "node", hollow: false, color: laneColor(9) });
    expect(laneColor(9)).toBe(laneColor(1));
  });
});

describe("the grey line of uncommitted changes", () => {
  it.each<[string, Partial<CommitGraphRow>, "through" | "into-node", string]>([
    ["a row above HEAD: straight through lane 0", { lane: 2 }, "through", "line 8,0 8,24"],
    ["HEAD in lane 0: down to just above the node", { lane: 0 }, "into-node", "line 8,0 8,8"],
    ["HEAD in another lane: curving into the node", { lane: 2 }, "into-node", "curve M 8 0 Q 8 12 40 12"],
  ])("%s", (_, fields, grey, shape) => {
    const first = commitRowShapes(row(fields), grey)[0];
    expect(describeShape(first)).toBe(shape);
    expect(first.color).toBe(UNCOMMITTED_COLOR);
  });

  it("the uncommitted-changes row: a hollow grey node in lane 0 with a line down", () => {
    expect(uncommittedRowShapes().map(describeShape)).toEqual(["line 8,16 8,24", "node 8,12 hollow"]);
  });
});

describe("sizes", () => {
  it.each([
    [0, 24, 20],
    [3, 72, 68],
  ])("max lane %i: column %i px, drawing %i px", (maxLane, column, drawing) => {
    expect(graphColumnWidth(maxLane)).toBe(column);
    expect(graphDrawingWidth(maxLane)).toBe(drawing);
  });
});
