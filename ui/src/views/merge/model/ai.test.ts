import { describe, expect, it } from "vitest";
import {
  applySuggestion,
  asSuggestion,
  conflictContext,
  conflictRequest,
  parseConflictAnswer,
  parseFileAnswer,
  priorResolutions,
  unresolvedFileConflicts,
} from "./ai";
import { regionsOf } from "./fixtures";
import type { Resolution } from "./types";

const lines = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe("the context sent with a conflict", () => {
  it("takes up to 50 clean lines each way, nearest first, skipping conflicts in between", () => {
    const regions = regionsOf(
      lines("a", 40), // 0
      { ours: ["x"], theirs: ["y"] }, // 1
      lines("b", 30), // 2
      { ours: ["o"], theirs: ["t"] }, // 3: the conflict asked about
      lines("c", 20), // 4
      { ours: ["p"], theirs: ["q"] }, // 5
      lines("d", 45), // 6
    );
    const { before, after } = conflictContext(regions, 3);
    expect(before.split("\n")).toEqual([...lines("a", 40).slice(20), ...lines("b", 30)]);
    expect(after.split("\n")).toEqual([...lines("c", 20), ...lines("d", 30)]);
  });

  it.each([
    { name: "at the top of the file", at: 0, want: { before: "", after: "z" } },
    { name: "at the end of the file", at: 2, want: { before: "z", after: "" } },
  ])("is empty $name", ({ at, want }) => {
    const regions = regionsOf({ ours: ["o"], theirs: ["t"] }, ["z"], { ours: ["o"], theirs: ["t"] });
    expect(conflictContext(regions, at)).toEqual(want);
  });
});

describe("the request for one conflict", () => {
  const regions = regionsOf(
    ["head"],
    { ours: ["o1", "o2"], theirs: ["t1"], base: ["b1"] },
    ["mid"],
    { ours: ["x"], theirs: ["y"] },
  );

  it("joins the sides, names the branches and sends null for what is empty", () => {
    const req = conflictRequest("src/a.ts", regions, new Map(), 3, { sourceBranch: "feature", targetBranch: "main" });
    expect(req).toEqual({
      file: "src/a.ts",
      ours: "x",
      theirs: "y",
      base: "",
      contextBefore: "head\nmid",
      contextAfter: null,
      ourBranch: "main",
      theirBranch: "feature",
      priorResolutions: null,
    });
  });

  it("sends the resolved conflicts of the file, in file order, as prior resolutions", () => {
    const res = new Map<number, Resolution>([
      [3, { conflictId: 3, choice: "theirs", lines: ["y"] }],
      [1, { conflictId: 1, choice: "custom", lines: ["o1", "t1"] }],
    ]);
    expect(priorResolutions(regions, res)).toEqual([
      { ours: "o1\no2", theirs: "t1", resolved: "o1\nt1" },
      { ours: "x", theirs: "y", resolved: "y" },
    ]);
    const req = conflictRequest("a.ts", regions, res, 1, { sourceBranch: null, targetBranch: null });
    expect(req).toMatchObject({ base: "b1", ourBranch: null, theirBranch: null });
    expect(req?.priorResolutions).toHaveLength(2);
  });

  it("the file request lists only unresolved conflicts, with snake-case context", () => {
    const res = new Map<number, Resolution>([[1, { conflictId: 1, choice: "ours", lines: ["o1", "o2"] }]]);
    expect(unresolvedFileConflicts(regions, res)).toEqual([
      { id: 3, ours: "x", theirs: "y", base: "", context_before: "head\nmid", context_after: "" },
    ]);
  });
});

describe("reading the answers", () => {
  it.each([
    {
      name: "a full answer",
      text: '{"merged":"a\\nb","confidence":"high","reasoning":"both kept"}',
      want: { lines: ["a", "b"], confidence: "high", reasoning: "both kept" },
    },
    {
      name: "CR LF line ends and no confidence",
      text: '{"merged":"a\\r\\nb"}',
      want: { lines: ["a", "b"], confidence: "medium", reasoning: "" },
    },
    {
      name: "an unknown confidence word",
      text: '{"merged":"","confidence":"certain","reasoning":"r"}',
      want: { lines: [""], confidence: "medium", reasoning: "r" },
    },
  ])("one conflict: $name", ({ text, want }) => {
    expect(parseConflictAnswer(7, text)).toEqual({ conflictId: 7, choice: "custom", ...want });
  });

  it.each([
    { name: "not JSON", text: "const x = 1;" },
    { name: "JSON without merged text", text: '{"merged": 3}' },
    { name: "a JSON string", text: '"merged"' },
  ])("one conflict: $name is a failure", ({ text }) => {
    expect(() => parseConflictAnswer(0, text)).toThrow();
  });

  it("the whole file: text entries are medium, objects keep their fields, ids not asked about are dropped", () => {
    const got = parseFileAnswer(
      {
        "0": "plain\ntext",
        "2": { merged: "m", confidence: "low", reasoning: "risky" },
        "9": "not asked",
        x: "not an id",
        "4": { confidence: "high" },
      },
      [0, 2, 4],
    );
    expect(got).toEqual([
      { conflictId: 0, choice: "custom", lines: ["plain", "text"], confidence: "medium", reasoning: "" },
      { conflictId: 2, choice: "custom", lines: ["m"], confidence: "low", reasoning: "risky" },
    ]);
  });
});

describe("suggestions", () => {
  const suggestion = asSuggestion({ conflictId: 1, choice: "custom", lines: ["ai"], confidence: "high", reasoning: "why" });

  it("are marked in their reasoning", () => {
    expect(suggestion.reasoning).toBe("[Auto-suggested] why");
  });

  it("never replace a resolution the user made meanwhile", () => {
    const mine: Resolution = { conflictId: 1, choice: "ours", lines: ["mine"] };
    const before = new Map([[1, mine]]);
    expect(applySuggestion(before, suggestion)).toBe(before);
    expect(applySuggestion(new Map(), suggestion).get(1)).toBe(suggestion);
  });
});
