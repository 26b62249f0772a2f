// A line's text as coloured runs (syntax colours or word marks) with search marks laid over
// them: each run is cut where a mark starts or ends, so colours and marks both show.

import { tokenClass, type Token } from "@/lib/highlight";
import type { WordSegment } from "../model/types";

/** 0: no mark, 1: a match, 2: the current match. */
export type MarkLevel = 0 | 1 | 2;

export interface Run {
  text: string;
  /** The syntax colour's class. */
  colour?: string;
  /** "removed" or "added" for a word the other side does not have. */
  word?: "removed" | "added";
  mark: MarkLevel;
}

export interface LineMark {
  col: number;
  length: number;
  current: boolean;
}

/** The runs of a line before marks: its word diff, else its syntax colours, else the plain text. */
export function baseRuns(text: string, tokens: readonly Token[] | undefined, words: readonly WordSegment[] | null): Run[] {
  if (words) return words.map((w) => ({ text: w.text, word: w.type === "equal" ? undefined : w.type, mark: 0 }));
  // Tokens describe the working-file line; they only apply while they spell this very text.
  if (tokens && tokens.map((t) => t.content).join("") === text) {
    return tokens.map((t) => ({ text: t.content, colour: tokenClass(t.color, t.fontStyle), mark: 0 }));
  }
  return [{ text, mark: 0 }];
}

/** The runs cut at the marks' edges, each piece inside a mark carrying its level. */
export function markRuns(runs: readonly Run[], marks: readonly LineMark[] | undefined): Run[] {
  if (!marks || marks.length === 0) return runs as Run[];
  const out: Run[] = [];
  let pos = 0;
  for (const run of runs) {
    const end = pos + run.text.length;
    let at = pos;
    while (at < end) {
      let level: MarkLevel = 0;
      let next = end;
      for (const m of marks) {
        const mEnd = m.col + m.length;
        if (m.length === 0) continue;
        if (m.col <= at && at < mEnd) {
          level = Math.max(level, m.current ? 2 : 1) as MarkLevel;
          next = Math.min(next, mEnd);
        } else if (m.col > at) {
          next = Math.min(next, m.col);
        }
      }
      out.push({ ...run, text: run.text.slice(at - pos, next - pos), mark: level });
      at = next;
    }
    pos = end;
  }
  return out;
}
