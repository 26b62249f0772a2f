// The panes as rows of fixed heights, built once per region and reused until that region, its
// resolution or the view's switches change. Each conflict's block is padded to the same height
// in every pane, so the panes stay level with each other and scrolling them by proportion keeps
// every block side by side.

import { plural } from "@/lib/plural";
import { MERGE_WORDS, type SideWords } from "@/lib/sideWords";
import { isConflict } from "../model/merged";
import type { ConflictRegion, ConflictWordDiff, Region, Resolution, WordSegment } from "../model/types";

export type PaneKind = "ours" | "result" | "theirs" | "base";

export const LINE_HEIGHT = 20;
export const SIDE_HEAD_HEIGHT = 22;
export const BLOCK_HEAD_HEIGHT = 30;
export const DIVIDER_HEIGHT = 9;
export const STRIP_HEIGHT = 24;
const EDITOR_PADDING = 12;

export type Tone = "clean" | "ours" | "theirs" | "base" | "faded-ours" | "faded-theirs" | "resolved";

interface RowBase {
  /** Height in pixels. */
  h: number;
  /** The region's index in the file. */
  region: number;
  /** The conflict's position among the file's conflicts, or -1 in clean text. */
  conflict: number;
}

export type Row = RowBase &
  (
    | {
        kind: "line";
        /**
         * The line's place among the lines its region gives the panes that draw it (the side's
         * lines in a side pane; clean text the same in every pane). With the region's start in
         * that pane (paneLineStarts) it makes the line's number there.
         */
        offset: number;
        text: string;
        /** The working-file line whose syntax colours this line takes, or -1. */
        tokenLine: number;
        words: WordSegment[] | null;
        tone: Tone;
        /** The line's place in its region's part of the result, or -1 when it is not there. */
        resultOffset: number;
        /** The resolution took this side. */
        chosen: boolean;
      }
    | { kind: "strip"; count: number }
    | { kind: "side-head"; side: "ours" | "theirs" | "base"; resolved: boolean }
    | { kind: "note"; text: string; tone: Tone }
    | { kind: "conflict-head" }
    | { kind: "resolved-head" }
    | { kind: "resolved-detail" }
    | { kind: "divider" }
    | { kind: "editor" }
    | { kind: "filler" }
  );

export type LineRow = Extract<Row, { kind: "line" }>;

export interface PaneRows {
  ours: Row[];
  result: Row[];
  theirs: Row[];
  base: Row[];
  /** Per conflict: its block's top and height in pixels, the same in every pane. */
  blockTop: number[];
  blockHeight: number[];
  /** The height of every pane. */
  total: number;
}

export interface RowOptions {
  showOnlyConflicts: boolean;
  showBase: boolean;
  /** The conflict whose resolution is open for typing, or null. */
  editing: number | null;
}

interface Cached {
  resolution: Resolution | undefined;
  words: ConflictWordDiff | undefined;
  options: RowOptions;
  ordinal: number;
  index: number;
  panes: Record<PaneKind, Row[]>;
  height: number;
}

/** Rows of each region, kept between builds. One per editor: regions are objects of one file. */
export type RowCache = WeakMap<Region, Cached>;

export function newRowCache(): RowCache {
  return new WeakMap();
}

function height(rows: readonly Row[]): number {
  let h = 0;
  for (const r of rows) h += r.h;
  return h;
}

function cleanRows(lines: readonly string[], start: number, index: number, options: RowOptions): Row[] {
  if (options.showOnlyConflicts) {
    return lines.length === 0 ? [] : [{ kind: "strip", h: STRIP_HEIGHT, region: index, conflict: -1, count: lines.length }];
  }
  return lines.map((text, i) => ({
    kind: "line",
    h: LINE_HEIGHT,
    region: index,
    conflict: -1,
    offset: i,
    text,
    tokenLine: start + i,
    words: null,
    tone: "clean",
    resultOffset: i,
    chosen: false,
  }));
}

/** Working-file lines where each side of the conflict starts (after its marker). */
export function sideStarts(c: ConflictRegion): { ours: number; base: number; theirs: number } {
  const ours = c.startLine + 1;
  const base = c.baseLines ? ours + c.oursLines.length + 1 : -1;
  const theirs = ours + c.oursLines.length + (c.baseLines ? 1 + c.baseLines.length : 0) + 1;
  return { ours, base, theirs };
}

