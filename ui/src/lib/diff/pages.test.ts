import { describe, expect, it } from "vitest";
import type { FileDiffWire, ParsedLine } from "@/lib/types";
import { expandDiff, expandPage, FIRST_PAGE, type PageState } from "./expand";

const HEADER = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,\d+)? @@(.*)$/;

/** What the core answers for `raw`, a whole diff or one page of it: its hunk headers, located among its own lines. */
function wire(raw: string, nextOffset?: number | null): FileDiffWire {
  const hunks: FileDiffWire["hunks"] = [];
  raw.split("\n").forEach((line, rawLine) => {
    const m = HEADER.exec(line);
    if (!m) return;
    const oldStart = Number(m[1]);
    const count = m[2] === undefined ? 1 : Number(m[2]);
    hunks.push({
      hunkNum: hunks.length + 1,
      startLine: oldStart,
      endLine: Math.max(0, oldStart + count - 1),
      context: m[4].trim(),
      rawHeader: line.slice(0, line.indexOf(" @@") + 3),
      oldStart,
      newStart: Number(m[3]),
      rawLine,
    });
  });
  return { status: "ok", showBothGutters: true, raw, hunks, ...(nextOffset !== undefined ? { nextOffset } : {}) };
}

/** The text cut into pages after the given lines (each cut is a count of whole lines). */
function pagesOf(raw: string, cuts: number[]): string[] {
  const lines = raw.split(/(?<=\n)/);
  const pages: string[] = [];
  let from = 0;
  for (const cut of [...cuts, lines.length]) {
    pages.push(lines.slice(from, cut).join(""));
    from = cut;
  }
  return pages;
}

const DIFFS: Array<[string, string]> = [
  [
    "two hunks, a CRLF line, an empty context line, no final newline",
    "diff --git a/f.txt b/f.txt\nindex 1..2 100644\n--- a/f.txt\n+++ b/f.txt\n" +
      "@@ -1,4 +1,4 @@ fn top\n one\n-two\r\n+TWO\r\n\n three\n" +
      "@@ -20,3 +20,3 @@\n x\n-y\n+Y\n\\ No newline at end of file\n",
  ],
  [
    "a new file whose last lines are empty",
    "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1,3 @@\n+a\n+@@ not a header\n+c\n\n\n",
  ],
];

describe("expandPage", () => {
  it.each(DIFFS)("gives the rows of the whole diff however it is cut: %s", (_name, raw) => {
    const whole = expandDiff(wire(raw)).parsed;
    const lineCount = raw.split(/(?<=\n)/).length;
    // Every way to cut the text into up to three pages of whole lines.
    for (let a = 0; a <= lineCount; a++) {
      for (let b = a; b <= lineCount; b++) {
        const pages = pagesOf(raw, [a, b]);
        let state: PageState = FIRST_PAGE;
        const rows: ParsedLine[] = [];
        pages.forEach((text, i) => {
          const last = i === pages.length - 1;
          const page = expandPage(wire(text, last ? null : 1), state, last);
          rows.push(...page.rows);
          state = page.state;
        });
        expect(rows, `cut after lines ${a} and ${b}`).toEqual(whole);
      }
    }
  });

  it("numbers a page's hunks after those of the pages before it", () => {
    const [, raw] = DIFFS[0];
    const [first, second] = pagesOf(raw, [10]);
    const one = expandPage(wire(first, 1), FIRST_PAGE, false);
    expect(one.state).toMatchObject({ inBody: true, hunks: 1 });
    const two = expandPage(wire(second, null), one.state, true);
    expect(two.rows[0]).toMatchObject({ type: "hunk", hunkNum: 2, startLine: 20, endLine: 22 });
  });

  it("carries a large diff's counts and page loader, without rows", () => {
    const large = { oldBytes: 10, newBytes: null, diffBytes: 900, rows: 40, added: 30, removed: 5, hunks: 2 };
    const loader = () => Promise.resolve(wire(""));
    const diff = expandDiff({ ...wire("diff --git a/f b/f\n"), large }, loader);
    expect(diff).toMatchObject({ status: "ok", parsed: [], large });
    expect(diff.pages).toBe(loader);
  });
});
