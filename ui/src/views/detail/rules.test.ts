import { describe, expect, it } from "vitest";
import type { BlameLine } from "@/lib/types";
import {
  authorLine,
  BLAME_TINTS,
  blameLinesOf,
  blameRows,
  blameScrollIndex,
  detailFileParts,
  detailFileStats,
  historyEntriesOf,
  LoadCounter,
  moveChosen,
  moveHistory,
  patchLineKind,
  relativeAge,
} from "./rules";

const DAY = 86_400;
const NOW_MS = Date.UTC(2026, 5, 15, 12, 0, 0);
const NOW = NOW_MS / 1000;

describe("relativeAge", () => {
  it.each([
    [NOW, "today"],
    [NOW - DAY + 1, "today"],
    [NOW - DAY, "yesterday"],
    [NOW - 2 * DAY, "2d ago"],
    [NOW - 6 * DAY - 100, "6d ago"],
    [NOW - 7 * DAY, "1w ago"],
    [NOW - 29 * DAY, "4w ago"],
    [NOW - 30 * DAY, "1mo ago"],
    [NOW - 364 * DAY, "12mo ago"],
    [NOW - 365 * DAY, "1y ago"],
    [NOW - 800 * DAY, "2y ago"],
    // A clock a little behind the commit's own still reads as today.
    [NOW + 3600, "today"],
  ])("%d seconds gives %s", (seconds, text) => {
    expect(relativeAge(seconds, NOW_MS)).toBe(text);
  });

  it.each([undefined, null, Number.NaN])("%s gives no text", (value) => {
    expect(relativeAge(value, NOW_MS)).toBe("");
  });
});

function line(hash: string, lineNum: number): BlameLine {
  return { hash, lineNum, content: `line ${lineNum}`, author: "A", date: NOW, summary: `commit ${hash}` };
}

describe("blameRows", () => {
  it("starts a block wherever the commit changes and gives a commit one tint wherever its lines are", () => {
    const rows = blameRows(["a", "a", "b", "a", "c", "c"].map((h, i) => line(h, i + 1)));
    expect(rows.map((r) => r.blockStart)).toEqual([true, false, true, true, true, false]);
    expect(rows.map((r) => r.tint)).toEqual([
      BLAME_TINTS[0],
      BLAME_TINTS[0],
      BLAME_TINTS[1],
      BLAME_TINTS[0],
      BLAME_TINTS[2],
      BLAME_TINTS[2],
    ]);
  });

  it("hands the eight tints out in order of first appearance and then starts again", () => {
    const hashes = Array.from({ length: 10 }, (_, i) => `c${i}`);
    const rows = blameRows(hashes.map((h, i) => line(h, i + 1)));
    expect(new Set(BLAME_TINTS).size).toBe(8);
    expect(rows.map((r) => r.tint)).toEqual([...BLAME_TINTS, BLAME_TINTS[0], BLAME_TINTS[1]]);
  });

  it("draws nothing for an empty file", () => {
    expect(blameRows([])).toEqual([]);
  });
});

describe("blameScrollIndex", () => {
  it.each([
    [1, 10, 0],
    [5, 10, 4],
    [1000, 10, 9],
    [0, 10, 0],
    [-3, 10, 0],
    [7, 0, 0],
  ])("line %d of a %d-line file is row %d", (lineNo, count, index) => {
    expect(blameScrollIndex(lineNo, count)).toBe(index);
  });
});

describe("answers of either shape", () => {
  it("reads blame lines and history entries from the list or the object holding it", () => {
    const lines = [line("a", 1)];
    expect(blameLinesOf(lines)).toBe(lines);
    expect(blameLinesOf({ lines })).toBe(lines);
    expect(blameLinesOf(null)).toEqual([]);
    const entries = [{ hash: "h", shortHash: "h", message: "m", author: "a", date: "1d" }];
    expect(historyEntriesOf(entries)).toBe(entries);
    expect(historyEntriesOf({ entries })).toBe(entries);
    expect(historyEntriesOf({})).toEqual([]);
  });
});