function conflictPanes(
  c: ConflictRegion,
  index: number,
  ordinal: number,
  resolution: Resolution | undefined,
  words: ConflictWordDiff | undefined,
  options: RowOptions,
): Record<PaneKind, Row[]> {
  const at = { region: index, conflict: ordinal };
  const starts = sideStarts(c);
  const side = (
    lines: readonly string[],
    tone: Tone,
    tokenStart: number,
    sideWords: (() => (WordSegment[] | null)[] | undefined) | undefined,
    resultStart: number,
    chosen: boolean,
  ): Row[] =>
    lines.map((text, i) => ({
      kind: "line",
      h: LINE_HEIGHT,
      ...at,
      offset: i,
      text,
      tokenLine: tokenStart < 0 ? -1 : tokenStart + i,
      // Read when the row is drawn, so that only drawn conflicts are cut into words.
      get words() {
        return sideWords?.()?.[i] ?? null;
      },
      tone,
      resultOffset: resultStart < 0 ? -1 : resultStart + i,
      chosen,
    }));
  const empty = (text: string, tone: Tone): Row => ({ kind: "note", h: LINE_HEIGHT, ...at, text, tone });

  const ours: Row[] = [{ kind: "side-head", h: SIDE_HEAD_HEIGHT, ...at, side: "ours", resolved: !!resolution }];
  if (c.oursLines.length === 0) ours.push(empty("(empty)", "ours"));
  else ours.push(...side(c.oursLines, "ours", starts.ours, () => words?.ours, -1, resolution?.choice === "ours"));

  const theirs: Row[] = [{ kind: "side-head", h: SIDE_HEAD_HEIGHT, ...at, side: "theirs", resolved: !!resolution }];
  if (c.theirsLines.length === 0) theirs.push(empty("(empty)", "theirs"));
  else theirs.push(...side(c.theirsLines, "theirs", starts.theirs, () => words?.theirs, -1, resolution?.choice === "theirs"));

  const base: Row[] = [];
  if (options.showBase) {
    base.push({ kind: "side-head", h: SIDE_HEAD_HEIGHT, ...at, side: "base", resolved: !!resolution });
    if (c.baseLines === null) base.push(empty("(no base — standard format)", "base"));
    else if (c.baseLines.length === 0) base.push(empty("(empty)", "base"));
    else base.push(...side(c.baseLines, "base", starts.base, undefined, -1, resolution?.choice === "base"));
  }

  const result: Row[] = [];
  if (!resolution) {
    // The result holds the conflict's marker block: the sides' lines sit after their markers.
    const theirsOffset = 1 + c.oursLines.length + (c.baseLines ? 1 + c.baseLines.length : 0) + 1;
    result.push({ kind: "conflict-head", h: BLOCK_HEAD_HEIGHT, ...at });
    result.push(...side(c.oursLines, "faded-ours", starts.ours, undefined, 1, false));
    result.push({ kind: "divider", h: DIVIDER_HEIGHT, ...at });
    result.push(...side(c.theirsLines, "faded-theirs", starts.theirs, undefined, theirsOffset, false));
  } else {
    result.push({ kind: "resolved-head", h: BLOCK_HEAD_HEIGHT, ...at });
    if (resolutionDetail(resolution, c) !== null) result.push({ kind: "resolved-detail", h: LINE_HEIGHT, ...at });
    if (options.editing === ordinal) {
      result.push({ kind: "editor", h: Math.max(1, resolution.lines.length) * LINE_HEIGHT + EDITOR_PADDING, ...at });
    } else if (resolution.lines.length === 0) {
      result.push(empty("(empty — content removed)", "resolved"));
    } else {
      result.push(...side(resolution.lines, "resolved", -1, undefined, 0, false));
    }
  }

  const panes = { ours, result, theirs, base };
  const tallest = Math.max(height(ours), height(result), height(theirs), options.showBase ? height(base) : 0);
  for (const rows of Object.values(panes)) {
    if (rows === base && !options.showBase) continue;
    const gap = tallest - height(rows);
    if (gap > 0) rows.push({ kind: "filler", h: gap, ...at });
  }
  return panes;
}

