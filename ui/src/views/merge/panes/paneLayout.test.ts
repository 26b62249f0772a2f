import { describe, expect, it } from "vitest";
import { regionsOf } from "../model/fixtures";
import type { Resolution } from "../model/types";
import { marksByLine, widestLine } from "./paneLayout";

const custom = (conflictId: number, lines: string[]): Resolution => ({ conflictId, choice: "custom", lines });

describe("widest line", () => {
  const cases: { name: string; regions: ReturnType<typeof regionsOf>; resolutions?: Map<number, Resolution>; widest: number }[] = [
    { name: "no regions", regions: [], widest: 0 },
    { name: "a clean line", regions: regionsOf(["abc", "abcdef"]), widest: 6 },
    { name: "a tab is eight columns", regions: regionsOf(["\tx", "abcdefghi"]), widest: 9 },
    { name: "two tabs beat a longer plain line", regions: regionsOf(["\t\t", "abcdefghijklmno"]), widest: 16 },
    { name: "two tabs after a longer plain line", regions: regionsOf(["abcdefghi", "\t\t"]), widest: 16 },
    { name: "the theirs side of a conflict", regions: regionsOf({ ours: ["a"], theirs: ["abcdefgh"] }), widest: 8 },
    { name: "the base side of a conflict", regions: regionsOf({ ours: ["a"], theirs: ["b"], base: ["0123456789"] }), widest: 10 },
    {
      name: "a resolution wider than both sides",
      regions: regionsOf(["x"], { ours: ["a"], theirs: ["b"] }),
      resolutions: new Map([[1, custom(1, ["a much longer line"])]]),
      widest: 18,
    },
  ];
  it.each(cases)("$name → $widest", ({ regions, resolutions, widest }) => {
    expect(widestLine(regions, resolutions ?? new Map())).toBe(widest);
  });
});

describe("search marks by line", () => {
  it("groups matches per line in order and marks only the current one", () => {
    const marks = marksByLine(
      [
        { line: 3, col: 0, length: 2 },
        { line: 7, col: 1, length: 1 },
        { line: 3, col: 5, length: 2 },
      ],
      2,
    );
    expect([...marks.keys()]).toEqual([3, 7]);
    expect(marks.get(3)).toEqual([
      { col: 0, length: 2, current: false },
      { col: 5, length: 2, current: true },
    ]);
    expect(marks.get(7)).toEqual([{ col: 1, length: 1, current: false }]);
  });

  it("has nothing to mark without matches for this file", () => {
    expect(marksByLine(null, 0).size).toBe(0);
  });
});
