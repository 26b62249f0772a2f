// Expands `get_file_diff`'s answer into the rows the viewer draws. The core sends the raw
// diff once and where its hunks start; the rows follow from the text alone, so they are
// rebuilt here instead of travelling twice. The result must equal what the core's own
// parser gives for the same text, row for row: the shared fixture cases hold both to that.

import type { FileDiffWire, ParsedDiff, ParsedLine } from "@/lib/types";

const CR = 13;
const PLUS = 43;
const MINUS = 45;
const BACKSLASH = 92;
const SPACE = 32;
const AT = 64;

/**
 * The rows of a diff. Only an "ok" diff has rows; the status, the gutter flag and the raw
 * text are the core's. One pass over the text, no copies beyond the row texts themselves.
 */
export function expandDiff(wire: FileDiffWire): ParsedDiff {
  const { status, showBothGutters, raw } = wire;
  return { status, showBothGutters, raw, parsed: status === "ok" ? expandRows(raw, wire.hunks) : [] };
}

function expandRows(raw: string, hunks: FileDiffWire["hunks"]): ParsedLine[] {
  const pieces = raw.split("\n");
  // The core cuts lines at "\n" and drops a "\r" right before one; the last piece has no
  // "\n" after it, so it keeps its "\r".
  const last = pieces.length - 1;
  const lineAt = (i: number): string => {
    const piece = pieces[i];
    return i < last && piece.charCodeAt(piece.length - 1) === CR ? piece.slice(0, -1) : piece;
  };

  // Rows begin at the first line that starts with "@@", a header or not.
  let first = 0;
  while (first < pieces.length && !(pieces[first].charCodeAt(0) === AT && pieces[first].charCodeAt(1) === AT)) {
    first++;
  }
  let end = pieces.length;
  while (end > first && lineAt(end - 1) === "") end--;

  const rows: ParsedLine[] = [];
  let next = 0;
  let oldNum = 0;
  let newNum = 0;
  for (let i = first; i < end; i++) {
    while (next < hunks.length && hunks[next].rawLine < i) next++;
    const hunk = next < hunks.length && hunks[next].rawLine === i ? hunks[next] : null;
    if (hunk) {
      rows.push({
        type: "hunk",
        hunkNum: hunk.hunkNum,
        startLine: hunk.startLine,
        endLine: hunk.endLine,
        context: hunk.context,
        rawHeader: hunk.rawHeader,
      });
      oldNum = hunk.oldStart;
      newNum = hunk.newStart;
      continue;
    }
    const line = lineAt(i);
    const c = line.charCodeAt(0);
    // The core counts with unsigned 32-bit numbers; `>>> 0` wraps the same way.
    if (c === BACKSLASH && line.charCodeAt(1) === SPACE) {
      rows.push({ type: "no-newline" });
    } else if (c === MINUS) {
      rows.push({ type: "del", line, oldNum, newNum: null });
      oldNum = (oldNum + 1) >>> 0;
    } else if (c === PLUS) {
      rows.push({ type: "add", line, oldNum: null, newNum });
      newNum = (newNum + 1) >>> 0;
    } else {
      // Context, an empty line, or a line that only looks like a hunk header.
      rows.push({ type: "ctx", line, oldNum, newNum });
      oldNum = (oldNum + 1) >>> 0;
      newNum = (newNum + 1) >>> 0;
    }
  }
  return rows;
}
