import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { CommitGraphCell, UncommittedGraphCell } from "./GraphCell";
import { laneColor, UNCOMMITTED_COLOR } from "./graphDraw";

function paths(markup: string): Array<[string, string]> {
  const svg = new DOMParser().parseFromString(markup, "image/svg+xml");
  return [...svg.querySelectorAll("path")].map((p) => [p.getAttribute("stroke")!, p.getAttribute("d")!]);
}

describe("the SVG of a graph row", () => {
  it("puts each colour's lines in one path, colours in the order they first appear, and the node last", () => {
    // Lane 1 (x 24) under the grey line: a join from lane 2, lines passing in lanes 0 and 3
    // (the latter sharing the join's colour), a further parent out to lane 4.
    const markup = renderToStaticMarkup(
      <CommitGraphCell
        maxLane={4}
        column={{ width: 88, natural: 88, cut: false }}
        grey="through"
        row={{
          lane: 1,
          color: 0,
          maxLane: 4,
          hasLineAbove: true,
          hasLineBelow: true,
          segments: [
            { fromLane: 2, toLane: 1, color: 2 },
            { fromLane: 0, toLane: 0, color: 1 },
            { fromLane: 3, toLane: 3, color: 2 },
            { fromLane: 1, toLane: 4, color: 3 },
          ],
        }}
      />,
    );
    expect(paths(markup)).toEqual([
      [UNCOMMITTED_COLOR, "M8 0L8 24"],
      [laneColor(2), "M40 0Q40 12 24 12M56 0L56 24"],
      [laneColor(1), "M8 0L8 24"],
      [laneColor(3), "M24 12Q72 12 72 24"],
      [laneColor(0), "M24 0L24 8M24 16L24 24"],
    ]);
    const svg = new DOMParser().parseFromString(markup, "image/svg+xml");
    const nodes = [...svg.querySelectorAll("circle")];
    expect(nodes.map((c) => [c.getAttribute("cx"), c.getAttribute("cy"), c.getAttribute("fill")])).toEqual([
      ["24", "12", laneColor(0)],
    ]);
    expect(svg.documentElement.lastElementChild?.tagName).toBe("circle");
  });

  it("draws the uncommitted row as a grey line down from a hollow node", () => {
    const markup = renderToStaticMarkup(<UncommittedGraphCell maxLane={0} column={{ width: 24, natural: 24, cut: false }} />);
    expect(paths(markup)).toEqual([[UNCOMMITTED_COLOR, "M8 16L8 24"]]);
    expect(markup).toContain('fill="none"');
  });

  describe("in a column cut at 88 px (lanes 0–4 whole)", () => {
    const column = { width: 88, natural: 40 * 16 + 8, cut: true };
    const xs = (d: string) => [...d.matchAll(/[MLQ ](-?\d+(?:\.\d+)?) /g)].map((m) => Number(m[1]));
    const cell = (lane: number, segments: Array<{ fromLane: number; toLane: number; color: number }>) =>
      new DOMParser().parseFromString(
        renderToStaticMarkup(
          <div>
            <CommitGraphCell
              maxLane={39}
              column={column}
              grey="none"
              row={{ lane, color: 3, maxLane: 39, hasLineAbove: true, hasLineBelow: true, segments }}
            />
          </div>,
        ),
        "text/html",
      );
    const passing = Array.from({ length: 40 }, (_, l) => ({ fromLane: l, toLane: l, color: l }));

    it("draws nothing wholly past the edge, keeps a line that crosses it, and fades the drawing", () => {
      const doc = cell(2, [...passing.filter((s) => s.fromLane !== 2), { fromLane: 30, toLane: 2, color: 30 }]);
      const drawing = doc.querySelector("svg")!;
      expect(drawing.getAttribute("width")).toBe("88");
      expect(drawing.getAttribute("style")).toContain("mask-image");
      const ds = [...drawing.querySelectorAll("path")].map((p) => p.getAttribute("d")!);
      // Lanes 0–5 pass through (lane 5 at x 88 runs into the fade), lane 30 curves in.
      expect(Math.max(...ds.flatMap(xs).filter((x) => x !== 488))).toBeLessThanOrEqual(88);
      expect(ds.join("")).toContain("M488 0Q488 12 40 12");
      expect(ds.join("")).not.toContain("M104 0L104 24");
      expect(drawing.querySelectorAll("circle")).toHaveLength(1);
      expect(doc.querySelector("[data-cut-commit]")).toBeNull();
    });

    it.each<[string, number, boolean]>([
      ["a commit in the last whole lane keeps its node", 3, true],
      ["a commit in the lane under the fade shows the edge marker", 4, false],
      ["a commit far past the edge shows the edge marker", 35, false],
    ])("%s", (_, lane, node) => {
      const doc = cell(lane, []);
      expect(doc.querySelectorAll("circle")).toHaveLength(node ? 1 : 0);
      const marker = doc.querySelector("[data-cut-commit] path");
      expect(marker === null).toBe(node);
      if (marker) expect(marker.getAttribute("fill")).toBe(laneColor(3));
    });
  });
});
