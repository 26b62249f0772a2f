import { describe, expect, it } from "vitest";
import type { DiffStatus, FileDiffWire, ParsedLine } from "@/lib/types";
import { expandDiff } from "./expand";

interface DiffCase {
  name: string;
  raw: string;
  /** `hunks`: the outline the core sends for this text, where the case gives it. */
  expected: { status: DiffStatus; showBothGutters: boolean; parsed: ParsedLine[]; hunks?: FileDiffWire["hunks"] };
}

// The cases the core's parser answers, with the outline it sends; the C++ tests read the
// same file.
const shared = import.meta.glob<DiffCase[]>("../../../../tests/fixtures/diff/cases.json", {
  eager: true,
  import: "default",
});
const sharedCases = Object.values(shared)[0] ?? [];

/**
 * The answer the core sends for a diff whose rows it parsed as `parsed`: every hunk row
 * with the index of its line in raw (rows start at raw's first "@@" line) and the first
 * old and new numbers its rows carry (a side without numbered rows cannot show its start).
 */
function wireFor(c: DiffCase): FileDiffWire {
  const { status, showBothGutters, parsed } = c.expected;
  const first = c.raw.split("\n").findIndex((l) => l.startsWith("@@"));
  const hunks: FileDiffWire["hunks"] = [];
  parsed.forEach((row, j) => {
    if (row.type !== "hunk") return;
    let oldStart: number | null = null;
    let newStart: number | null = null;
    for (let k = j + 1; k < parsed.length && parsed[k].type !== "hunk"; k++) {
      const r = parsed[k];
      if (r.type === "no-newline" || r.type === "hunk") continue;
      oldStart ??= r.oldNum;
      newStart ??= r.newNum;
    }
    const { hunkNum, startLine, endLine, context, rawHeader } = row;
    hunks.push({
      hunkNum,
      startLine,
      endLine,
      context,
      rawHeader,
      oldStart: oldStart ?? 0,
      newStart: newStart ?? 0,
      rawLine: first + j,
    });
  });
  return { status, showBothGutters, raw: c.raw, hunks };
}

const hunk = (hunkNum: number, startLine: number, endLine: number, rawHeader: string, context = "") =>
  ({ type: "hunk", hunkNum, startLine, endLine, context, rawHeader }) as const;
const ctx = (line: string, oldNum: number, newNum: number) => ({ type: "ctx", line, oldNum, newNum }) as const;
const add = (line: string, newNum: number) => ({ type: "add", line, oldNum: null, newNum }) as const;
const del = (line: string, oldNum: number) => ({ type: "del", line, oldNum, newNum: null }) as const;
const noNewline = { type: "no-newline" } as const;

const HEADER = "diff --git a/f.ts b/f.ts\nindex 1111111..2222222 100644\n--- a/f.ts\n+++ b/f.ts\n";

const ownCases: DiffCase[] = [
  {
    name: "one hunk after the file header",
    raw: `${HEADER}@@ -1,3 +1,3 @@ fn main\n one\n-two\n+TWO\n three\n`,
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [
        hunk(1, 1, 3, "@@ -1,3 +1,3 @@", "fn main"),
        ctx(" one", 1, 1),
        del("-two", 2),
        add("+TWO", 2),
        ctx(" three", 3, 3),
      ],
    },
  },
  {
    name: "two hunks, each numbering from its own header",
    raw: `${HEADER}@@ -2,2 +2,1 @@\n a\n-b\n@@ -40 +39,2 @@ tail\n x\n+y\n`,
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [
        hunk(1, 2, 3, "@@ -2,2 +2,1 @@"),
        ctx(" a", 2, 2),
        del("-b", 3),
        hunk(2, 40, 40, "@@ -40 +39,2 @@", "tail"),
        ctx(" x", 40, 39),
        add("+y", 40),
      ],
    },
  },
  {
    name: "CRLF lines lose the carriage return, except a last line without a line feed",
    raw: "@@ -1,2 +1,2 @@\r\n a\r\n-b\r\n+c\r",
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [hunk(1, 1, 2, "@@ -1,2 +1,2 @@"), ctx(" a", 1, 1), del("-b", 2), add("+c\r", 2)],
    },
  },
  {
    name: "empty lines inside are context, trailing ones are dropped",
    raw: "@@ -1,3 +1,3 @@\n a\n\n b\n\n\r\n\n",
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [hunk(1, 1, 3, "@@ -1,3 +1,3 @@"), ctx(" a", 1, 1), ctx("", 2, 2), ctx(" b", 3, 3)],
    },
  },
  {
    name: "missing final newline markers on both sides",
    raw: "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n",
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [hunk(1, 1, 1, "@@ -1 +1 @@"), del("-old", 1), noNewline, add("+new", 1), noNewline],
    },
  },
  {
    name: "rows start at a first '@@' line that is no header; look-alikes are context",
    raw: "@@@ -1,2 -1,2 +1,3 @@@\n a\n\\x\n@@ no header\n",
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [
        ctx("@@@ -1,2 -1,2 +1,3 @@@", 0, 0),
        ctx(" a", 1, 1),
        ctx("\\x", 2, 2),
        ctx("@@ no header", 3, 3),
      ],
    },
  },
  {
    name: "line numbers wrap like the core's 32-bit counters",
    raw: "@@ -4294967295,2 +4294967295,2 @@\n a\n b\n",
    expected: {
      status: "ok",
      showBothGutters: true,
      parsed: [
        hunk(1, 4294967295, 4294967294, "@@ -4294967295,2 +4294967295,2 @@"),
        ctx(" a", 4294967295, 4294967295),
        ctx(" b", 0, 0),
      ],
    },
  },
  {
    name: "a new file: additions only",
    raw: "diff --git a/n b/n\nnew file mode 100644\n--- /dev/null\n+++ b/n\n@@ -0,0 +1,2 @@\n+x\n+y\n",
    expected: {
      status: "ok",
      showBothGutters: false,
      parsed: [hunk(1, 0, 0, "@@ -0,0 +1,2 @@"), add("+x", 1), add("+y", 2)],
    },
  },
  {
    name: "a binary diff has no rows",
    raw: "diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n",
    expected: { status: "binary", showBothGutters: false, parsed: [] },
  },
  {
    name: "an empty diff has no rows",
    raw: "",
    expected: { status: "empty", showBothGutters: false, parsed: [] },
  },
];

// toEqual also fails on a field the core does not send (a hunk row with the wire's positions).
function check(c: DiffCase) {
  const { status, showBothGutters, parsed, hunks } = c.expected;
  const wire = hunks ? { status, showBothGutters, raw: c.raw, hunks } : wireFor(c);
  expect(expandDiff(wire)).toEqual({ status, showBothGutters, parsed, raw: c.raw });
}

describe("expandDiff", () => {
  it.each(ownCases.map((c) => [c.name, c] as const))("%s", (_name, c) => check(c));

  describe("agrees with the core's parser on the shared cases", () => {
    it("finds the shared cases", () => expect(sharedCases.length).toBeGreaterThan(0));
    it.each(sharedCases.map((c) => [c.name, c] as const))("%s", (_name, c) => check(c));
  });

});
