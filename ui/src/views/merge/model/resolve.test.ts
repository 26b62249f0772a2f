import { describe, expect, it } from "vitest";
import { mergedText } from "./merged";
import { regionsOf } from "./fixtures";
import {
  canSplit,
  conflictsIn,
  nextActiveAfterResolve,
  resolutionFor,
  resolveAll,
  splitResolution,
  theirsFirst,
} from "./resolve";
import type { Choice, ConflictRegion, Resolution } from "./types";

const diff3 = { ours: ["a = 1", "b = 2"], theirs: ["a = 10"], base: ["a = 0"] };
const twoWay = { ours: ["x()"], theirs: ["y()", "z()"] };
const emptyOurs = { ours: [], theirs: ["added()"], base: [] };

describe("the merged text of a choice", () => {
  const cases: { name: string; conflict: typeof diff3 | typeof twoWay; choice: Choice; given?: string[]; want: string[] }[] = [
    { name: "ours", conflict: diff3, choice: "ours", want: ["a = 1", "b = 2"] },
    { name: "theirs", conflict: diff3, choice: "theirs", want: ["a = 10"] },
    { name: "both, ours first", conflict: diff3, choice: "both", want: ["a = 1", "b = 2", "a = 10"] },
    { name: "base with a base", conflict: diff3, choice: "base", want: ["a = 0"] },
    { name: "base without a base takes ours", conflict: twoWay, choice: "base", want: ["x()"] },
    { name: "both with an empty ours side is exactly theirs", conflict: emptyOurs, choice: "both", want: ["added()"] },
    { name: "custom lines", conflict: twoWay, choice: "custom", given: ["merged()", ""], want: ["merged()", ""] },
    { name: "custom without lines is empty", conflict: twoWay, choice: "custom", want: [] },
  ];
  it.each(cases)("$name", ({ conflict, choice, given, want }) => {
    const regions = regionsOf(["top"], conflict, ["bottom"]);
    const c = regions[1] as ConflictRegion;
    const resolution = resolutionFor(c, choice, given);
    expect(resolution).toMatchObject({ conflictId: 1, choice });
    expect(mergedText(regions, new Map([[1, resolution]]))).toBe(["top", ...want, "bottom"].join("\n"));
  });

  it("theirs first is the theirs lines then the ours lines, as custom", () => {
    const c = regionsOf(twoWay)[0] as ConflictRegion;
    expect(theirsFirst(c)).toEqual({ conflictId: 0, choice: "custom", lines: ["y()", "z()", "x()"] });
  });

  it("a resolution never shares its lines with the conflict", () => {
    const c = regionsOf(twoWay)[0] as ConflictRegion;
    const r = resolutionFor(c, "ours");
    r.lines.push("edited");
    expect(c.oursLines).toEqual(["x()"]);
  });
});

describe("split", () => {
  const sized = (ours: number, theirs: number) =>
    regionsOf({ ours: Array.from({ length: ours }, (_, i) => `o${i}`), theirs: Array.from({ length: theirs }, (_, i) => `t${i}`) })[0] as ConflictRegion;

  it.each([
    { ours: 10, theirs: 10, offered: false },
    { ours: 11, theirs: 10, offered: true },
    { ours: 0, theirs: 21, offered: true },
    { ours: 20, theirs: 0, offered: false },
  ])("$ours + $theirs lines: offered $offered", ({ ours, theirs, offered }) => {
    expect(canSplit(sized(ours, theirs))).toBe(offered);
  });

  it("labels both sides with their line counts and ends with the edit note", () => {
    const r = splitResolution(sized(2, 1));
    expect(r.choice).toBe("custom");
    expect(r.lines).toEqual([
      "// ─── OURS (2 lines) ───",
      "o0",
      "o1",
      "// ─── THEIRS (1 line) ───",
      "t0",
      "// ─── END SPLIT — edit above, then mark resolved ───",
    ]);
  });
});

describe("the active conflict after resolving", () => {
  // Five conflicts; `resolved` lists the indexes that had a resolution before the step.
  const conflicts = conflictsIn(
    regionsOf(...Array.from({ length: 5 }, (_, i) => ({ ours: [`o${i}`], theirs: [`t${i}`] }))),
  );
  const before = (resolved: number[]) =>
    new Map<number, Resolution>(resolved.map((i) => [conflicts[i].id, resolutionFor(conflicts[i], "ours")]));

  it.each([
    { name: "moves to the next unresolved after it", resolved: [], at: 1, active: 1, want: 2 },
    { name: "skips conflicts already resolved", resolved: [2, 3], at: 1, active: 1, want: 4 },
    { name: "goes back to the first unresolved before it", resolved: [3, 4], at: 2, active: 2, want: 0 },
    { name: "stays when it was the last unresolved", resolved: [0, 1, 3, 4], at: 2, active: 2, want: 2 },
    { name: "counts from the resolved conflict, not the active one", resolved: [], at: 3, active: 0, want: 4 },
    { name: "re-resolving a resolved conflict moves on too", resolved: [1], at: 1, active: 1, want: 2 },
  ])("$name", ({ resolved, at, active, want }) => {
    expect(nextActiveAfterResolve(conflicts, before(resolved), at, active)).toBe(want);
  });
});

describe("resolve all", () => {
  it("gives only unresolved conflicts the choice and keeps the others", () => {
    const regions = regionsOf(diff3, ["mid"], twoWay, emptyOurs);
    const kept: Resolution = { conflictId: 2, choice: "custom", lines: ["mine"] };
    const all = resolveAll(regions, new Map([[2, kept]]), "theirs");
    expect([...all.keys()].sort()).toEqual([0, 2, 3]);
    expect(all.get(2)).toBe(kept);
    expect(all.get(0)?.lines).toEqual(["a = 10"]);
    expect(all.get(3)).toEqual({ conflictId: 3, choice: "theirs", lines: ["added()"] });
  });
});
