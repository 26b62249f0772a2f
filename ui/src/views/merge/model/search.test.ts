import { describe, expect, it } from "vitest";
import { mergedLines, mergedText } from "./merged";
import { generatedRegions, regionsOf } from "./fixtures";
import {
  counterText,
  findMatches,
  isReplaceable,
  matchAtOrAfter,
  replaceAll,
  replaceOne,
  resultLayout,
  resultSpans,
  stepMatch,
  type SearchOptions,
} from "./search";
import type { Resolution } from "./types";

const opts = (query: string, more: Partial<SearchOptions> = {}): SearchOptions => ({
  query,
  caseSensitive: false,
  regex: false,
  ...more,
});

describe("finding matches", () => {
  const lines = ["Foo foo", "a.b axb", "fooo", ""];
  it.each([
    { name: "literal, any case, every match per line", o: opts("foo"), want: [[0, 0, 3], [0, 4, 3], [2, 0, 3]] },
    { name: "case-sensitive", o: opts("Foo", { caseSensitive: true }), want: [[0, 0, 3]] },
    { name: "special characters are literal", o: opts("a.b"), want: [[1, 0, 3]] },
    { name: "regular expression", o: opts("a.b", { regex: true }), want: [[1, 0, 3], [1, 4, 3]] },
    { name: "an invalid expression finds nothing", o: opts("(", { regex: true }), want: [] },
    { name: "a zero-length match ends its line", o: opts("o*", { regex: true }), want: [[0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0]] },
    { name: "an empty query finds nothing", o: opts(""), want: [] },
  ])("$name", ({ o, want }) => {
    expect(findMatches(lines, o).map((m) => [m.line, m.col, m.length])).toEqual(want);
  });
});

describe("the result's layout", () => {
  it("gives each region its lines in the merged text, markers for unresolved conflicts", () => {
    const regions = regionsOf(["a"], { ours: ["o"], theirs: ["t"], base: ["b"] }, ["c"], { ours: ["o2"], theirs: [] }, ["d"]);
    const resolutions = new Map<number, Resolution>([[3, { conflictId: 3, choice: "custom", lines: ["x", "y", "z"] }]]);
    const { lines, spans } = resultLayout(regions, resolutions);
    expect(lines).toEqual(mergedLines(regions, resolutions));
    expect(spans.map((s) => [s.start, s.count])).toEqual([[0, 1], [1, 7], [8, 1], [9, 3], [12, 1]]);
    expect(resultSpans(regions, resolutions)).toEqual(spans);
  });
});

