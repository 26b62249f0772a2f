import { describe, expect, it } from "vitest";
import { DEFAULT_LAYOUT } from "@/state/repoTab";
import { fitGraphColumn, MIN_GRAPH_WIDTH, TEXT_MIN_WIDTH } from "./graphColumn";

describe("the graph column's width", () => {
  // Lanes need (maxLane + 1) × 16 + 8 px; 190 lanes, as a large project's history has, need 3,048.
  it.each<[string, number, number, number | null, number, boolean]>([
    ["a narrow history draws whole at its own width", 2, 168, 1000, 56, false],
    ["a wide history stops at the user's width", 189, 168, 1000, 168, true],
    ["a width set wider than the lanes gives them no more", 3, 400, 1000, 72, false],
    ["a wide history in a narrow pane leaves the text columns their room", 189, 400, TEXT_MIN_WIDTH + 100, 100, true],
    ["a pane narrower than the text columns keeps two lanes", 189, 168, 300, MIN_GRAPH_WIDTH, true],
    ["a single lane in a tiny pane is never cut", 0, 168, 100, 24, false],
    ["an unmeasured pane takes the user's width", 189, 240, null, 240, true],
    ["a width at the lanes' exact need is not a cut", 9, 168, 1000, 168, false],
    ["a stored width that is not a number falls back to the default", 189, Number.NaN, null, DEFAULT_LAYOUT.logGraphWidth, true],
    ["a stored width past any screen is held to the largest", 400, 1e6, null, 1600, true],
  ])("%s", (_, maxLane, preferred, available, width, cut) => {
    const column = fitGraphColumn(maxLane, preferred, available);
    expect(column).toEqual({ width, natural: (maxLane + 1) * 16 + 8, cut });
    if (available !== null && available >= TEXT_MIN_WIDTH + MIN_GRAPH_WIDTH) {
      expect(column.width + TEXT_MIN_WIDTH).toBeLessThanOrEqual(available);
    }
  });
});
