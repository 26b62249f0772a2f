// Word-level marks inside changed lines: each removed line is paired with the added line in
// the same position of the block that replaces it, and the two texts are compared token by
// token (jsdiff's shortest edit script over our own tokens).

import { diffArrays } from "diff";
import type { ParsedLine } from "@/lib/types";

/** A run of text of one side of a pair; `changed` marks what the other side does not have. */
export interface WordSegment {
  text: string;
  changed: boolean;
}

export interface WordDiffPair {
  old: WordSegment[];
  new: WordSegment[];
}

/** Longer lines get no word diff. */
export const WORD_DIFF_MAX_LINE = 1000;
/** Pairs with more tokens than this on both sides together get no word diff. */
export const WORD_DIFF_MAX_TOKENS = 2000;

// Runs of ASCII word characters, runs of white space, and every other single character
// (a whole code point, so a pair of surrogates is never cut in two).
const TOKEN = /[A-Za-z0-9_]+|\s+|[^]/gu;

export function wordTokens(text: string): string[] {
  return text === "" ? [""] : (text.match(TOKEN) ?? [""]);
}

function pushSegment(out: WordSegment[], text: string, changed: boolean): void {
  const prev = out[out.length - 1];
  // Neighbouring tokens of one kind are drawn as one mark.
  if (prev && prev.changed === changed) prev.text += text;
  else out.push({ text, changed });
}

/**
 * The word diff of a removed and an added line (texts without their "-"/"+"), or null when
 * the pair gets none: a text above the length limit, equal texts, too many tokens, or no
 * token in common.
 */
export function wordDiffPair(oldText: string, newText: string): WordDiffPair | null {
  if (oldText.length > WORD_DIFF_MAX_LINE || newText.length > WORD_DIFF_MAX_LINE) return null;
  if (oldText === newText) return null;
  const a = wordTokens(oldText);
  const b = wordTokens(newText);
  // Past the limit every token would count as changed on both sides: no marks either way.
  if (a.length + b.length > WORD_DIFF_MAX_TOKENS) return null;

  const old: WordSegment[] = [];
  const neu: WordSegment[] = [];
  let shared = false;
  for (const change of diffArrays(a, b)) {
    const text = change.value.join("");
    if (change.removed) pushSegment(old, text, true);
    else if (change.added) pushSegment(neu, text, true);
    else {
      pushSegment(old, text, false);
      pushSegment(neu, text, false);
      shared = true;
    }
  }
  return shared ? { old, new: neu } : null;
}

/**
 * For every row, the row it is paired with (or -1): the i-th removed line of a block with
 * the i-th added line that follows it, "\ No newline" rows between the two runs skipped.
 */
export function pairChangedRows(parsed: readonly ParsedLine[]): Int32Array {
  const partner = new Int32Array(parsed.length).fill(-1);
  walkChangeBlocks(parsed, (delStart, dels, addStart, adds) => {
    for (let j = 0; j < Math.min(dels, adds); j++) {
      partner[delStart + j] = addStart + j;
      partner[addStart + j] = delStart + j;
    }
  });
  return partner;
}

/**
 * Walks the rows in order: `block` gets each run of removed rows together with the run of
 * added rows that follows it ("\ No newline" rows between the two runs are skipped), or a
 * run of added rows alone (dels 0); every other row goes to `other`.
 */
export function walkChangeBlocks(
  parsed: readonly ParsedLine[],
  block: (delStart: number, dels: number, addStart: number, adds: number) => void,
  other: (index: number) => void = () => {},
): void {
  const n = parsed.length;
  let i = 0;
  while (i < n) {
    const type = parsed[i].type;
    if (type !== "del" && type !== "add") {
      other(i);
      i++;
      continue;
    }
    const delStart = i;
    while (i < n && parsed[i].type === "del") i++;
    const dels = i - delStart;
    let addStart = i;
    if (dels > 0) {
      while (addStart < n && parsed[addStart].type === "no-newline") addStart++;
    }
    let end = addStart;
    while (end < n && parsed[end].type === "add") end++;
    const adds = end - addStart;
    block(delStart, dels, addStart, adds);
    // Without added rows after them, the skipped rows are ordinary rows again.
    if (adds > 0) i = end;
  }
}

function textOf(row: ParsedLine): string {
  return row.type === "add" || row.type === "del" || row.type === "ctx" ? row.line.slice(1) : "";
}

/** The word diffs of a whole diff, by row index: each paired row that gets marks. */
export function computeWordDiff(parsed: readonly ParsedLine[]): Map<number, WordSegment[]> {
  const out = new Map<number, WordSegment[]>();
  const partner = pairChangedRows(parsed);
  for (let i = 0; i < parsed.length; i++) {
    if (parsed[i].type !== "del" || partner[i] < 0) continue;
    const pair = wordDiffPair(textOf(parsed[i]), textOf(parsed[partner[i]]));
    if (!pair) continue;
    out.set(i, pair.old);
    out.set(partner[i], pair.new);
  }
  return out;
}

/**
 * Word diffs computed when a row is first drawn: a large diff pays only for the rows on
 * screen. The pairing is one pass over the rows, made on the first request.
 */
export class WordDiffCache {
  private partner: Int32Array | null = null;
  private readonly done = new Map<number, WordSegment[] | null>();

  constructor(private readonly parsed: readonly ParsedLine[]) {}

  get(index: number): WordSegment[] | null {
    const known = this.done.get(index);
    if (known !== undefined) return known;
    this.partner ??= pairChangedRows(this.parsed);
    const other = this.partner[index] ?? -1;
    if (other < 0) {
      this.done.set(index, null);
      return null;
    }
    const [delIndex, addIndex] = this.parsed[index].type === "del" ? [index, other] : [other, index];
    const pair = wordDiffPair(textOf(this.parsed[delIndex]), textOf(this.parsed[addIndex]));
    this.done.set(delIndex, pair?.old ?? null);
    this.done.set(addIndex, pair?.new ?? null);
    return this.done.get(index) ?? null;
  }
}
