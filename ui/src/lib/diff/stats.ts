import type { ParsedLine } from "@/lib/types";

export interface DiffStats {
  added: number;
  deleted: number;
  context: number;
  hunks: number;
  /** Every row, "\ No newline" rows included. */
  total: number;
}

export function diffStats(parsed: readonly ParsedLine[]): DiffStats {
  const stats: DiffStats = { added: 0, deleted: 0, context: 0, hunks: 0, total: parsed.length };
  for (const row of parsed) {
    if (row.type === "add") stats.added++;
    else if (row.type === "del") stats.deleted++;
    else if (row.type === "ctx") stats.context++;
    else if (row.type === "hunk") stats.hunks++;
  }
  return stats;
}

/** The largest line number any row shows (0 without numbered rows), to size the gutters. */
export function maxLineNumber(parsed: readonly ParsedLine[]): number {
  let max = 0;
  for (const row of parsed) {
    if (row.type === "hunk" || row.type === "no-newline") continue;
    if (row.oldNum !== null && row.oldNum > max) max = row.oldNum;
    if (row.newNum !== null && row.newNum > max) max = row.newNum;
  }
  return max;
}
