import { describe, expect, it } from "vitest";
import type { GrepMatch } from "@/lib/types";
import {
  grepArgs,
  groupMatches,
  markPattern,
  markPieces,
  matchAt,
  moveSelection,
  scopeChoices,
  WORKING_TREE,
} from "./model";

const hit = (file: string, line: number, text = "x"): GrepMatch => ({ file, line, text, contextBefore: [], contextAfter: [] });

describe("groupMatches", () => {
  it("groups by file in order of first appearance and numbers in that grouped order", () => {
    const matches = [hit("b.ts", 3), hit("a.ts", 1), hit("b.ts", 9), hit("c.ts", 2), hit("a.ts", 4)];
    const groups = groupMatches(matches);
    expect(groups.map((g) => [g.file, g.matches.map((m) => [m.index, m.match.line])])).toEqual([
      ["b.ts", [[0, 3], [1, 9]]],
      ["a.ts", [[2, 1], [3, 4]]],
      ["c.ts", [[4, 2]]],
    ]);
    // Selection numbers find their match across groups, and nothing past the end.
    expect([0, 1, 2, 3, 4, 5].map((i) => matchAt(groups, i)?.line ?? null)).toEqual([3, 9, 1, 4, 2, null]);
    expect(groupMatches([])).toEqual([]);
  });

  it.each([
    [0, -1, 5, 0],
    [0, 1, 5, 1],
    [4, 1, 5, 4],
    [3, -1, 5, 2],
    [0, 1, 0, 0],
  ])("moves the selection from %i by %i among %i matches to %i", (from, delta, count, to) => {
    expect(moveSelection(from, delta, count)).toBe(to);
  });
});

describe("markPattern", () => {
  const marked = (text: string, query: string, regex = false, caseSensitive = false) =>
    markPieces(text, markPattern(query, { regex, caseSensitive }))
      .filter((p) => p.marked)
      .map((p) => p.text);

  it.each([
    { name: "plain text is escaped", text: "a.b axb a.b", query: "a.b", regex: false, cs: false, marks: ["a.b", "a.b"] },
    { name: "regex mode takes the query as an expression", text: "a.b axb", query: "a.b", regex: true, cs: false, marks: ["a.b", "axb"] },
    { name: "case-insensitive by default", text: "Foo foo FOO", query: "foo", regex: false, cs: false, marks: ["Foo", "foo", "FOO"] },
    { name: "case-sensitive when asked", text: "Foo foo FOO", query: "foo", regex: false, cs: true, marks: ["foo"] },
    { name: "an unbalanced parenthesis in regex mode marks nothing", text: "foo(bar)", query: "foo(", regex: true, cs: false, marks: [] },
    { name: "the same text without regex is found literally", text: "foo(bar)", query: "foo(", regex: false, cs: false, marks: ["foo("] },
    { name: "special characters stay literal", text: "x[1]+$y ^z", query: "[1]+$", regex: false, cs: false, marks: ["[1]+$"] },
    { name: "a blank query marks nothing", text: "   ", query: "  ", regex: false, cs: false, marks: [] },
    { name: "an expression matching the empty text marks nothing", text: "abc", query: "x*", regex: true, cs: false, marks: [] },
    { name: "the query is trimmed", text: "let foo = 1", query: " foo ", regex: false, cs: false, marks: ["foo"] },
  ])("$name", ({ text, query, regex, cs, marks }) => {
    expect(marked(text, query, regex, cs)).toEqual(marks);
  });

  it("keeps every character of the line, in order", () => {
    const pieces = markPieces("one two one", markPattern("one", { regex: false, caseSensitive: false }));
    expect(pieces).toEqual([
      { text: "one", marked: true },
      { text: " two ", marked: false },
      { text: "one", marked: true },
    ]);
    expect(markPieces("plain", null)).toEqual([{ text: "plain", marked: false }]);
  });
});

describe("grepArgs", () => {
  const base = { caseSensitive: false, regex: false, glob: "", scope: WORKING_TREE };
  it.each([
    { name: "defaults leave the options out", q: "  needle ", o: base, extra: {} },
    { name: "flags only when on", q: "n", o: { ...base, caseSensitive: true, regex: true }, extra: { caseSensitive: true, regex: true } },
    { name: "a revision scope is sent", q: "n", o: { ...base, scope: "HEAD" }, extra: { scope: "HEAD" } },
    { name: "the filter is trimmed, blank is absent", q: "n", o: { ...base, glob: " *.ts " }, extra: { glob: "*.ts" } },
    { name: "a blank filter is absent", q: "n", o: { ...base, glob: "   " }, extra: {} },
  ])("$name", ({ q, o, extra }) => {
    expect(grepArgs("/r", q, o)).toEqual({ repoPath: "/r", pattern: q.trim(), maxResults: 500, contextLines: 1, ...extra });
  });

  it.each([
    ["main", ["working-tree", "HEAD", "main"]],
    ["HEAD", ["working-tree", "HEAD"]],
    [null, ["working-tree", "HEAD"]],
  ])("scope choices with branch %s", (branch, values) => {
    expect(scopeChoices(branch).map((c) => c.value)).toEqual(values);
  });
});