describe("detail file rows", () => {
  it.each([
    ["README.md", { dir: "", name: "README.md", from: null }],
    ["src/app/main.ts", { dir: "src/app/", name: "main.ts", from: null }],
    // A rename within a folder names the old file; one across folders names the whole old path.
    ["src/old.ts → src/new.ts", { dir: "src/", name: "new.ts", from: "old.ts" }],
    ["lib/util.ts → src/util.ts", { dir: "src/", name: "util.ts", from: "lib/util.ts" }],
    ["a.txt → docs/a.txt", { dir: "docs/", name: "a.txt", from: "a.txt" }],
    // An arrow inside a name is not a rename: only " → " with its blanks separates.
    ["notes/a→b.txt", { dir: "notes/", name: "a→b.txt", from: null }],
  ])("%s", (file, parts) => {
    expect(detailFileParts(file)).toEqual(parts);
  });

  it.each([
    [{ added: 3, removed: 2, binary: false }, { binary: false, added: 3, removed: 2 }],
    [{ added: 0, removed: 4, binary: false }, { binary: false, added: null, removed: 4 }],
    [{ added: 0, removed: 0, binary: false }, { binary: false, added: null, removed: null }],
    [{ added: 0, removed: 0, binary: true }, { binary: true }],
  ])("counts of %o", (fields, stats) => {
    expect(detailFileStats({ file: "f", status: "M", ...fields })).toEqual(stats);
  });
});

describe("arrow keys", () => {
  const files = [{ file: "a" }, { file: "b" }, { file: "c" }];
  it.each([
    [null, 1, "a"],
    [null, -1, "a"],
    ["a", 1, "b"],
    ["a", -1, "a"],
    ["c", 1, "c"],
    ["c", -1, "b"],
    // A file the commit does not hold (opened from elsewhere) starts from the first.
    ["elsewhere.txt", 1, "a"],
  ] as const)("from %s by %d reaches %s in the file list", (from, delta, to) => {
    expect(moveChosen(files, from, delta)).toBe(to);
  });

  it("leaves an empty file list alone", () => {
    expect(moveChosen([], null, 1)).toBeNull();
  });

  it.each([
    [3, null, 1, 0],
    [3, null, -1, 0],
    [3, 0, -1, 0],
    [3, 0, 1, 1],
    [3, 2, 1, 2],
    [0, null, 1, null],
  ] as const)("history of %d from %s by %d reaches %s", (count, from, delta, to) => {
    expect(moveHistory(count, from, delta)).toBe(to);
  });
});

describe("authorLine", () => {
  it.each([
    ["2026-06-15T09:30:00", "Erin · Today at 09:30"],
    ["2024-05-01T12:00:00", "Erin · 1 May 2024 at 12:00"],
    ["not a date", "Erin · not a date"],
    ["", "Erin"],
  ])("%s", (iso, shown) => {
    expect(authorLine("Erin", iso, new Date(2026, 5, 15, 18, 0).getTime())).toBe(shown);
  });
});

describe("patchLineKind", () => {
  it.each([
    ["+added", "added"],
    ["+++ b/file", "plain"],
    ["-removed", "removed"],
    ["--- a/file", "plain"],
    ["@@ -1 +1 @@", "hunk"],
    [" context", "plain"],
    ["diff --git a/f b/f", "plain"],
  ] as const)("%s is %s", (text, kind) => {
    expect(patchLineKind(text)).toBe(kind);
  });
});

describe("LoadCounter", () => {
  it("lets only the latest load apply, whatever order the answers come in", () => {
    const loads = new LoadCounter();
    const first = loads.begin();
    const second = loads.begin();
    expect(first()).toBe(false);
    expect(second()).toBe(true);
    loads.invalidate();
    expect(second()).toBe(false);
    expect(loads.begin()()).toBe(true);
  });
});
