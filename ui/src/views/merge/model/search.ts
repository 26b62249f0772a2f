// Search and replace over the result: the text that "Mark Resolved" writes. Matches are found in
// those very lines, so a replace lands exactly where its match was drawn, whatever length the
// resolutions before it have. Only a resolved conflict's lines can change: clean text is the
// file as both sides agree on it, and an unresolved conflict has no text of its own yet.

import { isConflict, markerLines } from "./merged";
import type { Region, Resolution } from "./types";

export interface SearchOptions {
  query: string;
  caseSensitive: boolean;
  regex: boolean;
}

/** A match in the result's lines: 0-based line, column and length in UTF-16 units. */
export interface Match {
  line: number;
  col: number;
  length: number;
}

/** The expression the query stands for, or null when there is nothing to look for or it does not compile. */
export function compileQuery({ query, caseSensitive, regex }: SearchOptions): RegExp | null {
  if (query === "") return null;
  const source = regex ? query : query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  try {
    return new RegExp(source, caseSensitive ? "g" : "gi");
  } catch {
    return null;
  }
}

/** Every match in every line, in order; a zero-length match is the last one taken from its line. */
export function findMatches(lines: readonly string[], options: SearchOptions): Match[] {
  const re = compileQuery(options);
  if (!re) return [];
  const out: Match[] = [];
  for (let line = 0; line < lines.length; line++) {
    const text = lines[line];
    re.lastIndex = 0;
    let m: RegExpExecArray | null;
    while ((m = re.exec(text)) !== null) {
      out.push({ line, col: m.index, length: m[0].length });
      if (m[0].length === 0) break;
    }
  }
  return out;
}

/** Where a region stands in the result: its first line and how many lines it gives. */
export interface RegionSpan {
  region: Region;
  start: number;
  count: number;
  /** The resolution in force for a conflict, if any. */
  resolution: Resolution | undefined;
}

/** The result's lines and where each region's part of them starts. */
export function resultLayout(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
): { lines: string[]; spans: RegionSpan[] } {
  const lines: string[] = [];
  const spans: RegionSpan[] = [];
  for (const region of regions) {
    const resolution = isConflict(region) ? resolutions.get(region.id) : undefined;
    const own = !isConflict(region) ? region.lines : resolution ? resolution.lines : markerLines(region);
    spans.push({ region, start: lines.length, count: own.length, resolution });
    for (const line of own) lines.push(line);
  }
  return { lines, spans };
}

/** Where each region's part of the result starts, without building the result's lines. */
export function resultSpans(regions: readonly Region[], resolutions: ReadonlyMap<number, Resolution>): RegionSpan[] {
  const spans: RegionSpan[] = [];
  let start = 0;
  for (const region of regions) {
    const resolution = isConflict(region) ? resolutions.get(region.id) : undefined;
    const count = !isConflict(region)
      ? region.lines.length
      : resolution
        ? resolution.lines.length
        : 3 + region.oursLines.length + region.theirsLines.length + (region.baseLines ? 1 + region.baseLines.length : 0);
    spans.push({ region, start, count, resolution });
    start += count;
  }
  return spans;
}

/** The span holding result line `line`, or -1 past the end. */
export function spanAt(spans: readonly RegionSpan[], line: number): number {
  let lo = 0;
  let hi = spans.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const s = spans[mid];
    if (line < s.start) hi = mid - 1;
    else if (line >= s.start + s.count) lo = mid + 1;
    else return mid;
  }
  return -1;
}

/** True when a replace at this match would change something: it lies in a resolved conflict. */
export function isReplaceable(spans: readonly RegionSpan[], match: Match): boolean {
  const i = spanAt(spans, match.line);
  return i >= 0 && spans[i].resolution !== undefined;
}

function spliceLine(text: string, match: Match, replacement: string): string {
  return text.slice(0, match.col) + replacement + text.slice(match.col + match.length);
}

/**
 * The resolution that replacing this one match gives, or null when the match is not in a
 * resolved conflict (or no longer fits its line). The result is the user's own text: custom.
 */
export function replaceOne(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  match: Match,
  replacement: string,
): Resolution | null {
  const { spans } = resultLayout(regions, resolutions);
  const i = spanAt(spans, match.line);
  if (i < 0) return null;
  const { resolution, start } = spans[i];
  if (!resolution) return null;
  const at = match.line - start;
  const text = resolution.lines[at];
  if (match.col + match.length > text.length) return null;
  const lines = [...resolution.lines];
  lines[at] = spliceLine(text, match, replacement);
  return { ...resolution, choice: "custom", lines };
}

/**
 * Every replaceable match replaced at once: the changed resolutions by conflict id (custom).
 * Matches in clean text or unresolved conflicts are left alone.
 */
export function replaceAll(
  regions: readonly Region[],
  resolutions: ReadonlyMap<number, Resolution>,
  matches: readonly Match[],
  replacement: string,
): Map<number, Resolution> {
  const { spans } = resultLayout(regions, resolutions);
  const changed = new Map<number, Resolution>();
  // From the last match to the first, so earlier columns stay valid as lines change.
  for (let k = matches.length - 1; k >= 0; k--) {
    const match = matches[k];
    const i = spanAt(spans, match.line);
    if (i < 0) continue;
    const { resolution, start } = spans[i];
    if (!resolution) continue;
    const current = changed.get(resolution.conflictId) ?? { ...resolution, choice: "custom", lines: [...resolution.lines] };
    const at = match.line - start;
    const text = current.lines[at];
    if (match.col + match.length > text.length) continue;
    current.lines[at] = spliceLine(text, match, replacement);
    changed.set(resolution.conflictId, current);
  }
  return changed;
}

/** The first match at or after a position, wrapping to the first; -1 when there are none. */
export function matchAtOrAfter(matches: readonly Match[], line: number, col: number): number {
  if (matches.length === 0) return -1;
  const i = matches.findIndex((m) => m.line > line || (m.line === line && m.col >= col));
  return i < 0 ? 0 : i;
}

/** The next (step 1) or previous (step -1) match, wrapping at the ends. */
export function stepMatch(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return 0;
  return (((current + step) % count) + count) % count;
}

/** "{i} of {n}", or "No results" for a query that found nothing. */
export function counterText(current: number, count: number, query: string): string {
  if (query === "") return "";
  if (count === 0) return "No results";
  return `${Math.min(current, count - 1) + 1} of ${count}`;
}
