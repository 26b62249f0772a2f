// The rules of the commit detail, blame and file-history views, kept free of the DOM so they
// can be checked on their own.

import type { BlameLine, CommitDetailFile, FileHistoryEntry } from "@/lib/types";
import { newPathOf, RENAME_ARROW } from "@/views/diff";
import { formatLogDate } from "@/views/log/model";

// ---- numbered loads ---------------------------------------------------------------------------

/**
 * Numbers the loads of one view. Answers arrive in any order; a load applies its answer only
 * while no later load has begun, so a quick change of commit or file never shows what the
 * previous one answered.
 */
export class LoadCounter {
  private latest = 0;

  /** Starts a load; the returned check says whether it is still the latest. */
  begin(): () => boolean {
    const number = ++this.latest;
    return () => number === this.latest;
  }

  /** Makes every load begun so far out of date (the view moved on without a new load). */
  invalidate(): void {
    this.latest++;
  }
}

// ---- the file list ------------------------------------------------------------------------------

export interface DetailFileParts {
  /** The directory of the path the file has after the commit, with its trailing "/". */
  dir: string;
  name: string;
  /** The path before a rename or copy, shown after the name; null for other rows. */
  from: string | null;
}

/** How a file row of the detail names its file: the new path split, and where a rename came from. */
export function detailFileParts(file: string): DetailFileParts {
  const path = newPathOf(file);
  const slash = path.lastIndexOf("/");
  const at = file.lastIndexOf(RENAME_ARROW);
  let from: string | null = null;
  if (at >= 0) {
    const old = file.slice(0, at);
    const oldSlash = old.lastIndexOf("/");
    // A move within one folder names only the old file name; a move across folders the whole path.
    from = old.slice(0, oldSlash + 1) === path.slice(0, slash + 1) ? old.slice(oldSlash + 1) : old;
  }
  return { dir: path.slice(0, slash + 1), name: path.slice(slash + 1), from };
}

export type DetailFileStats = { binary: true } | { binary: false; added: number | null; removed: number | null };

/** The counts at the right of a row: "binary", or the added and removed lines above 0. */
export function detailFileStats(row: CommitDetailFile): DetailFileStats {
  if (row.binary) return { binary: true };
  return { binary: false, added: row.added > 0 ? row.added : null, removed: row.removed > 0 ? row.removed : null };
}

/** The file reached from `current` by the arrow keys: the first without one, never past either end. */
export function moveChosen(files: readonly { file: string }[], current: string | null, delta: -1 | 1): string | null {
  if (files.length === 0) return current;
  const index = current === null ? -1 : files.findIndex((f) => f.file === current);
  if (index < 0) return files[0].file;
  return files[Math.min(files.length - 1, Math.max(0, index + delta))].file;
}

/** "{author} · {date}" with the commit's ISO date written as the log writes dates; an unreadable date as it came. */
export function authorLine(author: string, isoDate: string, nowMs: number = Date.now()): string {
  const time = Date.parse(isoDate);
  const date = Number.isNaN(time) ? isoDate : formatLogDate(time, nowMs);
  return date ? `${author} · ${date}` : author;
}

// ---- blame --------------------------------------------------------------------------------------

const DAY_SECONDS = 86_400;

/** A short age of a Unix time: "today", "yesterday", then days, weeks, months and years ago. */
export function relativeAge(seconds: number | null | undefined, nowMs: number = Date.now()): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "";
  const days = Math.max(0, Math.floor((nowMs / 1000 - seconds) / DAY_SECONDS));
  if (days === 0) return "today";
  if (days === 1) return "yesterday";
  if (days < 7) return `${days}d ago`;
  if (days < 30) return `${Math.floor(days / 7)}w ago`;
  if (days < 365) return `${Math.floor(days / 30)}mo ago`;
  return `${Math.floor(days / 365)}y ago`;
}

/** The eight faint block tints, given out in this order. */
export const BLAME_TINTS = [
  "bg-blue-500/5",
  "bg-purple-500/5",
  "bg-green-500/5",
  "bg-amber-500/5",
  "bg-pink-500/5",
  "bg-cyan-500/5",
  "bg-orange-500/5",
  "bg-indigo-500/5",
] as const;

export interface BlameRow {
  line: BlameLine;
  /** The first row of a run of lines from one commit: it names the commit. */
  blockStart: boolean;
  tint: (typeof BLAME_TINTS)[number];
}

/**
 * The rows of a blame: each commit takes the next tint at its first line in the file and keeps
 * it wherever its lines come again, so two runs of one commit read as one.
 */
export function blameRows(lines: readonly BlameLine[]): BlameRow[] {
  const tintOf = new Map<string, number>();
  let previous: string | null = null;
  return lines.map((line) => {
    let tint = tintOf.get(line.hash);
    if (tint === undefined) {
      tint = tintOf.size % BLAME_TINTS.length;
      tintOf.set(line.hash, tint);
    }
    const blockStart = line.hash !== previous;
    previous = line.hash;
    return { line, blockStart, tint: BLAME_TINTS[tint] };
  });
}

/** The row a requested 1-based line scrolls to, kept within the file. */
export function blameScrollIndex(line: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(count - 1, Math.max(0, Math.floor(line) - 1));
}

/** The core's blame answer is the list itself or an object holding it. */
export function blameLinesOf(answer: unknown): BlameLine[] {
  if (Array.isArray(answer)) return answer as BlameLine[];
  const lines = (answer as { lines?: unknown } | null)?.lines;
  return Array.isArray(lines) ? (lines as BlameLine[]) : [];
}

// ---- file history -------------------------------------------------------------------------------

/** The core's history answer is the list itself or an object holding it. */
export function historyEntriesOf(answer: unknown): FileHistoryEntry[] {
  if (Array.isArray(answer)) return answer as FileHistoryEntry[];
  const entries = (answer as { entries?: unknown } | null)?.entries;
  return Array.isArray(entries) ? (entries as FileHistoryEntry[]) : [];
}

/** The entry the arrow keys reach: the first from none, never past either end. */
export function moveHistory(count: number, current: number | null, delta: -1 | 1): number | null {
  if (count === 0) return null;
  if (current === null) return 0;
  return Math.min(count - 1, Math.max(0, current + delta));
}

export type PatchLineKind = "added" | "removed" | "hunk" | "plain";

/** How a line of a plain patch text is coloured; the file headers stay plain. */
export function patchLineKind(line: string): PatchLineKind {
  if (line.startsWith("+") && !line.startsWith("+++")) return "added";
  if (line.startsWith("-") && !line.startsWith("---")) return "removed";
  if (line.startsWith("@@")) return "hunk";
  return "plain";
}
