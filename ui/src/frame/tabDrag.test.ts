import { describe, expect, it } from "vitest";
import { tabDropIndex } from "./tabDrag";

// Five tabs 100 px wide: centres at 50, 150, 250, 350, 450.
const centres = [50, 150, 250, 350, 450];

describe("tabDropIndex", () => {
  it.each<[string, number, number, number]>([
    ["a small move stays put", 2, 260, 2],
    ["past the left neighbour's centre", 2, 140, 1],
    ["exactly on the left neighbour's centre stays", 2, 150, 2],
    ["far left goes first", 2, -500, 0],
    ["past the right neighbour's centre", 2, 360, 3],
    ["past two right neighbours", 1, 360, 3],
    ["far right goes last", 0, 9999, 4],
    ["the first tab dragged left stays first", 0, -40, 0],
    ["the last tab dragged right stays last", 4, 900, 4],
  ])("%s", (_, from, centre, to) => {
    expect(tabDropIndex(centres, from, centre)).toBe(to);
  });
});
