import { describe, expect, it } from "vitest";
import type { ParsedLine } from "@/lib/types";
import {
  ensureLanguage,
  highlightDiffLines,
  highlightDiffProgressively,
  tokenizeCode,
  type Token,
} from "./highlighter";

const hunk = (n: number): ParsedLine => ({ type: "hunk", hunkNum: n, startLine: 1, endLine: 1, context: "", rawHeader: "@@" });
const ctx = (text: string): ParsedLine => ({ type: "ctx", line: ` ${text}`, oldNum: 1, newNum: 1 });
const del = (text: string): ParsedLine => ({ type: "del", line: `-${text}`, oldNum: 1, newNum: null });
const add = (text: string): ParsedLine => ({ type: "add", line: `+${text}`, oldNum: null, newNum: 1 });

const colours = (tokens: Token[] | undefined) => new Set(tokens?.filter((t) => t.content.trim()).map((t) => t.color));

describe("highlightDiffLines", () => {
  it("colours a context line with the state the old side left, across hunks", async () => {
    // The old side opens a block comment in the first hunk; the new side never does.
    const lines = [hunk(1), del("/* opened"), add("const a = 1;"), hunk(2), ctx("still inside */ x")];
    const out = await highlightDiffLines(lines, "src/a.ts", "github-dark");
    const [comment] = await tokenizeCode("/* c */", "typescript", "github-dark");
    const commentColour = comment[0].color;

    expect(out[4].type === "ctx" && colours(out[4].tokens).has(commentColour)).toBe(true);
    expect(out[4].type === "ctx" && out[4].tokens?.[0].content).toBe("still inside */");
    // The added line is coded from the new side: no comment colour at all.
    expect(out[2].type === "add" && colours(out[2].tokens).has(commentColour)).toBe(false);
    expect(out[0]).toBe(lines[0]);
  });

  it("leaves the lines as they are for a file without a grammar", async () => {
    const lines = [hunk(1), add("plain text")];
    const out = await highlightDiffLines(lines, "notes.txt", "github-light");
    expect(out).toEqual(lines);
  });

  it("answers false for a grammar it does not know", async () => {
    expect(await ensureLanguage("klingon")).toBe(false);
    expect(await ensureLanguage("toString")).toBe(false);
  });
});

describe("highlightDiffProgressively", () => {
  // A few thousand rows with comments and strings running across rows and hunks.
  const big: ParsedLine[] = [];
  for (let i = 0; i < 600; i++) {
    if (i % 50 === 0) big.push(hunk(i / 50 + 1));
    big.push(ctx(`function f${i}(a: number) {`), del("  /* old"), del("  still old */ return `x"), add(`  return a + ${i}; // new`));
    big.push(add("  `template"), ctx("  more` + 1;"), { type: "no-newline" });
  }

  it("ends with the same tokens as colouring the whole diff at once, in several reports", async () => {
    const whole = await highlightDiffLines(big, "big.ts", "github-dark");
    const reports: boolean[] = [];
    const final = await new Promise<ReadonlyArray<Token[] | undefined>>((resolve) => {
      highlightDiffProgressively(
        big,
        "big.ts",
        "github-dark",
        (tokens, done) => {
          reports.push(done);
          if (done) resolve(tokens);
        },
        { sliceMs: 2, reportEveryMs: 0 },
      );
    });
    expect(reports.length).toBeGreaterThan(2);
    expect(reports.filter(Boolean)).toHaveLength(1);
    big.forEach((line, i) => {
      const expected = "tokens" in whole[i] ? whole[i].tokens : undefined;
      expect(final[i], `row ${i} (${line.type})`).toEqual(expected);
    });
  });

  it("reports nothing once cancelled, and nothing for a file without a grammar", async () => {
    let reports = 0;
    const cancel = highlightDiffProgressively(big, "big.ts", "github-dark", () => reports++, { sliceMs: 1 });
    await new Promise((r) => setTimeout(r, 20));
    cancel();
    const seen = reports;
    await new Promise((r) => setTimeout(r, 100));
    expect(reports).toBe(seen);

    highlightDiffProgressively(big, "big.txt", "github-dark", () => reports++);
    await new Promise((r) => setTimeout(r, 50));
    expect(reports).toBe(seen);
  });
});
