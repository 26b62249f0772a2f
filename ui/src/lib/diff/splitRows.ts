// The side-by-side form of a diff: removed lines on the left facing the added lines that
// replace them on the right, context on both sides.

import type { ParsedLine } from "@/lib/types";
import { walkChangeBlocks } from "./wordDiff";

export type HunkLine = Extract<ParsedLine, { type: "hunk" }>;

/**
 * One half of a pair. `index` is the row of `parsed` it shows, which is where its tokens
 * and word diff are found.
 */
export type SplitCell =
  | { kind: "ctx" | "del" | "add"; line: string; lineNum: number; index: number }
  | { kind: "empty" };

export type SplitRow =
  | { kind: "hunk"; hunk: HunkLine; index: number }
  | { kind: "pair"; left: SplitCell; right: SplitCell };

const EMPTY: SplitCell = { kind: "empty" };

export function buildSplitRows(parsed: readonly ParsedLine[]): SplitRow[] {
  const rows: SplitRow[] = [];
  walkChangeBlocks(
    parsed,
    (delStart, dels, addStart, adds) => {
      for (let j = 0; j < Math.max(dels, adds); j++) {
        const del = j < dels ? parsed[delStart + j] : null;
        const add = j < adds ? parsed[addStart + j] : null;
        rows.push({
          kind: "pair",
          left: del?.type === "del" ? { kind: "del", line: del.line, lineNum: del.oldNum, index: delStart + j } : EMPTY,
          right: add?.type === "add" ? { kind: "add", line: add.line, lineNum: add.newNum, index: addStart + j } : EMPTY,
        });
      }
    },
    (index) => {
      const row = parsed[index];
      if (row.type === "hunk") {
        rows.push({ kind: "hunk", hunk: row, index });
      } else if (row.type === "ctx") {
        rows.push({
          kind: "pair",
          left: { kind: "ctx", line: row.line, lineNum: row.oldNum, index },
          right: { kind: "ctx", line: row.line, lineNum: row.newNum, index },
        });
      }
    },
  );
  return rows;
}
