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
    const markup = renderToStaticMarkup(<UncommittedGraphCell maxLane={0} />);
    expect(paths(markup)).toEqual([[UNCOMMITTED_COLOR, "M8 16L8 24"]]);
    expect(markup).toContain('fill="none"');
  });
});
