import { describe, expect, it } from "vitest";
import type { RadarPair } from "@/lib/types";
import { groupPairs, overlapLabel, plural, severityBar, severityOf } from "./rules";

function pair(branch: string, severity: string, functionCollisions = 0, overlapCount = 0): RadarPair {
  return {
    branch,
    severity,
    functionCollisions,
    overlapCount,
    commitCount: 1,
    filesChangedA: 1,
    filesChangedB: 1,
    lastCommitAuthor: "A",
    lastCommitDate: "today",
    overlappingFiles: [],
  };
}

describe("radar grouping and sorting", () => {
  it("puts each pair in its severity's group, most at risk first", () => {
    const groups = groupPairs([
      pair("b-low", "low", 0, 1),
      pair("a-high", "high", 1, 1),
      pair("c-high", "high", 3, 1),
      pair("b-high", "high", 1, 4),
      pair("med", "medium", 0, 2),
      pair("z-clean", "clean"),
      pair("a-clean", "clean"),
      pair("odd", "unheard-of", 0, 1),
    ]);
    expect(groups.high.map((p) => p.branch)).toEqual(["c-high", "b-high", "a-high"]);
    expect(groups.medium.map((p) => p.branch)).toEqual(["med"]);
    expect(groups.low.map((p) => p.branch)).toEqual(["b-low", "odd"]);
    expect(groups.clean.map((p) => p.branch)).toEqual(["a-clean", "z-clean"]);
  });

  it("leaves every risk group empty when all branches are clean", () => {
    const groups = groupPairs([pair("a", "clean"), pair("b", "clean")]);
    expect([groups.high, groups.medium, groups.low]).toEqual([[], [], []]);
    expect(groups.clean).toHaveLength(2);
  });

  it.each(["high", "medium", "low", "clean"])("keeps the known severity %s", (s) => expect(severityOf(pair("x", s))).toBe(s));
});

describe("radar labels", () => {
  it.each([
    ["function", "functions"],
    ["same_block", "same block"],
    ["same_section", "same section"],
    ["different_sections", "diff sections"],
    ["additions", "additions"],
    ["renamed", "renamed"],
  ])("overlap type %s reads %s", (type, label) => expect(overlapLabel(type).label).toBe(label));

  it.each([
    [0.05, "10%", "bg-blue-500"],
    [0.4, "40%", "bg-blue-500"],
    [0.41, "41%", "bg-amber-500"],
    [0.7, "70%", "bg-amber-500"],
    [0.71, "71%", "bg-red-500"],
    [1.4, "100%", "bg-red-500"],
  ])("severity %f draws a bar of %s", (score, width, tone) => expect(severityBar(score)).toEqual({ width, tone }));

  it.each([
    [1, "file", "1 file"],
    [2, "file", "2 files"],
    [0, "collision", "0 collisions"],
  ])("%i %s", (n, word, text) => expect(plural(n, word)).toBe(text));
});