/** The line under a resolved block's header: its reasoning and, for AI text, its size; null when there is nothing to say. */
export function resolutionDetail(resolution: Resolution, conflict: ConflictRegion, words: SideWords = MERGE_WORDS): string | null {
  const parts: string[] = [];
  if (resolution.reasoning) parts.push(resolution.reasoning);
  if (resolution.choice === "custom" && resolution.confidence) {
    parts.push(
      `Result: ${plural(resolution.lines.length, "line")} (${words.ours.short}: ${conflict.oursLines.length}, ${words.theirs.short}: ${conflict.theirsLines.length})`,
    );
  }
  return parts.length > 0 ? parts.join(" · ") : null;
}

function sameOptions(a: RowOptions, b: RowOptions, ordinal: number): boolean {
  return (
    a.showOnlyConflicts === b.showOnlyConflicts &&
    a.showBase === b.showBase &&
    (a.editing === ordinal) === (b.editing === ordinal)
  );
}

export function buildRows(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  wordDiffs: ReadonlyMap<number, ConflictWordDiff>,
  options: RowOptions,
  cache: RowCache,
): PaneRows {
  const out: PaneRows = { ours: [], result: [], theirs: [], base: [], blockTop: [], blockHeight: [], total: 0 };
  let ordinal = 0;
  regions.forEach((region, index) => {
    const conflict = isConflict(region);
    const resolution = conflict ? resolutions.get(region.id) : undefined;
    const words = conflict ? wordDiffs.get(region.id) : undefined;
    const myOrdinal = conflict ? ordinal++ : -1;
    let entry = cache.get(region);
    if (
      !entry ||
      entry.resolution !== resolution ||
      entry.words !== words ||
      entry.ordinal !== myOrdinal ||
      entry.index !== index ||
      !sameOptions(entry.options, options, myOrdinal)
    ) {
      let panes: Record<PaneKind, Row[]>;
      if (conflict) {
        panes = conflictPanes(region, index, myOrdinal, resolution, words, options);
      } else {
        const rows = cleanRows(region.lines, region.startLine, index, options);
        panes = { ours: rows, result: rows, theirs: rows, base: options.showBase ? rows : [] };
      }
      entry = { resolution, words, options, ordinal: myOrdinal, index, panes, height: height(panes.result) };
      cache.set(region, entry);
    }
    if (conflict) {
      out.blockTop.push(out.total);
      out.blockHeight.push(entry.height);
    }
    out.total += entry.height;
    for (const pane of ["ours", "result", "theirs", "base"] as const) {
      const rows = entry.panes[pane];
      for (let i = 0; i < rows.length; i++) out[pane].push(rows[i]);
    }
  });
  return out;
}

/**
 * Where each region's lines start (0-based) in each pane, so that every pane numbers the lines
 * it shows one after another: Ours its clean text and ours lines, Theirs and Base theirs, and
 * the Result the lines of the text "Mark Resolved" writes (an open conflict counts its markers,
 * as the file keeps them). A resolved conflict of any length never leaves a gap in the numbers.
 */
export function paneLineStarts(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
): Record<PaneKind, number[]> {
  const out: Record<PaneKind, number[]> = { ours: [], result: [], theirs: [], base: [] };
  const at = { ours: 0, result: 0, theirs: 0, base: 0 };
  for (const region of regions) {
    for (const pane of ["ours", "result", "theirs", "base"] as const) out[pane].push(at[pane]);
    if (!isConflict(region)) {
      for (const pane of ["ours", "result", "theirs", "base"] as const) at[pane] += region.lines.length;
      continue;
    }
    at.ours += region.oursLines.length;
    at.theirs += region.theirsLines.length;
    at.base += region.baseLines?.length ?? 0;
    const resolution = resolutions.get(region.id);
    at.result += resolution
      ? resolution.lines.length
      : 3 + region.oursLines.length + region.theirsLines.length + (region.baseLines ? 1 + region.baseLines.length : 0);
  }
  return out;
}

/** The number a pane shows beside a row (1-based): a line's own, a side's head the first of its side; 0 for none. */
export function rowLineNumber(pane: PaneKind, row: Row, starts: Record<PaneKind, number[]>): number {
  const start = starts[pane][row.region];
  if (start === undefined) return 0;
  if (row.kind === "line") return start + (pane === "result" ? row.resultOffset : row.offset) + 1;
  if (row.kind === "side-head") return starts[row.side][row.region] + 1;
  return 0;
}
