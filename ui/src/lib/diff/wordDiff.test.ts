import { describe, expect, it } from "vitest";
import type { ParsedLine } from "@/lib/types";
import { computeWordDiff, pairChangedRows, WordDiffCache, wordDiffPair, wordTokens } from "./wordDiff";

const seg = (text: string, changed = false) => ({ text, changed });
const ctx = (text: string): ParsedLine => ({ type: "ctx", line: ` ${text}`, oldNum: 1, newNum: 1 });
const del = (text: string): ParsedLine => ({ type: "del", line: `-${text}`, oldNum: 1, newNum: null });
const add = (text: string): ParsedLine => ({ type: "add", line: `+${text}`, oldNum: null, newNum: 1 });
const hunk: ParsedLine = { type: "hunk", hunkNum: 1, startLine: 1, endLine: 1, context: "", rawHeader: "@@ -1 +1 @@" };
const noNewline: ParsedLine = { type: "no-newline" };

describe("wordTokens", () => {
  it.each([
    ["", [""]],
    ["foo_bar9(x, y)", ["foo_bar9", "(", "x", ",", " ", "y", ")"]],
    ["a \t b", ["a", " \t ", "b"]],
    ["née", ["n", "é", "e"]],
    ["x😀y", ["x", "😀", "y"]],
  ])("cuts %j into words, blanks and single characters", (text, tokens) => {
    expect(wordTokens(text)).toEqual(tokens);
  });
});

describe("wordDiffPair", () => {
  it.each([
    ["foo(bar)", "foo(baz)", [seg("foo("), seg("bar", true), seg(")")], [seg("foo("), seg("baz", true), seg(")")]],
    ["let a = 1;", "let a = 12;", [seg("let a = "), seg("1", true), seg(";")], [seg("let a = "), seg("12", true), seg(";")]],
    ["x", "x y", [seg("x")], [seg("x"), seg(" y", true)]],
    // Of the equally short scripts, the greedy search keeps the last word and drops the dot.
    ["a.b", "b.a", [seg("a.", true), seg("b")], [seg("b"), seg(".a", true)]],
  ])("%j → %j", (oldText, newText, old, neu) => {
    expect(wordDiffPair(oldText, newText)).toEqual({ old, new: neu });
  });

  it.each([
    ["equal texts", "same text", "same text"],
    ["no token in common, not even a blank", "alpha", "beta"],
    ["an empty line replaced by text", "", "a b"],
    ["a text over 1000 characters", "x".repeat(1001), "x".repeat(1000) + "y"],
    ["more than 2000 tokens on both sides", "x,".repeat(500), "x,".repeat(500) + "y"],
  ])("gives no word diff for %s", (_name, oldText, newText) => {
    expect(wordDiffPair(oldText, newText)).toBeNull();
  });

  it("still compares at exactly 1000 characters and 2000 tokens", () => {
    const pair = wordDiffPair("a ".repeat(500), "a ".repeat(499) + "b ");
    expect(pair?.new.at(-2)).toEqual(seg("b", true));
  });

  // Single punctuation characters never merge into one token, so the marks can be counted
  // back into tokens and compared with the length of a shortest edit script, which follows
  // from the longest common subsequence.
  it("marks exactly the tokens of a shortest edit script", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const alphabet = ["(", ")", ".", ",", ";"];
    const make = () =>
      Array.from({ length: Math.floor(random() * 14) }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
    for (let round = 0; round < 500; round++) {
      const oldText = make();
      const newText = make();
      const a = wordTokens(oldText);
      const b = wordTokens(newText);
      const lcs: number[][] = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
      for (let i = 1; i <= a.length; i++) {
        for (let j = 1; j <= b.length; j++) {
          lcs[i][j] = a[i - 1] === b[j - 1] ? lcs[i - 1][j - 1] + 1 : Math.max(lcs[i - 1][j], lcs[i][j - 1]);
        }
      }
      const common = lcs[a.length][b.length];
      const pair = wordDiffPair(oldText, newText);
      if (oldText === newText || common === 0) {
        expect(pair).toBeNull();
        continue;
      }
      expect(pair).not.toBeNull();
      const { old, new: neu } = pair!;
      const changed = (segs: typeof old) => segs.filter((s) => s.changed).map((s) => s.text).join("").length;
      const kept = (segs: typeof old) => segs.filter((s) => !s.changed).map((s) => s.text).join("");
      expect(old.map((s) => s.text).join("")).toBe(oldText);
      expect(neu.map((s) => s.text).join("")).toBe(newText);
      expect(kept(old)).toBe(kept(neu));
      expect(kept(old).length).toBe(common);
      expect(changed(old) + changed(neu)).toBe(a.length + b.length - 2 * common);
    }
  });
});

describe("pairing removed and added lines", () => {
  it.each([
    ["three removed, one added: only the first pairs", [del("a"), del("b"), del("c"), add("a!")], [3, -1, -1, 0]],
    ["one removed, two added", [del("a"), add("a!"), add("b")], [1, 0, -1]],
    ["a missing final newline between the runs", [del("x = 1"), noNewline, add("x = 2"), noNewline], [2, -1, 0, -1]],
    ["context breaks a block", [del("a"), ctx("k"), add("a")], [-1, -1, -1]],
    ["a hunk header breaks a block", [del("a"), hunk, add("a")], [-1, -1, -1]],
    ["added lines before removed ones do not pair", [add("a"), del("a")], [-1, -1]],
  ])("%s", (_name, rows, partners) => {
    expect([...pairChangedRows(rows)]).toEqual(partners);
  });

  it("computeWordDiff gives both rows of a pair their side, and the cache the same", () => {
    const rows = [hunk, del("foo(bar)"), del("gone"), noNewline, add("foo(baz)"), ctx("end")];
    const all = computeWordDiff(rows);
    expect([...all.keys()].sort()).toEqual([1, 4]);
    expect(all.get(1)).toEqual([seg("foo("), seg("bar", true), seg(")")]);
    expect(all.get(4)).toEqual([seg("foo("), seg("baz", true), seg(")")]);

    const cache = new WordDiffCache(rows);
    expect(cache.get(4)).toEqual(all.get(4));
    expect(cache.get(1)).toEqual(all.get(1));
    expect(cache.get(2)).toBeNull();
    expect(cache.get(5)).toBeNull();
  });
});
