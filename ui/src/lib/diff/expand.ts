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

/** Fetches the page of a large diff's text that begins at `offset` (`get_file_diff` with `pageOffset`). */
export type PageLoader = (offset: number) => Promise<FileDiffWire>;

/** A diff as the viewer takes it: a large one carries its counts and, from its host, a way to fetch its pages. */
export type LoadableDiff = ParsedDiff & { pages?: PageLoader };

/**
 * The rows of a diff. Only an "ok" diff has rows; the status, the gutter flag and the raw
 * text are the core's. One pass over the text, no copies beyond the row texts themselves.
 * A diff too large to answer at once has no rows: its counts travel along, and `pages`,
 * when given, fetches its text.
 */
export function expandDiff(wire: FileDiffWire, pages?: PageLoader): LoadableDiff {
  const { status, showBothGutters, raw } = wire;
  if (wire.large) return { status, showBothGutters, raw, parsed: [], large: wire.large, ...(pages ? { pages } : {}) };
  return { status, showBothGutters, raw, parsed: status === "ok" ? expandRows(raw, wire.hunks, FIRST_PAGE, true).rows : [] };
}

/** Where the rows stand between two pages of one diff. */
export interface PageState {
  /** The first hunk header has been passed: every line from here on is a row. */
  inBody: boolean;
  oldNum: number;
  newNum: number;
  /** Hunks so far, so that the next page numbers its own after them. */
  hunks: number;
  /** Empty lines at the end of the pages so far: rows only if a line that is not empty follows. */
  pendingEmpty: number;
}

export const FIRST_PAGE: PageState = { inBody: false, oldNum: 0, newNum: 0, hunks: 0, pendingEmpty: 0 };

/**
 * The rows of one page of a diff's text, continuing from `state` (FIRST_PAGE for the page
 * at offset 0). Put together, the rows of all pages are the rows of the whole text: empty
 * lines at a page's end are rows unless the page is the `last` one.
 */
export function expandPage(wire: FileDiffWire, state: PageState, last: boolean): { rows: ParsedLine[]; state: PageState } {
  return expandRows(wire.raw, wire.hunks, state, last);
}

function expandRows(
  raw: string,
  hunks: FileDiffWire["hunks"],
  from: PageState,
  last: boolean,
): { rows: ParsedLine[]; state: PageState } {
  const pieces = raw.split("\n");
  // The core cuts lines at "\n" and drops a "\r" right before one; the last piece has no
  // "\n" after it, so it keeps its "\r".
  const lastPiece = pieces.length - 1;
  const lineAt = (i: number): string => {
    const piece = pieces[i];
    return i < lastPiece && piece.charCodeAt(piece.length - 1) === CR ? piece.slice(0, -1) : piece;
  };

  // Rows begin at the first line that starts with "@@", a header or not.
  let first = 0;
  if (!from.inBody) {
    while (first < pieces.length && !(pieces[first].charCodeAt(0) === AT && pieces[first].charCodeAt(1) === AT)) {
      first++;
    }
  }
  let end = pieces.length;
  // A page ends with its last line's "\n": nothing follows it on this page.
  if (!last && pieces[lastPiece] === "") end = lastPiece;
  // Empty lines at the very end of the diff make no rows; at a page's end, nobody knows yet.
  let held = end;
  while (held > first && lineAt(held - 1) === "") held--;
  const pendingEmpty = held > first ? end - held : from.pendingEmpty + end - held;
  end = held;

  const rows: ParsedLine[] = [];
  let next = 0;
  let { oldNum, newNum } = from;
  if (end > first) {
    for (let k = 0; k < from.pendingEmpty; k++) {
      rows.push({ type: "ctx", line: "", oldNum, newNum });
      oldNum = (oldNum + 1) >>> 0;
      newNum = (newNum + 1) >>> 0;
    }
  }
  for (let i = first; i < end; i++) {
    while (next < hunks.length && hunks[next].rawLine < i) next++;
    const hunk = next < hunks.length && hunks[next].rawLine === i ? hunks[next] : null;
    if (hunk) {
      rows.push({
        type: "hunk",
        hunkNum: hunk.hunkNum + from.hunks,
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
  const inBody = from.inBody || first < pieces.length;
  return { rows, state: { inBody, oldNum, newNum, hunks: from.hunks + hunks.length, pendingEmpty } };
}
