import { describe, expect, it } from "vitest";
import type { ParsedLine } from "@/lib/types";
import { buildSplitRows } from "./splitRows";
import { diffStats, maxLineNumber } from "./stats";

const hunk: ParsedLine = { type: "hunk", hunkNum: 1, startLine: 10, endLine: 14, context: "", rawHeader: "@@ -10,5 +10,3 @@" };
const ctx = (line: string, oldNum: number, newNum: number): ParsedLine => ({ type: "ctx", line, oldNum, newNum });
const del = (line: string, oldNum: number): ParsedLine => ({ type: "del", line, oldNum, newNum: null });
const add = (line: string, newNum: number): ParsedLine => ({ type: "add", line, oldNum: null, newNum });
const noNewline: ParsedLine = { type: "no-newline" };

describe("buildSplitRows", () => {
  it("faces each removed line with the added line in its place, the rest with empty cells", () => {
    const parsed = [hunk, ctx(" a", 10, 10), del("-b", 11), del("-c", 12), del("-d", 13), add("+B", 11), ctx(" e", 14, 12)];
    expect(buildSplitRows(parsed)).toEqual([
      { kind: "hunk", hunk, index: 0 },
      {
        kind: "pair",
        left: { kind: "ctx", line: " a", lineNum: 10, index: 1 },
        right: { kind: "ctx", line: " a", lineNum: 10, index: 1 },
      },
      { kind: "pair", left: { kind: "del", line: "-b", lineNum: 11, index: 2 }, right: { kind: "add", line: "+B", lineNum: 11, index: 5 } },
      { kind: "pair", left: { kind: "del", line: "-c", lineNum: 12, index: 3 }, right: { kind: "empty" } },
      { kind: "pair", left: { kind: "del", line: "-d", lineNum: 13, index: 4 }, right: { kind: "empty" } },
      {
        kind: "pair",
        left: { kind: "ctx", line: " e", lineNum: 14, index: 6 },
        right: { kind: "ctx", line: " e", lineNum: 12, index: 6 },
      },
    ]);
  });

  it.each([
    [
      "added lines alone fill the right side",
      [add("+x", 1), add("+y", 2)],
      [["empty", "add"], ["empty", "add"]],
    ],
    [
      "a missing final newline between the runs still pairs them and draws nothing",
      [del("-x", 1), noNewline, add("+y", 1), noNewline],
      [["del", "add"]],
    ],
    [
      "a missing final newline after removed lines alone draws nothing",
      [del("-x", 1), noNewline, ctx(" z", 2, 1)],
      [["del", "empty"], ["ctx", "ctx"]],
    ],
  ])("%s", (_name, parsed, kinds) => {
    const rows = buildSplitRows(parsed);
    expect(rows.map((r) => (r.kind === "pair" ? [r.left.kind, r.right.kind] : ["hunk"]))).toEqual(kinds);
  });
});

describe("diff statistics", () => {
  it("counts rows by kind, and every row in the total", () => {
    const parsed = [hunk, ctx(" a", 10, 10), del("-b", 11), noNewline, add("+B", 11), add("+C", 12)];
    expect(diffStats(parsed)).toEqual({ added: 2, deleted: 1, context: 1, hunks: 1, total: 6 });
  });

  it("finds the widest line number of either side", () => {
    expect(maxLineNumber([hunk, del("-a", 99), add("+b", 1200), ctx(" c", 100, 1201)])).toBe(1201);
    expect(maxLineNumber([noNewline])).toBe(0);
  });
});