describe("replace on the result text", () => {
  // The first conflict is resolved to more lines than either side had, so every line after it
  // stands at a different place in the result than in the working file.
  const regions = regionsOf(
    ["let total = 0;"],
    { ours: ["total += 1;"], theirs: ["total += 2;"] },
    ["log(total);"],
    { ours: ["return total;"], theirs: ["return total * 2;"] },
    ["// total"],
  );
  const longer: Resolution = { conflictId: 1, choice: "both", lines: ["total += 1;", "total += 2;", "total += 3;"] };
  const resolved = new Map<number, Resolution>([
    [1, longer],
    [3, { conflictId: 3, choice: "theirs", lines: ["return total * 2;"] }],
  ]);
  const find = (res: ReadonlyMap<number, Resolution>, q: string) => findMatches(resultLayout(regions, res).lines, opts(q));

  it("replaces the match in the conflict where it was found, after a longer resolution before it", () => {
    const matches = find(resolved, "total");
    // In the result: line 0 clean, 1–3 the first conflict, 4 clean, 5 the second conflict, 6 clean.
    const target = matches.find((m) => m.line === 5)!;
    const changed = replaceOne(regions, resolved, target, "sum");
    expect(changed).toEqual({ conflictId: 3, choice: "custom", lines: ["return sum * 2;"] });
  });

  it.each([
    { name: "clean text", line: 0 },
    { name: "clean text after a longer resolution", line: 4 },
  ])("leaves $name alone", ({ line }) => {
    const target = find(resolved, "total").find((m) => m.line === line)!;
    expect(isReplaceable(resultLayout(regions, resolved).spans, target)).toBe(false);
    expect(replaceOne(regions, resolved, target, "sum")).toBeNull();
  });

  it("leaves an unresolved conflict's marker block alone", () => {
    const partly = new Map([[1, longer]]);
    const target = find(partly, "total * 2")[0];
    expect(replaceOne(regions, partly, target, "sum")).toBeNull();
    expect(replaceAll(regions, partly, find(partly, "total"), "sum").has(3)).toBe(false);
  });

  it("replace all changes every match in resolved conflicts, several per line, and nothing else", () => {
    const twice = new Map(resolved);
    twice.set(3, { conflictId: 3, choice: "custom", lines: ["return total + total;"] });
    const changed = replaceAll(regions, twice, find(twice, "total"), "sum");
    expect(changed.get(1)?.lines).toEqual(["sum += 1;", "sum += 2;", "sum += 3;"]);
    expect(changed.get(3)).toEqual({ conflictId: 3, choice: "custom", lines: ["return sum + sum;"] });
    const text = mergedText(regions, new Map([...twice, ...changed]));
    expect(text).toBe(
      ["let total = 0;", "sum += 1;", "sum += 2;", "sum += 3;", "log(total);", "return sum + sum;", "// total"].join("\n"),
    );
  });

  it("a replacement that itself matches is not replaced again: the next match is after it", () => {
    const target = find(resolved, "total").find((m) => m.line === 2)!;
    const one = replaceOne(regions, resolved, target, "total_total")!;
    const after = new Map(resolved).set(1, one);
    const again = find(after, "total");
    const next = again[matchAtOrAfter(again, target.line, target.col + "total_total".length)];
    expect([next.line, next.col]).toEqual([3, 0]);
  });

  it("a match past its line's end (stale) changes nothing", () => {
    expect(replaceOne(regions, resolved, { line: 5, col: 40, length: 5 }, "x")).toBeNull();
    expect(replaceAll(regions, resolved, [{ line: 5, col: 40, length: 5 }], "x").size).toBe(0);
  });

  it("replaces in the right places on a generated file with hundreds of conflicts", () => {
    const big = generatedRegions(300, 20);
    const res = new Map<number, Resolution>();
    for (const r of big) {
      // Every third conflict resolved with both sides: lengths differ from the working file.
      if (r.type === "conflict" && r.id % 3 === 0) res.set(r.id, { conflictId: r.id, choice: "both", lines: [...r.oursLines, ...r.theirsLines] });
    }
    const { lines } = resultLayout(big, res);
    const matches = findMatches(lines, opts("return", { caseSensitive: true }));
    const changed = replaceAll(big, res, matches, "yield");
    expect(changed.size).toBe(res.size);
    const out = mergedLines(big, new Map([...res, ...changed]));
    // Resolved conflicts lost every "return"; unresolved ones kept theirs; clean text untouched.
    expect(out.filter((l) => l.startsWith("  yield ")).length).toBe(res.size * 2);
    expect(out.filter((l) => l.startsWith("  return ")).length).toBe((300 - res.size) * 2);
    expect(out.filter((l) => l.includes("compute(")).length).toBe(300 * 20);
  });
});

describe("moving between matches", () => {
  it.each([
    { current: 0, count: 3, step: 1 as const, want: 1 },
    { current: 2, count: 3, step: 1 as const, want: 0 },
    { current: 0, count: 3, step: -1 as const, want: 2 },
    { current: 0, count: 0, step: 1 as const, want: 0 },
  ])("from $current of $count by $step: $want", ({ current, count, step, want }) => {
    expect(stepMatch(current, count, step)).toBe(want);
  });

  it.each([
    { current: 0, count: 3, query: "a", want: "1 of 3" },
    { current: 5, count: 3, query: "a", want: "3 of 3" },
    { current: 0, count: 0, query: "a", want: "No results" },
    { current: 0, count: 0, query: "", want: "" },
  ])("counter $want", ({ current, count, query, want }) => {
    expect(counterText(current, count, query)).toBe(want);
  });
});
